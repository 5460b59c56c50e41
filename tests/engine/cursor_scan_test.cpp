// A full scan of a table larger than the data cache: records come in read-ahead windows in
// the direction of travel, as many as the cursor asks for, the cache stays within its limit
// throughout, and records changed after they were read ahead show as changed.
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

// Another cursor of the table changes records the scan has read ahead but not reached: the
// scan shows each change, whichever way it runs, also inside a transaction, where nothing
// reaches the file before the commit.
TEST_F(CursorScan, ShowsChangesMadeAheadOfIt) {
  const struct {
    bool Forward;
    bool Transaction;
  } cases[] = {{true, false}, {false, false}, {true, true}, {false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "forward " << c.Forward << " transaction " << c.Transaction);
    const std::string mark =
        std::string("ahead-") + (c.Forward ? "f" : "b") + (c.Transaction ? "t" : "");
    auto scan = Open();
    auto editor = Open();
    std::vector<std::uint8_t> r = Record(*scan);
    std::vector<std::uint8_t> e = Record(*editor);
    if (c.Transaction) Db_->StartTransaction();
    if (c.Forward) {
      scan->SetToBegin();
    } else {
      scan->SetToEnd();
    }
    int expected = c.Forward ? 1 : RowCount;
    while ((c.Forward ? scan->GetNextRecord(r.data()) : scan->GetPriorRecord(r.data())) ==
           TARNIX_NONE) {
      const int id = IntField(*scan, r, fID);
      ASSERT_EQ(id, expected);
      if (id % 7 == 3) ASSERT_EQ(TextField(*scan, r, fName), mark) << id;
      const int next = c.Forward ? id + 1 : id - 1;
      if (next % 7 == 3 && next >= 1 && next <= RowCount) {
        ASSERT_TRUE(editor->SetToRecNo(static_cast<std::uint32_t>(next)));
        ASSERT_EQ(editor->GetCurRecord(e.data()), TARNIX_NONE);
        ASSERT_EQ(editor->GetCurRecord(e.data(), true), TARNIX_NONE);
        editor->SetField(fName, e.data(), mark.c_str());
        editor->ModifyRecord(e.data());
      }
      expected += c.Forward ? 1 : -1;
    }
    EXPECT_EQ(expected, c.Forward ? RowCount + 1 : 0);
    if (c.Transaction) Db_->Commit();
  }
}

}  // namespace
}  // namespace tarnix::test
