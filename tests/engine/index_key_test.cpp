/*
 * Checks how records become index keys and how those keys are ordered. A key format is set up from
 * a descriptor, a field lookup and a locale; it then builds fixed-size keys from records and
 * compares them. Numbers are encoded so that plain byte order is their numeric order, while
 * descending parts and locale order are applied in the comparison. A key is made of one part per
 * field, a has-value byte and the value, and a non-unique key ends with the RecordID.
 */
#include "engine/formats/index_key.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/data_engine.h"
#include "tests/engine/index_fixture.h"

namespace tarnix {
namespace {

using testing::MakeIndexDesc;
using testing::TTestTable;
using Bytes = std::vector<std::uint8_t>;

// The buffer must have exactly KeySize bytes, as BuildKey is given no length for its output.
Bytes KeyOf(const TKeyFormat& f, const Bytes& rec) {
  Bytes key(f.KeySize());
  f.BuildKey(rec.data(), rec.size(), key.data());
  return key;
}

TEST(IndexKeyTest, DefaultPrimaryKeysAreRecordIds) {
  TTestTable t;
  t.Add("HR", dtInteger).Layout();
  TKeyFormat f;
  ASSERT_TRUE(f.Init(DefaultPrimaryIndex(), t.Lookup(), 0));
  EXPECT_EQ(f.KeySize(), 5u);
  for (std::int32_t id : {1, 2, 3}) {
    // The integer is stored high byte first with its sign bit flipped, so 1 becomes 80 00 00 01.
    // The leading 1 is the has-value byte. HR is left blank and does not show in the key.
    Bytes want{1, 0x80, 0, 0, static_cast<std::uint8_t>(id)};
    EXPECT_EQ(KeyOf(f, t.NewRecord(id)), want);
  }
}

// Byte keys are compared several bytes at a time: a difference at any place of any length
// must order as unsigned bytes do, whatever the bytes after it say.
TEST(IndexKeyTest, ByteKeysOrderAsUnsignedBytesAtEveryPlace) {
  // 0x7F against 0x80 gives the wrong order if bytes are taken as signed. The other pairs cover
  // the smallest step and a wide one.
  const std::pair<std::uint8_t, std::uint8_t> pairs[] = {{0x00, 0x01}, {0x7F, 0x80}, {0x01, 0xFF}};
  // Lengths up to 20 include many that are not a whole number of machine words, so the leftover
  // bytes at the end are tested as well.
  for (unsigned length = 1; length <= 20; ++length)
    for (unsigned at = 0; at < length; ++at)
      for (const auto& [low, high] : pairs) {
        SCOPED_TRACE(::testing::Message()
                     << "length " << length << " at " << at << " low " << int(low));
        Bytes a(length, 0x55), b(length, 0x55);
        a[at] = low;
        b[at] = high;
        // The byte after the difference says the opposite. A comparison that loaded several bytes
        // as a little-endian number without swapping them would give that later byte more weight
        // and turn the result round.
        if (at + 1 < length) {
          a[at + 1] = 0xFF;
          b[at + 1] = 0x00;
        }
        EXPECT_EQ(TKeyFormat::CompareBytes(a.data(), b.data(), length), -1);
        EXPECT_EQ(TKeyFormat::CompareBytes(b.data(), a.data(), length), 1);
        EXPECT_EQ(TKeyFormat::CompareBytes(a.data(), Bytes(a).data(), length), 0);
        // Only the bytes before the difference are compared, so they are equal. With at = 0 this
        // is also the case of an empty length.
        EXPECT_EQ(TKeyFormat::CompareBytes(a.data(), b.data(), at), 0);
      }
}

// One key part per type: the value written and the key bytes it must give.
TEST(IndexKeyTest, KeyValuesPerType) {
  struct Case {
    const char* name;
    TDataType type;
    TSubType sub;
    std::uint16_t size;
    // Lambdas without captures fit this plain function pointer. A blank case leaves the record
    // untouched.
    void (*set)(std::uint8_t*, const TFieldDesc&);
    Bytes key;
  };
  // Signed integers have the sign bit flipped: -1 goes from FF FF FF FF to 7F FF FF FF. Words are
  // unsigned and only turned high byte first. A positive float has its sign bit flipped, 3F F0 to
  // BF F0, and a negative one has all its bits inverted, BF F0 00 to 40 0F FF. Minus zero is
  // stored as plus zero. A blank differs from 0 only in its first byte. Text of size 3 takes 4
  // bytes, filled up with zeros.
  const Case cases[] = {
      {"int -1",
       dtInteger,
       stNone,
       0,
       [](std::uint8_t* r, const TFieldDesc& f) { SetFieldInteger(r, f, -1); },
       {1, 0x7F, 0xFF, 0xFF, 0xFF}},
      {"int 0",
       dtInteger,
       stNone,
       0,
       [](std::uint8_t* r, const TFieldDesc& f) { SetFieldInteger(r, f, 0); },
       {1, 0x80, 0, 0, 0}},
      {"int blank",
       dtInteger,
       stNone,
       0,
       [](std::uint8_t*, const TFieldDesc&) {},
       {0, 0x80, 0, 0, 0}},
      {"autoinc 258",
       dtInteger,
       stAutoInc,
       0,
       [](std::uint8_t* r, const TFieldDesc& f) { SetFieldInteger(r, f, 258); },
       {1, 0x80, 0, 1, 2}},
      {"smallint -2",
       dtSmallInt,
       stNone,
       0,
       [](std::uint8_t* r, const TFieldDesc& f) { SetFieldSmallInt(r, f, -2); },
       {1, 0x7F, 0xFE}},
      {"word 0x1234",
       dtWord,
       stNone,
       0,
       [](std::uint8_t* r, const TFieldDesc& f) { SetFieldWord(r, f, 0x1234); },
       {1, 0x12, 0x34}},
      {"boolean true",
       dtBoolean,
       stNone,
       0,
       [](std::uint8_t* r, const TFieldDesc& f) { SetFieldBoolean(r, f, 1); },
       {1, 0, 1}},
      {"largeint 1",
       dtLargeInt,
       stNone,
       0,
       [](std::uint8_t* r, const TFieldDesc& f) { SetFieldLargeInt(r, f, 1); },
       {1, 0x80, 0, 0, 0, 0, 0, 0, 1}},
      {"date 693594",
       dtDate,
       stNone,
       0,
       [](std::uint8_t* r, const TFieldDesc& f) { SetFieldInteger(r, f, 693594); },
       {1, 0x80, 0x0A, 0x95, 0x5A}},
      {"float 1.0",
       dtFloat,
       stNone,
       0,
       [](std::uint8_t* r, const TFieldDesc& f) { SetFieldFloat(r, f, 1.0); },
       {1, 0xBF, 0xF0, 0, 0, 0, 0, 0, 0}},
      {"float -1.0",
       dtFloat,
       stNone,
       0,
       [](std::uint8_t* r, const TFieldDesc& f) { SetFieldFloat(r, f, -1.0); },
       {1, 0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"float -0.0",
       dtFloat,
       stNone,
       0,
       [](std::uint8_t* r, const TFieldDesc& f) { SetFieldFloat(r, f, -0.0); },
       {1, 0x80, 0, 0, 0, 0, 0, 0, 0}},
      // 2 as currency is 20000 = 0x4E20.
      {"bcd 2",
       dtBCD,
       stNone,
       0,
       [](std::uint8_t* r, const TFieldDesc& f) { SetFieldBcd(r, f, 20000); },
       {1, 0x80, 0, 0, 0, 0, 0, 0x4E, 0x20}},
      {"bcd blank",
       dtBCD,
       stNone,
       0,
       [](std::uint8_t*, const TFieldDesc&) {},
       {0, 0x80, 0, 0, 0, 0, 0, 0, 0}},
      {"string ab",
       dtString,
       stNone,
       3,
       [](std::uint8_t* r, const TFieldDesc& f) { SetFieldString(r, f, "ab"); },
       {1, 'a', 'b', 0, 0}},
      {"bytes",
       dtBytes,
       stNone,
       3,
       [](std::uint8_t* r, const TFieldDesc& f) {
         // Starts with a zero and holds 0xFF: a Bytes field is copied at its full size and does
         // not end at a zero as text does.
         const std::uint8_t v[3] = {0, 0xFF, 7};
         SetFieldStored(r, f, v);
       },
       {1, 0, 0xFF, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTestTable t;
    t.Add("F", c.type, c.sub, c.size).Layout();
    TKeyFormat f;
    // The index is unique, so no RecordID follows and the expected bytes are the whole key.
    ASSERT_TRUE(f.Init(MakeIndexDesc(t, {1}, true), t.Lookup(), 0));
    Bytes rec = t.NewRecord(1);
    c.set(rec.data(), t.Field(1));
    EXPECT_EQ(KeyOf(f, rec), c.key);
  }
}

TEST(IndexKeyTest, NumbersSortAsBytes) {
  TTestTable t;
  t.Add("I", dtInteger).Add("D", dtFloat).Layout();
  TKeyFormat fi, fd;
  ASSERT_TRUE(fi.Init(MakeIndexDesc(t, {1}, true), t.Lookup(), 0));
  ASSERT_TRUE(fd.Init(MakeIndexDesc(t, {2}, true), t.Lookup(), 0));
  // Without a value the field is not set at all, which gives a blank and not a zero.
  auto intKey = [&](std::optional<std::int32_t> v) {
    Bytes r = t.NewRecord(1);
    if (v) SetFieldInteger(r.data(), t.Field(1), *v);
    return KeyOf(fi, r);
  };
  auto dblKey = [&](double v) {
    Bytes r = t.NewRecord(1);
    SetFieldFloat(r.data(), t.Field(2), v);
    return KeyOf(fd, r);
  };
  // The blank comes first even before INT32_MIN. The value bytes of INT32_MIN are all zero after
  // the sign flip, so only the has-value byte, 0 against 1, keeps the two apart.
  std::vector<Bytes> ints{intKey(std::nullopt), intKey(INT32_MIN), intKey(-1), intKey(0), intKey(1),
                          intKey(INT32_MAX)};
  std::vector<Bytes> dbls{dblKey(-INFINITY), dblKey(-2.0),  dblKey(-0.5),    dblKey(0.0),
                          dblKey(1.5),       dblKey(1e300), dblKey(INFINITY)};
  for (const auto* keys : {&ints, &dbls})
    for (std::size_t i = 1; i < keys->size(); ++i) {
      SCOPED_TRACE(i);
      // This is the vectors' own comparison, by unsigned bytes from the left, and not the key
      // format's, so the encoding alone has to give the order. Inverting negatives does this: -2.0
      // starts with 3F FF and -0.5 with 40 1F.
      EXPECT_LT((*keys)[i - 1], (*keys)[i]);
    }
  // The two zeros differ in their sign bit but are equal as numbers, so they have to give one and
  // the same key, or a search for one would miss the other.
  EXPECT_EQ(dblKey(0.0), dblKey(-0.0));
}

TEST(IndexKeyTest, NonUniqueStringKeyOrdersDuplicatesByRecordId) {
  TTestTable t;
  t.Add("Map", dtString, stNone, 16).Layout();
  TKeyFormat f;
  ASSERT_TRUE(f.Init(MakeIndexDesc(t, {1}, false), t.Lookup(), 0));
  // 1 has-value byte, 17 of text with its closing zero, and 4 of RecordID. The suffix has no
  // has-value byte of its own.
  EXPECT_EQ(f.KeySize(), 22u);
  Bytes a = t.NewRecord(7), b = t.NewRecord(300);
  SetFieldString(a.data(), t.Field(1), "same");
  SetFieldString(b.data(), t.Field(1), "same");
  Bytes ka = KeyOf(f, a), kb = KeyOf(f, b);
  EXPECT_EQ(Bytes(ka.end() - 4, ka.end()), (Bytes{0x80, 0, 0, 7}));
  // The texts are equal, so record 7 comes before record 300 by the suffix. Leaving off those 4
  // bytes, as the next comparison does, makes all duplicates of a value equal.
  EXPECT_EQ(f.Compare(ka.data(), kb.data(), 22), -1);
  EXPECT_EQ(f.Compare(ka.data(), kb.data(), 18), 0);  // the text part alone
}

TEST(IndexKeyTest, CaseInsensitiveKeysHoldUpperCase) {
  TTestTable t;
  t.Add("S", dtString, stNone, 8).Layout();
  TKeyFormat f;
  ASSERT_TRUE(f.Init(MakeIndexDesc(t, {1}, true, {}, TKeyCompression::None, true), t.Lookup(), 0));
  Bytes lower = t.NewRecord(1), upper = t.NewRecord(2), accented = t.NewRecord(3);
  SetFieldString(lower.data(), t.Field(1), "abc");
  SetFieldString(upper.data(), t.Field(1), "ABC");
  SetFieldString(accented.data(), t.Field(1), "\xC3\xA9t\xC3\xA9");  // été
  // The case is folded when the key is built, so the keys are equal as bytes and the comparison
  // needs no rule for case.
  EXPECT_EQ(KeyOf(f, lower), KeyOf(f, upper));
  // Upper case goes by characters, not by ASCII letters: the two-byte C3 A9 becomes C3 89. The
  // text keeps its 5 bytes and zeros fill the field of 8 + 1.
  Bytes want{1, 0xC3, 0x89, 'T', 0xC3, 0x89, 0, 0, 0, 0};  // ÉTÉ
  EXPECT_EQ(KeyOf(f, accented), want);
}

TEST(IndexKeyTest, DescendingPartsInvertOnlyTheirOwnOrder) {
  TTestTable t;
  t.Add("A", dtInteger).Add("B", dtInteger).Layout();
  TKeyFormat f;
  // A ascending, B descending, RecordID suffix ascending.
  ASSERT_TRUE(f.Init(MakeIndexDesc(t, {1, 2}, false, {false, true}), t.Lookup(), 0));
  auto key = [&](std::int32_t a, std::int32_t b, std::int32_t id) {
    Bytes r = t.NewRecord(id);
    SetFieldInteger(r.data(), t.Field(1), a);
    SetFieldInteger(r.data(), t.Field(2), b);
    return KeyOf(f, r);
  };
  const unsigned n = f.KeySize();
  // A decides before B is looked at. If B were reached, 5 against 9 in descending order would give
  // 1.
  EXPECT_EQ(f.Compare(key(1, 5, 1).data(), key(2, 9, 1).data(), n), -1);
  // With A equal, B's turned order puts 5 after 9. The next line shows that the RecordID behind it
  // still ascends.
  EXPECT_EQ(f.Compare(key(1, 5, 1).data(), key(1, 9, 1).data(), n), 1);
  EXPECT_EQ(f.Compare(key(1, 5, 1).data(), key(1, 5, 2).data(), n), -1);
  EXPECT_EQ(f.Compare(key(1, 5, 1).data(), key(1, 5, 1).data(), n), 0);

  TKeyFormat whole;
  TIndexDesc d = MakeIndexDesc(t, {1}, true);
  d.SetDescending(true);
  ASSERT_TRUE(whole.Init(d, t.Lookup(), 0));
  // Both keys come from f, where A ascends, yet the result is turned round. Direction is therefore
  // not in the key bytes but applied by the comparing format. The length of 5 limits it to the
  // part for A.
  EXPECT_EQ(whole.Compare(key(1, 0, 1).data(), key(2, 0, 1).data(), 5), 1);
}

TEST(IndexKeyTest, LocaleOrderForTextParts) {
  const std::uint32_t english = 1033;
  // Locale order depends on what the machine has installed, so the test is skipped where English
  // is not there.
  if (!DataEngine().IsValidLocale(english)) GTEST_SKIP() << "no English locale installed";
  TTestTable t;
  t.Add("S", dtString, stNone, 8).Add("N", dtInteger).Layout();
  TKeyFormat bytesOrder, dictOrder;
  ASSERT_TRUE(bytesOrder.Init(MakeIndexDesc(t, {1, 2}, true), t.Lookup(), 0));
  ASSERT_TRUE(dictOrder.Init(MakeIndexDesc(t, {1, 2}, true), t.Lookup(), english));
  auto key = [&](const char* s, std::int32_t n) {
    Bytes r = t.NewRecord(1);
    SetFieldString(r.data(), t.Field(1), s);
    SetFieldInteger(r.data(), t.Field(2), n);
    // One set of keys serves both formats, since the locale changes how text parts are compared
    // and not the bytes that are built.
    return KeyOf(bytesOrder, r);
  };
  const unsigned n = bytesOrder.KeySize();
  Bytes a = key("a", 1), B = key("B", 1), c = key("c", 1);
  EXPECT_EQ(bytesOrder.Compare(B.data(), a.data(), n), -1);  // 'B' < 'a' as bytes
  EXPECT_EQ(dictOrder.Compare(a.data(), B.data(), n), -1);
  EXPECT_EQ(dictOrder.Compare(B.data(), c.data(), n), -1);
  // Equal text: the number part decides, as bytes.
  EXPECT_EQ(dictOrder.Compare(key("x", 1).data(), key("x", 2).data(), n), -1);
  // A blank text sorts first by its has-value byte.
  Bytes blank = key("", 9);
  // The blank has the larger number, 9 against 1, and still comes first, as the text part is
  // decided before N is reached.
  EXPECT_EQ(dictOrder.Compare(blank.data(), a.data(), n), -1);
}

TEST(IndexKeyTest, FormatRejectsMismatchedDescriptors) {
  TTestTable t;
  t.Add("I", dtInteger).Add("B", dtBlob, stMemo).Layout();
  TKeyFormat f;
  TIndexDesc d = MakeIndexDesc(t, {1}, true);
  // Init adds up the parts itself, here 1 + 4 = 5, and refuses a descriptor that states another
  // size. It answers false and raises nothing, so the caller must look at the result.
  d.SetKeySize(6);
  EXPECT_FALSE(f.Init(d, t.Lookup(), 0));
  // A fresh descriptor puts the right size back, so that the field number is the only thing
  // changed in the next case.
  d = MakeIndexDesc(t, {1}, true);
  d.SetIndexField(0, 2);  // a BLOB
  EXPECT_FALSE(f.Init(d, t.Lookup(), 0));
  // The table has two fields, so the lookup gives null for 9, and Init has to turn that into a
  // refusal.
  d.SetIndexField(0, 9);  // no such field
  EXPECT_FALSE(f.Init(d, t.Lookup(), 0));
  d.SetFieldCount(0);
  EXPECT_FALSE(f.Init(d, t.Lookup(), 0));
}

}  // namespace
}  // namespace tarnix
