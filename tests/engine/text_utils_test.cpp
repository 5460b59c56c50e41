/*
 * Table-driven checks of the text helpers and the MD5 digest, each a plain function called with
 * literal input and compared with a literal result. The texts mix ASCII, multi-byte UTF-8 and byte
 * runs that are not UTF-8 at all, since the helpers must cope with all three. No state passes from
 * one test to another, so they can run in any order.
 */
#include "engine/core/text_utils.h"

#include <gtest/gtest.h>

#include "engine/core/md5.h"

namespace tarnix {
namespace {

// Max counts bytes, not characters. In "aあ" the second character takes bytes 2 to 4, so limits 2
// and 3 fall inside it and the cut moves back to 1; only 4 keeps it. The result may therefore be
// shorter than Max, even empty.
TEST(CutText, NeverSplitsACharacter) {
  struct TCase {
    const char* Text;
    std::size_t Max;
    const char* Expected;
  } cases[] = {
      {"abcdef", 3, "abc"},
      {"abc", 10, "abc"},
      {"abc", 0, ""},
      {"aあ", 1, "a"},
      {"aあ", 2, "a"},
      {"aあ", 3, "a"},
      {"aあ", 4, "aあ"},
      {"é", 1, ""},
      {"a😀b", 4, "a"},
      {"a😀b", 5, "a😀"},
      // Not UTF-8: a run of continuation bytes is cut where asked.
      {"\x80\x80\x80\x80\x80", 4, "\x80\x80\x80\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(CutText(c.Text, c.Max), c.Expected) << c.Text << c.Max;
}

// Characters are compared one to one, so "ß" does not equal "SS". Bytes that are not UTF-8 must
// match exactly.
TEST(SameText, IgnoresCase) {
  struct TCase {
    const char* A;
    const char* B;
    bool Same;
  } cases[] = {
      {"List", "LIST", true},       {"list", "lis", false},    {"", "", true},
      {"Ärger", "äRGER", true},     {"ÄRGER", "arger", false}, {"Straße", "STRASSE", false},
      {"Σίσυφος", "ΣΊΣΥΦΟΣ", true}, {"a\xff", "A\xff", true},  {"a\xff", "a\xfe", false},
      {"表", "表", true},
  };
  for (const auto& c : cases) EXPECT_EQ(SameText(c.A, c.B), c.Same) << c.A << " / " << c.B;
}

TEST(PlainCase, MapsEachCharacterAndKeepsTheLength) {
  struct TCase {
    const char* Text;
    const char* Upper;
    const char* Lower;
  } cases[] = {
      {"abcXYZ09", "ABCXYZ09", "abcxyz09"},
      {"äöü ÄÖÜ", "ÄÖÜ ÄÖÜ", "äöü äöü"},
      {"ß", "ß", "ß"},  // no simple upper mapping
      // dotless i (2 bytes) would become I (1 byte): kept.
      {"ı", "ı", "ı"},
      // Kelvin sign (3 bytes) lowers to k (1 byte): kept.
      {"\u212A", "\u212A", "\u212A"},
      {"ｱｲｳ漢字", "ｱｲｳ漢字", "ｱｲｳ漢字"},
      {"ａｂｃ", "ＡＢＣ", "ａｂｃ"},
      {"x\xff\x80y", "X\xff\x80Y", "x\xff\x80y"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PlainUpper(c.Text), c.Upper) << c.Text;
    EXPECT_EQ(PlainLower(c.Text), c.Lower) << c.Text;
  }
}

// The second argument is a set of characters: a tab stops the trimming unless it is in the set.
TEST(TrimBlanks, DropsTheGivenBlanksAtBothEndsOnly) {
  const struct {
    std::string_view text, blanks, expected;
  } cases[] = {
      {"  a b  ", " ", "a b"}, {"\ta\t", " ", "\ta\t"}, {" \ta \t", SpaceAndTab, "a"},
      {"   ", " ", ""},        {"", " ", ""},           {"x", " ", "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(TrimBlanks(c.text, c.blanks), c.expected) << c.text;
}

TEST(SameAsciiNoCase, FoldsAsciiLettersOnly) {
  EXPECT_TRUE(SameAsciiNoCase("Current_Date", "CURRENT_DATE"));
  EXPECT_FALSE(SameAsciiNoCase("abc", "abcd"));
  EXPECT_FALSE(SameAsciiNoCase("[", "{"));  // 0x5B and 0x7B differ by the case bit only
  EXPECT_FALSE(SameAsciiNoCase("\xC3\xA4", "\xC3\x84"));  // not ASCII: compared as it is
}

TEST(NormalizePath, BackslashBecomesSlash) {
  EXPECT_EQ(NormalizePath("C:\\data\\tables\\"), "C:/data/tables/");
  EXPECT_EQ(NormalizePath("/already/fine"), "/already/fine");
}

TEST(MD5, KnownDigests) {
  auto hex = [](const TMD5Digest& d) {
    std::string s;
    const char* digits = "0123456789abcdef";
    for (auto b : d) {
      // High half first: the byte 0xd4 becomes "d4".
      s += digits[b >> 4];
      s += digits[b & 15];
    }
    return s;
  };
  EXPECT_EQ(hex(MD5Digest("")), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(hex(MD5Digest("abc")), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(hex(MD5Digest("The quick brown fox jumps over the lazy dog")),
            "9e107d9d372bb6826bd81d3542a419d6");
}

}  // namespace
}  // namespace tarnix
