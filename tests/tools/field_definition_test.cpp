/*
 * Checks how fields and indexes written as text become the engine's descriptions. A field text
 * goes through ParseFieldDefinition straight to a TFieldDesc, while an index text takes two steps:
 * ParseIndexDefinition keeps the key fields as names, and ResolveIndex turns them into field
 * numbers against a list of fields. The split shows in the errors: malformed text throws
 * EUsageError, a well-formed index naming an unknown field throws ETARNIXEngineError.
 */
#include "tools/field_definition.h"

#include <gtest/gtest.h>

#include "engine/core/engine_error.h"
#include "tools/arguments.h"

namespace tarnix::tool {
namespace {

TEST(FieldDefinitionTest, EveryTypeNameInAnyCase) {
  const struct {
    const char* name;
    TDataType type;
    TSubType sub;
  } cases[] = {
      {"String", dtString, stNone},       {"FIXEDCHAR", dtString, stFixedChar},
      {"guid", dtString, stGUID},         {"Date", dtDate, stNone},
      {"blob", dtBlob, stNone},           {"MEMO", dtBlob, stMemo},
      {"Graphic", dtBlob, stGraphic},     {"boolean", dtBoolean, stNone},
      {"SmallInt", dtSmallInt, stNone},   {"integer", dtInteger, stNone},
      {"AUTOINC", dtInteger, stAutoInc},  {"Float", dtFloat, stNone},
      {"currency", dtFloat, stCurrency},  {"bcd", dtBCD, stNone},
      {"Bytes", dtBytes, stNone},         {"time", dtTime, stNone},
      {"TimeStamp", dtTimestamp, stNone}, {"word", dtWord, stNone},
      {"VarBytes", dtVarBytes, stNone},   {"largeint", dtLargeInt, stNone},
  };
  for (const auto& c : cases) {
    TDataType type = dtNone;
    // A subtype the lookup failed to write would show up as 99 instead of passing as stNone.
    TSubType sub = 99;
    ASSERT_TRUE(FindFieldType(c.name, type, sub)) << c.name;
    EXPECT_EQ(type, c.type) << c.name;
    EXPECT_EQ(sub, c.sub) << c.name;
  }
  TDataType type;
  TSubType sub;
  EXPECT_FALSE(FindFieldType("Text", type, sub));
  EXPECT_FALSE(FindFieldType("", type, sub));
}

TEST(FieldDefinitionTest, SizeScaleAndAttributes) {
  TFieldDesc f = ParseFieldDefinition("Name:String:20:required:upper:default=abc:min=a:max=zz");
  EXPECT_EQ(f.FieldName, "Name");
  EXPECT_EQ(f.DataType, dtString);
  EXPECT_EQ(f.Size, 20);
  EXPECT_TRUE(f.Required);
  EXPECT_EQ(f.CharCase, ccUpper);
  EXPECT_EQ(f.DefaultValue, "abc");
  EXPECT_EQ(f.MinValue, "a");
  EXPECT_EQ(f.MaxValue, "zz");

  // For BCD the number after the type is the scale, so 2 lands in Scale and Size stays 0.
  TFieldDesc bcd = ParseFieldDefinition("Price:BCD:2");
  EXPECT_EQ(bcd.Scale, 2);
  EXPECT_EQ(bcd.Size, 0);

  TFieldDesc memo = ParseFieldDefinition("Notes:Memo:compress=6:lower");
  EXPECT_EQ(memo.Compression, 6);
  EXPECT_EQ(memo.CharCase, ccLower);
}

TEST(FieldDefinitionTest, ValueTextsKeepTheirColons) {
  // The colon separates attributes but also occurs inside times, so a value runs on until a piece
  // that starts another attribute: "30" and "00.000" still belong to default, "min=" ends it.
  TFieldDesc t = ParseFieldDefinition("At:Time:default=12:30:00.000:min=08:00:max=18:00:00");
  EXPECT_EQ(t.DefaultValue, "12:30:00.000");
  EXPECT_EQ(t.MinValue, "08:00");
  EXPECT_EQ(t.MaxValue, "18:00:00");
  // A bare attribute word without "=" ends a value too.
  TFieldDesc ts = ParseFieldDefinition("When:Timestamp:default=2010-01-01 10:20:30.000:required");
  EXPECT_EQ(ts.DefaultValue, "2010-01-01 10:20:30.000");
  EXPECT_TRUE(ts.Required);
}

TEST(FieldDefinitionTest, MalformedFieldsAreUsageErrors) {
  // The numbers 300 and 70000 must be refused, not narrowed: cut to 8 and 16 bits they would pass
  // as 44 and 4464.
  for (const char* bad :
       {"Name", "Name:Text", "Name:String:x", "Name:String:20:bogus", "Name:String:20:upper:lower",
        "N:Memo:compress=x", "N:BCD:300", "N:String:70000"}) {
    EXPECT_THROW(ParseFieldDefinition(bad), EUsageError) << bad;
  }
}

TEST(FieldDefinitionTest, KeyFieldsAndIndexes) {
  // Blanks around a name are dropped, and a key without a direction is ascending, the same as
  // "asc".
  std::vector<TKeyFieldText> keys = ParseKeyFields("HR desc, Map ,Area asc");
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[0].Name, "HR");
  EXPECT_TRUE(keys[0].Descending);
  EXPECT_EQ(keys[1].Name, "Map");
  EXPECT_FALSE(keys[1].Descending);
  EXPECT_EQ(keys[2].Name, "Area");
  EXPECT_FALSE(keys[2].Descending);

  // Only the first "=" ends the index name; the one in "compress=TrailByte" belongs to an option,
  // and options follow the key list after semicolons.
  TIndexText index = ParseIndexDefinition("ByMap=Map,HR desc;unique;NOCASE;compress=TrailByte");
  EXPECT_EQ(index.Name, "ByMap");
  ASSERT_EQ(index.Fields.size(), 2u);
  EXPECT_TRUE(index.Fields[1].Descending);
  EXPECT_TRUE(index.Unique);
  EXPECT_TRUE(index.CaseInsensitive);
  EXPECT_EQ(index.Compression, TKeyCompression::TrailByte);

  for (const char* bad : {"NoEquals", "I=", "I=A,,B", "I=A;sorted", "I=A;compress=zip"}) {
    EXPECT_THROW(ParseIndexDefinition(bad), EUsageError) << bad;
  }
}

TEST(FieldDefinitionTest, ResolvingNamesHiddenFieldsFirst) {
  std::vector<TFieldDesc> fields = {ParseFieldDefinition("HR:Integer"),
                                    ParseFieldDefinition("Map:String:9")};
  // Field numbers count from 1, so "map" matches the second field, whatever its case; the other
  // two names are not in the list and get their reserved numbers.
  TIndexDefinition def =
      ResolveIndex(ParseIndexDefinition("I=map desc,RECORDID,RecordHash"), fields, "List");
  ASSERT_EQ(def.Fields.size(), 3u);
  EXPECT_EQ(def.Fields[0].Number, 2);
  EXPECT_TRUE(def.Fields[0].Descending);
  EXPECT_EQ(def.Fields[1].Number, RecordIDFieldNumber);
  EXPECT_EQ(def.Fields[2].Number, RecordHashFieldNumber);

  // Caught by hand because the exception's members are checked as well; FAIL covers the case where
  // nothing is thrown.
  try {
    ResolveIndex(ParseIndexDefinition("I=Area"), fields, "List");
    FAIL() << "unknown key field accepted";
  } catch (const ETARNIXEngineError& e) {
    EXPECT_EQ(e.ErrorCode, TARNIX_INVALIDIDXDESC);
    EXPECT_EQ(e.FieldName, "Area");
    EXPECT_EQ(e.IndexName, "I");
  }
}

}  // namespace
}  // namespace tarnix::tool
