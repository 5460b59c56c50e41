// The text helpers one by one: searching, counting, tag removal, cutting, integer reading.
#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <string>

#include "app/DelimiterCut.h"
#include "app/HtmlTxtCtrl.h"
#include "app/NeoLib.h"
#include "app/Sub.h"
#include "app/SubHTML.h"
#include "app/SubString.h"

namespace zkw {
namespace {

TEST(CharBoundaryTest, MultibyteAndStrayBytes) {
  const std::string text = "aあ\x80\xE3\x81z";  // a, あ (3 bytes), stray 80, truncated E3 81, z
  const bool expected[] = {true, true, false, false, true, true, true, true, true};
  for (std::size_t i = 0; i <= text.size(); ++i)
    EXPECT_EQ(IsCharBoundary(text, i), expected[i]) << "offset " << i;
}

TEST(FindCharsTest, NeverMatchesInsideACharacter) {
  // "う" is E3 81 86; "ぃ" is E3 81 83: a byte search for "\x81\x86" would match inside "う".
  EXPECT_EQ(FindChars("ぃう", "\x81\x86"), std::string_view::npos);
  EXPECT_EQ(FindChars("ぃう", "う"), 3u);
  EXPECT_EQ(FindChars("\xE3\x81\x86", "\xE3\x81"), std::string_view::npos);
  EXPECT_EQ(FindChars("x\x81", "\x81"), 1u);  // a stray byte is a character of its own
  EXPECT_EQ(FindChars("abc", ""), std::string_view::npos);
}

TEST(PosNoCaseTest, Cases) {
  struct Case {
    std::string Sub, Text;
    std::size_t Pos;
  } cases[] = {
      {"b", "abc", 2}, {"B", "abc", 2},       {"<td", "x<TD>", 2}, {"", "abc", 0},
      {"abc", "", 0},  {"x", "abc", 0},       {"é", "aÉ", 2},      {"▲", "a▲", 2},
      {"I", "ıi", 1},  {"\x81", "あ\x81", 4}, {"ab", "aab", 2},    {"aab", "aaab", 2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PosNoCase(c.Sub, c.Text), c.Pos) << c.Sub << " in " << c.Text;
}

TEST(CountOccurrencesTest, CountsByCuttingAndJoining) {
  struct Case {
    std::string Sub, Text;
    std::size_t Count;
  } cases[] = {
      {"ab", "aabb", 2},    {"aa", "aaa", 1}, {"a", "banana", 3}, {"ab", "AB", 0},
      {"abc", "aabcbc", 2}, {"▲", "▲x▲", 2},  {"x", "abc", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CountOccurrences(c.Sub, c.Text), c.Count) << c.Sub << " in " << c.Text;
  EXPECT_EQ(CountOccurrencesNoCase("ab", "AaBb"), 2u);
}

TEST(CountOccurrencesTest, EmptyArgumentsRaise) {
  for (const auto& [sub, text] : {std::pair{"", "abc"}, std::pair{"a", ""}, std::pair{"", ""}}) {
    try {
      CountOccurrences(sub, text);
      ADD_FAILURE() << "no error for '" << sub << "' in '" << text << "'";
    } catch (const ETextError& e) {
      EXPECT_STREQ(e.what(), "カウント文字列不正エラー");
    }
  }
}

TEST(HtmlToTextTest, Cases) {
  struct Case {
    std::string Html, Text;
  } cases[] = {
      {"a<b>c</b>d", "acd"},
      {"p<q", "p"},
      {"x<a<b>y", "x"},
      {"", ""},
      {"plain text\r\n&amp; more", "plain text\r\n&amp; more"},
      {"<TD>Q1</TD>\r\n<TD>31</TD>", "Q1\r\n31"},
      {"a>b<c>d", "a>bd"},   // a close mark before any open mark is text
      {"<a>b<c", "b"},       // the last open mark has no close mark
      {"<<a>>b<c>d", ">b"},  // two opens in one tag: the last pass finds no open mark
      {"あ<い>う", "あう"},
      {"<>", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(HtmlToText(c.Html), c.Text) << c.Html;
}

TEST(StripTagsTest, OtherMarks) {
  struct Case {
    std::string Text, Open, Close, Result;
  } cases[] = {
      {"a<!--x-->b", "<!--", "-->", "ab"},
      {"a[X]b[y]c", "[", "]", "abc"},
      {"aSTARTxENDb", "start", "end", "ab"},  // marks are found whatever their case
      {"a<b>c", "<", "<", ""},                // each mark holds the other
      {"a<bc>d", "<b", "b", ""},              // the close mark is inside the open mark
      {"a<b>c", "", ">", ""},
      {"a<b>c", "<", "", "a"},      // no close mark can be found
      {"a<!>b", "<!", "!>", "ab"},  // the close search starts at the open mark
  };
  for (const Case& c : cases)
    EXPECT_EQ(StripTags(c.Text, c.Open, c.Close), c.Result)
        << c.Text << " " << c.Open << " " << c.Close;
}

// Single-byte marks are found by their byte alone; that holds only while no other character
// upper-cases to a non-letter ASCII character.
TEST(StripTagsTest, NoCharacterUpperCasesToAsciiPunctuation) {
  for (UChar32 c = 0x80; c <= 0x10FFFF; ++c) {
    const UChar32 upper = u_toupper(c);
    if (upper < 0x80) {
      const bool letter = (upper >= 'A' && upper <= 'Z') || (upper >= 'a' && upper <= 'z');
      EXPECT_TRUE(letter) << "U+" << std::hex << c;
    }
  }
}

TEST(DelimiterCutTest, TakeHead) {
  struct Case {
    std::string Delimiter, Text, Piece, Rest;
  } cases[] = {
      {"\r\n", "a\r\nb", "a", "b"}, {"\r\n", "b", "", "b"},
      {"\r\n", "\r\n", "", ""},     {"\r\n", "a\nb\r\r\nc\r\nd", "a\nb\r", "c\r\nd"},
      {"▲", "x▲y▲z", "x", "y▲z"},   {"AB", "xaby", "", "xaby"},  // case-sensitive
      {"", "abc", "", "abc"},
  };
  for (const Case& c : cases) {
    std::string text = c.Text;
    EXPECT_EQ(TakeHead(c.Delimiter, text), c.Piece) << c.Text;
    EXPECT_EQ(text, c.Rest) << c.Text;
    std::string_view view = c.Text;
    EXPECT_EQ(TakeHead(c.Delimiter, view), c.Piece) << c.Text;
    EXPECT_EQ(view, c.Rest) << c.Text;
  }
}

TEST(DelimiterCutTest, CutAfter) {
  struct Case {
    std::string Delimiter, Text, Result;
  } cases[] = {
      {"\r\n", "ab", "ab"},  {"\r\n", "a\r\nb\r\nc", "b\r\nc"},
      {"\r\n", "a\r\n", ""}, {"特定の条件で", "x特定の条件でy特定の条件でz", "y特定の条件でz"},
      {"", "abc", "abc"},
  };
  for (const Case& c : cases) EXPECT_EQ(CutAfter(c.Delimiter, c.Text), c.Result) << c.Text;
}

TEST(TextToIntTest, Cases) {
  struct Case {
    std::string Line;
    std::optional<std::int32_t> Value;
  } cases[] = {
      {"31", 31},
      {" 31", 31},
      {"+31", 31},
      {"$1F", 31},
      {"x1f", 31},
      {"X1F", 31},
      {"0x1F", 31},
      {"0X1f", 31},
      {"-5", -5},
      {"-$A", -10},
      {"0", 0},
      {"007", 7},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"$7FFFFFFF", 2147483647},
      {"", std::nullopt},
      {" ", std::nullopt},
      {"HR31", std::nullopt},
      {"31 ", std::nullopt},
      {"\t31", std::nullopt},
      {"- 5", std::nullopt},
      {"+", std::nullopt},
      {"$", std::nullopt},
      {"0x", std::nullopt},
      {"1e3", std::nullopt},
      {"0x1G", std::nullopt},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"$FFFFFFFF", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"３１", std::nullopt},  // full-width digits are not digits
  };
  for (const Case& c : cases) EXPECT_EQ(TextToInt(c.Line), c.Value) << "'" << c.Line << "'";
}

}  // namespace
}  // namespace zkw
