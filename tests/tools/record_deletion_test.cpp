// Deleting many RecordIDs costs one scan plus the deletes, not one scan per id.
#include "tools/record_deletion.h"

#include <gtest/gtest.h>

#include <set>

#include "tests/engine/cursor_fixture.h"

namespace tarnix::tool {
namespace {

using tarnix::test::CodeOf;

class RecordDeletionTest : public tarnix::test::CursorTest {
 protected:
  static constexpr std::int32_t Records = 4000;

  // Keyed by its own primary field, in an order that is not the RecordIDs'.
  void SetUp() override {
    CursorTest::SetUp();
    CreateTable(tarnix::test::ItemsTable());
    auto c = Open();
    for (std::int32_t i = 0; i < Records; ++i) {
      Append(*c, {Records - i, "n" + std::to_string(i), i % 7, {}});
    }
  }

  static std::uint64_t DataRequests(TDataCursor& c) {
    const TCacheStatistics& s = c.Table()->DataFile().Statistics();
    return s.Requests + s.Misses;
  }

  static std::set<std::int32_t> RecordIDs(TDataCursor& c) {
    std::set<std::int32_t> ids;
    std::vector<std::uint8_t> r(c.GetRecordSize());
    c.SetToBegin();
    while (c.GetNextRecord(r.data()) == 0) ids.insert(RecordID(r.data()));
    return ids;
  }
};

TEST_F(RecordDeletionTest, ManyIdsInOnePass) {
  auto c = Open();
  std::vector<std::int32_t> ids;
  for (std::int32_t id = 3; id <= Records; id += 8) ids.push_back(id);
  ids.push_back(ids.front());  // given twice, deleted once
  const std::uint64_t before = DataRequests(*c);
  EXPECT_EQ(DeleteRecordIDs(*c, ids), ids.size() - 1);
  const std::uint64_t work = DataRequests(*c) - before;
  // A scan per id would read some 500 * 2000 records.
  EXPECT_LT(work, Records + 10 * ids.size()) << work;

  std::set<std::int32_t> expected;
  for (std::int32_t id = 1; id <= Records; ++id) expected.insert(id);
  for (std::int32_t id : ids) expected.erase(id);
  EXPECT_EQ(RecordIDs(*c), expected);
}

TEST_F(RecordDeletionTest, AnUnknownIdDeletesNothing) {
  auto c = Open();
  for (const std::vector<std::int32_t>& ids :
       {std::vector<std::int32_t>{5, Records + 1}, std::vector<std::int32_t>{Records + 7}}) {
    EXPECT_EQ(CodeOf([&] { DeleteRecordIDs(*c, ids); }), TARNIX_RECNOTFOUND);
  }
  EXPECT_EQ(c->GetRecordCount(), static_cast<std::uint32_t>(Records));
  EXPECT_EQ(DeleteRecordIDs(*c, {}), 0u);
}

}  // namespace
}  // namespace tarnix::tool
