// The SELECT grammar: select list, FROM forms, joins, clauses, set operations, IN
// sub-queries, tail clauses and the errors of each.
#include <gtest/gtest.h>

#include "tests/sql/statement_fixture.h"

namespace tarnix::test {
namespace {

// One statement the parser must refuse, with the exact message it must give. Line counts only when
// Column is set, so a case of two fields checks the wording alone.
struct TErrorCase {
  std::string Text;
  std::string Message;
  std::uint32_t Line = 1;
  std::uint32_t Column = 0;  // 0: not checked
};

// Runs each text through ParseFailure, which hands back the thrown error, or one with code 0 when
// the text parsed. A statement that is wrongly accepted therefore fails at the ErrorCode check.
// The checks are EXPECT, so one bad case does not hide those after it.
void ExpectErrors(std::initializer_list<TErrorCase> cases) {
  for (const auto& c : cases) {
    const auto e = ParseFailure(c.Text);
    EXPECT_EQ(e.ErrorCode, TARNIX_SQLPARSE) << c.Text;
    EXPECT_EQ(e.ErrorMessage, c.Message) << c.Text;
    if (c.Column) {
      EXPECT_EQ(e.ErrorLine, c.Line) << c.Text;
      EXPECT_EQ(e.ErrorColumn, c.Column) << c.Text;
    }
  }
}

// Keywords match in any case, while names keep the case they were written in: "List" and "HR" are
// compared exactly.
TEST(Select, TheLookupProgramsStatements) {
  struct {
    const char* Text;
    bool Ordered;
    bool Descending;
  } const cases[] = {
      {"select * from List", false, false},
      {"SELECT * FROM List Order by HR", true, false},
      {"SELECT * FROM List Order by HR DESC", true, true},
      {"SeLeCt * FrOm List ORDER BY HR desc", true, true},
  };
  for (const auto& c : cases) {
    TParsed q(c.Text);
    EXPECT_EQ(q->StatementType, skSelect) << c.Text;
    EXPECT_EQ(q.Parser->Description(), "SELECT SQL statement");
    // ASSERT rather than EXPECT, since the next lines index element 0 and an empty vector would
    // make that undefined behaviour.
    ASSERT_EQ(q->ResultFields.size(), 1u) << c.Text;
    EXPECT_EQ(q->ResultFields[0]->ColumnName, "*");
    EXPECT_TRUE(q->SingleStar);
    EXPECT_FALSE(q->ResultFields[0]->IsExpression);
    ASSERT_EQ(q->SourceTables.size(), 1u);
    EXPECT_EQ(q->SourceTables[0]->TableName, "List");
    // With no correlation name written, the table's own name takes its place, so the field is
    // filled either way.
    EXPECT_EQ(q->SourceTables[0]->CorrelationName, "List");
    EXPECT_FALSE(q->HasWhere);
    EXPECT_FALSE(q->HasJoins);
    EXPECT_EQ(q->HasOrderBy, c.Ordered) << c.Text;
    if (c.Ordered) {
      ASSERT_EQ(q->OrderBy.size(), 1u);
      EXPECT_EQ(q->OrderBy[0]->ColumnName, "HR");
      // Zero marks an item ordered by name. A written position such as ORDER BY 2 fills
      // ColumnNumber instead, counting from one.
      EXPECT_EQ(q->OrderBy[0]->ColumnNumber, 0u);
      EXPECT_EQ(q->OrderBy[0]->Descending, c.Descending) << c.Text;
    }
    // The text is kept character for character, with the case and spacing of the input.
    EXPECT_EQ(q->StatementText, c.Text);
  }
}

TEST(Select, BracketedAndQuotedKeywordsAreNames) {
  // Brackets and double quotes both turn a keyword into a name. [Where] after the table must
  // become its correlation name and not open a WHERE clause, and of the two Desc at the end the
  // bare one is still the direction.
  TParsed q("SELECT [From], \"Select\" FROM [Order] [Where] ORDER BY [Desc] DESC");
  EXPECT_EQ(q->ResultFields[0]->ColumnName, "From");
  EXPECT_EQ(q->ResultFields[1]->ColumnName, "Select");
  EXPECT_EQ(q->SourceTables[0]->TableName, "Order");
  EXPECT_EQ(q->SourceTables[0]->CorrelationName, "Where");
  EXPECT_EQ(q->OrderBy[0]->ColumnName, "Desc");
  EXPECT_TRUE(q->OrderBy[0]->Descending);
}

// A bare word after a table name is its correlation name unless it starts something else.
// EXCLUSIVE, WHERE, TOP and JOINOPTIMIZECOSTS must not be swallowed that way, so those cases
// expect the correlation name to stay "t".
TEST(Select, FromTablesCorrelationNamesAndExclusive) {
  struct {
    const char* Text;
    const char* Correlation;
    bool Exclusive;
  } const cases[] = {
      {"SELECT * FROM t x EXCLUSIVE", "x", true},
      {"SELECT * FROM t EXCLUSIVE", "t", true},
      {"SELECT * FROM t AS x", "x", false},
      {"SELECT * FROM t x", "x", false},
      {"SELECT * FROM t Where a = 1", "t", false},
      {"SELECT * FROM t TOP 3", "t", false},
      {"SELECT * FROM t JOINOPTIMIZECOSTS", "t", false},
  };
  for (const auto& c : cases) {
    TParsed q(c.Text);
    EXPECT_EQ(q->SourceTables[0]->CorrelationName, c.Correlation) << c.Text;
    EXPECT_EQ(q->SourceTables[0]->Exclusive, c.Exclusive) << c.Text;
  }
  // EXCLUSIVE is accepted after a bare correlation name but not after AS x, where it is left over
  // at column 22. A duplicate name is reported at the first table, not at the repeat: in "a, b a"
  // the column is 15, though the second a stands at 20. Names clash whatever their case, and the
  // message shows the later spelling.
  ExpectErrors({
      {"SELECT * FROM t AS x EXCLUSIVE",
       "Expected end of statement but instead found EXCLUSIVE in SELECT SQL statement", 1, 22},
      {"SELECT * FROM t AS 'x'",
       "Expected table correlation name but instead found 'x' in SELECT SQL statement", 1, 20},
      {"select * form List", "Expected FROM but instead found form in SELECT SQL statement", 1, 10},
      {"SELECT * FROM", "Missing table name in SELECT SQL statement"},
      {"SELECT * FROM a, b a",
       "Duplicate table or table correlation name a in SELECT SQL statement", 1, 15},
      {"SELECT * FROM x JOIN X ON 1 = 1",
       "Duplicate table or table correlation name X in SELECT SQL statement", 1, 15},
  });
}

TEST(Select, PositionsOnLaterLinesStartAtColumnOne) {
  const auto e = ParseFailure("SELECT *\r\n  FROM t\n    WHERE a = = 1", 3, 40);
  EXPECT_EQ(e.ErrorLine, 5u);
  EXPECT_EQ(e.ErrorColumn, 15u);
  // On the first line the offset does apply: "form" is the tenth character, so its column is 40 +
  // 9 = 49.
  const auto first = ParseFailure("select * form List", 3, 40);
  EXPECT_EQ(first.ErrorLine, 3u);
  EXPECT_EQ(first.ErrorColumn, 49u);
}

// Covers the join kinds, grouping by parentheses, the comma form and the words that must not pass
// for a join. INNER and OUTER are optional: a plain JOIN gives jkInner and RIGHT JOIN gives
// jkRightOuter.
TEST(Select, JoinsOfEveryKind) {
  TParsed q(
      "SELECT * FROM a INNER JOIN b ON a.x = b.x LEFT OUTER JOIN c ON c.y = a.y "
      "RIGHT JOIN d AS dd EXCLUSIVE ON dd.z = a.z JOIN e ON e.k = a.k");
  ASSERT_EQ(q->Joins.size(), 4u);
  EXPECT_TRUE(q->HasJoins);
  const std::uint8_t kinds[] = {jkInner, jkLeftOuter, jkRightOuter, jkInner};
  const char* tables[] = {"b", "c", "dd", "e"};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(q->Joins[i]->Kind, kinds[i]);
    EXPECT_EQ(q->Joins[i]->Table->CorrelationName, tables[i]);
    // Tables are numbered from one in the order they are written. Table a holds 1, so the join at
    // index 0 brings in table 2 and the one at index 3 table 5.
    EXPECT_EQ(q->Joins[i]->Table->Number, i + 2);
    ASSERT_TRUE(q->Joins[i]->Condition);
  }
  EXPECT_TRUE(q->Joins[2]->Table->Exclusive);

  // Parentheses leave no level of their own in the result: both joins land in one Joins list, and
  // SourceTables holds all four tables, joined or listed after a comma.
  TParsed nested("SELECT * FROM ((a JOIN b ON a.x = b.x) LEFT JOIN c ON c.y = b.y), d");
  EXPECT_EQ(nested->Joins.size(), 2u);
  EXPECT_EQ(nested->SourceTables.size(), 4u);

  TParsed comma("SELECT * FROM a, b");
  // A comma sets HasJoins but adds nothing to Joins, so HasJoins being true does not mean that
  // Joins has entries.
  EXPECT_TRUE(comma->HasJoins);
  EXPECT_TRUE(comma->Joins.empty());

  // FULL is neither a join kind nor taken as a correlation name, so it is refused where it stands.
  // The two blanks in "found  in" belong to the message. In "JOIN b x WHERE" the x is accepted as
  // the correlation name, and ON is missed only after it.
  ExpectErrors({
      {"SELECT * FROM a FULL OUTER JOIN b ON a.x = b.x",
       "Invalid expression FULL found  in SELECT SQL statement", 1, 17},
      {"SELECT * FROM a JOIN b ON a.x = b.x FULL JOIN c ON 1 = 1",
       "Invalid expression FULL found  in SELECT SQL statement"},
      {"SELECT * FROM (a JOIN b ON a.x = b.x", "Missing ) in SELECT SQL statement"},
      {"SELECT * FROM (a", "Missing ) in SELECT SQL statement"},
      {"SELECT * FROM a JOIN b x WHERE 1 = 1",
       "Expected ON but instead found WHERE in SELECT SQL statement"},
      {"SELECT * FROM a LEFT b ON 1 = 1",
       "Expected JOIN but instead found b in SELECT SQL statement"},
  });
}

// Six items cover the forms a select list takes: a qualified column, an alias with and without AS,
// an unnamed expression, an aggregate, an expression around an aggregate, and a qualified star.
TEST(Select, SelectItemsAliasesAndAggregates) {
  TParsed q(
      "SELECT DISTINCT t.a AS x, b y, a  +\r\n 1, SUM(c) Total, COUNT(*) + 1 AS n, t.* "
      "FROM t");
  EXPECT_TRUE(q->Distinct);
  // SingleStar means that a lone * is the whole list; the t.* among these items does not set it.
  EXPECT_FALSE(q->SingleStar);
  ASSERT_EQ(q->ResultFields.size(), 6u);
  const TResultField& a = *q->ResultFields[0];
  EXPECT_EQ(a.ColumnName, "a");
  EXPECT_EQ(a.CorrelationName, "t");
  EXPECT_EQ(a.ResultName, "x");
  EXPECT_FALSE(a.DefaultName);
  EXPECT_EQ(a.SourceText, "t.a");
  EXPECT_EQ(q->ResultFields[1]->ResultName, "y");
  // The variable is called sum for the addition a + 1; it is not the SUM(c) item, which comes
  // next. That is why AggregateKind is akNone here.
  const TResultField& sum = *q->ResultFields[2];
  EXPECT_TRUE(sum.IsExpression);
  EXPECT_TRUE(sum.DefaultName);
  // SourceText drops the line break but leaves the blanks alone: "a  +\r\n 1" loses its "\r\n" and
  // keeps the two blanks before the plus and the one after it.
  EXPECT_EQ(sum.SourceText, "a  + 1");
  EXPECT_EQ(sum.AggregateKind, akNone);
  EXPECT_EQ(q->ResultFields[3]->AggregateKind, akAggregate);
  EXPECT_EQ(q->ResultFields[3]->AggregateFunction, fnSum);
  EXPECT_EQ(q->ResultFields[3]->ResultName, "Total");
  // COUNT(*) + 1 is not itself an aggregate but is computed from one, so it has a kind apart from
  // the plain SUM(c) above.
  EXPECT_EQ(q->ResultFields[4]->AggregateKind, akOverAggregates);
  EXPECT_EQ(q->ResultFields[5]->ColumnName, "*");
  EXPECT_EQ(q->ResultFields[5]->CorrelationName, "t");
  // Result numbers count from one, as the positions in ORDER BY and GROUP BY do.
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(q->ResultFields[i]->ResultNumber, i + 1);
  EXPECT_TRUE(q->HasComputedColumns);
  EXPECT_TRUE(q->HasAggregates);

  // The minus in 12-3 must be read as an operator between two numbers, not as the sign of a second
  // one, while the minus in 1.5E-3 belongs to the exponent.
  TParsed numbers("SELECT 12-3, 1.5E-3 FROM t");
  EXPECT_EQ(numbers->ResultFields[0]->Expression->Operator, opSubtract);
  EXPECT_EQ(numbers->ResultFields[1]->Expression->DataType, dtFloat);

  // The position points at the part to blame, not at the start of the item: column 17 is the bare
  // b beside SUM(a), and column 12 is the MAX inside SUM. A single-quoted 'x' is a string and
  // cannot serve as an alias. Aggregates are refused in WHERE, though HAVING takes them.
  ExpectErrors({
      {"SELECT SUM(a) + b FROM t",
       "Invalid use of non-aggregated column in expression in SELECT SQL statement", 1, 17},
      {"SELECT SUM(MAX(a)) FROM t",
       "Invalid nesting of aggregate functions in SELECT SQL statement", 1, 12},
      {"SELECT a AS 'x' FROM t",
       "Expected column name but instead found 'x' in SELECT SQL statement", 1, 13},
      {"SELECT a, FROM t", "Missing FROM in SELECT SQL statement"},
      {"SELECT a FROM t WHERE SUM(a) > 1", "Invalid expression SUM found  in SELECT SQL statement"},
  });
}

// Clauses in their full order, with names, qualified names and positions mixed in GROUP BY and
// ORDER BY.
TEST(Select, WhereGroupByHavingAndOrderBy) {
  TParsed q(
      "SELECT a, COUNT(*) FROM t WHERE a > 1 AND b IN (1, 2) GROUP BY t.a, 2 "
      "HAVING COUNT(*) > 1 ORDER BY 2 DESC, t.a ASCENDING, b DESCENDING NOCASE");
  EXPECT_TRUE(q->HasWhere);
  ASSERT_TRUE(q->Where);
  EXPECT_TRUE(q->HasGroupBy);
  ASSERT_EQ(q->GroupBy.size(), 2u);
  EXPECT_EQ(q->GroupBy[0]->ColumnName, "a");
  EXPECT_EQ(q->GroupBy[0]->CorrelationName, "t");
  // A position is stored as its number; an item given by name, like the t.a before it, has its
  // ColumnName and CorrelationName filled instead.
  EXPECT_EQ(q->GroupBy[1]->ColumnNumber, 2u);
  EXPECT_TRUE(q->HasHaving);
  ASSERT_TRUE(q->Having);
  ASSERT_EQ(q->OrderBy.size(), 3u);
  EXPECT_EQ(q->OrderBy[0]->ColumnNumber, 2u);
  EXPECT_TRUE(q->OrderBy[0]->Descending);
  EXPECT_EQ(q->OrderBy[1]->ColumnName, "a");
  EXPECT_FALSE(q->OrderBy[1]->Descending);
  EXPECT_TRUE(q->OrderBy[2]->Descending);
  // NOCASE is written after the last item, yet it is a flag of the whole query and not of that
  // item.
  EXPECT_TRUE(q->OrderByNoCase);
  // The order was written out, so it is not implicit. An IN sub-query without ORDER BY shows the
  // other case.
  EXPECT_FALSE(q->ImplicitOrder);

  // An item is a column name or a whole number from one up, so 0, 1.5, strings and function calls
  // are refused. In "a + 1" the a already completes the item, and the plus is then reported as
  // text after the end of the statement.
  ExpectErrors({
      {"SELECT a FROM t ORDER BY 'x'",
       "Expected column name, or constant value but instead found 'x' in SELECT SQL "
       "statement",
       1, 26},
      {"SELECT a FROM t ORDER BY 1.5",
       "Expected column name, or constant value but instead found 1.5 in SELECT SQL statement"},
      {"SELECT a FROM t ORDER BY 0",
       "Expected column name, or constant value but instead found 0 in SELECT SQL statement"},
      {"SELECT a FROM t GROUP BY UPPER(a)",
       "Expected column name, or constant value but instead found UPPER in SELECT SQL "
       "statement"},
      {"SELECT a FROM t ORDER a", "Expected BY but instead found a in SELECT SQL statement"},
      {"SELECT a FROM t GROUP a", "Expected BY but instead found a in SELECT SQL statement"},
      {"SELECT a FROM t ORDER BY a + 1",
       "Expected end of statement but instead found + in SELECT SQL statement"},
  });
}

// The first SELECT is the query itself, and each further one becomes an entry in Members that
// carries the operation joining it to what comes before. DISTINCT is the default, so UNION and
// UNION DISTINCT share one code.
TEST(Select, SetOperations) {
  struct {
    const char* Word;
    std::uint8_t Code;
  } const ops[] = {
      {"UNION", soUnion},         {"UNION DISTINCT", soUnion},       {"UNION ALL", soUnionAll},
      {"INTERSECT", soIntersect}, {"INTERSECT ALL", soIntersectAll}, {"EXCEPT DISTINCT", soExcept},
      {"EXCEPT ALL", soExceptAll}};
  for (const auto& op : ops) {
    TParsed q(std::string("SELECT a FROM t ") + op.Word + " SELECT b FROM u ORDER BY 1 TOP 5");
    ASSERT_EQ(q->Members.size(), 1u) << op.Word;
    const TDataQuery& m = *q->Members[0];
    EXPECT_EQ(m.SetOperation, op.Code) << op.Word;
    EXPECT_EQ(m.EnclosingQuery, q.Query.get());
    EXPECT_TRUE(m.RequestLive);
    // ORDER BY and TOP after the last SELECT apply to the combined result. They must end up on the
    // outer query although they were read right behind the member, which keeps no order and the -1
    // that stands for no TOP.
    EXPECT_FALSE(m.HasOrderBy);
    EXPECT_EQ(m.TopCount, -1);
    EXPECT_TRUE(q->HasOrderBy) << op.Word;
    EXPECT_EQ(q->TopCount, 5);
    EXPECT_EQ(q->OrderBy[0]->ColumnNumber, 1u);
  }
  // A chain stays flat: both later SELECTs are members of the first query, in the order written,
  // and parentheses only set OpenedWithParen.
  TParsed chain("(SELECT a FROM t) UNION (SELECT b FROM u) EXCEPT SELECT c FROM w;");
  EXPECT_TRUE(chain->OpenedWithParen);
  ASSERT_EQ(chain->Members.size(), 2u);
  EXPECT_TRUE(chain->Members[0]->OpenedWithParen);
  EXPECT_EQ(chain->Members[1]->SetOperation, soExcept);
  EXPECT_EQ(chain->Members[1]->SourceTables[0]->TableName, "w");
  // The text starts after the opening parenthesis and ends before the semicolon, which leaves the
  // first ")" without its partner.
  EXPECT_EQ(chain->StatementText,
            "SELECT a FROM t) UNION (SELECT b FROM u) EXCEPT SELECT c "
            "FROM w");

  TParsed tail("SELECT a FROM t UNION SELECT b FROM u TOP 5 NOJOINOPTIMIZE");
  EXPECT_EQ(tail->TopCount, 5);
  EXPECT_TRUE(tail->NoJoinOptimize);
  EXPECT_EQ(tail->Members[0]->TopCount, -1);
  // Parentheses decide who owns a tail clause: TOP 2 inside them stays with the member, and TOP 5
  // after them goes to the whole statement. Without them, as in the case above, the outer query
  // takes it.
  TParsed own("SELECT a FROM t UNION (SELECT b FROM u TOP 2) TOP 5");
  EXPECT_EQ(own->TopCount, 5);
  EXPECT_EQ(own->Members[0]->TopCount, 2);

  // ORDER BY closes the set operation, so a UNION after it is left over text, whether it follows
  // the first SELECT or a later one.
  ExpectErrors({
      {"SELECT a FROM t ORDER BY a UNION SELECT b FROM u",
       "Expected end of statement but instead found UNION in SELECT SQL statement", 1, 28},
      {"SELECT a FROM t UNION DELETE FROM u",
       "Expected SELECT but instead found DELETE in SELECT SQL statement"},
      {"(SELECT a FROM t", "Missing ) in SELECT SQL statement"},
      {"SELECT a FROM t UNION SELECT b FROM u ORDER BY 1 UNION SELECT c FROM w",
       "Expected end of statement but instead found UNION in SELECT SQL statement"},
  });
}

// Each IN (SELECT ...) is parsed into a query of its own, and afterwards the parser must be back
// in the state of the statement around it.
TEST(Select, InSubQueriesAreOrderedAndRestoreTheOuterStatement) {
  TParsed q(
      "SELECT * FROM t WHERE a IN (SELECT b FROM u) AND c NOT IN (SELECT d FROM v "
      "ORDER BY d DESC)");
  ASSERT_EQ(q->SubQueries.size(), 2u);
  const TDataQuery& s = *q->SubQueries[0];
  EXPECT_EQ(s.SubQueryRole, srInSubQuery);
  EXPECT_EQ(s.EnclosingQuery, q.Query.get());
  EXPECT_TRUE(s.RequestLive);
  // A sub-query without ORDER BY is given one on its first column, ascending, and ImplicitOrder
  // tells it from a written one. The second sub-query keeps its own DESC and leaves the flag
  // unset.
  EXPECT_TRUE(s.ImplicitOrder);
  ASSERT_EQ(s.OrderBy.size(), 1u);
  EXPECT_EQ(s.OrderBy[0]->ColumnNumber, 1u);
  EXPECT_FALSE(s.OrderBy[0]->Descending);
  EXPECT_EQ(s.StatementText, "SELECT b FROM u");
  EXPECT_FALSE(q->SubQueries[1]->ImplicitOrder);
  EXPECT_TRUE(q->SubQueries[1]->OrderBy[0]->Descending);
  // No query may remain current once the outermost parse is done.
  EXPECT_EQ(q.Parser->CurrentQuery(), nullptr);

  // The first case fails after its sub-query has closed, and its message must say DELETE, not
  // SELECT: the name used in messages has to return to the outer statement.
  ExpectErrors({
      {"DELETE FROM t WHERE a IN (SELECT b FROM u) x",
       "Expected end of statement but instead found x in DELETE SQL statement"},
      {"SELECT * FROM t WHERE a IN (SELECT b INTO r FROM u)",
       "Invalid expression INTO found  in SELECT SQL statement"},
      {"SELECT * FROM t WHERE a IN (SELECT b FROM u", "Missing ) in SELECT SQL statement"},
  });
}

// The clauses after the FROM part, INTO, and the @@IDENTITY form that does without a table.
TEST(Select, TailClausesIntoAndIdentity) {
  TParsed q(
      "SELECT * INTO Result FROM t TOP 10 LOCALE CODE 0 ENCRYPTED WITH 'pw' NOJOINOPTIMIZE "
      "JOINOPTIMIZECOSTS");
  EXPECT_EQ(q->IntoTableName, "Result");
  EXPECT_EQ(q->TopCount, 10);
  // Zero is a valid locale id, so HasLocale is what says that the clause was written.
  EXPECT_TRUE(q->HasLocale);
  EXPECT_EQ(q->LocaleId, 0u);
  EXPECT_TRUE(q->HasEncryption);
  EXPECT_TRUE(q->Encrypted);
  EXPECT_EQ(q->Password, "pw");
  EXPECT_TRUE(q->NoJoinOptimize);
  EXPECT_TRUE(q->JoinOptimizeCosts);

  TParsed plain("SELECT * FROM t LOCALE \"ANSI Standard\" ENCRYPTED WITH ''");
  // TopCount is -1 when there is no TOP clause.
  EXPECT_EQ(plain->TopCount, -1);
  EXPECT_TRUE(plain->HasLocale);
  // HasEncryption says that the clause is there, and Encrypted is a separate answer. Code that
  // needs to know whether the clause was written must not read Encrypted for it.
  EXPECT_TRUE(plain->HasEncryption);
  EXPECT_FALSE(plain->Encrypted);

  // This form has no select list and no FROM, so IdentityForm is the sign to look for and
  // ResultFields stays empty.
  TParsed identity("select @@identity;");
  EXPECT_TRUE(identity->IdentityForm);
  EXPECT_TRUE(identity->ResultFields.empty());

  // A number too large for the field is reported like a word that is no number. The password must
  // be a quoted string and a locale must be a known name or code; unknown ones are refused while
  // parsing.
  ExpectErrors({
      {"SELECT * FROM t TOP x", "Expected Integer but instead found x in SELECT SQL statement"},
      {"SELECT * FROM t TOP 99999999999",
       "Expected Integer but instead found 99999999999 in SELECT SQL statement"},
      {"SELECT * FROM t LOCALE CODE 987654",
       "Expected locale code but instead found 987654 in SELECT SQL statement"},
      {"SELECT * FROM t LOCALE Klingon",
       "Expected locale constant but instead found Klingon in SELECT SQL statement"},
      {"SELECT * FROM t ENCRYPTED WITH pw",
       "Expected String but instead found pw in SELECT SQL statement"},
      {"SELECT * FROM t ENCRYPTED 'pw'",
       "Expected WITH but instead found 'pw' in SELECT SQL statement"},
      {"SELECT @@ IDENT", "Expected IDENTITY but instead found IDENT in SELECT SQL statement"},
      {"SELECT @@IDENTITY FROM t",
       "Expected end of statement but instead found FROM in SELECT SQL statement"},
  });
}

// Input nested too deeply must end in a parse error and not exhaust the stack of a parser that
// descends into each level.
TEST(Select, DeepNestingIsRefusedNotOverflowed) {
  const std::string deep =
      "SELECT " + std::string(5000, '(') + "a" + std::string(5000, ')') + " FROM t";
  EXPECT_EQ(ParseFailure(deep).ErrorCode, TARNIX_SQLPARSE);
  std::string subs = "SELECT a FROM t";
  // Each turn wraps the text so far in one more IN sub-query, which makes 300 levels.
  for (int i = 0; i < 300; ++i) subs = "SELECT a FROM t WHERE a IN (" + subs + ")";
  EXPECT_EQ(ParseFailure(subs).ErrorCode, TARNIX_SQLPARSE);
  // The same 5000 parentheses around a table name are accepted, so a depth limit for expressions
  // must not be carried over to FROM.
  std::string parens = "SELECT * FROM " + std::string(5000, '(') + "t" + std::string(5000, ')');
  TParsed manyParens(parens);
  EXPECT_EQ(manyParens->SourceTables.size(), 1u);
}

// ParseStatement on an executed query must return before touching anything: the type stays
// skUnknown and the parser still stands on the token it had, so nothing was consumed.
TEST(Select, AnExecutedQueryIgnoresAFurtherParse) {
  TExpressionParser parser;
  TDataQuery query(parser);
  query.Executed = true;
  parser.SetText("nonsense");
  parser.NextToken();
  query.ParseStatement(nullptr);
  EXPECT_EQ(query.StatementType, skUnknown);
  EXPECT_TRUE(parser.IsKeyword("nonsense"));
}

}  // namespace
}  // namespace tarnix::test
