/*
 * Exercises database tables through the directory object that opens, creates, renames and deletes
 * them, working on real files in a temporary directory. Tests of sharing use two directory objects
 * on the same path, each with its own table object and cache, so that one sees the other's work
 * only through the files and their locks. They follow the change count at the start of a file, the
 * read lock that a cache miss takes, and the locks and changes that a transaction holds back until
 * it ends. A lock or a miss can leave the read lock taken, which is why ReadUnlockTable follows so
 * many of them.
 */
#include "engine/table/data_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "engine/core/data_engine.h"
#include "engine/core/engine_error.h"
#include "engine/core/little_endian.h"
#include "engine/files/file_registry.h"
#include "engine/formats/index_file.h"
#include "engine/table/directory/data_directory.h"
#include "tests/engine/raised_error.h"
#include "tests/engine/table_fixture.h"

namespace tarnix {
namespace {

namespace fs = std::filesystem;
using test::AppendRecord;
using test::CodeOf;
using test::ListTable;
using test::ReadID;

// Reads the first four bytes of the file as a little-endian number, past any table object and its
// cache. The buffer starts as zeros, so a file that cannot be opened gives 0.
std::int32_t DiskChangeCount(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::uint8_t bytes[4] = {};
  in.read(reinterpret_cast<char*>(bytes), 4);
  return LoadI32(bytes);
}

class DataTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DataEngine().Startup();
    // Few retries with a short wait let the lock conflicts that these tests provoke fail quickly.
    Session.RetryCount = 2;
    Session.WaitTime = 1;
    Directory = std::make_unique<TDataDirectory>(Session, "Games", Dir.Path());
  }
  void TearDown() override {
    // Both directory objects were given Session and the path of Dir, so they are destroyed before
    // either of those.
    Other.reset();
    Directory.reset();
  }
  // A table "List" with `records` records, closed again.
  void MakeList(int records, bool withBlob = false) {
    TDataTable& table = Directory->CreateTable("List", false, ListTable(withBlob));
    // Into a new table the records go in order, so record i lies in slot i and carries the ID i.
    // Tests rely on this when they read slot 3 and expect ID 3.
    for (int i = 1; i <= records; ++i) AppendRecord(table, i, "row");
    Directory->CloseTable(table);
  }
  // A second directory object on the same database, as another session would have.
  TDataDirectory& OtherDirectory() {
    // Made at the first call, so a test that needs one directory object never has a second one on
    // its files.
    if (!Other) Other = std::make_unique<TDataDirectory>(Session, "Games", Dir.Path());
    return *Other;
  }

  test::TTableDir Dir;
  TDefaultSessionSettings Session;
  std::unique_ptr<TDataDirectory> Directory;
  std::unique_ptr<TDataDirectory> Other;
};

// --- users and conflicts ------------------------------------------------------------------

TEST_F(DataTableTest, TwoUsersShareOneObjectAndTheLastCloseClosesTheFiles) {
  MakeList(3);
  TDataTable& first = Directory->OpenTable("List");
  // The name differs only in case and still finds the table that is already open.
  TDataTable& second = Directory->OpenTable("list");
  EXPECT_EQ(&first, &second);
  EXPECT_EQ(first.UserCount(), 2);
  Directory->CloseTable(first);
  ASSERT_NE(Directory->FindTable("List"), nullptr);
  EXPECT_TRUE(second.IsOpen());
  EXPECT_EQ(ReadID(second, 3), 3);
  Directory->CloseTable(second);
  EXPECT_EQ(Directory->FindTable("List"), nullptr);
  // The registry no longer knows the data file, so the last close let go of the file too and not
  // just of the table object.
  EXPECT_EQ(DataEngine().FileRegistry().FindFile(Dir.File("List.dat"), false), nullptr);
}

// A table defined without indexes, as the lookup program's List is, is keyed by RecordID.
TEST_F(DataTableTest, TableWithoutIndexesGetsTheDefaultPrimaryIndex) {
  TTableCreateParams params = ListTable();
  params.Indexes.clear();
  TDataTable& created = Directory->CreateTable("Plain", false, params);
  AppendRecord(created, 7, "row");
  Directory->CloseTable(created);
  TDataTable& table = Directory->OpenTable("Plain");
  const TIndexDesc& primary = table.GetIndexDesc(0);
  EXPECT_TRUE(primary.Unique());
  EXPECT_EQ(primary.KeySize(), 5u);
  ASSERT_EQ(primary.FieldCount(), 1u);
  // Field number -1 stands for the RecordID, which is not among the table's declared fields.
  EXPECT_EQ(primary.IndexField(0), -1);
  // The first argument after the table is a slot, not an ID: slot 1 holds the record with ID 7.
  EXPECT_EQ(ReadID(table, 1), 7);
  Directory->CloseTable(table);
}

TEST_F(DataTableTest, ExclusiveUseConflictsInsideOneDirectory) {
  MakeList(0);
  // Only two shared opens go together. As soon as either side asks for exclusive use, the second
  // open is refused, even within the same directory object.
  struct Case {
    bool FirstExclusive;
    bool SecondExclusive;
    TErrorCode Expected;
  } cases[] = {
      {false, false, 0},
      {false, true, TARNIX_OSEACCES},
      {true, false, TARNIX_OSEACCES},
      {true, true, TARNIX_OSEACCES},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.FirstExclusive << c.SecondExclusive);
    TDataTable& first = Directory->OpenTable("List", {.Exclusive = c.FirstExclusive});
    TDataTable* second = nullptr;
    EXPECT_EQ(
        CodeOf([&] { second = &Directory->OpenTable("List", {.Exclusive = c.SecondExclusive}); }),
        c.Expected);
    // A refused open must not be counted as a user: the count is 2 after a shared pair and stays 1
    // after a conflict. Otherwise the single close below would leave the table open.
    EXPECT_EQ(first.UserCount(), c.Expected == 0 ? 2 : 1);
    if (second != nullptr) Directory->CloseTable(*second);
    Directory->CloseTable(first);
    EXPECT_EQ(Directory->TableCount(), 0u);
  }
}

TEST_F(DataTableTest, DeleteAndRenameAreRefusedWhileTheTableIsInUse) {
  MakeList(1);
  TDataTable& table = Directory->OpenTable("List");
  // Deleting, renaming and creating anew would each replace or remove files that the open table
  // still uses, so all three are refused, whatever the case of the name.
  EXPECT_EQ(CodeOf([&] { Directory->DeleteTable("LIST"); }), TARNIX_OSEACCES);
  EXPECT_EQ(CodeOf([&] { Directory->RenameTable("List", "Maps"); }), TARNIX_OSEACCES);
  EXPECT_EQ(CodeOf([&] { Directory->CreateTable("List", false, ListTable()); }), TARNIX_OSEACCES);
  EXPECT_TRUE(Dir.Exists("List.dat"));
  Directory->CloseTable(table);

  Directory->RenameTable("List", "Maps");
  EXPECT_FALSE(Dir.Exists("List.dat"));
  EXPECT_TRUE(Dir.Exists("Maps.dat") && Dir.Exists("Maps.idx"));
  TDataTable& renamed = Directory->OpenTable("Maps");
  EXPECT_EQ(ReadID(renamed, 1), 1);
  Directory->CloseTable(renamed);
  Directory->DeleteTable("maps");
  EXPECT_FALSE(Dir.Exists("Maps.dat") || Dir.Exists("Maps.idx"));
  EXPECT_EQ(CodeOf([&] { Directory->DeleteTable("Maps"); }), TARNIX_OSENOENT);
}

TEST_F(DataTableTest, RenameToBackupReplacesOlderIndexAndBlobBackups) {
  MakeList(2, true);
  // These old backups are three bytes long, so the size checks below can tell whether they were
  // really replaced. No older data backup exists in this test.
  std::ofstream(Dir.File("List.ibk")) << "old";
  std::ofstream(Dir.File("List.bbk")) << "old";
  const auto indexSize = Dir.Size("List.idx");
  Directory->RenameTable("List", "List", true);
  EXPECT_FALSE(Dir.Exists("List.dat") || Dir.Exists("List.idx") || Dir.Exists("List.blb"));
  EXPECT_TRUE(Dir.Exists("List.dbk"));
  EXPECT_EQ(Dir.Size("List.ibk"), indexSize);
  // 512 bytes is the size of a blob file without contents, the same as after emptying a table.
  EXPECT_EQ(Dir.Size("List.bbk"), 512u);
  EXPECT_FALSE(Directory->TableExists("List"));
}

TEST_F(DataTableTest, ExistingFilesAreFoundWhateverTheirLetterCase) {
  MakeList(2);
  fs::rename(Dir.File("List.dat"), Dir.File("LIST.DAT"));
  fs::rename(Dir.File("List.idx"), Dir.File("list.Idx"));
  EXPECT_TRUE(Directory->TableExists("List"));
  TDataTable& table = Directory->OpenTable("List", {.Verify = true});
  // With Verify set, an index file that was not found or not readable would have been rebuilt, so
  // this shows that "list.Idx" was matched and accepted.
  EXPECT_FALSE(table.IndexRebuilt());
  EXPECT_EQ(ReadID(table, 2), 2);
  Directory->CloseTable(table);
  // A new table of that name replaces the files instead of adding a second set.
  Directory->CloseTable(Directory->CreateTable("list", false, ListTable()));
  EXPECT_TRUE(Dir.Exists("LIST.DAT"));
  EXPECT_FALSE(Dir.Exists("list.dat"));
}

// --- opening errors and the index file ----------------------------------------------------

TEST_F(DataTableTest, MissingOrUnreadableIndexFileIsRecreatedEmpty) {
  // Each case damages the index file in its own way, and the outcome must be the same: the table
  // opens, its records stay, and the index starts again without entries.
  struct Case {
    const char* Name;
    std::function<void(const std::string&)> Damage;
  } cases[] = {
      {"missing", [](const std::string& file) { fs::remove(file); }},
      {"short", [](const std::string& file) { fs::resize_file(file, 100); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    MakeList(4);
    c.Damage(Dir.File("List.idx"));
    TDataTable& table = Directory->OpenTable("List", {.Verify = true});
    EXPECT_TRUE(table.IndexRebuilt());
    EXPECT_EQ(table.RecordCount(), 4);
    // 25088 bytes is an index file without pages, the size that emptying a table also leaves. The
    // four records are still counted, since that number comes from the data file.
    EXPECT_EQ(Dir.Size("List.idx"), 25088u);
    Directory->CloseTable(table);
    TDataTable& again = Directory->OpenTable("List");
    // The first open left a readable index file behind, so the second finds nothing to rebuild.
    EXPECT_FALSE(again.IndexRebuilt());
    Directory->CloseTable(again);
    Directory->DeleteTable("List");
  }
}

TEST_F(DataTableTest, FailedOpenLeavesNothingOpen) {
  MakeList(1);
  {
    // Opening with both in and out keeps the contents; out alone would truncate the file. The
    // block closes the stream, so the changed byte is on disk before the table is opened.
    std::fstream data(Dir.File("List.dat"), std::ios::binary | std::ios::in | std::ios::out);
    data.seekp(8);
    data.put(5);  // an older format version
  }
  // The count is taken before the attempt, so a file that the failed open left registered would
  // show as a difference.
  const std::size_t before = DataEngine().FileRegistry().Count(false);
  EXPECT_EQ(CodeOf([&] { Directory->OpenTable("List"); }), TARNIX_OLDVERSION);
  EXPECT_EQ(Directory->TableCount(), 0u);
  EXPECT_EQ(DataEngine().FileRegistry().Count(false), before);
  EXPECT_EQ(CodeOf([&] { Directory->OpenTable("Nothing"); }), TARNIX_OSENOENT);
}

TEST_F(DataTableTest, FailedCreateDeletesTheFilesItMade) {
  TTableCreateParams params = ListTable(true);
  // The bad index definition makes the creation fail. None of the three files may remain, or a
  // later open would find a half-made table.
  params.Indexes[0].Fields = {{9, false}};  // no such field
  EXPECT_NE(CodeOf([&] { Directory->CreateTable("List", false, params); }), 0);
  EXPECT_FALSE(Dir.Exists("List.dat") || Dir.Exists("List.idx") || Dir.Exists("List.blb"));
  EXPECT_EQ(Directory->TableCount(), 0u);
}

// --- emptying, flushing, change detection -------------------------------------------------

TEST_F(DataTableTest, EmptiedFilesShrinkToTheirHeaders) {
  MakeList(100, true);
  TDataTable& table = Directory->OpenTable("List", {.Exclusive = true});
  // 512 + 3 * 768 = 2816 bytes is the data file without records. The file must be larger first, or
  // the shrinking would prove nothing.
  ASSERT_GT(Dir.Size("List.dat"), 512u + 3 * 768u);
  table.EmptyTable();
  // The sizes are checked only after a flush, because an exclusively opened table may hold its
  // changes back in the cache until then.
  table.FlushTable();
  EXPECT_EQ(Dir.Size("List.dat"), 512u + 3 * 768u);
  EXPECT_EQ(Dir.Size("List.idx"), 25088u);
  EXPECT_EQ(Dir.Size("List.blb"), 512u);
  EXPECT_EQ(table.RecordCount(), 0);
  Directory->CloseTable(table);
  TDataTable& reopened = Directory->OpenTable("List", {.Verify = true});
  EXPECT_EQ(reopened.RecordCount(), 0);
  // The first record after emptying gets slot 1 again, so no slot of the 100 old records is still
  // counted as used.
  EXPECT_EQ(AppendRecord(reopened, 7, "again"), 1u);
  Directory->CloseTable(reopened);
}

TEST_F(DataTableTest, ExclusiveTableKeepsChangesInItsCacheUntilFlushed) {
  MakeList(0);
  TDataTable& table = Directory->OpenTable("List", {.Exclusive = true});
  const auto empty = Dir.Size("List.dat");
  TDataFile& data = table.DataFile();
  std::vector<std::uint8_t> image(data.RecordSize(), 0);
  // Taking a slot stores the image in the cache. The table is exclusive, so the file keeps its
  // size until the flush, when it grows by exactly five records.
  for (int i = 0; i < 5; ++i) data.TakeRecordSlot(nullptr, image.data());
  EXPECT_EQ(Dir.Size("List.dat"), empty);
  table.FlushTable();
  EXPECT_EQ(Dir.Size("List.dat"), empty + 5 * data.RecordSize());
  // Copied before the close, because data refers to a part of the table, which is gone once its
  // last user has closed it.
  const auto recordSize = data.RecordSize();
  data.TakeRecordSlot(nullptr, image.data());
  Directory->CloseTable(table);  // closing flushes too
  EXPECT_EQ(Dir.Size("List.dat"), empty + 6 * recordSize);
}

TEST_F(DataTableTest, SharedChangeIsSeenByAnotherDirectoryAtItsNextCacheMiss) {
  MakeList(2);
  TDataTable& mine = Directory->OpenTable("List");
  TDataTable& theirs = OtherDirectory().OpenTable("List");
  {
    // Puts slot 1 into the other object's cache, where it serves below as the entry that must
    // disappear. The pin ends with the block, but the read lock taken by the miss has to be
    // released separately.
    TBufferPin first = theirs.DataFile().PinBuffer(nullptr, 1);
    ASSERT_TRUE(first);
  }
  theirs.ReadUnlockTable();
  EXPECT_FALSE(theirs.CheckForChanges());

  const std::uint32_t slot = AppendRecord(mine, 3, "new");
  // The count is still the old one: nothing has made this object look at the file since the
  // append.
  EXPECT_EQ(theirs.RecordCount(), 2);
  // A hit does not look at the file; the miss for slot 2 takes the read lock, which finds
  // the new header and drops the cache.
  EXPECT_NE(theirs.DataFile().CachedBuffer(1), nullptr);
  EXPECT_EQ(ReadID(theirs, 2), 2);
  EXPECT_EQ(theirs.RecordCount(), 3);
  // Slot 1 was dropped with the rest of the cache, and only slot 2 has been read since, so it is
  // not cached now.
  EXPECT_EQ(theirs.DataFile().CachedBuffer(1), nullptr);
  EXPECT_EQ(ReadID(theirs, slot), 3);
  OtherDirectory().CloseTable(theirs);
  Directory->CloseTable(mine);
}

// A miss reads under the table's read lock whether or not the session detects changes
// strictly: strict detection takes the lock when a navigation begins, but a step that began
// without it (the re-positioning after a change) relies on the miss to take it.
TEST_F(DataTableTest, CacheMissTakesTheReadLockInEveryDetectionMode) {
  MakeList(2);
  TDataTable& mine = Directory->OpenTable("List");
  TDataTable& theirs = OtherDirectory().OpenTable("List");
  std::int32_t id = 10;
  for (const bool strict : {false, true}) {
    SCOPED_TRACE(strict);
    Session.StrictChanges = strict;
    // An empty cache makes the PinBuffer below a certain miss; a hit would return without looking
    // at the lock or the file.
    theirs.DataFile().DiscardBuffers();
    const std::uint32_t slot = AppendRecord(mine, id, "new");
    {
      TBufferPin pin = theirs.DataFile().PinBuffer(nullptr, 1);
      // The lock's change check found the other directory's append: the miss came back
      // empty so that the step starts again on the new header.
      EXPECT_FALSE(pin);
    }
    ASSERT_NE(theirs.LockSlot(), nullptr);
    // The miss returned no buffer but did take the read lock, and the lock stays. A caller has to
    // release it even when the pin is empty.
    EXPECT_TRUE(theirs.LockSlot()->ReadLocked());
    EXPECT_EQ(theirs.RecordCount(), mine.RecordCount());
    theirs.ReadUnlockTable();
    EXPECT_EQ(ReadID(theirs, slot), id);
    // Each pass writes a different ID, so a value left over from the first pass cannot satisfy the
    // second.
    ++id;
  }
  Session.StrictChanges = false;
  OtherDirectory().CloseTable(theirs);
  Directory->CloseTable(mine);
}

TEST_F(DataTableTest, IndexOrBlobHeaderWriteAlsoMovesTheDataChangeCount) {
  MakeList(0, true);
  TDataTable& table = Directory->OpenTable("List");
  const std::int32_t before = DiskChangeCount(Dir.File("List.dat"));
  table.WriteLockTable(true);
  table.IndexFile().SetFirstFreePage(0);  // flags the index header only
  table.FlushTable();
  table.WriteUnlockTable();
  EXPECT_NE(DiskChangeCount(Dir.File("List.dat")), before);

  const std::int32_t middle = DiskChangeCount(Dir.File("List.dat"));
  // The fourth argument moves the count although nothing has changed since the last flush. The
  // plain flush further down, also with nothing to write, leaves it alone.
  table.FlushTable(false, false, false, true);
  EXPECT_NE(DiskChangeCount(Dir.File("List.dat")), middle);
  const std::int32_t after = DiskChangeCount(Dir.File("List.dat"));
  table.FlushTable();
  EXPECT_EQ(DiskChangeCount(Dir.File("List.dat")), after);
  Directory->CloseTable(table);
}

// Pages written without any change of the index header leave that header alone (a write
// per change saved), but the data header still moves, and it moves once per flush.
TEST_F(DataTableTest, IndexPageWritesMoveOnlyTheDataChangeCount) {
  MakeList(0);
  TDataTable& table = Directory->OpenTable("List");
  table.WriteLockTable(true);
  std::uint32_t page = 0;
  {
    TBufferPin pin = table.IndexFile().AllocatePage(nullptr, 0, ptRootLeaf);
    // The number is kept because the pin ends with the block; the page is pinned again by this
    // number later.
    page = pin->Number;
  }
  table.FlushTable();  // the new page count is a header change
  const std::int32_t dataBefore = DiskChangeCount(Dir.File("List.dat"));
  // Both counts are read after the flush that wrote the new page count, so the differences below
  // come from the page write alone.
  const std::int32_t indexBefore = DiskChangeCount(Dir.File("List.idx"));
  {
    TBufferPin pin = table.IndexFile().PinPage(nullptr, page, 0);
    ASSERT_TRUE(pin);
    pin.As<TIndexPage>()->Content.PrevPage = 0;
    // Marks the page as changed without touching the index header, so the next flush has a page to
    // write but no index header change.
    pin->MarkDirty();
  }
  table.FlushTable();
  table.WriteUnlockTable();
  EXPECT_EQ(DiskChangeCount(Dir.File("List.idx")), indexBefore);
  EXPECT_EQ(DiskChangeCount(Dir.File("List.dat")), dataBefore + 1);
  // The count in memory must agree with the one on disk, or the table would take its own write for
  // a change made elsewhere.
  EXPECT_EQ(table.DataFile().ChangeCount(), dataBefore + 1);

  // Another directory object sees the page change through the data header.
  TDataTable& theirs = OtherDirectory().OpenTable("List");
  // Sets the starting point: a freshly opened table has nothing to catch up on, so the later true
  // result comes from the write in between.
  EXPECT_FALSE(theirs.CheckForChanges());
  table.WriteLockTable(true);
  {
    TBufferPin pin = table.IndexFile().PinPage(nullptr, page, 0);
    pin.As<TIndexPage>()->Content.NextPage = 0;
    pin->MarkDirty();
  }
  table.FlushTable();
  table.WriteUnlockTable();
  // The index header did not move for this write, so the data header's count is what gives the
  // page change away.
  EXPECT_TRUE(theirs.CheckForChanges());
  OtherDirectory().CloseTable(theirs);
  Directory->CloseTable(table);
}

TEST_F(DataTableTest, KeptTableStaysOpenAfterItsLastUser) {
  MakeList(2);
  Directory->SetKeepTablesOpen(true);
  TDataTable& table = Directory->OpenTable("List");
  EXPECT_EQ(ReadID(table, 2), 2);
  Directory->CloseTable(table);
  TDataTable* kept = Directory->FindTable("List");
  ASSERT_EQ(kept, &table);
  EXPECT_TRUE(kept->IsOpen());
  // The cache survives as well: slot 2, read before the close, is still there without another
  // read.
  EXPECT_NE(kept->DataFile().CachedBuffer(2), nullptr);
  // Nor does the end of a transaction close it.
  Directory->StartTransaction();
  Directory->Commit();
  EXPECT_EQ(Directory->FindTable("List"), kept);
  EXPECT_TRUE(kept->IsOpen());
  // A table that is only kept open has no user, so unlike a table in use it does not stand in the
  // way of deletion; it is closed first.
  EXPECT_EQ(CodeOf([&] { Directory->DeleteTable("List"); }), 0);
  EXPECT_EQ(Directory->FindTable("List"), nullptr);
}

// --- record, table and semaphore locks ----------------------------------------------------

TEST_F(DataTableTest, RecordLockMisuseIsRefused) {
  MakeList(3);
  TDataTable& table = Directory->OpenTable("List");
  // Slots are numbered from one, so 0 names no record.
  EXPECT_EQ(CodeOf([&] { table.LockRecord(0); }), TARNIX_RECLOCKFAILED);
  table.LockRecord(2);
  EXPECT_TRUE(table.RecordLocked(2));
  // Outside a transaction a record lock does not nest: a second lock by the same object is
  // refused, and the first one stays.
  EXPECT_EQ(CodeOf([&] { table.LockRecord(2); }), TARNIX_RECLOCKFAILED);
  // A table that holds record locks cannot go on to lock the whole table; they have to be released
  // first.
  EXPECT_EQ(CodeOf([&] { table.LockTable(); }), TARNIX_LOCKED);
  EXPECT_EQ(CodeOf([&] { table.UnlockRecord(3); }), TARNIX_UNLOCKFAILED);
  EXPECT_EQ(CodeOf([&] { table.UnlockTable(); }), TARNIX_UNLOCKFAILED);
  table.UnlockRecord(2);
  // Unlocking the record does not release the read lock that came with LockRecord.
  table.ReadUnlockTable();
  EXPECT_FALSE(table.HoldsRecordLocks());
  table.LockTable();
  EXPECT_EQ(CodeOf([&] { table.LockTable(); }), TARNIX_LOCKED);
  // Record locks are part of the table lock.
  EXPECT_FALSE(table.LockRecord(1));
  table.UnlockTable();
  Directory->CloseTable(table);
}

TEST_F(DataTableTest, RecordLockOfOneObjectBlocksTheTableLockOfAnother) {
  MakeList(7);
  TDataTable& mine = Directory->OpenTable("List");
  TDataTable& theirs = OtherDirectory().OpenTable("List");
  mine.LockRecord(7);
  mine.ReadUnlockTable();
  EXPECT_EQ(CodeOf([&] { theirs.LockTable(); }), TARNIX_LOCKED);
  EXPECT_EQ(CodeOf([&] { theirs.LockRecord(7); }), TARNIX_RECLOCKFAILED);
  EXPECT_FALSE(theirs.LockSlot()->ReadLocked());  // a failed lock leaves no read lock
  // The conflict concerns record 7 alone: its neighbour can still be locked by the other object.
  EXPECT_EQ(CodeOf([&] { theirs.LockRecord(6); }), 0);
  theirs.UnlockRecord(6);
  theirs.ReadUnlockTable();
  mine.UnlockRecord(7);
  EXPECT_EQ(CodeOf([&] { theirs.LockTable(); }), 0);
  // It works the other way round too: while the other object holds the table lock, not even a
  // single record can be locked here.
  EXPECT_EQ(CodeOf([&] { mine.LockRecord(1); }), TARNIX_RECLOCKFAILED);
  mine.ReadUnlockTable();
  theirs.UnlockTable();
  OtherDirectory().CloseTable(theirs);
  Directory->CloseTable(mine);
}

TEST_F(DataTableTest, LockRecordReportsAChangeByAnotherObject) {
  MakeList(1);
  TDataTable& mine = Directory->OpenTable("List");
  TDataTable& theirs = OtherDirectory().OpenTable("List");
  // The result tells whether the table was changed elsewhere, not whether the lock was obtained; a
  // failed lock raises an error instead.
  EXPECT_FALSE(mine.LockRecord(1));
  mine.UnlockRecord(1);
  mine.ReadUnlockTable();
  AppendRecord(theirs, 2, "theirs");
  EXPECT_TRUE(mine.LockRecord(1));
  // Taking the lock has also loaded the new header, so the count includes the other object's
  // record.
  EXPECT_EQ(mine.RecordCount(), 2);
  mine.UnlockRecord(1);
  mine.ReadUnlockTable();
  OtherDirectory().CloseTable(theirs);
  Directory->CloseTable(mine);
}

TEST_F(DataTableTest, SemaphoresAreNumberedFromOneToTheLimit) {
  MakeList(0);
  TDataTable& mine = Directory->OpenTable("List");
  TDataTable& theirs = OtherDirectory().OpenTable("List");
  // Valid numbers run from 1 to 1024. Unlike record and table locks, a semaphore that is out of
  // range or taken gives false and raises no error.
  EXPECT_FALSE(mine.LockSemaphore(0));
  EXPECT_FALSE(mine.LockSemaphore(1025));
  EXPECT_TRUE(mine.LockSemaphore(1024));
  EXPECT_TRUE(mine.LockSemaphore(3));
  EXPECT_FALSE(theirs.LockSemaphore(3));
  EXPECT_TRUE(theirs.LockSemaphore(4));
  EXPECT_TRUE(mine.UnlockSemaphore(3));
  // The second release gives false, since the semaphore is no longer held.
  EXPECT_FALSE(mine.UnlockSemaphore(3));
  EXPECT_TRUE(theirs.LockSemaphore(3));
  OtherDirectory().CloseTable(theirs);
  // Closing lets go of every semaphore the object held.
  Directory->CloseTable(mine);
  TDataTable& again = OtherDirectory().OpenTable("List");
  // Number 1024 was never unlocked by its first holder, so only the close can have freed it.
  EXPECT_TRUE(again.LockSemaphore(1024));
  OtherDirectory().CloseTable(again);
}

TEST_F(DataTableTest, ClosingReleasesRecordAndTableLocks) {
  MakeList(2);
  TDataTable& mine = Directory->OpenTable("List");
  mine.LockRecord(1);
  mine.ReadUnlockTable();
  Directory->CloseTable(mine);
  TDataTable& theirs = OtherDirectory().OpenTable("List");
  // One record lock left behind would be enough to refuse the table lock, so its success shows
  // that the close released record 1.
  EXPECT_EQ(CodeOf([&] { theirs.LockTable(); }), 0);
  theirs.UnlockTable();
  OtherDirectory().CloseTable(theirs);
}

// --- transactions of one table ------------------------------------------------------------

TEST_F(DataTableTest, AWriterElsewhereWaitsForATransactionOnTheTable) {
  MakeList(1);
  test::TTableRetryGuard retries(2);
  TDataTable& mine = Directory->OpenTable("List");
  TDataTable& theirs = OtherDirectory().OpenTable("List");
  const std::vector<std::string> list = {"List"};
  // A null list puts the whole database into the transaction. The cast gives null the type of
  // &list, since the elements of the braced list must agree in type.
  for (const std::vector<std::string>* tables : {&list, static_cast<decltype(&list)>(nullptr)}) {
    SCOPED_TRACE(tables != nullptr ? "restricted" : "whole database");
    Directory->StartTransaction(tables);
    AppendRecord(mine, 2, "in transaction");
    // Written now, the record would lie in the slot the commit writes again.
    EXPECT_EQ(CodeOf([&] { theirs.WriteLockTable(); }), TARNIX_WRITELOCK);
    // A refused write lock must leave nothing half taken, or the other object would block later
    // users with a lock it does not know about.
    EXPECT_FALSE(theirs.LockSlot()->WriteLocked() || theirs.LockSlot()->TransLocked());
    Directory->Rollback();
    // The same request succeeds after the rollback, so it was the transaction that held it off.
    EXPECT_EQ(CodeOf([&] { theirs.WriteLockTable(); }), 0);
    theirs.WriteUnlockTable();
  }
  OtherDirectory().CloseTable(theirs);
  Directory->CloseTable(mine);
}

TEST_F(DataTableTest, RollbackDropsWhatTheTransactionChanged) {
  MakeList(2);
  TDataTable& table = Directory->OpenTable("List");
  const auto size = Dir.Size("List.dat");
  const std::vector<std::string> list = {"List"};
  Directory->StartTransaction(&list);
  EXPECT_TRUE(table.InTransaction());
  AppendRecord(table, 3, "in transaction");
  // Inside the transaction the table already counts its own new record, although the file has not
  // grown.
  EXPECT_EQ(table.RecordCount(), 3);
  EXPECT_EQ(Dir.Size("List.dat"), size);  // only marked, nothing written
  Directory->Rollback();
  EXPECT_FALSE(table.InTransaction());
  EXPECT_EQ(table.RecordCount(), 2);
  EXPECT_EQ(Dir.Size("List.dat"), size);
  Directory->CloseTable(table);
}

TEST_F(DataTableTest, LocksReleasedInsideATransactionAreHeldUntilItEnds) {
  MakeList(3);
  TDataTable& mine = Directory->OpenTable("List");
  TDataTable& theirs = OtherDirectory().OpenTable("List");
  const std::vector<std::string> list = {"List"};
  Directory->StartTransaction(&list);
  mine.LockRecord(2);
  mine.UnlockRecord(2);
  // The unlock is only noted. Letting go now would allow another object to change a record that
  // the transaction may still write.
  EXPECT_TRUE(mine.RecordLocked(2));
  EXPECT_EQ(CodeOf([&] { theirs.LockRecord(2); }), TARNIX_RECLOCKFAILED);
  // Outside a transaction a second lock would be refused. Here the record was unlocked in between
  // but is still held, so it is simply taken up again.
  EXPECT_EQ(CodeOf([&] { mine.LockRecord(2); }), 0);  // taken again without waiting
  mine.UnlockRecord(2);
  Directory->Commit();
  EXPECT_FALSE(mine.RecordLocked(2));
  EXPECT_EQ(CodeOf([&] { theirs.LockRecord(2); }), 0);
  theirs.UnlockRecord(2);
  theirs.ReadUnlockTable();

  Directory->StartTransaction(&list);
  mine.LockTable();
  mine.UnlockTable();
  // A table lock behaves like the record locks: its release stays pending until the commit or
  // rollback carries it out.
  EXPECT_TRUE(mine.UnlockPending());
  EXPECT_EQ(CodeOf([&] { theirs.LockTable(); }), TARNIX_LOCKED);
  Directory->Rollback();
  EXPECT_FALSE(mine.UnlockPending());
  EXPECT_EQ(CodeOf([&] { theirs.LockTable(); }), 0);
  theirs.UnlockTable();
  OtherDirectory().CloseTable(theirs);
  Directory->CloseTable(mine);
}

// The end of a transaction releases runs of neighbouring records at once; a record between
// them that another table object of this process holds (its byte lies in the same run of
// the shared file's lock record) must stay its own.
TEST_F(DataTableTest, EndOfATransactionReleasesOnlyItsOwnRecords) {
  MakeList(12);
  TDataTable& mine = Directory->OpenTable("List");
  TDataTable& theirs = OtherDirectory().OpenTable("List");
  // Makes the runs 1 to 5 and 9 to 10, with 7 and 12 standing alone. Record 6, held by the other
  // object, lies right between two released ones, where a careless release of the whole stretch
  // from 1 to 10 would hit it.
  const std::vector<std::uint32_t> held = {1, 2, 3, 4, 5, 7, 9, 10, 12};
  const std::vector<std::string> list = {"List"};
  for (const bool commit : {true, false}) {
    theirs.LockRecord(6);
    theirs.ReadUnlockTable();
    Directory->StartTransaction(&list);
    for (std::uint32_t r : held) {
      mine.LockRecord(r);
      if (r != 12) mine.UnlockRecord(r);  // 12 is still held by its user at the end
    }
    mine.ReadUnlockTable();
    if (commit) {
      Directory->Commit();
    } else {
      Directory->Rollback();
    }
    // Refusal is the wanted result: the other object still holds record 6 after the run around it
    // was released.
    EXPECT_EQ(CodeOf([&] { mine.LockRecord(6); }), TARNIX_RECLOCKFAILED) << commit;
    mine.ReadUnlockTable();
    for (std::uint32_t r : held) {
      if (r == 12) continue;
      EXPECT_FALSE(mine.RecordLocked(r)) << commit << " record " << r;
      EXPECT_EQ(CodeOf([&] { theirs.LockRecord(r); }), 0) << commit << " record " << r;
    }
    // Record 12 was never unlocked by its user, so the end of the transaction must leave it
    // locked.
    EXPECT_TRUE(mine.RecordLocked(12)) << commit;
    EXPECT_EQ(CodeOf([&] { theirs.LockRecord(12); }), TARNIX_RECLOCKFAILED) << commit;
    theirs.ReadUnlockTable();
    for (std::uint32_t r : held) {
      if (r != 12) theirs.UnlockRecord(r);
    }
    // Everything is released by hand so that the rollback pass starts without locks, as the commit
    // pass did.
    theirs.UnlockRecord(6);
    mine.UnlockRecord(12);
    mine.ReadUnlockTable();
    EXPECT_FALSE(mine.HoldsRecordLocks()) << commit;
    EXPECT_FALSE(theirs.HoldsRecordLocks()) << commit;
  }
  OtherDirectory().CloseTable(theirs);
  Directory->CloseTable(mine);
}

// Appends inside a transaction lock each new slot and keep it until the end, however the
// locks are taken; at the end every slot past the file's end is free again, and a byte that
// another object held before is never taken from it.
TEST_F(DataTableTest, SlotsAppendedInATransactionAreHeldUntilItEnds) {
  MakeList(2);
  TDataTable& mine = Directory->OpenTable("List");
  TDataTable& theirs = OtherDirectory().OpenTable("List");
  const std::vector<std::string> list = {"List"};
  // Appends one record as a transaction's user would: it asks for the slot the next append will
  // use, locks it, fills it and unlocks it. The unlock only takes effect when the transaction
  // ends.
  const auto append = [&](std::int32_t id) {
    TDataFile& data = mine.DataFile();
    const auto slot = static_cast<std::uint32_t>(data.NewRecordSlot());
    mine.LockRecord(slot);
    std::vector<std::uint8_t> image(data.RecordSize(), 0);
    SetRecordID(image.data(), data.NextRecordID());
    SetFieldInteger(image.data(), *data.GetFieldDesc(1), id);
    // The slot that is filled must be the one locked just before, or the record would lie
    // unprotected.
    EXPECT_EQ(data.TakeRecordSlot(nullptr, image.data()), slot);
    mine.UnlockRecord(slot);
    return slot;
  };
  for (const bool commit : {true, false}) {
    Directory->StartTransaction(&list);
    std::vector<std::uint32_t> appended;
    for (int i = 0; i < 60; ++i) appended.push_back(append(100 + i));
    // The first, the thirty-first and the last slot stand for all sixty.
    for (std::uint32_t r : {appended.front(), appended[30], appended.back()}) {
      EXPECT_TRUE(mine.RecordLocked(r)) << commit << " record " << r;
      EXPECT_EQ(CodeOf([&] { theirs.LockRecord(r); }), TARNIX_RECLOCKFAILED) << commit << r;
    }
    if (commit) {
      Directory->Commit();
    } else {
      Directory->Rollback();
    }
    EXPECT_FALSE(mine.HoldsRecordLocks()) << commit;
    // Goes 200 slots past the last append, to catch locks taken ahead of need and not given back.
    // In the first pass the table holds 2 records, so the appends use slots 3 to 62 and the loop
    // runs to 262.
    for (std::uint32_t r = appended.front(); r <= appended.back() + 200; ++r) {
      // ASSERT ends the test at the first slot still held instead of reporting each of them.
      ASSERT_EQ(CodeOf([&] { theirs.LockRecord(r); }), 0) << commit << " record " << r;
      theirs.UnlockRecord(r);
      theirs.ReadUnlockTable();
    }
  }

  // Another object holds a slot a few past the end: the appends before it go on, and that
  // slot stays the other object's.
  const auto next = static_cast<std::uint32_t>(mine.DataFile().NewRecordSlot());
  theirs.LockRecord(next + 3);
  theirs.ReadUnlockTable();
  Directory->StartTransaction(&list);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(append(200 + i), next + i);
  // The appends came right up to the other object's slot, yet it is still refused to this one.
  EXPECT_EQ(CodeOf([&] { mine.LockRecord(next + 3); }), TARNIX_RECLOCKFAILED);
  Directory->Commit();
  EXPECT_TRUE(theirs.RecordLocked(next + 3));
  // The three appended slots are free after the commit, while the slot just behind them stays with
  // its holder.
  for (std::uint32_t r = next; r < next + 3; ++r) {
    EXPECT_EQ(CodeOf([&] { theirs.LockRecord(r); }), 0) << r;
    theirs.UnlockRecord(r);
  }
  theirs.UnlockRecord(next + 3);
  theirs.ReadUnlockTable();
  OtherDirectory().CloseTable(theirs);
  Directory->CloseTable(mine);
}

}  // namespace
}  // namespace tarnix
