// INSERT, UPDATE and DELETE: targets, column and value lists, source SELECTs, joins and the
// COMMIT clause.
#include <gtest/gtest.h>

#include "tests/sql/statement_fixture.h"

namespace tarnix::test {
namespace {

TEST(Insert, ColumnsValuesAndCommitClause) {
  TParsed q("INSERT INTO t (a, [b c]) VALUES (1, 'x''y') COMMIT INTERVAL 100 FLUSH");
  EXPECT_EQ(q->StatementType, skInsert);
  EXPECT_EQ(q.Parser->Description(), "INSERT SQL statement");
  ASSERT_EQ(q->SourceTables.size(), 1u);
  EXPECT_EQ(q->SourceTables[0]->TableName, "t");
  // The brackets only quote a name that holds a blank; they are not part of the stored name.
  EXPECT_EQ(q->InsertColumns, (std::vector<std::string>{"a", "b c"}));
  ASSERT_EQ(q->InsertValues.size(), 2u);
  // Two quotes inside a literal stand for one, so 'x''y' is kept as x'y.
  EXPECT_EQ(q->InsertValues[1]->GetString(), "x'y");
  // INTERVAL and FLUSH may stand in one COMMIT clause, so both flags are set here. With FLUSH
  // alone, as in the next test, HasCommitInterval must stay false.
  EXPECT_TRUE(q->HasCommitInterval);
  EXPECT_EQ(q->CommitInterval, 100u);
  EXPECT_TRUE(q->CommitFlush);
  EXPECT_FALSE(q->InsertSelect);
}

TEST(Insert, SourceSelectForms) {
  TParsed plain("INSERT INTO t AS x EXCLUSIVE SELECT * FROM u COMMIT FLUSH");
  EXPECT_EQ(plain->SourceTables[0]->CorrelationName, "x");
  EXPECT_TRUE(plain->SourceTables[0]->Exclusive);
  ASSERT_TRUE(plain->InsertSelect);
  const TDataQuery& s = *plain->InsertSelect;
  EXPECT_EQ(s.SubQueryRole, srInsertSource);
  // The link to the outer query is compared by address: it must be the very object that the parse
  // result holds.
  EXPECT_EQ(s.EnclosingQuery, plain.Query.get());
  EXPECT_EQ(s.SourceTables[0]->CorrelationName, "u");  // COMMIT is not its alias
  EXPECT_TRUE(plain->CommitFlush);
  EXPECT_FALSE(plain->HasCommitInterval);

  // A parenthesis after the table name can open a column list or the source SELECT. Here SELECT
  // follows it, so InsertColumns must stay empty.
  TParsed paren("INSERT INTO t (SELECT a FROM u WHERE a > 1)");
  ASSERT_TRUE(paren->InsertSelect);
  EXPECT_TRUE(paren->InsertSelect->OpenedWithParen);
  EXPECT_TRUE(paren->InsertColumns.empty());

  // Without AS, x is still the correlation name, and the parenthesis after it now opens a column
  // list.
  TParsed columns("INSERT INTO t x (a) SELECT b FROM u UNION SELECT c FROM w");
  EXPECT_EQ(columns->SourceTables[0]->CorrelationName, "x");
  EXPECT_EQ(columns->InsertColumns, (std::vector<std::string>{"a"}));
  // The two SELECTs of the UNION give one entry in Members, not two.
  EXPECT_EQ(columns->InsertSelect->Members.size(), 1u);
}

TEST(Insert, Errors) {
  struct {
    const char* Text;
    const char* Message;
  } const cases[] = {
      {"INSERT t VALUES (1)", "Expected INTO but instead found t in INSERT SQL statement"},
      {"INSERT INTO t", "Missing VALUES or SELECT in INSERT SQL statement"},
      {"INSERT INTO t (a, 1) VALUES (1, 2)",
       "Expected column name but instead found 1 in INSERT SQL statement"},
      {"INSERT INTO t VALUES (1, 2", "Missing ) in INSERT SQL statement"},
      {"INSERT INTO t VALUES (1) COMMIT 5",
       "Expected INTERVAL and/or FLUSH but instead found 5 in INSERT SQL statement"},
      {"INSERT INTO t VALUES (1) COMMIT", "Missing INTERVAL and/or FLUSH in INSERT SQL statement"},
      {"INSERT INTO t VALUES (1) COMMIT INTERVAL x",
       "Expected Integer but instead found x in INSERT SQL statement"},
      {"INSERT INTO t SELECT a FROM u ORDER BY a x",
       "Expected end of statement but instead found x in INSERT SQL statement"},
  };
  // The messages are compared whole. A wrong token gives "Expected ... but instead found", while a
  // statement that ends too early gives "Missing ...".
  for (const auto& c : cases) EXPECT_EQ(ParseFailure(c.Text).ErrorMessage, c.Message) << c.Text;
}

TEST(Update, AssignmentsFromWhereAndFlags) {
  // The two literals are joined into one text, so the blank after u.k is needed: without it the
  // parser would read u.kWHERE.
  TParsed q(
      "UPDATE t x EXCLUSIVE SET a = a + 1, [b c] = ? FROM u INNER JOIN w ON w.k = u.k "
      "WHERE x.k = u.k COMMIT INTERVAL 5 NOJOINOPTIMIZE JOINOPTIMIZECOSTS");
  EXPECT_EQ(q->StatementType, skUpdate);
  EXPECT_EQ(q->SourceTables[0]->CorrelationName, "x");
  EXPECT_TRUE(q->SourceTables[0]->Exclusive);
  ASSERT_EQ(q->Assignments.size(), 2u);
  EXPECT_EQ(q->Assignments[0].ColumnName, "a");
  EXPECT_EQ(q->Assignments[0].Value->Operator, opAdd);
  EXPECT_EQ(q->Assignments[1].ColumnName, "b c");
  // Column is the position of the assignment's name in the statement, counted from 1: the opening
  // bracket of [b c] is character 37.
  EXPECT_EQ(q->Assignments[1].Column, 37u);
  // The target and the FROM tables share one list. The target t is entry 0, so u and w follow at 1
  // and 2.
  ASSERT_EQ(q->SourceTables.size(), 3u);
  EXPECT_EQ(q->SourceTables[1]->TableName, "u");
  EXPECT_EQ(q->Joins.size(), 1u);
  EXPECT_TRUE(q->HasJoins);
  EXPECT_TRUE(q->HasWhere);
  EXPECT_EQ(q->CommitInterval, 5u);
  EXPECT_TRUE(q->NoJoinOptimize);
  EXPECT_TRUE(q->JoinOptimizeCosts);

  TParsed simple("UPDATE t SET a = 1 FROM u COMMIT FLUSH");
  // A table without an alias gets its own name as correlation name.
  EXPECT_EQ(simple->SourceTables[0]->CorrelationName, "t");
  EXPECT_EQ(simple->SourceTables[1]->CorrelationName, "u");
  EXPECT_TRUE(simple->CommitFlush);

  EXPECT_EQ(ParseFailure("UPDATE t SET a 1").ErrorMessage,
            "Expected = but instead found 1 in UPDATE SQL statement");
  // Here a is taken as the correlation name of t, so the token reported is = and not a.
  EXPECT_EQ(ParseFailure("UPDATE t a = 1").ErrorMessage,
            "Expected SET but instead found = in UPDATE SQL statement");
  // The target's name counts in the duplicate check too, so t cannot appear again in FROM without
  // an alias.
  EXPECT_EQ(ParseFailure("UPDATE t SET a = 1 FROM t").ErrorMessage,
            "Duplicate table or table correlation name t in UPDATE SQL statement");
}

TEST(Delete, TargetJoinsWhereAndFlags) {
  // The joins of a DELETE follow the target directly, without a second FROM.
  TParsed q(
      "DELETE FROM t AS x EXCLUSIVE LEFT JOIN u ON x.k = u.k WHERE u.a IS NULL COMMIT FLUSH "
      "JOINOPTIMIZECOSTS");
  EXPECT_EQ(q->StatementType, skDelete);
  EXPECT_EQ(q->SourceTables[0]->CorrelationName, "x");
  EXPECT_TRUE(q->SourceTables[0]->Exclusive);
  ASSERT_EQ(q->Joins.size(), 1u);
  EXPECT_EQ(q->Joins[0]->Kind, jkLeftOuter);
  EXPECT_TRUE(q->HasWhere);
  EXPECT_TRUE(q->CommitFlush);
  EXPECT_FALSE(q->NoJoinOptimize);
  EXPECT_TRUE(q->JoinOptimizeCosts);

  TParsed bare("delete from t where a = 1;");
  EXPECT_EQ(bare->SourceTables[0]->CorrelationName, "t");
  // The closing semicolon is not part of the stored text, and the letter case is kept as written.
  EXPECT_EQ(bare->StatementText, "delete from t where a = 1");

  EXPECT_EQ(ParseFailure("DELETE t").ErrorMessage,
            "Expected FROM but instead found t in DELETE SQL statement");
  EXPECT_EQ(ParseFailure("DELETE FROM t WHERE").ErrorMessage,
            "Missing expression in DELETE SQL statement");
}

}  // namespace
}  // namespace tarnix::test
