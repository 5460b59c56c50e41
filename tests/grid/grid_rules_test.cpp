// The grid's width rule on a stand-in grid that, like the real one, runs the rule again
// whenever a column width changes; and the wheel decision.
#include "components/grid/grid_rules.h"

#include <gtest/gtest.h>

#include <numeric>
#include <stdexcept>
#include <vector>

namespace tarnix {
namespace {

class FakeGrid : public GridColumns {
 public:
  FakeGrid(GridWidthRule& rule, std::vector<int> widths, int client, int line = 1)
      : Rule(rule), Widths(std::move(widths)), Client(client), Line(line) {}
  int ColumnCount() override { return static_cast<int>(Widths.size()); }
  int ColumnWidth(int index) override { return Widths.at(index); }
  void SetColumnWidth(int index, int width) override {
    ++Sets;
    if (FailSet) throw std::runtime_error("resize failed");
    Widths.at(index) = width;
    Rule.AdjustColumnWidths(*this);  // the grid reacts to its own width change
  }
  int ClientWidth() override { return Client; }
  int GridLineWidth() override { return Line; }
  bool InLayoutOrUpdate() override { return InUpdate; }

  GridWidthRule& Rule;
  std::vector<int> Widths;
  int Client, Line;
  bool InUpdate = false, FailSet = false;
  int Sets = 0;
};

int Total(const FakeGrid& grid) {
  return std::accumulate(grid.Widths.begin(), grid.Widths.end(), 0) +
         grid.Line * static_cast<int>(grid.Widths.size());
}

TEST(GridWidthRuleTest, NothingBeforeLoading) {
  GridWidthRule rule;
  FakeGrid grid(rule, {11, 900}, 750);
  rule.AdjustColumnWidths(grid);
  EXPECT_EQ(grid.Widths, (std::vector{11, 900}));
  rule.Loaded(grid);
  EXPECT_EQ(grid.Widths, (std::vector{11, 375}));
}

TEST(GridWidthRuleTest, NoColumnWiderThanHalfTheClientWidth) {
  struct Case {
    std::vector<int> Widths;
    int Client;
    std::vector<int> After;
  } cases[] = {
      {{11, 40, 400, 60}, 750, {11, 40, 375, 60}},
      {{11, 374}, 750, {11, 374}},  // 374 + line 1 is not above 375
      {{11, 375}, 750, {11, 375}},  // width + line 376 > 375: set to 375 again
      {{11, 376, 800}, 751, {11, 375, 375}},
      {{}, 750, {}},
  };
  for (const Case& c : cases) {
    GridWidthRule rule;
    FakeGrid grid(rule, c.Widths, c.Client);
    rule.Loaded(grid);
    EXPECT_EQ(grid.Widths, c.After) << "client " << c.Client;
  }
}

TEST(GridWidthRuleTest, FittingFillsTheClientWidth) {
  struct Case {
    std::vector<int> Widths;
    int Client;
    std::vector<int> After;
  } cases[] = {
      {{11, 40, 60}, 200, {11, 40, 146}},  // too narrow: the last column widens
      {{11, 40, 60}, 100, {11, 40, 46}},   // excess 14 < 60: only the last shrinks
      {{11, 40, 60}, 50, {11, 36, 0}},     // the last gives way, the next one shrinks
      {{11, 40, 60}, 54, {11, 40, 0}},     // excess equal to a width shrinks it to 0
      {{11, 40, 60}, 114, {11, 40, 60}},   // already fitting
      {{11, 40, 60}, 2, {0, 0, 0}},        // grid lines alone are wider: all zero
  };
  for (const Case& c : cases) {
    GridWidthRule rule;
    FakeGrid grid(rule, c.Widths, c.Client);
    rule.SetFitColumns(grid, true);  // before loading, so only the fitting runs
    rule.Loaded(grid);
    EXPECT_EQ(grid.Widths, c.After) << "client " << c.Client;
    if (c.Client >= 3) {
      EXPECT_EQ(Total(grid), c.Client) << "client " << c.Client;
    }
  }
}

TEST(GridWidthRuleTest, FittingWaitsForLayoutAndClearsItsFlagOnError) {
  GridWidthRule rule;
  FakeGrid grid(rule, {11, 40, 60}, 200);
  rule.Loaded(grid);
  grid.InUpdate = true;
  rule.SetFitColumns(grid, true);
  EXPECT_EQ(grid.Widths, (std::vector{11, 40, 60}));
  grid.InUpdate = false;
  grid.FailSet = true;
  EXPECT_THROW(rule.AdjustColumnWidths(grid), std::runtime_error);
  grid.FailSet = false;
  rule.AdjustColumnWidths(grid);  // a stuck flag would leave the widths as they are
  EXPECT_EQ(grid.Widths, (std::vector{11, 40, 146}));
}

TEST(WheelTest, OneLinePerNotchUnlessEditing) {
  EXPECT_EQ(WheelScrollLines(true, false), 1);
  EXPECT_EQ(WheelScrollLines(false, false), -1);
  EXPECT_EQ(WheelScrollLines(true, true), std::nullopt);
  EXPECT_EQ(WheelScrollLines(false, true), std::nullopt);
}

}  // namespace
}  // namespace tarnix
