// Cursors of two directory objects (two sessions) on one shared table: no table lock may be
// left behind by a cursor call, and a walk stays whole while the other side changes the
// table under it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/data_cursor.h"
#include "engine/data_table.h"
#include "engine/table_locks.h"
#include "tests/engine/cursor_fixture.h"
#include "tests/engine/table_fixture.h"

namespace tarnix::test {
namespace {

class SharedTable : public CursorTest {
 protected:
  void SetUp() override {
    CursorTest::SetUp();
    CreateTable(ItemsTable());
    for (TDataSession* s : {&Session_, &Other_}) {
      s->SetLockRetryCount(3);
      s->SetLockWaitTime(1);
    }
    OtherDb_ = &Other_.OpenDirectory("Db", Dir_.Path());
  }

  static bool HoldsTableLock(TDataCursor& c) {
    const TDataTableLocks* slot = c.Table()->LockSlot();
    return slot != nullptr && (slot->ReadLocked() || slot->WriteLocked() || slot->TransLocked());
  }

  TDataSession Other_;
  TDataDirectory* OtherDb_ = nullptr;
};

TEST_F(SharedTable, NoCursorCallLeavesATableLockBehind) {
  auto first = Open();
  for (int id = 1; id <= 40; ++id) Append(*first, {id, "n" + std::to_string(id), id % 3, {}});
  // Opening positions the cursor, which reads pages the other object has never cached.
  auto second = Open("Items", false, false, OtherDb_);
  EXPECT_FALSE(HoldsTableLock(*second)) << "after open";
  Append(*second, {100, "x", 0, {}});
  EXPECT_FALSE(HoldsTableLock(*second)) << "after append";
  EXPECT_FALSE(HoldsTableLock(*first));
  Append(*first, {101, "y", 0, {}});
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
  for (int id = 1; id <= 60; ++id) {
    TDataCursor& c = id % 2 == 0 ? *first : *second;
    ASSERT_EQ(CodeOf([&] { Append(c, {id, "n" + std::to_string(id), id % 5, {}}); }),
              TARNIX_NONE)
        << id;
    EXPECT_FALSE(HoldsTableLock(c)) << id;
  }
  std::vector<std::int32_t> expected;
  for (int id = 1; id <= 60; ++id) expected.push_back(id);
  EXPECT_EQ(Scan(*first), expected);
  EXPECT_EQ(Scan(*second), expected);
}

}  // namespace
}  // namespace tarnix::test
