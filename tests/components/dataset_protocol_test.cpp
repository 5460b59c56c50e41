// The dataset protocol over the table List: string storage rules, new rows, the row ring
// seen through a data link, and the engine and session components' settings.
#include <gtest/gtest.h>

#include "components/dataset/data_source.h"
#include "components/tarnix/database_component.h"
#include "engine/table/directory/data_directory.h"
#include "tests/components/component_fixture.h"

namespace tarnix::test {
namespace {

// Follows rows through append, edit, post, cancel and delete on List_, which SetUp leaves open,
// and watches the same moves from a data link holding a window of rows. AppendNames posts row1,
// row2 and so on with HR counting from 1, so a name tells a row's place. The last two tests close
// List_ first, since engine settings and a change of table need that.
class DatasetProtocol : public ComponentTest {
 protected:
  void SetUp() override {
    ComponentTest::SetUp();
    List_.SetTableName("List");
    List_.Open();
  }
  void AppendNames(int count) {
    for (int i = 1; i <= count; ++i) {
      List_.Append();
      List_.FieldByName("QName").SetAsString("row" + std::to_string(i));
      List_.FieldByName("HR").SetAsInteger(i);
      List_.Post();
    }
  }
  TTARNIXTable List_;
};

TEST_F(DatasetProtocol, StringsAreCutTrimmedAndEmptyIsNull) {
  struct TCase {
    const char* Given;
    const char* Stored;
    bool Null;
  } cases[] = {
      {"12345678901234567890", "1234567890123456", false},  // Map holds 16 bytes
      {"abc  ", "abc", false},
      {"", "", true},
      {"森丘森丘森丘", "森丘森丘森", false},  // cut before a split character
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Given);
    List_.Append();
    List_.FieldByName("Map").SetAsString(c.Given);
    List_.FieldByName("QName").SetAsString("x");
    List_.Post();
    // Six characters of three UTF-8 bytes make 18; five fit into 16 bytes as 15, and the odd byte
    // stays unused instead of holding part of the sixth. Trailing blanks are dropped, and an empty
    // text is stored as null.
    EXPECT_EQ(List_.FieldByName("Map").AsString(), c.Stored);
    EXPECT_EQ(List_.FieldByName("Map").IsNull(), c.Null);
  }
}

TEST_F(DatasetProtocol, NewRowsStartFromDefaultsAndCancelLeavesNoTrace) {
  AppendNames(1);
  List_.Append();
  EXPECT_TRUE(List_.FieldByName("QName").IsNull());
  // A row not yet posted has no number in the table.
  EXPECT_EQ(List_.RecNo(), 0);
  List_.Cancel();
  EXPECT_EQ(List_.RecordCount(), 1);
  // Cancel returns to the row that was current before the append.
  EXPECT_EQ(List_.FieldByName("QName").AsString(), "row1");

  // With this set, a new row starts as a copy of the current one instead of blank.
  List_.CopyOnAppend = true;
  List_.Append();
  EXPECT_EQ(List_.FieldByName("QName").AsString(), "row1");
  List_.Post();
  EXPECT_EQ(List_.RecordCount(), 2);

  List_.Edit();
  List_.FieldByName("HR").SetAsInteger(42);
  List_.Post();
  EXPECT_EQ(List_.FieldByName("HR").Value(), TVariant(std::int64_t{42}));
  // The cursor is still on the edited copy, so the delete leaves the first row1.
  List_.Delete();
  EXPECT_EQ(List_.RecordCount(), 1);
}

// A link with a window of three rows, recording what it hears.
class TWindowLink : public TDataLink {
 public:
  std::vector<std::string> Heard;
  std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    // Reading a row through the link means making it the active one for a moment. The old position
    // is put back, or later reads would come from the wrong row.
    const int active = ActiveRecord();
    // RecordCount here is the number of rows in the link's window, not in the table.
    for (int i = 0; i < RecordCount(); ++i) {
      SetActiveRecord(i);
      rows.push_back(DataSet()->FieldByName("QName").AsString());
    }
    SetActiveRecord(active);
    return rows;
  }

 protected:
  void ActiveChanged() override { Heard.push_back(Active() ? "active" : "inactive"); }
  void DataSetChanged() override { Heard.push_back("changed"); }
  void DataSetScrolled(int distance) override {
    Heard.push_back("scrolled " + std::to_string(distance));
  }
  void EditingChanged() override { Heard.push_back(Editing() ? "editing" : "browsing"); }
};

TEST_F(DatasetProtocol, DataLinkSeesAWindowOfRows) {
  AppendNames(5);
  TDataSource source(&List_);
  TWindowLink link;
  link.SetBufferCount(3);
  link.SetDataSource(&source);
  // The dataset sizes its row ring to what the attached link asks for.
  EXPECT_EQ(List_.BufferCount(), 3);
  List_.First();
  EXPECT_EQ(link.Rows(), (std::vector<std::string>{"row1", "row2", "row3"}));
  link.Heard.clear();
  List_.Next();
  List_.Next();
  List_.Next();
  // Two steps move the active row from 0 to 2 inside the window. The third finds no place below,
  // so the window shifts by one and the active row stays at 2.
  EXPECT_EQ(link.Heard, (std::vector<std::string>{"scrolled 0", "scrolled 0", "scrolled 1"}));
  EXPECT_EQ(link.Rows(), (std::vector<std::string>{"row2", "row3", "row4"}));
  EXPECT_EQ(link.ActiveRecord(), 2);
  EXPECT_EQ(List_.FieldByName("QName").AsString(), "row4");
  List_.Last();
  // Last fills the window backwards from the end, with the current row at the bottom.
  EXPECT_EQ(link.Rows(), (std::vector<std::string>{"row3", "row4", "row5"}));
  // From row5 two steps reach the top of the window at row3; the third shifts the window up by
  // one, to row2.
  List_.Prior();
  List_.Prior();
  List_.Prior();
  EXPECT_EQ(link.Rows(), (std::vector<std::string>{"row2", "row3", "row4"}));
  EXPECT_EQ(List_.RecNo(), 2);
  link.Heard.clear();
  List_.Edit();
  List_.Cancel();
  List_.Close();
  // What the link hears in between is left open; the edit must come first and the close last.
  EXPECT_EQ(link.Heard.front(), "editing");
  EXPECT_EQ(link.Heard.back(), "inactive");
}

TEST_F(DatasetProtocol, InsertInTheWindowAndDisabledControls) {
  AppendNames(3);
  TDataSource source(&List_);
  TWindowLink link;
  link.SetBufferCount(4);
  link.SetDataSource(&source);
  List_.First();
  List_.Next();
  List_.Insert();
  // The blank row goes in before row2 at position 1, and 3 + 1 rows just fill the window.
  EXPECT_EQ(link.RecordCount(), 4);
  EXPECT_EQ(link.ActiveRecord(), 1);
  List_.FieldByName("QName").SetAsString("inserted");
  // Cancel takes the blank row out of the window and makes row2 current again.
  List_.Cancel();
  EXPECT_EQ(List_.FieldByName("QName").AsString(), "row2");
  EXPECT_EQ(link.Rows(), (std::vector<std::string>{"row1", "row2", "row3"}));
  List_.Insert();
  List_.FieldByName("QName").SetAsString("row9");
  List_.Post();
  EXPECT_EQ(List_.RecordCount(), 4);
  // After the post the cursor stays on the new row.
  EXPECT_EQ(List_.FieldByName("QName").AsString(), "row9");

  link.Heard.clear();
  // Moves made while controls are disabled are not passed on. Enabling them sends a single
  // "changed" in place of the missed scrolls.
  List_.DisableControls();
  List_.First();
  List_.Next();
  EXPECT_TRUE(link.Heard.empty());
  List_.EnableControls();
  EXPECT_EQ(link.Heard, (std::vector<std::string>{"changed"}));
}

TEST_F(DatasetProtocol, EngineAndSessionSettings) {
  TTARNIXEngine& engine = DefaultEngine();
  EXPECT_EQ(engine.FindSession("default"), &DefaultSession());
  EXPECT_EQ(DatabaseErrorOf([&] { engine.GetSession("nobody"); }),
            "Session name 'nobody' is not valid");
  // The open table from SetUp keeps the engine active, and its settings are locked in that state.
  ASSERT_TRUE(engine.Active());
  EXPECT_EQ(DatabaseErrorOf([&] { engine.SetMaxTableIndexBufferSize(1000); }),
            "Cannot perform this operation when the engine is active");
  List_.Close();
  engine.SetActive(false);
  engine.SetMaxTableIndexBufferSize(1000);
  // A size below the minimum is raised to 32768 and not refused.
  EXPECT_EQ(engine.MaxTableIndexBufferSize(), 32768);
  engine.SetMaxTableIndexBufferSize(65536);
  engine.SetTableDataExtension("dat");
  // The missing dot is added in front.
  EXPECT_EQ(engine.TableDataExtension(), ".dat");

  // The default engine can be acquired once; a second Acquire raises an error. Release below gives
  // it back.
  EXPECT_EQ(&TTARNIXEngine::Acquire(), &engine);
  EXPECT_EQ(DatabaseErrorOf([] { TTARNIXEngine::Acquire(); }),
            "An engine component already exists");
  engine.Release();

  TTARNIXDatabase& named = DefaultSession().CreateDatabase();
  // A name that looks like a path is refused for a named database. The message shows it with
  // forward slashes, so the separators are converted before the check.
  EXPECT_EQ(DatabaseErrorOf([&] { named.SetDatabaseName("C:\\Data"); }),
            "Database name 'C:/Data' is not valid");
  DefaultSession().DestroyDatabase(named);
  std::filesystem::create_directory(Dir_.File("sub"));
  const std::string path = Dir_.Path() + "\\sub";
  // A path that no named database stands for gets a temporary database. Its Directory has no
  // closing slash, while the data directory's Path has one.
  TTARNIXDatabase& temporary = DefaultSession().OpenDatabase(path);
  EXPECT_TRUE(temporary.Temporary());
  EXPECT_EQ(temporary.Directory(), Dir_.Path() + "/sub");
  EXPECT_EQ(temporary.DataDirectory()->Path(), Dir_.Path() + "/sub/");
  DefaultSession().CloseDatabase(&temporary);

  TTARNIXTable split;
  // A path in the table name is split at the last separator into database and table. The table is
  // not opened, so the directory need not exist.
  split.SetTableName("C:\\Data\\List");
  EXPECT_EQ(split.DatabaseName(), "C:/Data/");
  EXPECT_EQ(split.TableName(), "List");
}

TEST_F(DatasetProtocol, KeySearchAndRangesOnAnIndex) {
  List_.Close();
  {
    // List has no index, so the same fields are defined again in a table with one on HR.
    TTARNIXTable keyed;
    keyed.SetTableName("Keyed");
    DefineList(keyed);
    keyed.IndexDefs().Add("ByHR", "HR");
    keyed.CreateTable();
  }
  List_.SetTableName("Keyed");
  List_.Open();
  AppendNames(6);
  List_.SetIndexFieldNames("HR");
  // Fields can be chosen this way when an index on them exists, as for HR but not for Map.
  EXPECT_EQ(DatabaseErrorOf([&] { List_.SetIndexFieldNames("Map"); }),
            "項目 'Map' のインデックスを持っていません");
  List_.SetIndexName("ByHR");
  const TVariant four[] = {std::int64_t{4}};
  EXPECT_TRUE(List_.FindKey(four));
  EXPECT_EQ(List_.FieldByName("QName").AsString(), "row4");
  const TVariant seven[] = {std::int64_t{7}};
  EXPECT_FALSE(List_.FindKey(seven));
  const TVariant past[] = {std::int64_t{0}};
  // With no exact match the cursor goes to the next greater key: 0 lies before the whole index, so
  // HR 1 is found.
  List_.FindNearest(past);
  EXPECT_EQ(List_.FieldByName("HR").AsInteger(), 1);
  const TVariant from[] = {std::int64_t{2}}, to[] = {std::int64_t{4}};
  List_.SetRange(from, to);
  // Both ends belong to the range, so 2, 3 and 4 give three rows with the cursor on the first.
  EXPECT_EQ(List_.RecordCount(), 3);
  EXPECT_EQ(List_.FieldByName("HR").AsInteger(), 2);
  const TVariant three[] = {std::int64_t{3}};
  List_.FindNearest(three);
  EXPECT_EQ(List_.FieldByName("HR").AsInteger(), 3);
  // In this state field values go into a search key and not into a row, so a field outside the
  // index is refused. Cancel leaves the state without searching.
  List_.SetKey();
  EXPECT_EQ(DatabaseErrorOf([&] { List_.FieldByName("QName").SetAsString("x"); }),
            "Field 'QName' is not in the current index");
  List_.Cancel();
  List_.CancelRange();
  EXPECT_EQ(List_.RecordCount(), 6);
}

}  // namespace
}  // namespace tarnix::test
