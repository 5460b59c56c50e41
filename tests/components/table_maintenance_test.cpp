// The table component's maintenance operations, on a closed table through a maintenance
// cursor and on an open one through its own cursor: what they do, the events they raise,
// and that a refused one leaves the dataset as it was with no database purpose held.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "components/tarnix/query_component.h"
#include "components/tarnix/table_component.h"
#include "engine/core/engine_error.h"
#include "tests/components/component_fixture.h"
#include "tests/engine/raised_error.h"

namespace tarnix::test {
namespace {

class TableMaintenance : public ComponentTest {
 protected:
  void SetUp() override {
    ComponentTest::SetUp();
    List_.SetTableName("List");
    List_.Open();
    for (int hr = 1; hr <= 5; ++hr) {
      List_.Append();
      // Each name holds a comma and double quotes, so the text export has to quote the value and
      // double the quotes inside it. The HR values 10 to 50 rise with the insertion order, which
      // makes the order of reading easy to check.
      List_.FieldByName("QName").SetAsString("name, \"" + std::to_string(hr) + "\"");
      List_.FieldByName("HR").SetAsInteger(hr * 10);
      List_.Post();
    }
    List_.Close();
  }
  // Takes the whole file as it is. A file that cannot be opened gives an empty string, so a
  // comparison fails rather than the read.
  static std::string Read(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Collects the values in the order of the active index and leaves the table open or closed as it
  // found it. An open table does not get its position back: the loop leaves it at the end.
  std::vector<int> HRs() {
    std::vector<int> out;
    const bool wasOpen = List_.Active();
    if (!wasOpen) List_.Open();
    for (List_.First(); !List_.Eof(); List_.Next())
      out.push_back(List_.FieldByName("HR").AsInteger());
    if (!wasOpen) List_.Close();
    return out;
  }
  TTARNIXTable List_;
};

TEST_F(TableMaintenance, OnAClosedTable) {
  std::vector<std::uint16_t> progress;
  // The last argument is a flag the handler could change; it is left alone here, so the operation
  // runs to its end and the last report is 100.
  List_.OnVerifyProgress = [&](TTARNIXTable& sender, std::uint16_t percent, bool&) {
    EXPECT_EQ(&sender, &List_);
    progress.push_back(percent);
  };
  EXPECT_TRUE(List_.VerifyTable().Problems.empty());
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);

  std::vector<std::string> log;
  // The line arrives as a view, so it is copied into a string of its own before it is kept.
  List_.OnRepairLog = [&](TTARNIXTable&, std::string_view line) { log.emplace_back(line); };
  EXPECT_TRUE(List_.RepairTable(true).Remaining.empty());
  EXPECT_FALSE(log.empty());
  // The backups are looked up by bare name, so this relies on the working directory being the
  // table's directory.
  for (const char* backup : {"List.dbk", "List.ibk"})
    EXPECT_TRUE(std::filesystem::exists(backup)) << backup;
  EXPECT_TRUE(List_.OptimizeTable().Remaining.empty());

  TIndexDef byHR;
  byHR.Name = "ByHR";
  byHR.Fields = "HR";
  // Naming the field here as well makes the index descend on it, so the rows read 50 first and 10
  // last.
  byHR.DescFields = "HR";
  List_.AddIndex(byHR);
  List_.UpdateIndexDefs();
  ASSERT_NE(List_.IndexDefs().Find("ByHR"), nullptr);
  List_.SetIndexName("ByHR");
  EXPECT_EQ(HRs(), (std::vector<int>{50, 40, 30, 20, 10}));
  // The index is deselected before it is deleted; otherwise the dataset would go on naming an
  // index that no longer exists.
  List_.SetIndexName("");
  List_.DeleteIndex("ByHR");
  List_.UpdateIndexDefs();
  EXPECT_EQ(List_.IndexDefs().Find("ByHR"), nullptr);

  std::vector<std::uint16_t> copied;
  List_.OnCopyProgress = [&](TTARNIXTable&, std::uint16_t percent, bool&) {
    copied.push_back(percent);
  };
  List_.CopyTable("Copy");
  ASSERT_FALSE(copied.empty());
  EXPECT_EQ(copied.back(), 100);
  TTARNIXTable copy;
  copy.SetTableName("Copy");
  EXPECT_TRUE(copy.Exists());

  TTextTransferOptions options;
  options.WithHeaders = true;
  // The columns are listed in another order than the table's, where QName comes first, so the
  // export has to follow the list.
  options.Columns = {"HR", "QName"};
  std::vector<std::uint16_t> exported, imported;
  List_.OnExportProgress = [&](TTARNIXTable&, std::uint16_t p, bool&) { exported.push_back(p); };
  List_.OnImportProgress = [&](TTARNIXTable&, std::uint16_t p, bool&) { imported.push_back(p); };
  EXPECT_EQ(List_.ExportTable("list.csv", options), 5u);
  // The value is name, "1" and contains a comma, so the field is put in quotes and each inner
  // quote is written twice. The row therefore starts with 10 and ends in three quotes: two for the
  // inner one and one that closes the field.
  EXPECT_TRUE(Read("list.csv").starts_with("HR,QName\n10,\"name, \"\"1\"\"\"\n20,"));
  // Emptied first, so the 5 rows counted below come from the import and not from the copy made
  // earlier.
  copy.EmptyTable();
  // Events belong to one component. Without this assignment the import through the copy would not
  // report to the vector checked below.
  copy.OnImportProgress = List_.OnImportProgress;
  EXPECT_EQ(copy.ImportTable("list.csv", options), 5u);
  EXPECT_FALSE(exported.empty());
  EXPECT_FALSE(imported.empty());
  copy.Open();
  EXPECT_EQ(copy.RecordCount(), 5);
  copy.Last();
  EXPECT_EQ(copy.FieldByName("QName").AsString(), "name, \"5\"");
  copy.Close();
  EXPECT_FALSE(List_.HoldsDatabase());
  EXPECT_FALSE(copy.HoldsDatabase());
}

TEST_F(TableMaintenance, DefinitionsReadFromATableMakeItAgain) {
  // List has only the default primary index, on the hidden RecordID.
  List_.UpdateFieldDefs();
  List_.UpdateIndexDefs();
  TTARNIXTable twin;
  twin.SetTableName("Twin");
  twin.FieldDefs() = List_.FieldDefs();
  twin.IndexDefs() = List_.IndexDefs();
  twin.CreateTable();
  twin.UpdateIndexDefs();
  // One index, not two: creating a table from definitions that already hold the primary index on
  // RecordID must not add a default one beside it.
  ASSERT_EQ(twin.IndexDefs().Count(), 1u);
  EXPECT_EQ(twin.IndexDefs()[0].Fields, "RecordID");
}

TEST_F(TableMaintenance, OnAnOpenTable) {
  List_.Open();
  // Moves to the second row, with HR 20. An export that walked the table with the dataset's own
  // position would leave it elsewhere, which a start on the first row might hide.
  List_.First();
  List_.Next();
  EXPECT_TRUE(List_.VerifyTable().Problems.empty());
  EXPECT_EQ(List_.ExportTable("open.csv"), 5u);
  EXPECT_EQ(List_.FieldByName("HR").AsInteger(), 20);  // the export leaves the row current
  // A shared open table cannot be changed as a whole: the engine's error, the dataset as it was.
  for (const auto& action : std::vector<std::function<void()>>{
           [&] { List_.ImportTable("open.csv"); }, [&] { List_.RepairTable(); },
           [&] { List_.OptimizeTable(); }}) {
    EXPECT_EQ(CodeOf(action), TARNIX_NEEDEXCLACCESS);
    EXPECT_TRUE(List_.Active());
    EXPECT_EQ(List_.RecordCount(), 5);
    // After the refusal the dataset still holds the database for its open, but the hold taken for
    // maintenance must be gone.
    EXPECT_TRUE(List_.HoldsPurpose(TTARNIXDBDataSet::OpenPurpose));
    EXPECT_FALSE(List_.HoldsPurpose(TTARNIXDBDataSet::MaintenancePurpose));
  }
  List_.Close();

  // Opened exclusively, it can; the dataset reads its rows anew from the first.
  List_.SetExclusive(true);
  List_.Open();
  // Starting from the last row, with HR 50, makes the later check for 10 meaningful: the dataset
  // really went back to the first row.
  List_.Last();
  // The temporary stream is destroyed at the end of this statement, so the file is written and
  // closed before the import reads it. The line has seven columns, as many as the table: a name, a
  // number and five empty ones.
  std::ofstream("more.csv") << "more,60,,,,,\n";
  EXPECT_EQ(List_.ImportTable("more.csv"), 1u);
  EXPECT_EQ(List_.RecordCount(), 6);
  EXPECT_EQ(List_.FieldByName("HR").AsInteger(), 10);
  EXPECT_TRUE(List_.OptimizeTable().Remaining.empty());
  EXPECT_EQ(HRs(), (std::vector<int>{10, 20, 30, 40, 50, 60}));
  List_.Close();
}

TEST_F(TableMaintenance, AClosedTableInUseElsewhere) {
  TTARNIXTable other;
  other.SetTableName("List");
  other.Open();
  std::ofstream("more.csv") << "more,60,,,,,\n";
  // The import wants the table for itself, so it fails while the other dataset has it open. The
  // same file goes in below, after that one has closed.
  EXPECT_NE(CodeOf([&] { List_.ImportTable("more.csv"); }), TARNIX_NONE);
  EXPECT_FALSE(List_.HoldsDatabase());
  EXPECT_EQ(other.RecordCount(), 5);
  // Reading operations share the table.
  EXPECT_TRUE(List_.VerifyTable().Problems.empty());
  EXPECT_EQ(List_.ExportTable("shared.csv"), 5u);
  other.Close();
  EXPECT_EQ(List_.ImportTable("more.csv"), 1u);
  EXPECT_EQ(HRs().size(), 6u);
}

}  // namespace
}  // namespace tarnix::test

namespace tarnix::test {
namespace {

TEST_F(TableMaintenance, QueryStatementsReportTheirOwnProgress) {
  TTARNIXQuery query;
  std::vector<std::uint16_t> exported, imported, other;
  query.OnExportProgress = [&](TTARNIXQuery&, std::uint16_t p) { exported.push_back(p); };
  query.OnImportProgress = [&](TTARNIXQuery&, std::uint16_t p) { imported.push_back(p); };
  // This vector must stay empty: neither the export nor the import may report through the index
  // event.
  query.OnIndexProgress = [&](TTARNIXQuery&, std::uint16_t p) { other.push_back(p); };
  query.SetSQLText("EXPORT TABLE List TO 'q.csv' WITH HEADERS COLUMNS (QName, HR)");
  query.ExecSQL();
  EXPECT_EQ(query.RowsAffected(), 5u);
  // Column names match the header line that the export wrote, and 20 characters are enough for the
  // names, which have 9.
  query.SetSQLText("CREATE TABLE Q (QName VARCHAR(20), HR INTEGER)");
  query.ExecSQL();
  query.SetSQLText("IMPORT TABLE Q FROM 'q.csv' WITH HEADERS");
  query.ExecSQL();
  EXPECT_EQ(query.RowsAffected(), 5u);
  ASSERT_FALSE(exported.empty());
  ASSERT_FALSE(imported.empty());
  EXPECT_EQ(exported.back(), 100);
  EXPECT_EQ(imported.back(), 100);
  EXPECT_TRUE(other.empty());
}

}  // namespace
}  // namespace tarnix::test

namespace tarnix::test {
namespace {

TEST_F(TableMaintenance, AlterAndUpgrade) {
  // The present definitions are read first and the new field is added to them, so the alteration
  // keeps the existing fields. The table then has 7 + 1 = 8, and the new field is null in the old
  // rows.
  List_.UpdateFieldDefs();
  List_.FieldDefs().Add("Note", ftString, 10);
  std::vector<std::uint16_t> progress;
  List_.OnAlterProgress = [&](TTARNIXTable&, std::uint16_t p, bool&) { progress.push_back(p); };
  EXPECT_TRUE(List_.AlterTable().Lost.empty());
  EXPECT_FALSE(progress.empty());
  List_.Open();
  EXPECT_EQ(List_.FieldCount(), 8);
  EXPECT_TRUE(List_.FieldByName("Note").IsNull());
  List_.Close();
  EXPECT_EQ(HRs(), (std::vector<int>{10, 20, 30, 40, 50}));

  // A value that no longer fits is given up only with the event's consent.
  List_.UpdateFieldDefs();
  // The stored names have 9 characters, so none of them fits into 4. No handler is set yet, so the
  // alteration is refused and the full name is still there afterwards.
  List_.FieldDefs()[0].SetSize(4);
  EXPECT_EQ(CodeOf([&] { List_.AlterTable(); }), TARNIX_INVALIDFLDTYPE);
  List_.Open();
  EXPECT_EQ(List_.FieldByName("QName").AsString(), "name, \"1\"");
  List_.Close();
  List_.UpdateFieldDefs();  // the open read them anew
  List_.FieldDefs()[0].SetSize(4);
  std::vector<std::string> lost;
  List_.OnDataLost = [&](TTARNIXTable&, std::string_view what, bool& proceed) {
    lost.emplace_back(what);
    proceed = true;
  };
  // Each of the 5 rows loses its name, reported once in the result and once through the event. The
  // rows themselves stay, as the count of HR values shows.
  EXPECT_EQ(List_.AlterTable().Lost.size(), 5u);
  EXPECT_EQ(lost.size(), 5u);
  EXPECT_EQ(HRs().size(), 5u);

  List_.Open();
  EXPECT_EQ(DatabaseErrorOf([&] { List_.AlterTable(); }),
            "Cannot perform this operation on an open dataset");
  List_.Close();

  std::vector<std::string> log;
  List_.OnUpgradeLog = [&](TTARNIXTable&, std::string_view line) { log.emplace_back(line); };
  EXPECT_FALSE(List_.UpgradeTable().Aborted);
  EXPECT_EQ(log.size(), 1u);
  EXPECT_FALSE(List_.HoldsDatabase());
}

}  // namespace
}  // namespace tarnix::test
