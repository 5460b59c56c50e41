/*
 * Checks the byte image of a table record: where fields sit, which bytes the setters leave, and
 * what the getters and the text conversion read back. Tests build a TTable, which lays out its
 * fields and zeroes one record, then pass that record and a field descriptor to the functions
 * under test. Many expectations are literal little-endian bytes, so a change that still
 * round-trips but alters the stored form fails here. Whether a field has a value is checked apart
 * from its bytes, because zeros alone do not mean blank.
 */
#include "engine/formats/record_image.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/formats/field_convert.h"
#include "engine/formats/field_values.h"
#include "tests/engine/field_builder.h"

namespace tarnix {
namespace {

using test::Field;

// Field descriptors with their layout and one record buffer to match. The offsets live in Fields,
// so changing the list after construction would leave RecordSize and Rec out of step with it.
struct TTable {
  std::vector<TFieldDesc> Fields;
  std::uint32_t RecordSize = 0;
  std::vector<std::uint8_t> Rec;

  explicit TTable(std::vector<TFieldDesc> fields) : Fields(std::move(fields)) {
    // Numbers are 1-based and follow the list order, while F() takes the 0-based position.
    for (std::size_t i = 0; i < Fields.size(); ++i)
      Fields[i].FieldNumber = static_cast<std::int16_t>(i + 1);
    // AssignFieldLayout writes the offsets into Fields and returns the unrounded end of the last
    // stored field; the rounding is a separate step, as 150 becoming 152 shows below.
    RecordSize = RoundRecordSize(AssignFieldLayout(Fields));
    Rec.assign(RecordSize, 0);
  }
  const TFieldDesc& F(std::size_t i) const { return Fields[i]; }
  // The value area alone, at its full physical size, so padding and terminators are compared too.
  // Expected strings that contain zero bytes need an explicit length, or the literal would end at
  // the first one.
  std::string Bytes(const TFieldDesc& f) const {
    return std::string(reinterpret_cast<const char*>(Rec.data() + f.ValueOffset()), f.PhysicalSize);
  }
};

TEST(RecordLayout, ListTableOffsets) {
  TTable t({Field("HR", dtInteger), Field("Map", dtString, stNone, 16),
            Field("Area", dtString, stNone, 12), Field("Kisetsu", dtString, stNone, 24),
            Field("Jikan", dtString, stNone, 6), Field("Houhou", dtString, stNone, 30),
            Field("QName", dtString, stNone, 20)});
  // The first field starts at 25, behind the hidden record prefix. A field takes one byte more
  // than its physical size: the Integer moves the next offset by 1 + 4 to 30, and String(16) by 1
  // + 17 to 48.
  const std::uint16_t offsets[] = {25, 30, 48, 62, 88, 96, 128};
  for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(t.F(i).Offset, offsets[i]) << t.F(i).FieldName;
  // The last field starts at 128 and takes 1 + 21 bytes.
  EXPECT_EQ(t.F(6).EndOffset(), 150u);
  EXPECT_EQ(t.RecordSize, 152u);
}

TEST(RecordLayout, PhysicalSizesByType) {
  struct Case {
    TDataType type;
    TSubType sub;
    std::uint16_t size;
    std::uint16_t physical;
  } cases[] = {{dtString, stNone, 10, 11},   {dtString, stFixedChar, 10, 11},
               {dtString, stGUID, 38, 39},   {dtString, stWideString, 10, 21},
               {dtDate, stNone, 0, 4},       {dtBlob, stMemo, 0, 8},
               {dtBoolean, stNone, 0, 2},    {dtSmallInt, stNone, 0, 2},
               {dtInteger, stAutoInc, 0, 4}, {dtFloat, stCurrency, 0, 8},
               {dtBCD, stNone, 0, 34},       {dtBytes, stNone, 10, 10},
               {dtTime, stNone, 0, 4},       {dtTimestamp, stNone, 0, 8},
               {dtWord, stNone, 0, 2},       {dtVarBytes, stNone, 7, 7},
               {dtLargeInt, stNone, 0, 8},   {13, stNone, 0, 0}};
  // Strings have one byte beyond their size, wide strings two bytes per unit plus one (10 gives
  // 21), and Bytes and VarBytes exactly their size. The other types ignore the size, and the type
  // number 13 gives 0 rather than an error.
  for (const auto& c : cases) {
    EXPECT_EQ(PhysicalSizeOf(c.type, c.sub, c.size), c.physical)
        << int(c.type) << "/" << int(c.sub);
  }
}

TEST(RecordLayout, ComputedFieldsTakeNoRoom) {
  std::vector<TFieldDesc> f = {Field("A", dtInteger), Field("C", dtFloat), Field("B", dtInteger)};
  f[1].Computed = true;
  f[1].Offset = 999;
  // Only the two Integers count: 25 + 5 + 5 = 35. The computed field keeps whatever offset it had,
  // so B follows A directly at 30.
  EXPECT_EQ(AssignFieldLayout(f), 35u);
  EXPECT_EQ(f[1].Offset, 999);
  EXPECT_EQ(f[2].Offset, 30);
}

// A varying string loses its trailing blanks, and nothing but blanks makes it blank; a fixed one
// keeps them as a value. The empty string is blank for both.
TEST(RecordStrings, TrailingBlanksCaseAndCutting) {
  TTable t({Field("S", dtString, stNone, 8), Field("F", dtString, stFixedChar, 8),
            Field("U", dtString, stNone, 4)});
  struct Case {
    std::size_t field;
    std::string text;
    bool hasValue;
    std::string stored;  // the whole value area
  } cases[] = {
      {0, "abc  ", true, std::string("abc") + std::string(6, '\0')},
      {1, "abc  ", true, std::string("abc  ") + std::string(4, '\0')},
      {0, "", false, std::string(9, '\0')},
      {1, "", false, std::string(9, '\0')},
      {0, "   ", false, std::string(9, '\0')},
      {1, "   ", true, std::string("   ") + std::string(6, '\0')},
      {0, "abcdefghij", true, std::string("abcdefgh") + '\0'},
      {0, std::string("ab\0cd", 5), true, std::string("ab") + std::string(7, '\0')},
      // "aé" plus "ü": the 2-byte ü would pass the 4-byte size and is left out whole.
      {2, "a\xC3\xA9\xC3\xBC", true, std::string("a\xC3\xA9") + std::string(2, '\0')},
  };
  for (const auto& c : cases) {
    const TFieldDesc& f = t.F(c.field);
    // A filler other than zero shows whether the setter clears the rest of the value area; on a
    // zeroed record leftover bytes would go unnoticed.
    std::fill(t.Rec.begin(), t.Rec.end(), 0xEE);
    ASSERT_TRUE(SetFieldString(t.Rec.data(), f, c.text));
    EXPECT_EQ(FieldHasValue(t.Rec.data(), f), c.hasValue) << "'" << c.text << "'";
    EXPECT_EQ(t.Bytes(f), c.stored) << "'" << c.text << "'";
  }
  ASSERT_TRUE(SetFieldString(t.Rec.data(), t.F(0), "Map  "));
  std::string_view got;
  ASSERT_TRUE(GetFieldString(t.Rec.data(), t.F(0), got));
  EXPECT_EQ(got, "Map");
}

TEST(RecordStrings, ReaderStopsAtTheFieldEndWithoutTerminator) {
  TTable t({Field("S", dtString, stNone, 4), Field("N", dtInteger)});
  // The fill also covers the byte after the text and the next field, so no terminator exists to
  // stop at. The reader must stop at the declared 4 characters, not at the 5 bytes of the value
  // area.
  std::fill(t.Rec.begin(), t.Rec.end(), 'x');
  std::string_view got;
  ASSERT_TRUE(GetFieldString(t.Rec.data(), t.F(0), got));
  EXPECT_EQ(got, "xxxx");
}

TEST(RecordStrings, WideStrings) {
  // Three UTF-16 units give a value area of 3 * 2 + 1 = 7 bytes.
  TTable t({Field("W", dtString, stWideString, 3)});
  const TFieldDesc& f = t.F(0);
  ASSERT_TRUE(SetFieldString(t.Rec.data(), f, "AB "));
  EXPECT_TRUE(FieldHasValue(t.Rec.data(), f));
  EXPECT_EQ(t.Bytes(f), std::string("A\0B\0\0\0\0", 7));
  // U+1F600 needs two units: after "AB" only one is left, so it is not stored.
  ASSERT_TRUE(SetFieldString(t.Rec.data(), f, "AB\xF0\x9F\x98\x80"));
  EXPECT_EQ(t.Bytes(f), std::string("A\0B\0\0\0\0", 7));
  ASSERT_TRUE(SetFieldString(t.Rec.data(), f, "\xF0\x9F\x98\x80"));
  // The surrogate pair D83D DE00, low byte first; it fits because two of the three units are
  // enough.
  EXPECT_EQ(t.Bytes(f), std::string("\x3D\xD8\x00\xDE\0\0\0", 7));
  char text[WideTextMax];
  EXPECT_EQ(std::string_view(text, GetFieldWideText(t.Rec.data(), f, text)), "\xF0\x9F\x98\x80");
  ASSERT_TRUE(SetFieldString(t.Rec.data(), f, "a\xC3\xA9\xE3\x81\x82"));  // aéあ
  EXPECT_EQ(std::string_view(text, GetFieldWideText(t.Rec.data(), f, text)),
            "a\xC3\xA9\xE3\x81\x82");
  std::string_view narrow;
  // The narrow reader refuses a wide field; its text is only reachable through GetFieldWideText,
  // which converts to UTF-8 in the caller's buffer.
  EXPECT_FALSE(GetFieldString(t.Rec.data(), f, narrow));
  // Malformed input does not keep the earlier text: the call fails and leaves the field blank,
  // with its bytes zeroed.
  EXPECT_FALSE(SetFieldString(t.Rec.data(), f, "\xC3"));  // cut UTF-8
  EXPECT_FALSE(FieldHasValue(t.Rec.data(), f));
  EXPECT_EQ(t.Bytes(f), std::string(7, '\0'));
}

TEST(RecordValues, TypedRoundTripsAndStoredBytes) {
  TTable t({Field("B", dtBoolean), Field("S", dtSmallInt), Field("W", dtWord),
            Field("I", dtInteger), Field("L", dtLargeInt), Field("F", dtFloat),
            Field("D", dtBCD, stNone, 0, 2), Field("M", dtBlob, stMemo)});
  std::uint8_t* r = t.Rec.data();
  SetFieldBoolean(r, t.F(0), 5);
  // A true Boolean is stored as 1 in two bytes, whatever nonzero number was passed.
  EXPECT_EQ(t.Bytes(t.F(0)), std::string("\x01\x00", 2));
  SetFieldSmallInt(r, t.F(1), -2);
  EXPECT_EQ(t.Bytes(t.F(1)), "\xFE\xFF");
  SetFieldWord(r, t.F(2), 0xBEEF);
  SetFieldInteger(r, t.F(3), 0x01020304);
  EXPECT_EQ(t.Bytes(t.F(3)), "\x04\x03\x02\x01");
  SetFieldLargeInt(r, t.F(4), -1);
  SetFieldFloat(r, t.F(5), 1.5);
  EXPECT_EQ(t.Bytes(t.F(5)), std::string("\0\0\0\0\0\0\xF8\x3F", 8));
  // The BCD calls take an integer scaled by 10000, so -125000 stands for -12.5.
  ASSERT_TRUE(SetFieldBcd(r, t.F(6), -125000));
  EXPECT_EQ(r[t.F(6).ValueOffset()], 32);
  EXPECT_EQ(r[t.F(6).ValueOffset() + 1], 0x82);
  SetFieldBlobRef(r, t.F(7), 12, 3);

  for (const TFieldDesc& f : t.Fields) EXPECT_TRUE(FieldHasValue(r, f)) << f.FieldName;
  bool b = false;
  std::int16_t s = 0;
  std::uint16_t w = 0;
  std::int32_t i = 0;
  std::int64_t l = 0, c = 0;
  double d = 0;
  std::int32_t block = 0;
  std::uint32_t version = 0;
  ASSERT_TRUE(GetFieldBoolean(r, t.F(0), b));
  ASSERT_TRUE(GetFieldSmallInt(r, t.F(1), s));
  ASSERT_TRUE(GetFieldWord(r, t.F(2), w));
  ASSERT_TRUE(GetFieldInteger(r, t.F(3), i));
  ASSERT_TRUE(GetFieldLargeInt(r, t.F(4), l));
  ASSERT_TRUE(GetFieldFloat(r, t.F(5), d));
  ASSERT_TRUE(GetFieldBcd(r, t.F(6), c));
  ASSERT_TRUE(GetFieldBlobRef(r, t.F(7), block, version));
  EXPECT_TRUE(b);
  EXPECT_EQ(s, -2);
  EXPECT_EQ(w, 0xBEEF);
  EXPECT_EQ(i, 0x01020304);
  EXPECT_EQ(l, -1);
  EXPECT_EQ(d, 1.5);
  EXPECT_EQ(c, -125000);
  EXPECT_EQ(block, 12);
  EXPECT_EQ(version, 3u);

  // Blanking must clear both the value state and the value bytes, so no old data stays in the
  // record.
  for (const TFieldDesc& f : t.Fields) {
    SetFieldBlank(r, f);
    EXPECT_FALSE(FieldHasValue(r, f));
    EXPECT_EQ(t.Bytes(f), std::string(f.PhysicalSize, '\0')) << f.FieldName;
  }
  // Getters return false for a blank field, so callers must test the result before they use the
  // output variable.
  EXPECT_FALSE(GetFieldInteger(r, t.F(3), i));
}

TEST(RecordValues, StoredCopiesNormaliseBooleans) {
  TTable t({Field("B", dtBoolean), Field("Y", dtBytes, stNone, 3)});
  const std::uint8_t five[2] = {5, 0};
  // The raw copy path applies the same Boolean rule as SetFieldBoolean: stored bytes 05 00 become
  // 01 00.
  SetFieldStored(t.Rec.data(), t.F(0), five);
  EXPECT_EQ(t.Bytes(t.F(0)), std::string("\x01\x00", 2));
  const std::uint8_t zeros[3] = {0, 0, 0};
  SetFieldStored(t.Rec.data(), t.F(1), zeros);
  EXPECT_TRUE(FieldHasValue(t.Rec.data(), t.F(1)));  // bytes of zeros are still a value
}

TEST(RecordValues, BcdThatDoesNotFitLeavesTheField) {
  TTable t({Field("D", dtBCD, stNone, 0, 30)});
  std::uint8_t* r = t.Rec.data();
  ASSERT_TRUE(SetFieldBcd(r, t.F(0), 10000));     // 1.0 with 30 decimals fits
  // With 32 digits in all and 30 of them decimals, two are left for the integer part. The refused
  // call must keep the earlier 1.0, unlike a failed wide string, which blanks the field.
  EXPECT_FALSE(SetFieldBcd(r, t.F(0), 1000000));  // 100.0 needs three integer digits
  std::int64_t c = 0;
  ASSERT_TRUE(GetFieldBcd(r, t.F(0), c));
  EXPECT_EQ(c, 10000);
  r[t.F(0).ValueOffset() + 2] = 0xAF;  // a nibble above 9 on disk
  EXPECT_FALSE(GetFieldBcd(r, t.F(0), c));
}

// A positive block is a value even with the flag off, and block 0 is blank even with it on. Only
// for a negative block does the flag decide.
TEST(RecordValues, BlobReferencesDecideTheValueFlag) {
  TTable t({Field("M", dtBlob, stMemo)});
  std::uint8_t* r = t.Rec.data();
  struct Case {
    std::int32_t block;
    bool flag;
    bool hasValue;
  } cases[] = {{5, false, true}, {0, true, false}, {-3, true, true}, {-3, false, false}};
  for (const auto& c : cases) {
    SetFieldBlobRef(r, t.F(0), c.block, 1, c.flag);
    EXPECT_EQ(FieldHasValue(r, t.F(0)), c.hasValue) << c.block;
  }
}

TEST(RecordPrefix, HiddenFieldsAndLinks) {
  TTable t({Field("N", dtInteger)});
  std::uint8_t* r = t.Rec.data();
  SetRecordStatus(r, rsFree);
  SetNextFreeRecord(r, 3);
  SetRecordID(r, 77);
  // The status is at byte 0, the next free record at 1, the record ID at 5 and the hash at 9. The
  // small numbers fit in the low byte, so one byte is enough to compare.
  EXPECT_EQ(r[0], 1);
  EXPECT_EQ(r[1], 3);
  EXPECT_EQ(r[5], 77);
  const TFieldDesc& id = RecordIDFieldDesc();
  std::int32_t v = 0;
  ASSERT_TRUE(GetFieldInteger(r, id, v));  // hidden fields are never blank
  EXPECT_EQ(v, 77);
  // Blanking or setting a hidden field through the general functions must change nothing: the ID
  // stays 77 and the first hash byte stays 0.
  SetFieldBlank(r, id);
  SetFieldString(r, RecordHashFieldDesc(), "x");
  EXPECT_EQ(RecordID(r), 77);
  EXPECT_EQ(r[9], 0);
}

TEST(FieldText, EveryTypeReadsBackItsText) {
  TTable t({Field("S", dtString, stNone, 8), Field("G", dtString, stGUID, 38),
            Field("W", dtString, stWideString, 4), Field("D", dtDate), Field("T", dtTime),
            Field("Z", dtTimestamp), Field("O", dtBoolean), Field("I", dtSmallInt),
            Field("U", dtWord), Field("N", dtInteger), Field("L", dtLargeInt), Field("F", dtFloat),
            Field("C", dtFloat, stCurrency), Field("B", dtBCD, stNone, 0, 2),
            Field("Y", dtBytes, stNone, 3), Field("M", dtBlob, stMemo)});
  // The flag ok covers both directions: refused text leaves the field blank, and GetFieldText then
  // returns false as well. Currency rounds to four decimals and accepts an exponent, while the BCD
  // field rounds to its own two and refuses one. Bytes too long for the field are cut, but a
  // number out of range, such as 32768 for a SmallInt, is refused.
  struct Case {
    std::size_t field;
    std::string_view text;
    bool ok;
    std::string_view back;
  } cases[] = {
      {0, "Forest  ", true, "Forest"},
      {1, "{01234567-89AB-CDEF-0123-456789ABCDEF}", true, "{01234567-89AB-CDEF-0123-456789ABCDEF}"},
      {1, "Forest", false, ""},
      {2,
       "\xE3\x81\x82"
       "b",
       true,
       "\xE3\x81\x82"
       "b"},
      {3, "2010-01-01", true, "2010-01-01"},
      {3, "2010-02-30", false, ""},
      {4, "7:05", true, "07:05:00.000"},
      {5, "2010-01-01 12:00", true, "2010-01-01 12:00:00.000"},
      {6, "true", true, "TRUE"},
      {6, "yes", false, ""},
      {7, "-32768", true, "-32768"},
      {7, "32768", false, ""},
      {8, "65535", true, "65535"},
      {9, "-5", true, "-5"},
      {10, "9223372036854775807", true, "9223372036854775807"},
      {11, "0.1", true, "0.1"},
      {12, "12.34567", true, "12.3457"},
      {12, "1.5e2", true, "150"},
      {13, "12.345", true, "12.35"},
      {13, "1e2", false, ""},
      {14, "abcd", true, "abc"},
      {15, "memo", false, ""},
  };
  for (const auto& c : cases) {
    const TFieldDesc& f = t.F(c.field);
    // Starting blank keeps a value from an earlier case on the same field from passing for the
    // result of a refused one.
    SetFieldBlank(t.Rec.data(), f);
    EXPECT_EQ(SetFieldFromText(t.Rec.data(), f, c.text), c.ok) << f.FieldName << " " << c.text;
    char out[FieldTextMax];
    std::size_t n = 0;
    EXPECT_EQ(GetFieldText(t.Rec.data(), f, out, n), c.ok) << f.FieldName << " " << c.text;
    if (c.ok) {
      EXPECT_EQ(std::string_view(out, n), c.back) << f.FieldName;
    }
  }
}

// The last argument allows the default words, which match in any letter case. Without it the same
// word is read as ordinary text and refused.
TEST(FieldText, DefaultWordsGiveTheClock) {
  TTable t({Field("D", dtDate), Field("Z", dtTimestamp), Field("G", dtString, stGUID, 38),
            Field("T", dtTime)});
  std::uint8_t* r = t.Rec.data();
  ASSERT_TRUE(SetFieldFromText(r, t.F(0), "current_date", true));
  std::int32_t day = 0;
  ASSERT_TRUE(GetFieldInteger(r, t.F(0), day));
  // One day of tolerance, because midnight may pass between storing the date and asking for it
  // again.
  EXPECT_LE(std::abs(day - CurrentDateNumber()), 1);
  ASSERT_TRUE(SetFieldFromText(r, t.F(1), "CURRENT_TIME", true));
  double ts = 0;
  ASSERT_TRUE(GetFieldFloat(r, t.F(1), ts));
  std::int32_t d = 0, ms = 0;
  ASSERT_TRUE(DecodeTimestamp(ts, d, ms));
  // A time alone in a timestamp gets DateDelta as its day; a date alone, below, gets 0
  // milliseconds.
  EXPECT_EQ(d, DateDelta);
  ASSERT_TRUE(SetFieldFromText(r, t.F(1), "CURRENT_DATE", true));
  ASSERT_TRUE(GetFieldFloat(r, t.F(1), ts));
  ASSERT_TRUE(DecodeTimestamp(ts, d, ms));
  EXPECT_EQ(ms, 0);
  ASSERT_TRUE(SetFieldFromText(r, t.F(2), "Current_Guid", true));
  std::string_view guid;
  ASSERT_TRUE(GetFieldString(r, t.F(2), guid));
  EXPECT_TRUE(IsGuidText(guid.data(), guid.size()));
  // A word must suit the field type: a Time field has no use for a date.
  EXPECT_FALSE(SetFieldFromText(r, t.F(3), "CURRENT_DATE", true));
  EXPECT_FALSE(SetFieldFromText(r, t.F(0), "CURRENT_DATE", false));
}

}  // namespace
}  // namespace tarnix
