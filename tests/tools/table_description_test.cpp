#include "tools/table_description.h"

#include <gtest/gtest.h>

#include "tools/field_definition.h"
#include "tools/tool_database.h"

namespace tarnix::tool {
namespace {

TEST(TableDescriptionTest, LastUpdatedDayCounts) {
  EXPECT_EQ(DayCountText(40179.0), "2010-01-01 00:00:00.000");
  EXPECT_EQ(DayCountText(40179.75), "2010-01-01 18:00:00.000");
  EXPECT_EQ(DayCountText(0.0), "1899-12-30 00:00:00.000");
  // No calendar date: the number itself.
  EXPECT_EQ(DayCountText(-693594.0), "-693594");
}

TEST(TableDescriptionTest, FieldRulesAreListed) {
  TFieldDesc f = ParseFieldDefinition("Price:BCD:2:required:min=0:max=99.99:default=1");
  f.Offset = 25;
  EXPECT_EQ(DescribeField(f),
            "Price BCD size=0 offset=25 scale=2 required default=1 min=0 max=99.99");
}

// Only the data extension goes; a path or an over-long name reaches the engine, which
// refuses it instead of picking another table.
TEST(TableDescriptionTest, ToolTableNamesKeepAllButTheExtension) {
  EXPECT_EQ(ToolTableName("List"), "List");
  EXPECT_EQ(ToolTableName(" List.DAT "), "List");
  EXPECT_EQ(ToolTableName("/some/dir/List.DAT"), "/some/dir/List");
  EXPECT_EQ(ToolTableName("dir\\List.dat"), "dir\\List");
  EXPECT_EQ(ToolTableName("List.txt"), "List.txt");
  EXPECT_EQ(ToolTableName(std::string(70, 'n')), std::string(70, 'n'));
}

}  // namespace
}  // namespace tarnix::tool
