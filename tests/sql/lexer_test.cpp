// The token scanner: kinds and texts, values, positions across lines, and the error texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/core/engine_error.h"
#include "sql/parser/expression_parser.h"

namespace tarnix {
namespace {

// Drives TExpressionParser as a bare token scanner: SetText supplies the text and NextToken steps
// through it. Lex gathers tokens until tkEnd so that a whole text compares as one list, while the
// other tests step a parser by hand because they look at what the current token leaves behind,
// such as its value, position or mark. Expected errors go through Failure, which turns the
// exception into a value whose code, message and position can be compared.
struct TToken {
  TTokenKind Kind;
  std::string Text;
  bool operator==(const TToken&) const = default;
};

// gtest finds this by argument-dependent lookup, since it sits in TToken's namespace, and uses it
// to print mismatching lists readably.
std::ostream& operator<<(std::ostream& os, const TToken& t) {
  return os << "{" << t.Kind << ", \"" << t.Text << "\"}";
}

// The closing tkEnd is not stored, so a text of nothing but blanks and comments gives an empty
// list.
std::vector<TToken> Lex(std::string_view text) {
  TExpressionParser p;
  p.SetText(text);
  std::vector<TToken> tokens;
  while (p.NextToken() != tkEnd) tokens.push_back({p.TokenKind(), std::string(p.TokenText())});
  return tokens;
}

// Runs f, which must raise a parse error, and returns the error.
template <typename F>
ETARNIXEngineError Failure(F&& f) {
  try {
    f();
  } catch (const ETARNIXEngineError& e) {
    return e;
  }
  // ADD_FAILURE records the failure and carries on, where FAIL() would not compile in a function
  // that returns a value. The blank error below then lets the caller's own checks finish.
  ADD_FAILURE() << "no error raised";
  return ETARNIXEngineError(TErrorContext{}, "");
}

TEST(Lexer, TokenKindsAndTexts) {
  // Texts keep their delimiters and doubled quotes; only TokenValue strips them. A sign joins a
  // number only inside an exponent, so "12-3" is three tokens but "1.5E-3" is one. A dot followed
  // by a digit starts a float, so "a.5" gives a and .5, while "a.b" gives a separate dot.
  // Single-character tokens use the character itself as their kind, and the byte 0xFF comes out as
  // 255, not as a negative number.
  struct {
    const char* Text;
    std::vector<TToken> Tokens;
  } const cases[] = {
      {"12-3", {{tkInteger, "12"}, {'-', "-"}, {tkInteger, "3"}}},
      {"1.5E-3 .5 7e+2x",
       {{tkFloat, "1.5E-3"}, {tkFloat, ".5"}, {tkFloat, "7e+2"}, {tkIdentifier, "x"}}},
      {"1+2", {{tkInteger, "1"}, {'+', "+"}, {tkInteger, "2"}}},
      {"a.b a.5",
       {{tkIdentifier, "a"},
        {'.', "."},
        {tkIdentifier, "b"},
        {tkIdentifier, "a"},
        {tkFloat, ".5"}}},
      {"_x1$!@y Z", {{tkIdentifier, "_x1$!@y"}, {tkIdentifier, "Z"}}},
      {"名前=1", {{tkIdentifier, "名前"}, {'=', "="}, {tkInteger, "1"}}},
      {"[SELECT] \"q\"\"n\" 'It''s'",
       {{tkBracketName, "[SELECT]"}, {tkQuotedName, "\"q\"\"n\""}, {tkString, "'It''s'"}}},
      {"#13 # x", {{tkCharCode, "#13"}, {tkCharCode, "#"}, {tkIdentifier, "x"}}},
      {"(),;*<>=?\\|",
       {{'(', "("},
        {')', ")"},
        {',', ","},
        {';', ";"},
        {'*', "*"},
        {'<', "<"},
        {'>', ">"},
        {'=', "="},
        {'?', "?"},
        {'\\', "\\"},
        {'|', "|"}}},
      {"a--note\nb/* x\n y */c-- end",
       {{tkIdentifier, "a"}, {tkIdentifier, "b"}, {tkIdentifier, "c"}}},
      {"x\xFF", {{tkIdentifier, "x"}, {255, "\xFF"}}},
      {"", {}},
      {" \t\r\n-- only a comment\r\n/* and */", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Lex(c.Text), c.Tokens) << c.Text;
}

TEST(Lexer, EmbeddedNulEndsTheTextAndEndIsSticky) {
  TExpressionParser p;
  // The explicit length keeps the NUL and the b inside the view; built from the bare literal, it
  // would end at the a. The scan still stops at index 1, on the NUL, and stays there.
  p.SetText(std::string_view("a\0b", 3));
  EXPECT_EQ(p.NextToken(), tkIdentifier);
  EXPECT_EQ(p.NextToken(), tkEnd);
  EXPECT_EQ(p.NextToken(), tkEnd);
  EXPECT_EQ(p.ScanPosition(), 1u);
}

TEST(Lexer, TokenValueRemovesDelimitersAndCollapsesQuotes) {
  // Inside single quotes only the doubled single quote collapses, so 'a""b' keeps both double
  // quotes. Inside brackets or double quotes, either kind of doubled quote becomes one.
  struct {
    const char* Text;
    const char* Value;
  } const cases[] = {
      {"'It''s'", "It's"},   {"''", ""},           {"'a\"\"b'", "a\"\"b"},
      {"[a''b]", "a'b"},     {"[x\"\"y]", "x\"y"}, {"\"a\"\"b\"", "a\"b"},
      {"\"it''s\"", "it's"}, {"Name", "Name"},     {"1.5", "1.5"},
  };
  for (const auto& c : cases) {
    TExpressionParser p;
    p.SetText(c.Text);
    p.NextToken();
    EXPECT_EQ(p.TokenValue(), c.Value) << c.Text;
  }
}

TEST(Lexer, KeywordsMatchIdentifiersOnlyIgnoringCase) {
  TExpressionParser p;
  p.SetText("sElEcT [select] \"SELECT\" selects");
  p.NextToken();
  EXPECT_TRUE(p.IsKeyword("SELECT"));
  EXPECT_TRUE(p.IsName());
  // A bracketed or quoted word is still a name but never matches as a keyword, which is how a
  // reserved word can name a table.
  p.NextToken();
  EXPECT_FALSE(p.IsKeyword("SELECT"));
  EXPECT_TRUE(p.IsName());
  p.NextToken();
  EXPECT_FALSE(p.IsKeyword("SELECT"));
  EXPECT_TRUE(p.IsName());
  p.NextToken();
  EXPECT_FALSE(p.IsKeyword("SELECT"));
  // SkipKeyword also moves on when it matches, so the parser is already at the end on the next
  // line.
  EXPECT_TRUE(p.SkipKeyword("SELECTS"));
  EXPECT_TRUE(p.IsToken(tkEnd));
  EXPECT_FALSE(p.IsName());
}

TEST(Lexer, PositionsCountEveryKindOfLineEnd) {
  TExpressionParser p;
  p.SetText("  a\r\nbb c\rd\ne /*\r\n\n*/ f\n\rg", 5, 10);
  struct {
    std::uint32_t Line, Column;
  } const expected[] = {{5, 12}, {6, 1}, {6, 4}, {7, 1}, {8, 1}, {10, 4}, {12, 1}};
  for (const auto& e : expected) {
    ASSERT_NE(p.NextToken(), tkEnd);
    EXPECT_EQ(p.TokenLine(), e.Line) << p.TokenText();
    EXPECT_EQ(p.TokenColumn(), e.Column) << p.TokenText();
  }
  EXPECT_EQ(p.NextToken(), tkEnd);
}

TEST(Lexer, MarkedTextSpansFromTheMarkToTheCurrentToken) {
  TExpressionParser p;
  p.SetText("x\n  a + b c");
  p.NextToken();
  p.NextToken();
  // The mark is set while a is current, so the span starts there and grows with each NextToken, up
  // to the b.
  p.MarkTokenStart();
  p.NextToken();
  p.NextToken();
  EXPECT_EQ(p.MarkedText(), "a + b");
  EXPECT_EQ(p.MarkedLine(), 2u);
  EXPECT_EQ(p.MarkedColumn(), 3u);
  // The true argument makes the error quote the marked span and its start instead of the current
  // token.
  const auto e = Failure([&] { p.RaiseExpected("expression", true); });
  EXPECT_EQ(e.ErrorMessage, "Expected expression but instead found a + b in SQL statement");
  EXPECT_EQ(e.ErrorLine, 2u);
  EXPECT_EQ(e.ErrorColumn, 3u);
}

TEST(Lexer, ScanErrorsPointAtWhereTheScanStopped) {
  // The position is where the scan gave up, not where the token began: 'abc opens at column 3, but
  // the error is at 7, just past the text. Strings and bracketed names may not cross a line end,
  // so they stop at it even if the delimiter follows on the next line. A comment may cross lines
  // and fails only at the end of the text.
  struct {
    const char* Text;
    const char* Message;
    std::uint32_t Line, Column;
  } const cases[] = {
      {"x 'abc", "Missing ' in SQL statement", 1, 7},
      {"x\n'ab\ncd'", "Missing ' in SQL statement", 2, 4},
      {"[abc\r\n]", "Missing ] in SQL statement", 1, 5},
      {"\"ab", "Missing \" in SQL statement", 1, 4},
      {"a /* never\nclosed", "Missing / in SQL statement", 2, 7},
  };
  for (const auto& c : cases) {
    TExpressionParser p;
    p.SetText(c.Text);
    const auto e = Failure([&] {
      while (p.NextToken() != tkEnd) {
      }
    });
    EXPECT_EQ(e.ErrorCode, TARNIX_SQLPARSE) << c.Text;
    EXPECT_EQ(e.ErrorMessage, c.Message) << c.Text;
    EXPECT_EQ(e.ErrorLine, c.Line) << c.Text;
    EXPECT_EQ(e.ErrorColumn, c.Column) << c.Text;
  }
}

TEST(Lexer, ErrorTextsNameTheTokenOrWhatIsMissing) {
  TExpressionParser p;
  p.SetDescription("SELECT SQL statement");
  p.SetText("FULL");
  p.NextToken();
  EXPECT_EQ(Failure([&] { p.RaiseExpected("FROM"); }).ErrorMessage,
            "Expected FROM but instead found FULL in SELECT SQL statement");
  EXPECT_EQ(Failure([&] { p.ExpectToken(')'); }).ErrorMessage,
            "Expected ) but instead found FULL in SELECT SQL statement");
  // The two blanks before "in" belong to the expected text.
  EXPECT_EQ(Failure([&] { p.RaiseInvalidExpression(); }).ErrorMessage,
            "Invalid expression FULL found  in SELECT SQL statement");
  // Steps past FULL to the end, where there is no token to quote, so the same calls now say
  // "Missing" instead of "Expected ... but instead found".
  p.NextToken();
  EXPECT_EQ(Failure([&] { p.RaiseExpected("FROM"); }).ErrorMessage,
            "Missing FROM in SELECT SQL statement");
  EXPECT_EQ(Failure([&] { p.ExpectAndSkip(')'); }).ErrorMessage,
            "Missing ) in SELECT SQL statement");
}

TEST(Lexer, FilterErrorsCarryTheirCodeTableAndACutMessage) {
  TExpressionParser p;
  p.SetErrorCode(TARNIX_INVALIDFILTER);
  p.SetDatabaseName("db");
  p.SetTableName("List");
  p.SetDescription("filter expression");
  // Uncut, the message would have 38 + 300 + 21 = 359 characters, well over the 255 that are kept.
  const std::string longName(300, 'n');
  p.SetText(longName);
  p.NextToken();
  const auto e = Failure([&] { p.RaiseExpected("expression"); });
  EXPECT_EQ(e.ErrorCode, TARNIX_INVALIDFILTER);
  EXPECT_EQ(e.TableName, "List");
  EXPECT_EQ(e.DatabaseName, "db");
  EXPECT_EQ(e.ErrorMessage.size(), 255u);
  EXPECT_EQ(e.ErrorMessage.rfind("Expected expression but instead found nnn", 0), 0u);
}

TEST(Lexer, NestingBeyondTheLimitIsAParseError) {
  TExpressionParser p;
  p.SetText("(");
  p.NextToken();
  // Each guard holds one nesting level until it is destroyed. Declared after the parser, the
  // guards are also destroyed before it.
  std::vector<std::unique_ptr<TExpressionParser::TNestingGuard>> guards;
  for (unsigned i = 0; i < TExpressionParser::MaxNestingDepth; ++i) {
    guards.push_back(std::make_unique<TExpressionParser::TNestingGuard>(p));
  }
  const auto e = Failure([&] { TExpressionParser::TNestingGuard tooDeep(p); });
  EXPECT_EQ(e.ErrorCode, TARNIX_SQLPARSE);
  // The refused guard must leave the depth as it was: its constructor throws, so its destructor
  // never runs to give a level back.
  EXPECT_EQ(p.NestingDepth(), TExpressionParser::MaxNestingDepth);
  guards.clear();
  EXPECT_EQ(p.NestingDepth(), 0u);
}

}  // namespace
}  // namespace tarnix
