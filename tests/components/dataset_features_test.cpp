// Filters, bookmarks, locate, calculated fields, master-detail links and the field kinds
// of a table, through the table component.
#include <gtest/gtest.h>

#include "components/dataset/data_source.h"
#include "components/dataset/typed_fields.h"
#include "tests/components/component_fixture.h"
#include "tests/engine/raised_error.h"

namespace tarnix::test {
namespace {

// Drives one table component, List_, through the features layered over plain row access. Fill
// opens it and posts five rows q1 to q5 with HR 1 to 5, and Names walks whatever the current
// filter or master link lets through. SetUp leaves List_ closed, because persistent fields,
// another table name and the master link are set up before the open.
class DatasetFeatures : public ComponentTest {
 protected:
  void SetUp() override {
    ComponentTest::SetUp();
    List_.SetTableName("List");
  }
  void Fill() {
    List_.Open();
    const char* maps[] = {"森丘", "沼地", "森丘", "火山", "森丘"};
    for (int i = 0; i < 5; ++i) {
      List_.Append();
      List_.FieldByName("QName").SetAsString("q" + std::to_string(i + 1));
      List_.FieldByName("HR").SetAsInteger(i + 1);
      List_.FieldByName("Map").SetAsString(maps[i]);
      List_.Post();
    }
  }
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    // The walk leaves the cursor at the end, so a test that needs a certain row has to move there
    // again.
    for (List_.First(); !List_.Eof(); List_.Next()) {
      names.push_back(List_.FieldByName("QName").AsString());
    }
    return names;
  }
  TTARNIXTable List_;
};

TEST_F(DatasetFeatures, TextAndCallbackFilters) {
  Fill();
  List_.SetFilter("HR > 2");
  // Setting the filter text alone is not enough; Filtered switches it on.
  List_.SetFiltered(true);
  EXPECT_EQ(Names(), (std::vector<std::string>{"q3", "q4", "q5"}));
  EXPECT_EQ(List_.RecordCount(), 3);
  // Text and callback must both accept a row: q1 has the right Map but fails HR > 2, which leaves
  // q3 and q5.
  List_.SetOnFilterRecord(
      [](TDataSet& set, bool& accept) { accept = set.FieldByName("Map").AsString() == "森丘"; });
  EXPECT_EQ(Names(), (std::vector<std::string>{"q3", "q5"}));
  // An empty text drops that condition while the callback stays in force, so q1 comes back.
  List_.SetFilter("");
  EXPECT_EQ(Names(), (std::vector<std::string>{"q1", "q3", "q5"}));
  List_.SetFiltered(false);
  EXPECT_EQ(List_.RecordCount(), 5);
  // A broken expression has to raise an engine error yet leave the table open.
  EXPECT_NE(CodeOf([&] {
              List_.SetFilter("HR >");
              List_.SetFiltered(true);
            }),
            TARNIX_NONE);
  EXPECT_TRUE(List_.Active());
}

TEST_F(DatasetFeatures, BookmarksAndLocate) {
  Fill();
  List_.First();
  List_.Next();
  const TBookmark second = List_.GetBookmark();
  List_.Last();
  const TBookmark last = List_.GetBookmark();
  // -1 means the first bookmark lies before the second, 0 that both mark the same row.
  EXPECT_EQ(List_.CompareBookmarks(second, last), -1);
  EXPECT_EQ(List_.CompareBookmarks(last, last), 0);
  EXPECT_TRUE(List_.BookmarkValid(second));
  List_.GotoBookmark(second);
  EXPECT_EQ(List_.FieldByName("QName").AsString(), "q2");

  const TVariant fire[] = {std::string("火山")};
  EXPECT_TRUE(List_.Locate("Map", fire));
  EXPECT_EQ(List_.FieldByName("QName").AsString(), "q4");
  // Values pair with the field names in order. q1 and q3 match the Map too, but HR 5 singles out
  // q5.
  const TVariant both[] = {std::string("森丘"), std::int64_t{5}};
  EXPECT_TRUE(List_.Locate("Map;HR", both));
  EXPECT_EQ(List_.FieldByName("QName").AsString(), "q5");
  const TVariant prefix[] = {std::string("Q3")};
  // "Q3" finds "q3" because case is ignored.
  EXPECT_TRUE(List_.Locate("QName", prefix, {.CaseInsensitive = true, .PartialKey = true}));
  EXPECT_EQ(List_.FieldByName("HR").AsInteger(), 3);
  const TVariant none[] = {std::string("雪山")};
  // A failed search must not move the cursor, which stays on q3.
  EXPECT_FALSE(List_.Locate("Map", none));
  EXPECT_EQ(List_.FieldByName("HR").AsInteger(), 3);
}

TEST_F(DatasetFeatures, CalculatedFieldsAndPersistentFields) {
  // Once fields are added by hand, the open uses them instead of making one for each table column.
  // Area therefore exists in the table but is not found here, and the count is three stored fields
  // plus one calculated.
  TStringField& name = List_.AddField<TStringField>("QName", 20);
  TIntegerField& hr = List_.AddField<TIntegerField>("HR");
  List_.AddField<TStringField>("Map", 16);
  TIntegerField& doubled = List_.AddField<TIntegerField>("Doubled");
  doubled.SetFieldKind(fkCalculated);
  // The value is worked out anew for the row the cursor reaches: HR 1 gives 2, then HR 2 gives 4.
  List_.OnCalcFields = [&](TDataSet&) { doubled.SetAsInteger(hr.AsInteger() * 2); };
  Fill();
  EXPECT_EQ(List_.FieldCount(), 4u);
  EXPECT_EQ(List_.FindField("Area"), nullptr);
  List_.First();
  EXPECT_EQ(name.AsString(), "q1");
  EXPECT_EQ(doubled.AsInteger(), 2);
  List_.Next();
  EXPECT_EQ(doubled.AsInteger(), 4);
  EXPECT_EQ(DatabaseErrorOf([&] { List_.AddField<TStringField>("Area", 12); }),
            "Cannot perform this operation on an open dataset");
  List_.Close();
  // A persistent field the table does not have stops the open.
  List_.AddField<TStringField>("Missing", 10);
  EXPECT_EQ(DatabaseErrorOf([&] { List_.Open(); }), "Field 'Missing' not found");
  // The failed open must also give back the database it had taken hold of.
  EXPECT_FALSE(List_.HoldsDatabase());
}

TEST_F(DatasetFeatures, DetailFollowsTheMasterRow) {
  {
    // This block ends the life of both components before other ones open their tables.
    TTARNIXTable maps;
    maps.SetTableName("Maps");
    maps.FieldDefs().Add("Map", ftString, 16);
    maps.IndexDefs().Add("", "Map", {.Primary = true, .Unique = true});
    maps.CreateTable();
    maps.Open();
    for (const char* map : {"森丘", "火山"}) {
      maps.Append();
      maps.FieldByName("Map").SetAsString(map);
      maps.Post();
    }
    TTARNIXTable byMap;
    byMap.SetTableName("Detail");
    DefineList(byMap);
    // The index is not unique, since several detail rows share a Map.
    byMap.IndexDefs().Add("ByMap", "Map");
    byMap.CreateTable();
  }
  List_.SetTableName("Detail");
  // Filling comes before the link is set, so the rows get their own Map values and not the
  // master's.
  Fill();
  List_.Close();
  TTARNIXTable master;
  master.SetTableName("Maps");
  master.Open();
  TDataSource source(&master);
  // The link looks up the master's Map value in List_'s current index, so ByMap has to be chosen
  // for it.
  List_.SetIndexName("ByMap");
  List_.SetMasterSource(&source);
  List_.SetMasterFields("Map");
  List_.Open();
  master.First();
  EXPECT_EQ(master.FieldByName("Map").AsString(), "森丘");
  EXPECT_EQ(Names(), (std::vector<std::string>{"q1", "q3", "q5"}));
  master.Next();
  EXPECT_EQ(Names(), (std::vector<std::string>{"q4"}));
  // A new detail row starts with the master's key. The posted q6 thus belongs to 火山 next to q4,
  // which makes two rows.
  List_.Append();
  EXPECT_EQ(List_.FieldByName("Map").AsString(), "火山");
  List_.FieldByName("QName").SetAsString("q6");
  List_.Post();
  EXPECT_EQ(List_.RecordCount(), 2);
  master.Close();
  EXPECT_EQ(List_.RecordCount(), 6);  // no master: the whole table
  // A source on List_ itself would make the table its own master.
  TDataSource self(&List_);
  EXPECT_EQ(DatabaseErrorOf([&] { List_.SetMasterSource(&self); }),
            "Circular data links are not allowed");
}

TEST_F(DatasetFeatures, EveryFieldKindRoundTrips) {
  TTARNIXTable kinds;
  kinds.SetTableName("Kinds");
  struct TKind {
    const char* Name;
    TFieldType Type;
    std::uint16_t Size;
    const char* Text;
  } cases[] = {
      {"S", ftString, 10, "text"},
      {"F", ftFixedChar, 4, "ab"},
      {"W", ftWideString, 8, "ワイド"},
      {"G", ftGuid, 0, "{01234567-89AB-CDEF-0123-456789ABCDEF}"},
      {"Si", ftSmallint, 0, "-12"},
      {"I", ftInteger, 0, "123456"},
      {"Wd", ftWord, 0, "65535"},
      {"Ai", ftAutoInc, 0, nullptr},
      {"L", ftLargeint, 0, "-9000000000"},
      {"Fl", ftFloat, 0, "2.5"},
      {"C", ftCurrency, 0, "1.25"},
      {"B", ftBCD, 2, "-12.5"},
      {"Bo", ftBoolean, 0, "TRUE"},
      {"D", ftDate, 0, "2024-02-29"},
      {"T", ftTime, 0, "13:45:10.500"},
      {"Dt", ftDateTime, 0, "2024-02-29 13:45:10.500"},
      {"By", ftBytes, 4, "abcd"},
      {"Vb", ftVarBytes, 4, "wxyz"},
      {"Bl", ftBlob, 0, "blob bytes"},
      {"M", ftMemo, 0, "a memo"},
  };
  // Size is given for the text, byte and BCD kinds and left 0 for the rest, whose size follows
  // from the type.
  for (const TKind& k : cases) kinds.FieldDefs().Add(k.Name, k.Type, k.Size);
  kinds.CreateTable();
  kinds.Open();
  kinds.Append();
  for (const TKind& k : cases) {
    // A null Text marks the autoincrement field, which is left for the table to number; the first
    // row gets 1.
    if (k.Text) kinds.FieldByName(k.Name).SetAsString(k.Text);
  }
  kinds.Post();
  kinds.First();
  for (const TKind& k : cases) {
    SCOPED_TRACE(k.Name);
    const TField& field = kinds.FieldByName(k.Name);
    EXPECT_EQ(field.DataType(), k.Type);
    // The texts above are in the form the fields write back, such as "TRUE" in capitals and times
    // with three digits of milliseconds, so equality holds without conversion.
    if (k.Text) EXPECT_EQ(field.AsString(), k.Text);
  }
  EXPECT_EQ(kinds.FieldByName("Ai").AsInteger(), 1);
  EXPECT_DOUBLE_EQ(kinds.FieldByName("B").AsFloat(), -12.5);
  EXPECT_TRUE(kinds.FieldByName("Bo").AsBoolean());
  EXPECT_DOUBLE_EQ(kinds.FieldByName("D").AsDateTime(), 45351.0);  // days since 1899-12-30
  // A 16-bit field still hands out its value as a 64-bit integer.
  EXPECT_EQ(kinds.FieldByName("Si").Value(), TVariant(std::int64_t{-12}));
  // 2023 is no leap year. The refused value leaves the edit open, and the steps up to the next
  // Post work in that same edit.
  EXPECT_EQ(DatabaseErrorOf([&] {
              kinds.Edit();
              kinds.FieldByName("D").SetAsString("2023-02-29");
            }),
            "'2023-02-29' is not a valid date");
  // 40000 exceeds the 32767 a signed 16-bit field can hold.
  EXPECT_EQ(DatabaseErrorOf([&] { kinds.FieldByName("Si").SetAsInteger(40000); }),
            "40000 is not a valid value for field 'Si'");
  EXPECT_EQ(DatabaseErrorOf([&] { kinds.FieldByName("G").SetAsString("nope"); }),
            "'nope' is not a valid GUID value");
  kinds.FieldByName("Bl").Clear();
  kinds.Post();
  // Refused values must not reach the record, and clearing one blob field must not disturb the
  // memo beside it.
  EXPECT_EQ(kinds.FieldByName("D").AsString(), "2024-02-29");
  EXPECT_EQ(kinds.FieldByName("M").AsString(), "a memo");
  kinds.Edit();
  kinds.FieldByName("S").SetAsString(std::string_view{});  // no pointer behind an empty view
  kinds.Post();
  EXPECT_EQ(kinds.FieldByName("S").AsString(), "");
  // A string of 600 is too long, and an integer takes no size at all, so even its true width of 4
  // is refused.
  EXPECT_EQ(DatabaseErrorOf([] { TFieldDef("X", ftString, 600); }), "Invalid field size");
  EXPECT_EQ(DatabaseErrorOf([] { TFieldDef("X", ftInteger, 4); }), "Invalid field size");
}

}  // namespace
}  // namespace tarnix::test
