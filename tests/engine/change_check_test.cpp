// The table's check for changes by other processes: an unchanged data header is seen
// through the mapping of the file's first page without a read; a moved one, a cut file and
// files written anew are found as a read of the header would find them.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/files/physical_file.h"
#include "tests/engine/cursor_fixture.h"
#include "tests/engine/writer_process.h"

namespace tarnix::test {
namespace {

std::vector<std::int32_t> Ids(std::int32_t first, std::int32_t last, std::int32_t step = 1) {
  std::vector<std::int32_t> ids;
  for (std::int32_t id = first; id <= last; id += step) ids.push_back(id);
  return ids;
}

class ChangeCheckTest : public CursorTest {
 protected:
  void MakeItems(const std::string& name) {
    CreateTable(ItemsTable(), name);
    auto c = Open(name);
    for (std::int32_t id = 1; id <= 10; ++id) Append(*c, {id, "n" + std::to_string(id), id});
  }
  static std::uint64_t DataReads(TDataCursor& c) {
    return static_cast<TPhysicalFile*>(c.Table()->DataFile().BaseFile())->ReadCalls();
  }
  // Reads of the data file that a check of the table for changes makes; whether it found one.
  static std::uint64_t CheckReads(TDataCursor& c, bool& changed) {
    const std::uint64_t before = DataReads(c);
    changed = c.Table()->ReadLockTable();
    c.Table()->ReadUnlockTable();
    return DataReads(c) - before;
  }
  int Cut(const std::string& table, int size) {
    return WaitWriter(
        SpawnProcess({"/usr/bin/truncate", "-s", std::to_string(size), Dir_.File(table + ".dat")}));
  }

  std::string Dir() const { return Dir_.Path(); }
};

TEST_F(ChangeCheckTest, AnUnchangedHeaderCostsNoReadAndAMovedOneIsRead) {
  MakeItems("Items");
  auto c = Open();
  EXPECT_EQ(Scan(*c), Ids(1, 10));
  bool changed = true;
  EXPECT_EQ(CheckReads(*c, changed), 0u);
  EXPECT_FALSE(changed);
  ASSERT_EQ(RunWriter(Dir(), "Items", {"append", 11, 11, 1}), 0);
  EXPECT_EQ(CheckReads(*c, changed), 1u);
  EXPECT_TRUE(changed);
  EXPECT_EQ(CheckReads(*c, changed), 0u);
  EXPECT_FALSE(changed);
  // Our own change moves the counter too; the next check knows the header it wrote.
  Append(*c, {12, "mine", 1});
  EXPECT_EQ(CheckReads(*c, changed), 0u);
  EXPECT_FALSE(changed);
  EXPECT_EQ(Scan(*c), Ids(1, 12));
}

// What another process did to a table this one has cached, found by the next check (as a
// cache miss, a record lock or an open make it) and then seen by a scan.
TEST_F(ChangeCheckTest, AnotherProcesssChangeIsFoundAsTheReadFoundIt) {
  const struct {
    const char* What;
    std::function<int(const std::string& table)> Change;  // 0: done
    TErrorCode Error;                                     // of the check
    std::vector<std::int32_t> Seen;
  } cases[] = {
      {"appended",
       [&](const std::string& t) {
         return RunWriter(Dir(), t, {"append", 11, 13, 1});
       },
       TARNIX_NONE, Ids(1, 13)},
      {"deleted",
       [&](const std::string& t) {
         return RunWriter(Dir(), t, {"delete", 2, 10, 2});
       },
       TARNIX_NONE, Ids(1, 9, 2)},
      {"cut below the header",
       [&](const std::string& t) { return Cut(t, 100); },
       TARNIX_READERR,
       {}},
      {"cut to nothing", [&](const std::string& t) { return Cut(t, 0); }, TARNIX_READERR, {}},
      // The header is whole and unchanged: the check finds nothing, nor would the read have.
      {"cut to its header", [&](const std::string& t) { return Cut(t, 512); }, TARNIX_NONE,
       Ids(1, 10)},
  };
  int n = 0;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.What);
    const std::string table = "T" + std::to_string(++n);
    MakeItems(table);
    auto c = Open(table);
    EXPECT_EQ(Scan(*c), Ids(1, 10));
    ASSERT_EQ(k.Change(table), 0);
    TDataTable& t = *c->Table();
    EXPECT_EQ(CodeOf([&] { t.ReadLockTable(); }), k.Error);
    t.ReadUnlockTable();
    std::vector<std::int32_t> seen;
    if (k.Error == TARNIX_NONE) {
      EXPECT_EQ(CodeOf([&] { seen = Scan(*c); }), TARNIX_NONE);
    }
    EXPECT_EQ(seen, k.Seen);
    CodeOf([&] { c->CloseCursor(); });
  }
}

// A table written anew in this process gets new files: the next open watches those.
TEST_F(ChangeCheckTest, FilesWrittenAnewAreWatchedAnew) {
  const struct {
    const char* What;
    std::function<void(TDataCursor&)> Rewrite;
    std::vector<std::int32_t> Kept;
  } cases[] = {
      {"optimized", [](TDataCursor& c) { c.OptimizeTable(); }, Ids(1, 10)},
      {"repaired", [](TDataCursor& c) { c.RepairTable(true); }, Ids(1, 10)},
      {"altered",
       [](TDataCursor& c) {
         TTableCreateParams wider = ItemsTable();
         wider.Fields.push_back(MakeField("Note", dtString, 30));
         c.AlterTable(wider);
       },
       Ids(1, 10)},
      {"emptied", [](TDataCursor& c) { c.EmptyTable(); }, {}},
  };
  int n = 0;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.What);
    const std::string table = "W" + std::to_string(++n);
    MakeItems(table);
    EXPECT_EQ(Scan(*Open(table)), Ids(1, 10));  // watched, then closed
    k.Rewrite(*Open(table, true));
    auto c = Open(table);
    EXPECT_EQ(Scan(*c), k.Kept);
    bool changed = true;
    EXPECT_EQ(CheckReads(*c, changed), 0u);
    ASSERT_EQ(RunWriter(Dir(), table, {"append", 21, 22, 1}), 0);
    EXPECT_EQ(CheckReads(*c, changed), 1u);
    EXPECT_TRUE(changed);
    std::vector<std::int32_t> all = k.Kept;
    all.insert(all.end(), {21, 22});
    EXPECT_EQ(Scan(*c), all);
  }
}

}  // namespace
}  // namespace tarnix::test
