// Cursors of two directory objects (two sessions) on one shared table: no table lock may be
// left behind by a cursor call, and a walk stays whole while the other side changes the
// table under it.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "engine/locks/table_locks.h"
#include "engine/session/cursor/data_cursor.h"
#include "engine/table/data_table.h"
#include "engine/table/write_stamps.h"
#include "tests/engine/cursor_fixture.h"
#include "tests/engine/table_fixture.h"

extern char** environ;

namespace tarnix::test {
namespace {

class SharedTable : public CursorTest {
 protected:
  void SetUp() override {
    // Small caches: repositioning after a change then misses, which takes the read lock.
    TDataEngine& engine = DataEngine();
    DataBuffers_ = engine.MaxTableDataBufferCount();
    IndexBuffers_ = engine.MaxTableIndexBufferCount();
    engine.SetMaxTableDataBufferCount(TDataEngine::MinTableDataBufferCount);
    engine.SetMaxTableIndexBufferCount(TDataEngine::MinTableIndexBufferCount);
    CursorTest::SetUp();
    CreateTable(ItemsTable());
    for (TDataSession* s : {&Session_, &Other_}) {
      s->SetLockRetryCount(3);
      s->SetLockWaitTime(1);
    }
    OtherDb_ = &Other_.OpenDirectory("Db", Dir_.Path());
  }

  void TearDown() override {
    DataEngine().SetMaxTableDataBufferCount(DataBuffers_);
    DataEngine().SetMaxTableIndexBufferCount(IndexBuffers_);
  }

  static bool HoldsTableLock(TDataCursor& c) {
    const TDataTableLocks* slot = c.Table()->LockSlot();
    return slot != nullptr && (slot->ReadLocked() || slot->WriteLocked() || slot->TransLocked());
  }

  TDataSession Other_;
  TDataDirectory* OtherDb_ = nullptr;
  std::int32_t DataBuffers_ = 0;
  std::int32_t IndexBuffers_ = 0;
};

TEST_F(SharedTable, NoCursorCallLeavesATableLockBehind) {
  auto first = Open();
  for (int id = 1; id <= 300; ++id) Append(*first, {id, "n" + std::to_string(id), id % 3, {}});
  // Opening positions the cursor, which reads pages the other object has never cached.
  auto second = Open("Items", false, false, OtherDb_);
  EXPECT_FALSE(HoldsTableLock(*second)) << "after open";
  Append(*second, {1000, "x", 0, {}});
  EXPECT_FALSE(HoldsTableLock(*second)) << "after append";
  EXPECT_FALSE(HoldsTableLock(*first));
  Append(*first, {1001, "y", 0, {}});
  EXPECT_FALSE(HoldsTableLock(*first)) << "after append seen by the other";
  ASSERT_TRUE(second->SetToRecNo(5));
  std::vector<std::uint8_t> r(second->GetRecordSize());
  ASSERT_EQ(second->GetCurRecord(r.data()), TARNIX_NONE);
  second->DeleteRecord(r.data());
  EXPECT_FALSE(HoldsTableLock(*second)) << "after delete";
  second->SetIndexName("ByName");
  EXPECT_FALSE(HoldsTableLock(*second)) << "after order change";
}

// Two writers taking turns: with a read byte left over, each write lock becomes an upgrade
// around that byte, and the two upgrades wait for each other until both fail.
TEST_F(SharedTable, TwoDirectoriesAppendAlternately) {
  TTableRetryGuard retries(3);
  auto first = Open();
  auto second = Open("Items", false, false, OtherDb_);
  for (int id = 1; id <= 400; ++id) {
    TDataCursor& c = id % 2 == 0 ? *first : *second;
    ASSERT_EQ(CodeOf([&] {
                Append(c, {id, "n" + std::to_string(id), id % 5, {}});
              }),
              TARNIX_NONE)
        << id;
    EXPECT_FALSE(HoldsTableLock(c)) << id;
  }
  std::vector<std::int32_t> expected;
  for (int id = 1; id <= 400; ++id) expected.push_back(id);
  EXPECT_EQ(Scan(*first), expected);
  EXPECT_EQ(Scan(*second), expected);
}

// A change takes the table's transaction byte with its write lock: it waits for another
// directory's transaction on the table instead of writing under it.
TEST_F(SharedTable, AChangeWaitsForAnotherDirectorysTransaction) {
  TTableRetryGuard retries(3);
  auto first = Open();
  Append(*first, {1, "one", 0, {}});
  auto second = Open("Items", false, false, OtherDb_);
  const std::vector<std::string> tables{"Items"};
  OtherDb_->StartTransaction(&tables);
  Append(*second, {2, "two", 0, {}});
  EXPECT_EQ(CodeOf([&] { Append(*first, {3, "three", 0, {}}); }), TARNIX_WRITELOCK);
  EXPECT_FALSE(HoldsTableLock(*first));
  OtherDb_->Commit();
  Append(*first, {3, "three", 0, {}});
  EXPECT_EQ(Scan(*first), (std::vector<std::int32_t>{1, 2, 3}));
  EXPECT_EQ(Scan(*second), (std::vector<std::int32_t>{1, 2, 3}));
}

// Runs the writer process to its end; its exit status.
int RunWriter(const std::string& directory, const std::string& table, const char* mode, int first,
              int last, int step) {
  const std::string path = std::string(TARNIX_BIN_DIR) + "/cursor_writer_helper";
  std::vector<std::string> args{path,
                                directory,
                                table,
                                mode,
                                std::to_string(first),
                                std::to_string(last),
                                std::to_string(step)};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Another process adds and removes records between the steps of a walk, splitting,
// merging and evening out the leaves the walk stands on. This process learns of it only
// when it reads from the files again, in the middle of a step; the walk still gives every
// record that stays, once and in order.
TEST_F(SharedTable, WalkStaysWholeWhileAnotherProcessMovesItsLeaves) {
  constexpr int Last = 4000;  // many more leaves than the index cache holds
  // The records come in with the first read; the next miss after the writer is then the
  // read of a leaf, in the middle of a step.
  DataEngine().SetMaxTableDataBufferCount(DataBuffers_);
  // Even IDs stay; odd ones come and go: 1 and 5 (mod 8) are there at first. Each pause
  // removes some and adds others, so that freed pages come back elsewhere in the tree.
  const struct {
    const char* mode;
    int first;
  } batches[] = {{"delete", 1}, {"append", 3}, {"delete", 5}, {"append", 7}};
  constexpr std::size_t RunsPerPause = 2;
  const struct {
    const char* index;
    bool forward;
  } cases[] = {{"", true}, {"", false}, {"ByName", true}, {"ByName", false}};
  int n = 0;
  for (const auto& k : cases) {
    const std::string table = "Walk" + std::to_string(++n);
    TTableCreateParams params = ItemsTable();
    params.IndexPageSize = 1024;  // many leaves for few records
    CreateTable(params, table);
    {
      auto writer = Open(table);
      for (int id = 1; id <= Last; ++id) {
        if (id % 2 == 1 && id % 8 != 1 && id % 8 != 5) continue;
        char name[24];
        std::snprintf(name, sizeof name, "n%06d", id);
        Append(*writer, {id, name, id % 7, {}});
      }
    }
    auto c = Open(table);
    c->SetIndexName(k.index);
    c->SetReadAhead(2 * Last);
    std::vector<std::uint8_t> r(c->GetRecordSize());
    std::vector<std::int32_t> seen;
    std::size_t batch = 0;
    if (k.forward) {
      c->SetToBegin();
    } else {
      c->SetToEnd();
    }
    while ((k.forward ? c->GetNextRecord(r.data()) : c->GetPriorRecord(r.data())) == TARNIX_NONE) {
      seen.push_back(IntField(*c, r, fID));
      for (std::size_t run = 0;
           run < RunsPerPause && seen.size() % 300 == 0 && batch < std::size(batches); ++run) {
        const auto& b = batches[batch++];
        ASSERT_EQ(RunWriter(Dir_.Path(), table, b.mode, b.first, Last, 8), 0) << b.mode;
      }
    }
    EXPECT_EQ(batch, std::size(batches)) << table;
    std::size_t evens = 0;
    for (std::size_t i = 0; i < seen.size(); ++i) {
      if (i > 0) {
        EXPECT_TRUE(k.forward ? seen[i - 1] < seen[i] : seen[i - 1] > seen[i])
            << table << ": " << seen[i - 1] << " then " << seen[i];
      }
      evens += seen[i] % 2 == 0;
    }
    EXPECT_EQ(evens, static_cast<std::size_t>(Last / 2)) << table;
    // Evens, then 3 and 7 (mod 8).
    EXPECT_EQ(c->GetRecordCount(), static_cast<std::uint32_t>(Last / 2 + Last / 4)) << table;
  }
}

}  // namespace
}  // namespace tarnix::test

namespace tarnix::test {
namespace {

// Two sessions of one process have directory objects of their own, so each change reaches the
// other only through the files: appends, changes and removals, either way round.
TEST_F(SharedTable, TwoSessionsSeeEachOthersChanges) {
  auto mine = Open();
  auto theirs = Open("Items", false, false, OtherDb_);
  ASSERT_NE(mine->Table(), theirs->Table());
  const auto at = [](TDataCursor& c, std::int32_t id) {
    std::vector<std::uint8_t> r = Record(c);
    c.SetField(fID, r.data(), &id);
    const int fields[] = {fID};
    EXPECT_TRUE(c.Locate(fields, r.data())) << id;
    EXPECT_EQ(c.GetCurRecord(r.data()), TARNIX_NONE) << id;
    return r;
  };
  for (int id = 1; id <= 3; ++id) Append(*mine, {id, "n" + std::to_string(id), 0, {}});
  EXPECT_EQ(Scan(*theirs), (std::vector<std::int32_t>{1, 2, 3}));

  std::vector<std::uint8_t> r = at(*theirs, 2);
  theirs->SetField(fName, r.data(), "theirs");
  theirs->ModifyRecord(r.data());
  r = at(*mine, 2);
  EXPECT_EQ(TextField(*mine, r, fName), "theirs");

  r = at(*mine, 3);
  mine->DeleteRecord(r.data());
  EXPECT_EQ(theirs->GetRecordCount(), 2u);
  EXPECT_EQ(Scan(*theirs), (std::vector<std::int32_t>{1, 2}));

  Append(*theirs, {4, "n4", 0, {}});
  EXPECT_EQ(Scan(*mine), (std::vector<std::int32_t>{1, 2, 4}));
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Overwrites the start of a file in place, as a writer's unit writes do.
void WriteOver(const std::string& path, const std::string& bytes) {
  std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A journaled write puts the data header with its moved counter out first, then the index.
// A reader that looks at the header in between, without the read lock, takes the new
// counter (and record count) as seen with the old index header: the lock it takes for its
// next read finds nothing changed, and the scan misses the record the header counts.
// Here the writer's files are those of the same append made on a copy of the table, put
// in place in two steps under the write lock; the reader learns of it through Refresh
// alone (as of another process) or through the write stamp of another session first.
TEST_F(SharedTable, AReaderNeverTakesAHalfWrittenAppendAsSeen) {
  for (const bool stamped : {false, true}) {
    const std::string name = stamped ? "Stamped" : "Refreshed";
    SCOPED_TRACE(name);
    CreateTable(ItemsTable(), name);
    const std::string data = name + DataEngine().TableDataExtension();
    const std::string index = name + DataEngine().TableIndexExtension();
    TTempDir copy;
    const auto in = [](const TTempDir& dir, const std::string& file) {
      return dir.Path() + "/" + file;
    };
    for (const std::string& file : {data, index}) {
      std::ofstream(in(copy, file), std::ios::binary) << ReadFile(in(Dir_, file));
    }
    std::string newData, newIndex;
    {
      TDataSession session;
      auto c = Open(name, false, false, &session.OpenDirectory("Copy", copy.Path()));
      Append(*c, {1, "one", 0, {}});
      c->CloseCursor();
      newData = ReadFile(in(copy, data));
      newIndex = ReadFile(in(copy, index));
    }
    auto reader = Open(name, false, false, OtherDb_);
    ASSERT_TRUE(Scan(*reader).empty());
    auto writer = Open(name);
    TDataTable& table = *writer->Table();
    table.WriteLockTable(true);
    WriteOver(in(Dir_, data), newData);
    std::thread rest([&] {
      // Long enough for a reader that does not wait to have read the half-written state.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      WriteOver(in(Dir_, index), newIndex);
      table.WriteUnlockTable();
    });
    if (stamped) ++*WriteStampOf(reader->Table()->DataFileName());
    reader->Refresh();
    const std::uint32_t counted = reader->GetTableRecordCount();
    const std::vector<std::int32_t> ids = Scan(*reader);
    rest.join();
    EXPECT_EQ(counted, 1u);
    EXPECT_EQ(ids, (std::vector<std::int32_t>{1}));
    EXPECT_FALSE(HoldsTableLock(*reader));
  }
}

}  // namespace
}  // namespace tarnix::test
