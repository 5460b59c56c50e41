// The lookup program's use of the table List, without a window.
#include <gtest/gtest.h>

#include "components/tarnix/database_component.h"
#include "engine/table/directory/data_directory.h"
#include "tests/components/component_fixture.h"

namespace tarnix::test {
namespace {

// Plays through emptying, filling, counting and reading List in the order the tests fix: close,
// empty, open, append. AppendPage posts the rows of Page and then cancels one more, so the count
// must match Page alone. A second test checks what two unnamed datasets share.
struct TRow {
  const char* QName;
  int HR;
  const char* Map;
};

constexpr TRow Page[] = {
    {"火竜の鱗", 3, "森丘"}, {"雌火竜の棘", 4, "森丘"}, {"火竜の翼膜", 5, "火山"}};

void AppendPage(TTARNIXTable& list) {
  for (const TRow& row : Page) {
    list.Append();
    list.FieldByName("QName").SetAsString(row.QName);
    list.FieldByName("HR").SetAsInteger(row.HR);
    list.FieldByName("Map").SetAsString(row.Map);
    list.FieldByName("Area").SetAsString("エリア1");
    list.FieldByName("Kisetsu").SetAsString("温暖期");
    list.FieldByName("Jikan").SetAsString("昼");
    list.FieldByName("Houhou").SetAsString("採取");
    list.Post();
  }
  // The end sign's row is begun and given up.
  list.Append();
  list.FieldByName("QName").SetAsString("end");
  list.Cancel();
}

using LookupRoad = ComponentTest;

TEST_F(LookupRoad, EmptyFillCountAndEmptyAgain) {
  TTARNIXTable list;
  list.SetTableName("List");
  // The second run starts with the first one's rows in the table; without the emptying it would
  // count 6.
  for (int run = 0; run < 2; ++run) {
    list.Close();
    list.EmptyTable();
    list.Open();
    AppendPage(list);
    EXPECT_EQ(list.RecordCount(), 3);
    // The cancelled "end" row must leave the dataset browsing, with no insert pending.
    EXPECT_EQ(list.State(), dsBrowse);
  }
  list.First();
  std::vector<std::string> names;
  for (; !list.Eof(); list.Next()) names.push_back(list.FieldByName("QName").AsString());
  EXPECT_EQ(names, (std::vector<std::string>{"火竜の鱗", "雌火竜の棘", "火竜の翼膜"}));
  list.Close();
  list.EmptyTable();
  list.Open();
  EXPECT_EQ(list.RecordCount(), 0);
  EXPECT_TRUE(list.Eof());
  // The maintenance purpose must not still be held once the emptied table is open again.
  EXPECT_FALSE(list.HoldsPurpose(TTARNIXDBDataSet::MaintenancePurpose));
}

TEST_F(LookupRoad, TwoDatasetsWithoutNamesShareOneDatabaseAndDirectory) {
  TTARNIXTable a, b;
  a.SetTableName("List");
  b.SetTableName("List");
  a.Open();
  b.Open();
  ASSERT_NE(a.Database(), nullptr);
  EXPECT_EQ(a.Database(), b.Database());
  EXPECT_TRUE(a.Database()->Temporary());
  EXPECT_EQ(a.Database()->DataDirectory(), b.Database()->DataDirectory());
  // Two open tables in the same place must not make the session open the directory twice.
  EXPECT_EQ(DefaultSession().Handle()->DirectoryCount(), 1u);
  EXPECT_EQ(a.Database()->DataDirectory()->Path(), Dir_.Path() + "/");
}

}  // namespace
}  // namespace tarnix::test
