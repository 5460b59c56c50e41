// A full scan of a table larger than the data cache: records come in read-ahead windows in
// the direction of travel, as many as the cursor asks for, and the cache stays within its
// limit throughout.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/session/cursor/data_cursor.h"
#include "engine/table/data_table.h"
#include "tests/engine/cursor_fixture.h"

namespace tarnix::test {
namespace {

constexpr int RowCount = 600;

class CursorScan : public CursorTest {
 protected:
  void SetUp() override {
    DataBuffers_ = DataEngine().MaxTableDataBufferCount();
    DataEngine().SetMaxTableDataBufferCount(TDataEngine::MinTableDataBufferCount);
    CursorTest::SetUp();
    CreateTable(ItemsTable());
    auto c = Open();
    Db_->StartTransaction();
    for (int id = 1; id <= RowCount; ++id) Append(*c, {id, "n" + std::to_string(id), id % 7, {}});
    Db_->Commit();
  }
  void TearDown() override { DataEngine().SetMaxTableDataBufferCount(DataBuffers_); }

  std::int32_t DataBuffers_ = 0;
};

TEST_F(CursorScan, ReadsInWindowsAndStaysWithinTheCache) {
  const struct {
    bool Forward;
    std::uint32_t ReadAhead;  // 0: the cursor's default
  } cases[] = {{true, 0}, {false, 0}, {true, 1}, {false, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "forward " << c.Forward << " read-ahead " << c.ReadAhead);
    auto cursor = Open();
    if (c.ReadAhead != 0) cursor->SetReadAhead(c.ReadAhead);
    TDataFile& data = cursor->Table()->DataFile();
    data.DiscardBuffers();
    data.ResetCache();
    const std::size_t limit = data.Capacity();
    ASSERT_LT(limit, static_cast<std::size_t>(RowCount));
    std::vector<std::uint8_t> r = Record(*cursor);
    if (c.Forward) {
      cursor->SetToBegin();
    } else {
      cursor->SetToEnd();
    }
    int expected = c.Forward ? 1 : RowCount;
    while ((c.Forward ? cursor->GetNextRecord(r.data()) : cursor->GetPriorRecord(r.data())) ==
           TARNIX_NONE) {
      ASSERT_EQ(IntField(*cursor, r, fID), expected);
      expected += c.Forward ? 1 : -1;
      ASSERT_LE(data.BufferCount(), limit);
    }
    EXPECT_EQ(expected, c.Forward ? RowCount + 1 : 0);
    const std::uint32_t window = std::min<std::uint32_t>(
        c.ReadAhead != 0 ? c.ReadAhead : TDataCursor::DefaultReadAhead, data.ReadAheadMax());
    const std::uint64_t reads = data.Statistics().Reads;
    EXPECT_GE(reads, static_cast<std::uint64_t>(RowCount / window));
    EXPECT_LE(reads, static_cast<std::uint64_t>(RowCount / window + 2));
  }
}

}  // namespace
}  // namespace tarnix::test
