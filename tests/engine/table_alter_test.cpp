// The cursor's AlterTable and UpgradeTable: records converted field by field, losses only
// with the data-lost hook's consent, definition errors and refusals leaving the files as
// they were, backups of the old files, and the cursor left on the new shape.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/engine/cursor_fixture.h"

namespace tarnix::test {
namespace {

// The iterators copy the raw bytes up to the end of the file. A file that cannot be opened gives
// an empty vector instead of an error, so a table file that vanished shows up as a difference from
// the bytes taken earlier.
std::vector<char> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class TableAlter : public CursorTest {
 protected:
  // Of the three names only "42" has an Integer form, and the loss tests count on that. The cursor
  // ends with this function, which leaves the table free for exclusive opens.
  void SetUp() override {
    CursorTest::SetUp();
    CreateTable(ItemsTable());
    std::unique_ptr<TDataCursor> c = Open();
    Append(*c, {1, "alpha", 10});
    Append(*c, {2, "42", 20});
    Append(*c, {3, "beta", 30});
  }

  std::string Path(const char* extension) const { return Dir_.Path() + "/Items" + extension; }

  // Items with Name as `type` and Grade renamed "Level"; a new Note field in front.
  static TTableCreateParams Reshaped(TFieldDesc name) {
    // Settings other than fields and indexes stay those of ItemsTable. The caller's descriptor
    // supplies the type and size of Name; its own field name is overwritten.
    TTableCreateParams p = ItemsTable();
    name.FieldName = "Name";
    TFieldDesc note = MakeField("Note", dtString, 6);
    note.DefaultValue = "new";
    p.Fields = {note, MakeField("ID", dtInteger), name, MakeField("Level", dtInteger),
                MakeField("Code", dtString, 8)};
    // Index definitions count the new fields from 1: with Note in front, ID is field 2 and Code
    // field 5.
    p.Indexes = {MakeIndex("", {2}, true), MakeIndex("ByCode", {5}, true)};
    return p;
  }
  // One entry per field of Reshaped, in its order, holding the old field number: the fourth entry
  // sends the Grade values to Level. The 0 marks Note, which has no old field and takes its
  // default value "new".
  static constexpr std::int16_t Sources[] = {0, fID, fName, fGrade, fCode};
};

TEST_F(TableAlter, ConvertsEveryRecordAndKeepsTheOldFilesAsBackups) {
  const std::vector<char> oldData = FileBytes(Path(".dat"));
  std::unique_ptr<TDataCursor> c = Open("Items", true);
  std::vector<std::string> logged;
  TMaintenanceHooks hooks;
  hooks.OnLog = [&](std::string_view line) { logged.emplace_back(line); };
  const TMaintenanceReport report =
      c->AlterTable(Reshaped(MakeField("", dtString, 30)), Sources, {}, hooks);
  EXPECT_TRUE(report.Lost.empty());
  EXPECT_TRUE(report.Remaining.empty()) << ::testing::PrintToString(report.Remaining);
  ASSERT_EQ(c->GetFieldCount(), 5);
  EXPECT_EQ(c->GetFieldDef(4).FieldName, "Level");
  // The buffer is sized after the alteration, because the record size belongs to the new shape.
  std::vector<std::uint8_t> r(c->GetRecordSize());
  std::vector<std::string> rows;
  c->SetToBegin();
  while (c->GetNextRecord(r.data()) == TARNIX_NONE)
    rows.push_back(TextField(*c, r, 1) + "/" + std::to_string(IntField(*c, r, 2)) + "/" +
                   TextField(*c, r, 3) + "/" + std::to_string(IntField(*c, r, 4)));
  EXPECT_EQ(rows, (std::vector<std::string>{"new/1/alpha/10", "new/2/42/20", "new/3/beta/30"}));
  // Only the two indexes of Reshaped remain; Items had four.
  EXPECT_EQ(c->GetIndexCount(), 2u);
  EXPECT_EQ(FileBytes(Path(".dbk")), oldData);
  EXPECT_TRUE(std::filesystem::exists(Path(".ibk")));
  for (const char* copy : {".dup", ".iup", ".bup"})
    EXPECT_FALSE(std::filesystem::exists(Path(copy)));
  // The new table takes records in its new shape.
  c->InitRecord(r.data());
  const std::int32_t id = 4;
  c->SetField(2, r.data(), &id);
  c->SetField(5, r.data(), "c4");
  c->AppendRecord(r.data());
  EXPECT_EQ(c->GetRecordCount(), 4u);
}

// The three refusals run on one table. Each must leave it untouched, or the next case and the
// consenting run at the end would start from something else.
TEST_F(TableAlter, AValueWithoutANewFormIsLostOnlyWithConsent) {
  const std::vector<char> oldData = FileBytes(Path(".dat"));
  const std::vector<char> oldIndex = FileBytes(Path(".idx"));
  struct TCase {
    const char* what;
    TFieldDesc name;
    // The first flag tells whether OnDataLost is set at all, the second what it answers through
    // proceed.
    bool hook, consent;
  };
  // At 3 characters "42" still fits, while "alpha" and "beta" would be cut.
  const TCase cases[] = {
      {"text to Integer, no hook", MakeField("", dtInteger), false, false},
      {"text to Integer, refused", MakeField("", dtInteger), true, false},
      {"text cut short, refused", MakeField("", dtString, 3), true, false},
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.what);
    std::unique_ptr<TDataCursor> c = Open("Items", true);
    std::vector<std::string> heard;
    TMaintenanceHooks hooks;
    if (k.hook) {
      hooks.OnDataLost = [&](std::string_view what, bool& proceed) {
        heard.emplace_back(what);
        proceed = k.consent;
      };
    }
    const TErrorCode code =
        Raised([&] { c->AlterTable(Reshaped(k.name), Sources, {}, hooks); }).ErrorCode;
    EXPECT_EQ(code, TARNIX_INVALIDFLDTYPE);
    // Two records cannot be converted, yet the hook is heard once: the first refusal ends the
    // alteration.
    EXPECT_EQ(heard.size(), k.hook ? 1u : 0u);
    EXPECT_EQ(c->GetFieldCount(), 4) << "the cursor stays on the old table";
    EXPECT_EQ(Scan(*c), (std::vector<std::int32_t>{1, 2, 3}));
    c->CloseCursor();
    EXPECT_EQ(FileBytes(Path(".dat")), oldData);
    EXPECT_EQ(FileBytes(Path(".idx")), oldIndex);
    EXPECT_FALSE(std::filesystem::exists(Path(".dup")));
  }
  std::unique_ptr<TDataCursor> c = Open("Items", true);
  TMaintenanceHooks consent;
  // A hook that leaves proceed alone consents, because the flag arrives as true.
  consent.OnDataLost = [](std::string_view, bool&) {};
  const TMaintenanceReport report =
      c->AlterTable(Reshaped(MakeField("", dtInteger)), Sources, {}, consent);
  ASSERT_EQ(report.Lost.size(), 2u) << "alpha and beta have no Integer form";
  std::vector<std::uint8_t> r(c->GetRecordSize());
  std::vector<std::int32_t> names;
  c->SetToBegin();
  while (c->GetNextRecord(r.data()) == TARNIX_NONE) names.push_back(IntField(*c, r, 3));
  // All three records survive; just the Name value is lost in two of them, and "42" has become the
  // number 42.
  EXPECT_EQ(names, (std::vector<std::int32_t>{-1, 42, -1}));
}

TEST_F(TableAlter, DuplicateKeysOfANewUniqueIndexNeedConsent) {
  {
    // Record 4 repeats the name of record 1. The inner scope closes this shared cursor before the
    // exclusive open further down.
    std::unique_ptr<TDataCursor> c = Open();
    Append(*c, {4, "alpha", 40});
  }
  TTableCreateParams p = ItemsTable();
  p.Indexes.push_back(MakeIndex("UniqueName", {fName}, true));
  std::unique_ptr<TDataCursor> c = Open("Items", true);
  // Without a hook there is no consent, so the repeated key is raised as an error and the fifth
  // index is not added.
  EXPECT_EQ(Raised([&] { c->AlterTable(p); }).ErrorCode, TARNIX_KEYVIOL);
  EXPECT_EQ(c->GetIndexCount(), 4u);
  TMaintenanceHooks consent;
  consent.OnDataLost = [](std::string_view, bool&) {};
  // Of the two records named "alpha" the later one is dropped, which makes one loss and leaves 1,
  // 2 and 3.
  EXPECT_EQ(c->AlterTable(p, {}, {}, consent).Lost.size(), 1u);
  EXPECT_EQ(Scan(*c), (std::vector<std::int32_t>{1, 2, 3}));
}

TEST_F(TableAlter, RefusedDefinitionsLeaveTheTableAsItWas) {
  const std::vector<char> oldData = FileBytes(Path(".dat"));
  struct TCase {
    const char* what;
    // Applied to a fresh ItemsTable in each round, so one case cannot affect the next.
    std::function<void(TTableCreateParams&)> change;
    std::vector<std::int16_t> sources;
    TErrorCode code;
  };
  // The first case empties the indexes too, so that none is left pointing at a removed field. In
  // the second, "name" on the third field collides with Name although the letter case differs.
  const std::vector<TCase> cases = {
      {"no field left",
       [](TTableCreateParams& p) { p.Fields.clear(), p.Indexes.clear(); },
       {},
       TARNIX_FLDLIMIT},
      {"two fields of one name",
       [](TTableCreateParams& p) { p.Fields[2].FieldName = "name"; },
       {},
       TARNIX_INVALIDFIELDNAME},
      {"an old field that is not there", [](TTableCreateParams&) {}, {9}, TARNIX_OUTOFRANGE},
      {"an index page size out of bounds",
       [](TTableCreateParams& p) { p.IndexPageSize = 100; },
       {},
       TARNIX_INDEXLIMIT},
      {"an index on a field that is not there",
       [](TTableCreateParams& p) { p.Indexes[1] = MakeIndex("ByName", {9}); },
       {},
       TARNIX_SEARCHCOLREQD},
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.what);
    TTableCreateParams p = ItemsTable();
    k.change(p);
    std::unique_ptr<TDataCursor> c = Open("Items", true);
    EXPECT_EQ(Raised([&] { c->AlterTable(p, k.sources); }).ErrorCode, k.code);
    EXPECT_EQ(Scan(*c), (std::vector<std::int32_t>{1, 2, 3}));
    c->CloseCursor();
    EXPECT_EQ(FileBytes(Path(".dat")), oldData);
  }
  // The temporary cursor is destroyed as the exception leaves the lambda, so this shared open does
  // not stand in the way of the exclusive one in the next check.
  EXPECT_EQ(Raised([&] { Open()->AlterTable(ItemsTable()); }).ErrorCode, TARNIX_NEEDEXCLACCESS);
  EXPECT_EQ(Raised([&] { Open("Items", true, true)->AlterTable(ItemsTable()); }).ErrorCode,
            TARNIX_OSEACCES);
}

TEST_F(TableAlter, BlobValuesFollowTheirFieldAndNoBackupKeepsNone) {
  TTableCreateParams p = ItemsTable();
  // Memo becomes field 5 behind the four old ones; the BLOB calls and the later source list use
  // that number.
  p.Fields.push_back(MakeField("Memo", dtBlob, 0, stMemo));
  {
    std::unique_ptr<TDataCursor> c = Open("Items", true);
    c->AlterTable(p, {}, {.NoBackup = true});
    std::vector<std::uint8_t> r(c->GetRecordSize());
    // The inner lambda runs first and fills r with ID 2 as the search value; Locate then looks for
    // it by the ID field.
    ASSERT_TRUE(c->Locate(std::vector<int>{fID}, [&] {
      c->InitRecord(r.data());
      const std::int32_t id = 2;
      c->SetField(fID, r.data(), &id);
      return r.data();
    }()));
    // Until now r held just the search key. It must be the full stored record before the BLOB is
    // opened on it and ModifyRecord writes it back.
    ASSERT_EQ(c->GetCurRecord(r.data(), true), TARNIX_NONE);
    ASSERT_TRUE(c->OpenBlob(5, r.data()));
    const std::string memo = "a memo of some length";
    c->WriteBlob(5, 0, std::span(reinterpret_cast<const std::uint8_t*>(memo.data()), memo.size()));
    c->ModifyRecord(r.data());
  }
  EXPECT_FALSE(std::filesystem::exists(Path(".dbk")));
  // The memo moves to the front and becomes a string; records without one stay blank.
  TTableCreateParams q = p;
  // The memo text has 21 characters and fits in 40, so nothing is cut.
  q.Fields = {MakeField("Memo", dtString, 40), MakeField("ID", dtInteger)};
  q.Indexes = {MakeIndex("", {2}, true)};
  std::unique_ptr<TDataCursor> c = Open("Items", true);
  // Name, Grade and Code have no place in the new definition, yet nothing is reported: leaving out
  // a field does not count as a loss and needs no consent.
  EXPECT_TRUE(c->AlterTable(q, std::vector<std::int16_t>{5, fID}).Lost.empty());
  std::vector<std::uint8_t> r(c->GetRecordSize());
  std::vector<std::string> memos;
  c->SetToBegin();
  while (c->GetNextRecord(r.data()) == TARNIX_NONE) memos.push_back(TextField(*c, r, 1));
  EXPECT_EQ(memos, (std::vector<std::string>{"<blank>", "a memo of some length", "<blank>"}));
  EXPECT_FALSE(c->Table()->HasBlobFields());
  EXPECT_FALSE(std::filesystem::exists(Path(".blb"))) << "the table has no BLOB file any more";
  EXPECT_TRUE(std::filesystem::exists(Path(".bbk")));
}

TEST_F(TableAlter, UpgradeLeavesACurrentTableAlone) {
  const std::vector<char> oldData = FileBytes(Path(".dat"));
  std::unique_ptr<TDataCursor> c = Open("Items", true);
  std::vector<std::string> logged;
  TMaintenanceHooks hooks;
  hooks.OnLog = [&](std::string_view line) { logged.emplace_back(line); };
  c->UpgradeTable(hooks);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("already in the current format"), std::string::npos) << logged[0];
  c->CloseCursor();
  EXPECT_EQ(FileBytes(Path(".dat")), oldData);
  EXPECT_FALSE(std::filesystem::exists(Path(".dbk")));
  // Exclusive access is demanded even when there is nothing to upgrade.
  EXPECT_EQ(Raised([&] { Open()->UpgradeTable(); }).ErrorCode, TARNIX_NEEDEXCLACCESS);
}

}  // namespace
}  // namespace tarnix::test

namespace tarnix::test {
namespace {

// The memory database has no journal: its files are swapped through the engine's registry.
TEST(MemoryTableRewrite, OptimizeAndAlterWorkOnMemoryFiles) {
  TDataSession session;
  TDataDirectory& db = session.OpenDirectory("Memory", "");
  {
    // This cursor ends with the block while db lives on, so what the second cursor finds cannot
    // come from state kept in the first.
    TDataCursor c(db);
    c.SetTableName("M");
    c.SetExclusive(true);
    c.CreateTable(ItemsTable());
    for (std::int32_t id = 1; id <= 5; ++id) {
      std::vector<std::uint8_t> r(c.GetRecordSize());
      c.InitRecord(r.data());
      c.SetField(fID, r.data(), &id);
      c.SetField(fName, r.data(), "n");
      c.SetField(fCode, r.data(), ("c" + std::to_string(id)).c_str());
      c.AppendRecord(r.data());
    }
    // Optimizing first means that AlterTable then works on files that were already rewritten once.
    EXPECT_TRUE(c.OptimizeTable().Remaining.empty());
    TTableCreateParams p = ItemsTable();
    p.Fields.push_back(MakeField("More", dtInteger));
    EXPECT_TRUE(c.AlterTable(p).Remaining.empty());
    EXPECT_EQ(c.GetFieldCount(), 5);
    EXPECT_EQ(c.GetRecordCount(), 5u);
    c.CloseCursor();
  }
  TDataCursor again(db);
  again.SetTableName("M");
  again.OpenCursor();
  EXPECT_EQ(again.GetFieldCount(), 5);
  EXPECT_EQ(again.GetRecordCount(), 5u);
}

}  // namespace
}  // namespace tarnix::test
