// Cutting SQL text into statements: quotes, brackets, comments, parameter markers and the
// positions errors are counted from.
#include "sql/statements/statement_scanner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnix {
namespace {

using ::testing::ElementsAre;

// The parts of a scanned statement that these tests compare, with the start position flattened
// into two numbers.
struct TCut {
  std::string Text;
  std::vector<std::string> Params;
  std::uint32_t Line;
  std::uint32_t Column;
};

// Scans to the end and keeps every piece. HasContent is not looked at, so a stray blank piece
// shows up as an extra cut and fails the comparison.
std::vector<TCut> CutAll(std::string_view text) {
  TStatementScanner scanner(text);
  std::vector<TCut> cuts;
  while (!scanner.AtEnd()) {
    TScannedStatement s = scanner.Next();
    cuts.push_back({s.Text, s.ParamNames, s.Start.Line, s.Start.Column});
  }
  return cuts;
}

TEST(StatementScannerTest, CutsAtSemicolonsOutsideQuotesAndBrackets) {
  struct TCase {
    std::string_view Input;
    std::vector<std::string> Texts;
  };
  // A doubled quote does not end a string, so the ";" in 'it''s;' is still text. A comment before
  // a statement stays in its text, while one after the last ";" is dropped and makes no further
  // statement.
  const TCase cases[] = {
      {"SELECT 1; SELECT 2", {"SELECT 1", "SELECT 2"}},
      {"SELECT ';' FROM t;", {"SELECT ';' FROM t"}},
      {"SELECT \"a;b\" FROM [x;y];", {"SELECT \"a;b\" FROM [x;y]"}},
      {"SELECT 'it''s;' FROM t; X", {"SELECT 'it''s;' FROM t", "X"}},
      {"-- note; more\nSELECT 1;", {"-- note; more\nSELECT 1"}},
      {"/* a; b */ SELECT 1 /* ; */;", {"/* a; b */ SELECT 1 /* ; */"}},
      {"SELECT 1;  -- trailing\n", {"SELECT 1"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Input);
    std::vector<std::string> texts;
    for (const TCut& cut : CutAll(c.Input)) texts.push_back(cut.Text);
    EXPECT_EQ(texts, c.Texts);
  }
}

TEST(StatementScannerTest, MarkersBecomeQuestionMarksExceptInsideQuotes) {
  struct TCase {
    std::string_view Input;
    std::string_view Text;
    std::vector<std::string> Params;
  };
  // Params has one entry per "?", in order, so a marker used twice is listed twice. Quoted and
  // bracketed marker names lose their delimiters, and a doubled quote inside becomes one. A colon
  // right before a digit is a marker too, which turns 10:30 into "10?"; a colon followed by a
  // blank is left alone.
  const TCase cases[] = {
      {"SELECT * FROM List WHERE HR > :h", "SELECT * FROM List WHERE HR > ?", {"h"}},
      {"SELECT ':x' FROM List", "SELECT ':x' FROM List", {}},
      {"WHERE a = :p1 AND b = :p1", "WHERE a = ? AND b = ?", {"p1", "p1"}},
      {"WHERE a = :\"odd \"\"name\"", "WHERE a = ?", {"odd \"name"}},
      {"WHERE a = :[with space]", "WHERE a = ?", {"with space"}},
      {"SELECT 10:30 FROM t", "SELECT 10? FROM t", {"30"}},
      {"SELECT a : FROM t", "SELECT a : FROM t", {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Input);
    const std::vector<TCut> cuts = CutAll(c.Input);
    ASSERT_FALSE(cuts.empty());
    EXPECT_EQ(cuts[0].Text, c.Text);
    EXPECT_EQ(cuts[0].Params, c.Params);
  }
}

TEST(StatementScannerTest, StartPositionsCountLinesAndColumns) {
  const std::vector<TCut> cuts = CutAll("SELECT 1;\r\nSELECT 2;   SELECT\n3;\n\n  bad");
  ASSERT_EQ(cuts.size(), 4u);
  EXPECT_EQ(std::pair(cuts[0].Line, cuts[0].Column), std::pair(1u, 1u));
  EXPECT_EQ(std::pair(cuts[1].Line, cuts[1].Column), std::pair(2u, 1u));
  EXPECT_EQ(std::pair(cuts[2].Line, cuts[2].Column), std::pair(2u, 13u));
  // Blanks after a ";" go with the statement before.
  EXPECT_EQ(std::pair(cuts[3].Line, cuts[3].Column), std::pair(5u, 3u));
  EXPECT_EQ(cuts[3].Text, "bad");
}

TEST(StatementScannerTest, BlankTextHasNoContentAndRetryResumesAtAStart) {
  TStatementScanner scanner("  -- only a comment\n");
  EXPECT_FALSE(scanner.Next().HasContent);
  EXPECT_TRUE(scanner.AtEnd());

  scanner.SetText("A; B; C");
  scanner.Next();
  // Taken after A has been read, so it marks the start of B. Going back there must give B again
  // and then carry on with C.
  const TScanPosition second = scanner.Position();
  EXPECT_EQ(scanner.Next().Text, "B");
  scanner.SetPosition(second);
  EXPECT_EQ(scanner.Next().Text, "B");
  EXPECT_EQ(scanner.Next().Text, "C");
}

}  // namespace
}  // namespace tarnix
