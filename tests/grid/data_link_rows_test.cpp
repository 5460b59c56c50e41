// The grid's rows over a real table through a data link: texts by row, a far row read with
// only its window, hidden fields, the current row put back after reads, and what tells the
// grid to start over.
#include "components/grid/data_link_rows.h"

#include <gtest/gtest.h>

#include "tests/components/component_fixture.h"

namespace tarnix::test {
namespace {

constexpr int kRows = 3000;

class DataLinkRowsTest : public ComponentTest {
 protected:
  void SetUp() override {
    ComponentTest::SetUp();
    Table_.SetTableName("List");
    Table_.Open();
    for (int i = 0; i < kRows; ++i) {
      Table_.Append();
      Table_.FieldByName("QName").SetAsString("q" + std::to_string(i));
      if (i % 3) Table_.FieldByName("HR").SetAsInteger(i);
      Table_.FieldByName("Map").SetAsString(i % 2 ? "密林" : "砂漠");
      Table_.Post();
    }
    Table_.FieldByName("QName").SetVisible(false);
    Table_.FieldByName("Map").SetDisplayLabel("地図");
    Source_.SetDataSet(&Table_);
    Rows_.Changed = [this] { ++Changes_; };
    Rows_.SetDataSource(&Source_);
    Rows_.SetWindow(0, 20);
    Changes_ = 0;
  }
  void TearDown() override {
    Rows_.SetDataSource(nullptr);
    Table_.Close();
    ComponentTest::TearDown();
  }

  TTARNIXTable Table_;
  TDataSource Source_;
  TDataLinkRows Rows_;
  int Changes_ = 0;
};

TEST_F(DataLinkRowsTest, ColumnsAreTheVisibleFields) {
  const std::vector<TGridColumn> columns = Rows_.Columns();
  ASSERT_EQ(columns.size(), 6u);
  EXPECT_EQ(columns[0].FieldName, "HR");
  EXPECT_EQ(columns[1].Title, "地図");
  EXPECT_EQ(Rows_.RowCount(), kRows);
}

TEST_F(DataLinkRowsTest, FarRowsAreReadWithTheirWindowOnly) {
  EXPECT_EQ(Rows_.CellText(0, 1), "砂漠");
  EXPECT_EQ(Rows_.CellText(0, 0), std::nullopt);     // HR 0 is null
  EXPECT_EQ(Rows_.CellText(2499, 0), std::nullopt);  // 2499 % 3 == 0
  EXPECT_EQ(Rows_.CellText(2501, 0), "2501");
  EXPECT_EQ(Rows_.FieldText(2999, "QName"), "q2999");  // hidden, still readable
  EXPECT_EQ(Rows_.CellText(kRows, 0), std::nullopt);
  EXPECT_LT(Rows_.RowsRead(), 100u);
  // Reading moved the dataset; the grid's own moves are no news to it.
  EXPECT_EQ(Changes_, 0);
}

TEST_F(DataLinkRowsTest, CurrentFieldFollowsTheGridsRow) {
  Rows_.SetCurrentRow(7);
  Rows_.CellText(2000, 0);  // moves the dataset far away
  const TField* name = Rows_.CurrentField("QName");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->AsString(), "q7");
  EXPECT_EQ(Rows_.CurrentRow(), 7);
}

TEST_F(DataLinkRowsTest, ClosingAndReopeningStartsOver) {
  Rows_.SetCurrentRow(5);
  Table_.Close();
  EXPECT_GE(Changes_, 1);
  EXPECT_EQ(Rows_.RowCount(), 0);
  EXPECT_EQ(Rows_.CellText(0, 0), std::nullopt);
  EXPECT_EQ(Rows_.CurrentRow(), -1);
  Table_.Open();
  EXPECT_EQ(Rows_.RowCount(), kRows);
  EXPECT_EQ(Rows_.CurrentRow(), 0);
  // The columns are read anew: default fields come back visible.
  const std::vector<TGridColumn> columns = Rows_.Columns();
  ASSERT_EQ(columns.size(), 7u);
  EXPECT_EQ(columns[2].FieldName, "Map");
  EXPECT_EQ(Rows_.CellText(4, 2), "砂漠");
}

}  // namespace
}  // namespace tarnix::test
