/*
 * Checks the byte image that EncodeFieldDesc writes and DecodeFieldDesc reads back, in which each
 * value has a fixed position in a buffer of FieldDescSize bytes. These tests start from one sample
 * descriptor, so the expected bytes follow from its values, and the corruption test overwrites one
 * length byte in a good image before decoding it. The last two tests cover the two hidden
 * descriptors, with their lookup by name, and the comparison of field names.
 */
#include "engine/formats/field_desc.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

namespace tarnix {
namespace {

// The expected bytes in EveryFieldAtItsPlace repeat these values and text lengths as literals, so
// a change here needs a matching change there.
TFieldDesc FullDesc() {
  TFieldDesc d;
  d.FieldNumber = 7;
  d.FieldName = "Houhou";
  d.FieldDescription = "how to get it";
  d.DataType = dtBCD;
  d.SubType = stNone;
  d.Size = 0;
  d.Scale = 2;
  d.PhysicalSize = 34;
  d.PhysicalScale = 2;
  // The two halves differ so that the byte order shows: 0x34 is expected at 172 and 0x12 at 173,
  // low byte first.
  d.Offset = 0x1234;
  d.Required = true;
  d.CharCase = ccUpper;
  d.MinValue = "-1.5";
  d.MaxValue = "99.25";
  d.DefaultValue = "3";
  d.Compression = 0;
  return d;
}

TEST(FieldDescBytes, EveryFieldAtItsPlace) {
  std::array<std::uint8_t, FieldDescSize> b;
  // A byte that the encoder skipped would still hold 0xAA, so the checks for zero below prove that
  // it was written.
  b.fill(0xAA);
  EncodeFieldDesc(FullDesc(), b.data());
  EXPECT_EQ(b[0], 7);
  EXPECT_EQ(b[1], 0);
  EXPECT_EQ(b[2], 6);
  // A text is a length byte followed by an area of fixed size. The name has 60 bytes, 3 to 62,
  // which puts the next length byte at 63.
  EXPECT_EQ(std::memcmp(b.data() + 3, "Houhou", 6), 0);
  EXPECT_EQ(b[9], 0);  // unused bytes of a short string are zero
  EXPECT_EQ(b[63], 13);
  EXPECT_EQ(std::memcmp(b.data() + 64, "how to get it", 13), 0);
  EXPECT_EQ(b[164], dtBCD);
  EXPECT_EQ(b[165], stNone);
  EXPECT_EQ(b[166] | b[167] << 8, 0);
  EXPECT_EQ(b[168], 2);
  EXPECT_EQ(b[169] | b[170] << 8, 34);
  EXPECT_EQ(b[171], 2);
  EXPECT_EQ(b[172], 0x34);
  EXPECT_EQ(b[173], 0x12);
  EXPECT_EQ(b[174], 1);
  EXPECT_EQ(b[175], 2);
  EXPECT_EQ(b[176], 4);
  EXPECT_EQ(std::memcmp(b.data() + 177, "-1.5", 4), 0);
  EXPECT_EQ(b[277], 5);
  EXPECT_EQ(std::memcmp(b.data() + 278, "99.25", 5), 0);
  EXPECT_EQ(b[378], 1);
  EXPECT_EQ(b[379], '3');
  EXPECT_EQ(b[479], 0);
  EXPECT_EQ(b[480], 0);
  for (std::size_t i = 481; i < FieldDescSize; ++i) ASSERT_EQ(b[i], 0) << i;

  TFieldDesc back;
  ASSERT_TRUE(DecodeFieldDesc(b.data(), back));
  const TFieldDesc want = FullDesc();
  EXPECT_EQ(back.FieldNumber, want.FieldNumber);
  EXPECT_EQ(back.FieldName, want.FieldName);
  EXPECT_EQ(back.FieldDescription, want.FieldDescription);
  EXPECT_EQ(back.DataType, want.DataType);
  EXPECT_EQ(back.Scale, want.Scale);
  EXPECT_EQ(back.PhysicalSize, want.PhysicalSize);
  EXPECT_EQ(back.PhysicalScale, want.PhysicalScale);
  EXPECT_EQ(back.Offset, want.Offset);
  EXPECT_EQ(back.Required, want.Required);
  EXPECT_EQ(back.CharCase, want.CharCase);
  EXPECT_EQ(back.MinValue, want.MinValue);
  EXPECT_EQ(back.MaxValue, want.MaxValue);
  EXPECT_EQ(back.DefaultValue, want.DefaultValue);
}

TEST(FieldDescBytes, ComputedAndReservedBytesAreIgnoredOnRead) {
  std::array<std::uint8_t, FieldDescSize> b{};
  EncodeFieldDesc(FullDesc(), b.data());
  b[480] = 1;
  for (std::size_t i = 481; i < FieldDescSize; ++i) b[i] = static_cast<std::uint8_t>(i);
  TFieldDesc back;
  ASSERT_TRUE(DecodeFieldDesc(b.data(), back));
  EXPECT_FALSE(back.Computed);
  std::array<std::uint8_t, FieldDescSize> again{};
  back.Computed = true;  // a cursor's private mark never reaches the file
  EncodeFieldDesc(back, again.data());
  EXPECT_EQ(again[480], 0);
}

TEST(FieldDescBytes, OversizedLengthBytesAreCorrupt) {
  struct Case {
    std::size_t pos;
    std::uint8_t length;
    bool ok;
  } cases[] = {{2, 60, true},     {2, 61, false},    {63, 100, true},  {63, 101, false},
               {176, 101, false}, {277, 101, false}, {378, 255, false}};
  for (const auto& c : cases) {
    std::array<std::uint8_t, FieldDescSize> b{};
    EncodeFieldDesc(FullDesc(), b.data());
    // Just the length byte changes, not the text behind it. A name length of 60 or a description
    // length of 100 fills its area exactly and decodes; one more would run into the next value.
    b[c.pos] = c.length;
    TFieldDesc back;
    EXPECT_EQ(DecodeFieldDesc(b.data(), back), c.ok) << c.pos << " " << int(c.length);
  }
}

TEST(FieldDescBytes, LongTextsAreCutOnCharacterBoundaries) {
  TFieldDesc d = FullDesc();
  // A plain cut at 60 bytes would keep 0xC3 without its second byte. The whole character goes
  // instead, so the length is 59 and byte 62, the last of the name area, is zero.
  d.FieldName = std::string(59, 'x') + "\xC3\xA9";  // 61 bytes, the last character two bytes
  d.FieldDescription = std::string(150, 'd');
  std::array<std::uint8_t, FieldDescSize> b{};
  EncodeFieldDesc(d, b.data());
  EXPECT_EQ(b[2], 59);
  EXPECT_EQ(b[62], 0);
  EXPECT_EQ(b[63], 100);
}

TEST(HiddenFields, DescriptorsAndLookupByName) {
  const TFieldDesc& id = RecordIDFieldDesc();
  EXPECT_EQ(id.FieldNumber, -1);
  EXPECT_EQ(id.FieldName, "RecordID");
  EXPECT_EQ(id.DataType, dtInteger);
  EXPECT_EQ(id.PhysicalSize, 4);
  EXPECT_EQ(id.Offset, 5);
  EXPECT_EQ(id.ValueOffset(), 5u);
  const TFieldDesc& hash = RecordHashFieldDesc();
  EXPECT_EQ(hash.FieldNumber, -2);
  EXPECT_EQ(hash.FieldName, "RecordHash");
  EXPECT_EQ(hash.DataType, dtBytes);
  EXPECT_EQ(hash.SubType, stRecordHash);
  EXPECT_EQ(hash.PhysicalSize, 16);
  EXPECT_EQ(hash.ValueOffset(), 9u);
  EXPECT_EQ(hash.EndOffset(), 25u);

  // The addresses are compared, so the lookup has to return the shared descriptor itself and not
  // an equal copy.
  EXPECT_EQ(FindHiddenFieldDesc("recordid"), &id);
  EXPECT_EQ(FindHiddenFieldDesc(" RECORDHASH "), &hash);
  EXPECT_EQ(FindHiddenFieldDesc("Record"), nullptr);
}

TEST(FieldNames, CompareTrimmedWithoutCase) {
  EXPECT_TRUE(SameFieldName("QName", "qname"));
  EXPECT_TRUE(SameFieldName("  Map ", "MAP"));
  // The two first letters differ in their second UTF-8 byte, 0x84 against 0xA4, so folding ASCII
  // letters alone would not match them.
  EXPECT_TRUE(SameFieldName("\xC3\x84rger", "\xC3\xA4RGER"));  // Ärger / äRGER
  EXPECT_FALSE(SameFieldName("Map", "Maps"));
  EXPECT_FALSE(SameFieldName("Ma p", "Map"));
}

}  // namespace
}  // namespace tarnix
