// The result list's order and marks: sort texts, the shared direction flag across title
// clicks, the count label and which HR cells turn red.
#include "app/list_sorting.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zkw {
namespace {

TEST(SortQueryTextTest, Forms) {
  EXPECT_EQ(SortQueryText("HR", true), "SELECT * FROM List Order by HR DESC");
  EXPECT_EQ(SortQueryText("HR", false), "SELECT * FROM List Order by HR");
  EXPECT_EQ(SortQueryText("Houhou", false), "SELECT * FROM List Order by Houhou");
}

TEST(ListSortStateTest, RunAlwaysSortsByHRDescending) {
  ListSortState state;
  EXPECT_EQ(state.RunQuery(), "SELECT * FROM List Order by HR DESC");
  ASSERT_TRUE(state.TitleClick(kColumnHR));  // now ascending
  EXPECT_EQ(state.RunQuery(), "SELECT * FROM List Order by HR DESC");
  EXPECT_TRUE(state.Descending());
}

// Clicks after a Run, each with the query it opens (nullopt: "未対応") and the flag after it.
TEST(ListSortStateTest, TitleClickSequence) {
  struct Click {
    int Column;
    std::optional<std::string> Query;
    bool DescendingAfter;
  };
  const std::vector<Click> clicks = {
      {kColumnHR, "SELECT * FROM List Order by HR", false},
      {kColumnHR, "SELECT * FROM List Order by HR DESC", true},
      {kColumnKisetsu, std::nullopt, false},  // unsupported, but the flag still toggles
      {kColumnMap, "SELECT * FROM List Order by Map DESC", true},
      {kColumnHouhou, "SELECT * FROM List Order by Houhou", false},
      {kColumnArea, std::nullopt, true},
      {kColumnJikan, std::nullopt, false},
      {6, std::nullopt, true},
      {-1, std::nullopt, false},
      {kColumnHouhou, "SELECT * FROM List Order by Houhou DESC", true},
  };
  ListSortState state;
  state.RunQuery();
  for (std::size_t i = 0; i < clicks.size(); ++i) {
    EXPECT_EQ(state.TitleClick(clicks[i].Column), clicks[i].Query) << "click " << i;
    EXPECT_EQ(state.Descending(), clicks[i].DescendingAfter) << "click " << i;
  }
}

TEST(CountTextTest, CountFollowedByKen) {
  EXPECT_EQ(CountText(12), "12件");
  EXPECT_EQ(CountText(0), "0件");
  EXPECT_EQ(CountText(4294967296), "4294967296件");
}

TEST(DrawsCellRedTest, Cases) {
  struct Case {
    std::string Field;
    std::optional<std::int32_t> HR;
    std::int32_t UserHR;
    bool Red;
  } cases[] = {
      {"HR", 32, 31, true},    {"HR", 31, 31, false}, {"HR", std::nullopt, 31, false},
      {"HR", 1, 0, true},      {"HR", 0, 0, false},   {"HR", std::nullopt, 0, false},
      {"HR", -5, -10, false},  {"HR", 3, -10, true},  {"HR", 999, 31, true},
      {"Map", 32, 31, false},  {"hr", 32, 31, false}, {"HR ", 32, 31, false},
      {"QName", 32, 0, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DrawsCellRed(c.Field, c.HR, c.UserHR), c.Red)
        << c.Field << " " << c.HR.value_or(-999) << " vs " << c.UserHR;
  EXPECT_EQ(kHighlightColour, (RgbColour{255, 0, 0}));
}

}  // namespace
}  // namespace zkw
