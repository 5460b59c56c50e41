/*
 * Checks how values become the cells of tab-separated text and come back. The plain tests cover
 * the text layer: escaping, splitting a line at its tabs, and hex. The fixture tests go one layer
 * deeper and move cell text into and out of the fields of one record image in memory, without a
 * database or a running program. They look for exact round trips, for the changes that are meant
 * to happen, such as cutting and zero-filling, and for refusals that leave the field blank. BLOB
 * kinds are tested apart, through byte vectors instead of the record.
 */
#include "tools/tsv_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/formats/field_rules.h"
#include "engine/formats/record_image.h"
#include "tools/field_definition.h"

namespace tarnix::tool {
namespace {

TEST(TsvCodecTest, EscapesRoundTrip) {
  const std::string raw = "a\\b\tc\rd\ne";
  const std::string cell = EscapeCell(raw);
  EXPECT_EQ(cell, "a\\\\b\\tc\\rd\\ne");
  // An escaped cell must hold no real tab, or splitting the line would break it in two.
  EXPECT_EQ(cell.find('\t'), std::string::npos);
  std::string back;
  ASSERT_TRUE(UnescapeCell(cell, back));
  EXPECT_EQ(back, raw);
  // A backslash at the end of a cell and a backslash before an unknown letter are both errors;
  // neither is taken literally.
  for (const char* bad : {"\\", "ab\\", "\\x", "\\0"}) {
    EXPECT_FALSE(UnescapeCell(bad, back)) << bad;
  }
}

// The copy-free forms must agree with EscapeCell and UnescapeCell on every kind of cell.
TEST(TsvCodecTest, CopyFreeFormsAgreeWithTheCopyingOnes) {
  struct TCase {
    std::string Cell;
    bool Valid;
  };
  const TCase cases[] = {{"", true},           {"plain", true},  {"素材12", true}, {"a\\tb", true},
                         {"\\n\\r\\\\", true}, {"end\\", false}, {"\\q", false}};
  for (const TCase& c : cases) {
    // scratch starts with old content to show that a buffer reused from cell to cell does not leak
    // into the result.
    std::string copied, scratch = "left over";
    // text is a view and owns nothing, so the cell and scratch must both stay alive and unchanged
    // until it has been compared.
    std::string_view text;
    ASSERT_EQ(UnescapeCell(c.Cell, copied), c.Valid) << c.Cell;
    ASSERT_EQ(UnescapedCellText(c.Cell, scratch, text), c.Valid) << c.Cell;
    if (!c.Valid) continue;
    EXPECT_EQ(text, copied) << c.Cell;
    // The line starts with something in it, which proves that the function appends and does not
    // replace.
    std::string line = "x\t";
    AppendEscapedCell(line, copied);
    EXPECT_EQ(line, "x\t" + EscapeCell(copied)) << c.Cell;
  }
  // The old entry must be gone afterwards: SplitCellsInto refills the vector it is given.
  std::vector<std::string_view> cells = {"stale"};
  SplitCellsInto("a\t\tb", cells);
  EXPECT_EQ(cells, (std::vector<std::string_view>{"a", "", "b"}));
}

TEST(TsvCodecTest, CellsSplitOnEveryTab) {
  // The number of cells is the number of tabs plus one: three tabs give four cells, and an empty
  // line gives one empty cell.
  EXPECT_EQ(SplitCells("a\tb\t\tc").size(), 4u);
  EXPECT_EQ(SplitCells("").size(), 1u);
  std::vector<std::string_view> cells = SplitCells("\tx\t");
  ASSERT_EQ(cells.size(), 3u);
  EXPECT_EQ(cells[0], "");
  EXPECT_EQ(cells[1], "x");
  EXPECT_EQ(cells[2], "");
}

TEST(TsvCodecTest, Hex) {
  const std::vector<std::uint8_t> bytes = {0x00, 0x7f, 0xab, 0xff};
  // Encoding writes capitals, while decoding takes either case. An odd number of digits is
  // refused, as is a letter beyond F.
  EXPECT_EQ(HexEncode(bytes), "007FABFF");
  std::vector<std::uint8_t> back;
  ASSERT_TRUE(HexDecode("007fabFF", back));
  EXPECT_EQ(back, bytes);
  EXPECT_FALSE(HexDecode("ABC", back));
  EXPECT_FALSE(HexDecode("GG", back));
}

// One record of a table holding one field of every kind the cells carry.
class TCellFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* definition :
         {"S:String:6", "F:FixedChar:4", "G:GUID", "D:Date", "Bo:Boolean", "Si:SmallInt",
          "I:Integer", "Fl:Float", "C:Currency", "Bc:BCD:2", "By:Bytes:3", "Ti:Time",
          "Ts:Timestamp", "W:Word", "V:VarBytes:2", "L:LargeInt", "M:Memo", "B:BLOB"}) {
      Fields.push_back(ParseFieldDefinition(definition));
    }
    PrepareNewTableFields(Fields, "Cells");
    const TFieldDesc& last = Fields.back();
    // The record is sized from the end of the last field, so this has to follow
    // PrepareNewTableFields. All bytes zero means that no field has a value, which the refusal
    // test below depends on.
    Record.assign(RoundRecordSize(last.Offset + 1 + last.PhysicalSize), 0);
  }
  // The reference points into Fields and holds as long as that vector is not changed. The name
  // must match exactly; a misspelt one throws and so fails the test.
  const TFieldDesc& Field(std::string_view name) const {
    for (const TFieldDesc& f : Fields) {
      if (f.FieldName == name) return f;
    }
    throw std::runtime_error("no field");
  }
  // Writes into the shared Record, so the value stays there after the call and the next case for
  // the same field overwrites it.
  std::string RoundTrip(std::string_view name, std::string_view text) {
    const TFieldDesc& f = Field(name);
    EXPECT_TRUE(CellTextToField(Record.data(), f, text)) << name << " " << text;
    std::string out;
    EXPECT_TRUE(FieldToCellText(Record.data(), f, out));
    return out;
  }

  std::vector<TFieldDesc> Fields;
  std::vector<std::uint8_t> Record;
};

TEST_F(TCellFixture, ValuesReadBackInTheirTextForm) {
  // Several inputs sit at the limit of their type, such as -32768 for SmallInt and 65535 for Word.
  // By holds three bytes, so 0aFF is stored as 0A FF 00; V remembers its length and gives ABCD
  // back without filling.
  const struct {
    const char* field;
    const char* in;
    const char* out;
  } cases[] = {
      {"S", "abc  ", "abc"},        // trailing blanks go
      {"S", "abcdefgh", "abcdef"},  // cut to the size
      {"F", "ab  ", "ab  "},        // FixedChar keeps them
      {"G", "{12345678-ABCD-1234-1234-123456789ABC}", "{12345678-ABCD-1234-1234-123456789ABC}"},
      {"D", "2024-02-29", "2024-02-29"},
      {"Bo", "true", "TRUE"},
      {"Bo", "FALSE", "FALSE"},
      {"Si", "-32768", "-32768"},
      {"I", "2147483647", "2147483647"},
      {"Fl", "0.1", "0.1"},
      {"Fl", "-1e300", "-1e+300"},
      {"C", "12.3456", "12.3456"},
      {"Bc", "-1.25", "-1.25"},
      {"By", "0aFF", "0AFF00"},  // zero-filled to the size
      {"Ti", "23:59:59.999", "23:59:59.999"},
      {"Ts", "2010-01-01 00:00:00.000", "2010-01-01 00:00:00.000"},
      {"W", "65535", "65535"},
      {"V", "ABCD", "ABCD"},
      {"L", "-9223372036854775808", "-9223372036854775808"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RoundTrip(c.field, c.in), c.out) << c.field << " " << c.in;
  }
}

TEST_F(TCellFixture, FloatTextReadsBackToTheSameDouble) {
  const TFieldDesc& f = Field("Fl");
  // These values are hard to print exactly: 0.1 + 0.2 needs 17 significant digits, and the others
  // include the smallest and the largest positive double and negative zero.
  for (double value : {0.1 + 0.2, 1.0 / 3.0, 5e-324, 1.7976931348623157e308, -0.0}) {
    SetFieldFloat(Record.data(), f, value);
    std::string text;
    ASSERT_TRUE(FieldToCellText(Record.data(), f, text));
    // The text is read into a fresh record, so the result cannot come from the bytes already
    // stored in Record.
    std::vector<std::uint8_t> copy(Record.size(), 0);
    ASSERT_TRUE(CellTextToField(copy.data(), f, text)) << text;
    double back = 0;
    ASSERT_TRUE(GetFieldFloat(copy.data(), f, back));
    // The bytes are compared because -0.0 == 0.0 is true and would hide a lost sign.
    EXPECT_EQ(std::memcmp(&back, &value, sizeof value), 0) << text;
  }
}

TEST_F(TCellFixture, EmptyCellIsBlankAndBlankIsEmpty) {
  const TFieldDesc& f = Field("I");
  // A value is stored first so that the empty cell has something to clear.
  ASSERT_TRUE(CellTextToField(Record.data(), f, "7"));
  ASSERT_TRUE(CellTextToField(Record.data(), f, ""));
  EXPECT_FALSE(FieldHasValue(Record.data(), f));
  std::string out = "x";
  ASSERT_TRUE(FieldToCellText(Record.data(), f, out));
  EXPECT_EQ(out, "");
}

TEST_F(TCellFixture, TextsThatAreNotValuesAreRefusedAndLeaveTheField) {
  // Many texts miss by one step: 2023 is no leap year, 32768 is one above SmallInt, and ABC has an
  // odd digit. Bytes that are too long are refused, unlike text for a String field, which is cut.
  const struct {
    const char* field;
    const char* text;
  } cases[] = {
      {"D", "2023-02-29"}, {"D", "yesterday"},
      {"Bo", "1"},         {"Si", "32768"},
      {"I", "12x"},        {"I", " 1"},
      {"W", "-1"},         {"Fl", "nan"},
      {"Bc", "1e400"},     {"By", "XYZ"},
      {"By", "ABC"},       {"Ti", "24:00"},
      {"G", "{nope}"},     {"L", "9223372036854775808"},
      {"By", "01020304"},  {"V", "ABCDEF"},  // longer than the field
  };
  for (const auto& c : cases) {
    const TFieldDesc& f = Field(c.field);
    // Clearing the record first makes the blank field below proof that the refused text wrote
    // nothing.
    std::fill(Record.begin(), Record.end(), 0);
    EXPECT_FALSE(CellTextToField(Record.data(), f, c.text)) << c.field << " " << c.text;
    EXPECT_FALSE(FieldHasValue(Record.data(), f)) << c.field << " " << c.text;
  }
}

TEST_F(TCellFixture, BlobCells) {
  std::vector<std::uint8_t> data;
  // Memo text passes through with its line break as it is, so escaping is a separate step. A BLOB
  // field uses hex instead.
  ASSERT_TRUE(CellTextToBlob(Field("M"), "line\nnext", data));
  EXPECT_EQ(BlobToCellText(Field("M"), data), "line\nnext");
  ASSERT_TRUE(CellTextToBlob(Field("B"), "00ff", data));
  EXPECT_EQ(data, (std::vector<std::uint8_t>{0x00, 0xff}));
  EXPECT_EQ(BlobToCellText(Field("B"), data), "00FF");
  EXPECT_FALSE(CellTextToBlob(Field("B"), "zz", data));
  // BLOBs are written through their chain, never as record bytes.
  EXPECT_FALSE(CellTextToField(Record.data(), Field("B"), "00"));
}

}  // namespace
}  // namespace tarnix::tool
