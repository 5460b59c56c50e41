// Repair and optimize through the cursor: damaged tables come back clean with every sound
// record and value kept, the losses named; optimize leaves no free slot, page or block.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/formats/blob_layout.h"
#include "engine/formats/index_file.h"
#include "engine/session/cursor/data_cursor.h"
#include "engine/table/table_verifier.h"
#include "tests/engine/cursor_fixture.h"
#include "tests/engine/raised_error.h"

namespace tarnix::test {
namespace {

// Damages table files at chosen or random offsets, runs repair, and compares what is left with
// what the sound table held; optimize, verify and copy are checked on the same kind of table.
// Make() writes the table and stores the record size and field offsets, so it must run before
// Slot() is used to aim a Patch(). Contents() reads keys and values back through the primary
// index, and Expected() computes the same map from the keys lost or cut. After each patch a new
// session opens the table, as buffers cached earlier could hide the damage.
constexpr int fKey = 1, fLabel = 2, fNotes = 3;
// Make() and Expected() share this count and both name the deleted keys 5 and 12 themselves, so a
// change to one must be made in the other.
constexpr std::int32_t Records = 20;
// Block() computes offsets from this, so it must be the size the table is created with. A 100-byte
// value fits one block, and values are written in key order, so the value of key 7 is in block 7.
constexpr std::uint32_t BlockSize = 512;

// Key Integer (primary), Label String(20) ("ByLabel"), Notes BLOB.
TTableCreateParams NotesTable() {
  TTableCreateParams p;
  p.Fields = {MakeField("Key", dtInteger), MakeField("Label", dtString, 20),
              MakeField("Notes", dtBlob, 0, stMemo)};
  // Field numbers start at 1 and follow the order of the list, which is what fKey, fLabel and
  // fNotes rely on.
  for (std::size_t i = 0; i < p.Fields.size(); ++i)
    p.Fields[i].FieldNumber = static_cast<std::int16_t>(i + 1);
  // The primary index has the empty name, so SetIndexName("") selects it; the repair log calls it
  // 'Primary'.
  p.Indexes = {MakeIndex("", {fKey}, true), MakeIndex("ByLabel", {fLabel})};
  p.BlobBlockSize = BlockSize;
  return p;
}

std::vector<std::uint8_t> Bytes(const std::string& path) {
  // A file that cannot be opened gives an empty vector, not an error.
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

class TableRepair : public CursorTest {
 protected:
  // Records 1..20, each with a one-block value of 100 bytes of its key; 5 and 12 deleted.
  void Make(const std::string& table) {
    CreateTable(NotesTable(), table);
    std::unique_ptr<TDataCursor> c = Open(table);
    for (std::int32_t key = 1; key <= Records; ++key) {
      std::vector<std::uint8_t> r = Record(*c);
      c->SetField(fKey, r.data(), &key);
      // The labels run against the keys: key 1 gets label99 and key 20 gets label80. With two
      // digits throughout, text order is number order, so a scan by ByLabel starts at 20 and ends
      // at 1.
      const std::string label = "label" + std::to_string(100 - key);
      c->SetField(fLabel, r.data(), label.c_str());
      ASSERT_TRUE(c->OpenBlob(fNotes, r.data()));
      c->WriteBlob(fNotes, 0, std::vector<std::uint8_t>(100, static_cast<std::uint8_t>(key)));
      c->AppendRecord(r.data());
    }
    // The deletes leave free slots and blocks, so the free chains have something in them when a
    // case damages their heads.
    for (std::int32_t key : {5, 12}) Delete(*c, key);
    // Kept for aiming patches, which happen once the cursor is gone.
    RecordSize_ = c->GetRecordSize();
    LabelOffset_ = c->GetFieldDef(fLabel).ValueOffset();
    NotesOffset_ = c->GetFieldDef(fNotes).ValueOffset();
  }

  // Locates by the key alone, then reads the stored record into the buffer, so that DeleteRecord
  // gets the whole current record and not just a key.
  static void Delete(TDataCursor& c, std::int32_t key) {
    std::vector<std::uint8_t> r = Record(c);
    c.SetField(fKey, r.data(), &key);
    const int fields[] = {fKey};
    ASSERT_TRUE(c.Locate(fields, r.data()));
    ASSERT_EQ(c.GetCurRecord(r.data()), TARNIX_NONE);
    c.DeleteRecord(r.data());
  }

  void Patch(const std::string& file, std::uint64_t offset, std::uint32_t value,
             unsigned bytes = 4) {
    // Opening with both in and out keeps the rest of the file; out alone would empty it. The
    // stream closes on return, so the bytes are written before the next open.
    std::fstream f(Dir_.Path() + "/" + file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(offset));
    // Writes the low byte first: 5000 over 4 bytes becomes 88 13 00 00 in hex. With fewer bytes
    // only the low end of the value is used.
    for (unsigned i = 0; i < bytes; ++i) f.put(static_cast<char>(value >> (8 * i)));
  }
  // Slots count from 1: slot 1 starts at 512 + 2304 = 2816, slot 3 two record sizes further on.
  // RecordSize_ is 0 until Make() has run.
  std::uint64_t Slot(std::uint32_t n) const { return 512 + 3 * 768 + (n - 1) * RecordSize_; }
  static std::uint64_t Block(std::uint32_t n) { return BlobBlockOffset(BlockSize, n); }

  // Key -> first byte of its value (0 for a blank value), in primary-index order.
  static std::map<std::int32_t, int> Contents(TDataCursor& c) {
    std::map<std::int32_t, int> seen;
    std::vector<std::uint8_t> r(c.GetRecordSize());
    // Walking the primary index, not the natural order, also tests the index: a record it no
    // longer lists is missing from the map.
    c.SetIndexName("");
    c.SetToBegin();
    while (c.GetNextRecord(r.data()) == TARNIX_NONE) {
      // Keys start at 1 and fill their own value, so 0 can stand for a blank one without being
      // mistaken for content.
      int first = 0;
      EXPECT_TRUE(c.OpenBlob(fNotes, r.data()));
      if (c.GetBlobSize(fNotes) > 0) {
        std::vector<std::uint8_t> v(c.GetBlobSize(fNotes));
        c.ReadBlob(fNotes, 0, v);
        first = v[0];
        // The whole value is compared, so one that came back shortened or mixed fails even when
        // its first byte is right.
        EXPECT_EQ(v, std::vector<std::uint8_t>(100, v[0]));
      }
      c.CloseBlob(fNotes);
      seen[IntField(c, r, fKey)] = first;
    }
    return seen;
  }

  // A key in both lists counts as lost. Expected({3}, {7}) gives 17 entries: the 18 stored ones
  // without 3, and with 7 mapped to 0.
  static std::map<std::int32_t, int> Expected(std::vector<std::int32_t> lost,
                                              std::vector<std::int32_t> cut) {
    std::map<std::int32_t, int> all;
    for (std::int32_t key = 1; key <= Records; ++key) {
      if (key == 5 || key == 12) continue;
      if (std::find(lost.begin(), lost.end(), key) != lost.end()) continue;
      all[key] = std::find(cut.begin(), cut.end(), key) != cut.end() ? 0 : key;
    }
    return all;
  }

  std::uint32_t RecordSize_ = 0;
  std::uint32_t LabelOffset_ = 0;
  std::uint32_t NotesOffset_ = 0;
};

TEST_F(TableRepair, DamagedTablesComeBackCleanWithEverySoundRecord) {
  // One damage per case, with the price it may have. A wrong status byte or header field costs
  // nothing, since no record or value is given up for it. When record 10 is linked to the value of
  // record 11, only 10 is cut: 11 must keep its value.
  const struct {
    const char* what;
    const char* file;
    // A function, not a number: the table of cases is built before the first Make(), when record
    // size and field offsets are still 0.
    std::function<std::uint64_t()> offset;
    std::uint32_t value;
    unsigned bytes;
    std::vector<std::int32_t> lost;  // records given up
    std::vector<std::int32_t> cut;   // records whose value is cut
  } cases[] = {
      {"record bytes", ".dat", [this] { return Slot(3) + LabelOffset_; }, 'X', 1, {3}, {}},
      {"record status", ".dat", [this] { return Slot(9); }, 7, 1, {}, {}},
      {"index page type", ".idx", [] { return TIndexFile::PagesStart; }, 9, 1, {}, {}},
      {"index page count", ".idx", [] { return TIndexFile::PagesStart + 1; }, 0xFFFF, 2, {}, {}},
      {"free index page head", ".idx", [] { return 25; }, 1, 4, {}, {}},
      {"BLOB version", ".blb", [] { return Block(7) + 10; }, 999, 4, {}, {7}},
      {"BLOB length", ".blb", [] { return Block(8) + 14; }, 5000, 4, {}, {8}},
      {"BLOB link into another value",
       ".dat",
       [this] { return Slot(10) + NotesOffset_; },
       11,
       4,
       {},
       {10}},
      {"free BLOB head", ".blb", [] { return 25; }, 999, 4, {}, {}},
      {"RecordCount", ".dat", [] { return 41; }, 3, 4, {}, {}},
      {"free record head in use", ".dat", [] { return 25; }, 3, 4, {}, {}},
  };
  int n = 0;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    // Each case gets its own table, so that damage and backup files do not mix.
    const std::string table = "Damaged" + std::to_string(++n);
    Make(table);
    const std::string path = Dir_.Path() + "/" + table;
    Patch(table + k.file, k.offset(), k.value, k.bytes);
    // Taken before any open, to be compared with the backup that repair leaves.
    const std::vector<std::uint8_t> damaged = Bytes(path + k.file);
    // A fresh session: no cache of the undamaged files.
    TDataSession session;
    TDataDirectory& db = session.OpenDirectory("Db", Dir_.Path());
    // Natural order: a damaged primary index does not stop the open.
    auto c = std::make_unique<TDataCursor>(db);
    c->SetTableName(table);
    c->SetExclusive(true);
    c->SetStartInNaturalOrder(true);
    c->OpenCursor();
    std::vector<std::string> logged, lost;
    TMaintenanceHooks hooks;
    hooks.OnLog = [&](std::string_view line) { logged.emplace_back(line); };
    hooks.OnDataLost = [&](std::string_view what, bool&) { lost.emplace_back(what); };
    const TMaintenanceReport report = c->RepairTable(false, hooks);
    EXPECT_TRUE(report.Remaining.empty()) << ::testing::PrintToString(report.Remaining);
    // Checks the files anew with the verifier, apart from what the repair's own report says.
    EXPECT_TRUE(VerifyTable(*c->Table()).empty());
    EXPECT_EQ(Contents(*c), Expected(k.lost, k.cut));
    // One loss is reported for each record given up and each value cut: the label case expects
    // one, the RecordCount case none.
    EXPECT_EQ(lost.size(), k.lost.size() + k.cut.size()) << ::testing::PrintToString(lost);
    EXPECT_EQ(lost, report.Lost);
    for (const std::string& what : lost)
      EXPECT_NE(std::find(logged.begin(), logged.end(), what), logged.end()) << what;
    // Only a damaged .dat is compared here; for the other files this sets the backup against
    // itself, and their own backup is checked below.
    EXPECT_EQ(Bytes(path + ".dbk"), k.file == std::string(".dat") ? damaged : Bytes(path + ".dbk"));
    for (const char* backup : {".dbk", ".ibk", ".bbk"})
      EXPECT_TRUE(std::filesystem::exists(path + backup)) << backup;
    if (k.file != std::string(".dat")) {
      const std::string ext = k.file == std::string(".idx") ? ".ibk" : ".bbk";
      EXPECT_EQ(Bytes(path + ext), damaged);
    }
    // The table stays usable: a new record goes into the repaired free chain.
    std::vector<std::uint8_t> r = Record(*c);
    const std::int32_t key = 99;
    c->SetField(fKey, r.data(), &key);
    c->AppendRecord(r.data());
    c->CloseCursor();
    // Opened without natural order this time, so the primary index has to work as well.
    std::unique_ptr<TDataCursor> again = Open(table, false, false, &db);
    EXPECT_TRUE(VerifyTable(*again->Table()).empty());
  }
}

TEST_F(TableRepair, WithoutForceOnlyTheDamagedIndexIsBuiltAgain) {
  Make("T");
  std::uint32_t primaryRoot = 0, labelRoot = 0, pageSize = 0;
  {
    // The block closes the cursor before the file is patched from outside.
    std::unique_ptr<TDataCursor> c = Open("T");
    TIndexFile& index = c->Table()->IndexFile();
    primaryRoot = index.GetRootPage(0);
    labelRoot = index.GetRootPage(1);
    pageSize = index.PageSize();
  }
  // With a shared root page the patch below would hit both indexes, and the test could not tell
  // them apart.
  ASSERT_NE(primaryRoot, labelRoot);
  // Pages count from 1, so page 3 starts two page sizes after PagesStart. The patch overwrites the
  // first byte of the root page of ByLabel.
  Patch("T.idx", TIndexFile::PagesStart + std::uint64_t{labelRoot - 1} * pageSize, 9, 1);
  TDataSession session;
  TDataDirectory& db = session.OpenDirectory("Db", Dir_.Path());
  auto c = std::make_unique<TDataCursor>(db);
  c->SetTableName("T");
  c->SetExclusive(true);
  c->SetStartInNaturalOrder(true);
  c->OpenCursor();
  std::vector<std::string> logged;
  TMaintenanceHooks hooks;
  hooks.OnLog = [&](std::string_view line) { logged.emplace_back(line); };
  const TMaintenanceReport report = c->RepairTable(false, hooks);
  EXPECT_TRUE(report.Remaining.empty()) << ::testing::PrintToString(report.Remaining);
  EXPECT_NE(std::find(logged.begin(), logged.end(), "index 'ByLabel' rebuilt"), logged.end());
  EXPECT_EQ(std::find(logged.begin(), logged.end(), "index 'Primary' rebuilt"), logged.end());
  EXPECT_EQ(c->Table()->IndexFile().GetRootPage(0), primaryRoot) << "the sound tree stays";
  EXPECT_EQ(Contents(*c), Expected({}, {}));
  c->SetIndexName("ByLabel");
  EXPECT_EQ(Scan(*c).front(), 20);
}

TEST_F(TableRepair, ARefusedLossLeavesTheTableAsItWas) {
  Make("T");
  Patch("T.dat", Slot(3) + LabelOffset_, 'X', 1);
  const std::vector<std::uint8_t> before = Bytes(Dir_.Path() + "/T.dat");
  TDataSession session;
  TDataDirectory& db = session.OpenDirectory("Db", Dir_.Path());
  std::unique_ptr<TDataCursor> c = Open("T", true, false, &db);
  TMaintenanceHooks hooks;
  // The damaged label makes record 3 a loss, which calls this hook; clearing proceed refuses it,
  // and the repair must stop there, even though it is forced.
  hooks.OnDataLost = [](std::string_view, bool& proceed) { proceed = false; };
  const TMaintenanceReport report = c->RepairTable(true, hooks);
  EXPECT_TRUE(report.Aborted);
  // Closed before the file is read, so that a write still held by the cursor would show in the
  // comparison.
  c->CloseCursor();
  EXPECT_EQ(Bytes(Dir_.Path() + "/T.dat"), before);
}

TEST_F(TableRepair, NeedsAnExclusiveWritableCursor) {
  Make("T");
  // The two calls differ in what is wrong: here the cursor is shared, below it is exclusive but
  // read-only. Each temporary cursor ends with its statement, so the first does not stand in the
  // way of the second open.
  EXPECT_EQ(Raised([&] { Open("T")->RepairTable(false); }).ErrorCode, TARNIX_NEEDEXCLACCESS);
  EXPECT_EQ(Raised([&] { Open("T", true, true)->OptimizeTable(); }).ErrorCode, TARNIX_OSEACCES);
}

TEST_F(TableRepair, ForcedIndexRebuildOfASoundTableKeepsEverything) {
  Make("T");
  std::unique_ptr<TDataCursor> c = Open("T", true);
  // Without force a sound table keeps its indexes; the same table with force gets them rebuilt,
  // which shows that the flag alone decides here.
  const TMaintenanceReport sound = c->RepairTable(false);
  EXPECT_FALSE(sound.IndexesRebuilt);
  EXPECT_TRUE(sound.Problems.empty());
  const TMaintenanceReport forced = c->RepairTable(true);
  EXPECT_TRUE(forced.IndexesRebuilt);
  EXPECT_TRUE(forced.Remaining.empty());
  EXPECT_EQ(Contents(*c), Expected({}, {}));
  c->SetIndexName("ByLabel");
  std::vector<std::int32_t> byLabel = Scan(*c);
  EXPECT_EQ(byLabel.front(), 20);
  EXPECT_EQ(byLabel.back(), 1);
}

TEST_F(TableRepair, OptimizeLeavesNoFreeSlotPageOrBlock) {
  Make("T");
  {
    // This shared cursor has to be gone before the exclusive open below.
    std::unique_ptr<TDataCursor> c = Open("T");
    for (std::int32_t key = 13; key <= 18; ++key) Delete(*c, key);
  }
  std::unique_ptr<TDataCursor> c = Open("T", true);
  std::vector<unsigned> percents;
  TMaintenanceHooks hooks;
  hooks.OnProgress = [&](unsigned percent, bool&) { percents.push_back(percent); };
  const TMaintenanceReport report = c->OptimizeTable(hooks);
  EXPECT_TRUE(report.Remaining.empty());
  // Of 20 records Make() deleted two and the loop above six, which leaves 12. Data pages and BLOB
  // blocks come to 12 as well, as each record has one slot and one block.
  EXPECT_EQ(report.RecordsKept, 12u);
  TDataTable& table = *c->Table();
  EXPECT_EQ(table.DataFile().PageCount(), 12u);
  EXPECT_EQ(table.DataFile().FirstFreeRecord(), 0);
  EXPECT_EQ(table.BlobFile().GetFirstFreeBlock(), 0u);
  EXPECT_EQ(table.BlobFile().PageCount(), 12u);
  EXPECT_EQ(table.IndexFile().GetFirstFreePage(), 0u);
  std::map<std::int32_t, int> expected = Expected({13, 14, 15, 16, 17, 18}, {});
  EXPECT_EQ(Contents(*c), expected);
  ASSERT_FALSE(percents.empty());
  EXPECT_EQ(percents.front(), 0u);
  EXPECT_EQ(percents.back(), 100u);
  // Progress may repeat a figure but must not go back, across all the steps of the run.
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  for (const char* backup : {".dbk", ".ibk", ".bbk"})
    EXPECT_TRUE(std::filesystem::exists(Dir_.Path() + "/T" + backup)) << backup;
}

TEST_F(TableRepair, VerifyLogsOneLinePerProblemAndCanStop) {
  Make("T");
  // Puts 3 in the stored record count, though 18 records exist; the next patch points the free
  // BLOB head at 999.
  Patch("T.dat", 41, 3);
  Patch("T.blb", 25, 999);
  TDataSession session;
  TDataDirectory& db = session.OpenDirectory("Db", Dir_.Path());
  std::unique_ptr<TDataCursor> c = Open("T", false, false, &db);
  std::vector<std::string> logged;
  std::vector<unsigned> percents;
  TMaintenanceHooks hooks;
  hooks.OnLog = [&](std::string_view line) { logged.emplace_back(line); };
  hooks.OnProgress = [&](unsigned percent, bool&) { percents.push_back(percent); };
  const TMaintenanceReport report = c->VerifyTable(hooks);
  EXPECT_EQ(logged, report.Problems);
  // At least one problem for each patch; one damage may be reported in more than one line.
  EXPECT_GE(report.Problems.size(), 2u);
  EXPECT_EQ(percents.front(), 0u);
  EXPECT_EQ(percents.back(), 100u);

  // Lets the call at 0 percent pass and aborts at the first figure above it, so the run has
  // started but cannot finish. The report must then hold fewer problems than the full run found.
  hooks.OnProgress = [&](unsigned percent, bool& abort) { abort = percent > 0; };
  const TMaintenanceReport stopped = c->VerifyTable(hooks);
  EXPECT_TRUE(stopped.Aborted);
  EXPECT_LT(stopped.Problems.size(), report.Problems.size());
}

}  // namespace
}  // namespace tarnix::test

namespace tarnix::test {
namespace {

// Enough keys for trees of several levels on small pages: the bulk-built trees must stay
// valid under later inserts and deletes, and be no larger than trees grown key by key.
TEST_F(TableRepair, BulkBuiltIndexesAreCompactAndStayUsable) {
  TTableCreateParams p = NotesTable();
  // Small pages hold few keys, so 3000 records are enough for several levels.
  p.IndexPageSize = 1024;
  CreateTable(p, "Big");
  std::unique_ptr<TDataCursor> c = Open("Big", true);
  constexpr std::int32_t Count = 3000;
  for (std::int32_t key = 1; key <= Count; ++key) {
    std::vector<std::uint8_t> r = Record(*c);
    c->SetField(fKey, r.data(), &key);
    // 7919 shares no factor with 3000, so the labels are all different but arrive scattered: key 1
    // gets label1919, key 2 label838. The product stays below 24 million and fits 32 bits.
    const std::string label = "label" + std::to_string((key * 7919) % Count);
    c->SetField(fLabel, r.data(), label.c_str());
    c->AppendRecord(r.data());
  }
  // Read before the optimize, while the trees are still those grown by single inserts.
  const std::uint32_t grown = c->Table()->IndexFile().PageCount();
  const TMaintenanceReport report = c->OptimizeTable();
  ASSERT_TRUE(report.Remaining.empty()) << ::testing::PrintToString(report.Remaining);
  EXPECT_LE(c->Table()->IndexFile().PageCount(), grown);
  for (const char* index : {"", "ByLabel"}) {
    c->SetIndexName(index);
    EXPECT_EQ(c->GetRecordCount(), static_cast<std::uint32_t>(Count)) << index;
    // Going to a position in the middle depends on the index finding its 1500th entry, not just on
    // its first or last page.
    ASSERT_TRUE(c->SetToRecNo(1500)) << index;
  }
  c->SetIndexName("");
  // The new keys go in at the end of the primary index, while the 500 equal labels "added" sort
  // before "label" and crowd the front of ByLabel.
  for (std::int32_t key = Count + 1; key <= Count + 500; ++key) {
    std::vector<std::uint8_t> r = Record(*c);
    c->SetField(fKey, r.data(), &key);
    c->SetField(fLabel, r.data(), "added");
    c->AppendRecord(r.data());
  }
  // Removes keys 1, 4, 7 up to 2998, 1000 in all, so that the deletes are spread over the
  // bulk-built pages.
  for (std::int32_t key = 1; key <= Count; key += 3) Delete(*c, key);
  EXPECT_TRUE(VerifyTable(*c->Table()).empty())
      << ::testing::PrintToString(VerifyTable(*c->Table()));
  EXPECT_TRUE(c->RepairTable(true).Remaining.empty());
}

}  // namespace
}  // namespace tarnix::test

namespace tarnix::test {
namespace {

// Random bytes anywhere in the three files: repair either makes the table clean or refuses
// with an engine error and the data file as it was; it never crashes.
TEST_F(TableRepair, RandomDamageIsRepairedOrRefused) {
  // The seed is fixed, so that a failing round can be run again.
  std::mt19937 random(1234);
  int repaired = 0, refused = 0;
  for (int round = 0; round < 100; ++round) {
    const std::string table = "R" + std::to_string(round);
    Make(table);
    const std::string path = Dir_.Path() + "/" + table;
    // One to four hits, by round: round 0 has one, round 3 four, round 4 one again.
    for (int hit = 0; hit < 1 + round % 4; ++hit) {
      const char* file = (const char*[]){".dat", ".idx", ".blb"}[random() % 3];
      const auto size = std::filesystem::file_size(path + file);
      // A single byte at an offset below the file size, so the damage changes the file but does
      // not make it longer.
      Patch(table + file, random() % size, static_cast<std::uint32_t>(random()), 1);
    }
    SCOPED_TRACE(table);
    TDataSession session;
    TDataDirectory& db = session.OpenDirectory("Db", Dir_.Path());
    auto c = std::make_unique<TDataCursor>(db);
    c->SetTableName(table);
    c->SetExclusive(true);
    c->SetStartInNaturalOrder(true);
    try {
      c->OpenCursor();
    } catch (const ETARNIXEngineError&) {
      ++refused;  // a header the open cannot trust
      continue;
    }
    // Taken after the open, so the comparison covers only what the repair itself does to the data
    // file.
    const std::vector<std::uint8_t> before = Bytes(path + ".dat");
    try {
      // Even rounds force the index rebuild and odd ones do not, so both ways meet random damage.
      const TMaintenanceReport report = c->RepairTable(round % 2 == 0);
      EXPECT_TRUE(report.Remaining.empty()) << ::testing::PrintToString(report.Remaining);
      ++repaired;
    } catch (const ETARNIXEngineError& e) {
      EXPECT_EQ(Bytes(path + ".dat"), before) << e.what();
      ++refused;
    }
  }
  // Keeps the test from passing when nearly every round is refused. The number of refusals has no
  // limit of its own and is only written to the test report.
  EXPECT_GT(repaired, 50);
  RecordProperty("refused", refused);
}

}  // namespace
}  // namespace tarnix::test

namespace tarnix::test {
namespace {

TEST_F(TableRepair, CopyMakesAnEqualTableUnderANewName) {
  Make("T");
  std::filesystem::create_directory(Dir_.Path() + "/other");
  {
    std::unique_ptr<TDataCursor> c = Open("T");
    c->CopyTable("Copy");
    // The same name is free in another directory; a second copy into the table's own directory is
    // refused below.
    c->CopyTable("Copy", Dir_.Path() + "/other");
    EXPECT_EQ(Raised([&] { c->CopyTable("Copy"); }).ErrorCode, TARNIX_TABLEEXISTS);
    EXPECT_EQ(Raised([&] { c->CopyTable("a/b"); }).ErrorCode, TARNIX_INVALIDTABLENAME);
    EXPECT_EQ(Raised([&] { c->CopyTable("Copy2", Dir_.Path() + "/missing"); }).ErrorCode,
              TARNIX_WRITEERR);
  }
  // The failed copy must not have created the missing directory on its way.
  EXPECT_FALSE(std::filesystem::exists(Dir_.Path() + "/missing"));
  TDataSession session;
  TDataDirectory& other = session.OpenDirectory("Other", Dir_.Path() + "/other");
  for (TDataDirectory* db : {Db_, &other}) {
    std::unique_ptr<TDataCursor> copy = Open("Copy", false, false, db);
    // The copy is read through its own primary index and must hold the same 18 records and values
    // as the source.
    EXPECT_EQ(Contents(*copy), Expected({}, {}));
    EXPECT_TRUE(VerifyTable(*copy->Table()).empty());
  }
}

}  // namespace
}  // namespace tarnix::test
