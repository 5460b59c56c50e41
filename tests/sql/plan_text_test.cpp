// Execution plans: the word-wrapping of AddPlanLine, the fixed join sections, and the plan
// text of a plain canned SELECT, a live one, WHERE parts an index answers or not, a
// set-operation member and a DELETE.
#include "sql/statements/plan_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "engine/session/data_session.h"
#include "engine/table/directory/data_directory.h"
#include "sql/statements/query_statement.h"
#include "sql/statements/where_plan.h"
#include "tests/engine/temp_dir.h"

namespace tarnix {
namespace {

namespace fs = std::filesystem;

// Every case gets a new TPlanText, because lines add up within one plan. Lines() shows where a
// text was broken, and the closing check shows how Text() joins the lines.
TEST(PlanTextTest, AddPlanLineWrapsAtEightyCharacters) {
  // Eighty characters is the longest line that stays whole. With the 60-character word, a
  // separator and 30 more letters make 91, so those cases must break at the separator.
  const std::string eighty(80, 'x');
  const std::string word(60, 'w');
  const struct {
    std::string Text;
    std::vector<std::string> Lines;
  } cases[] = {
      {"", {""}},
      {"short line", {"short line"}},
      {eighty, {eighty}},
      {eighty + " next", {eighty, "next"}},
      // Blanks break and go; "," and "-" break and stay.
      {word + " " + std::string(30, 'a'), {word, std::string(30, 'a')}},
      {word + "," + std::string(30, 'b'), {word + ",", std::string(30, 'b')}},
      {word + "-" + std::string(30, 'c'), {word + "-", std::string(30, 'c')}},
      // The last break that fits wins.
      {"aaa bbb " + word + " ccccccccccccccccccccc", {"aaa bbb " + word, "ccccccccccccccccccccc"}},
      // A word longer than the width stays whole up to its break.
      {std::string(90, 'l') + " tail", {std::string(90, 'l'), "tail"}},
      {std::string(90, 'l'), {std::string(90, 'l')}},
      // Line ends always break, CR LF once.
      {"one\r\ntwo\nthree\rfour", {"one", "two", "three", "four"}},
      {"end\r\n", {"end", ""}},
  };
  for (const auto& c : cases) {
    TPlanText plan;
    plan.AddPlanLine(c.Text);
    EXPECT_EQ(plan.Lines(), c.Lines) << c.Text;
  }
  // AddSection puts the title, a rule as long as the title and a blank line. Text() joins with CR
  // LF between lines and adds none after the last, so the text ends in "x".
  TPlanText plan;
  plan.AddSection("Title");
  plan.AddPlanLine("x");
  EXPECT_EQ(plan.Text(), "Title\r\n-----\r\n\r\nx");
}

// The sections are written straight into empty plans, so no database or statement is needed and
// the wording is checked apart from any optimizer decision.
TEST(PlanTextTest, JoinSectionsReadAsFixed) {
  TPlanText costs;
  AddJoinExecutionSection(costs, true);
  EXPECT_EQ(costs.Lines(),
            (std::vector<std::string>{
                "Join Execution", "--------------", "",
                "Costs ARE being taken into account when executing this join",
                "Remove the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the",
                "optimizer to stop considering costs when optimizing this join", ""}));
  TPlanText noCosts;
  AddJoinExecutionSection(noCosts, false);
  EXPECT_EQ(noCosts.Lines()[3], "Costs ARE NOT being taken into account when executing this join");
  TPlanText outer;
  // The table and the part are filled by hand with what the message prints: the table name, the
  // correlation name in parentheses and the source text of the condition.
  TSourceTable table;
  table.TableName = "Orders";
  table.CorrelationName = "o";
  TExpToken part;
  part.SourceText = "o.Qty > 1";
  AddOuterJoinTargetPart(outer, part, table);
  // The wrap is part of the expected text: the line up to "result set is" has 76 characters, and "
  // generated" would take it to 86. The closing CR LF stands for an empty last line.
  EXPECT_EQ(outer.Text(),
            "The expression:\r\no.Qty > 1\r\nwill be applied to each candidate row in the result "
            "set as the result set is\r\ngenerated due to the Orders table (o) being the target "
            "of an OUTER join\r\n");
}

// Runs statements against one small table and compares whole plans. The expected row counts and
// byte costs in the tests follow from the three rows and the ByHR index made in SetUp, so a change
// to those rows changes the expected texts too.
class StatementPlanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(Private_.File("private"));
    Session_.SetPrivateDir(Private_.File("private"));
    Db_ = &Session_.OpenDirectory("Db", Data_.Path());
    // The index exists before the rows go in, so the inserts have to keep it up to date. HR holds
    // 1, 5 and 7 and Map holds m, n and n: "HR >= 5" finds two rows and "HR = 1" finds one.
    for (const char* sql :
         {"CREATE TABLE List (QName VARCHAR(20), HR INTEGER, Map VARCHAR(16))",
          "CREATE INDEX ByHR ON List (HR)", "INSERT INTO List VALUES ('a', 1, 'm')",
          "INSERT INTO List VALUES ('b', 5, 'n')", "INSERT INTO List VALUES ('c', 7, 'n')"}) {
      TQueryStatement statement(*Db_);
      statement.Prepare(sql);
      statement.Execute();
    }
  }
  // Db_ points to the directory object that OpenDirectory returned by reference. It is closed here
  // while Session_ still exists, since members are destroyed after TearDown.
  void TearDown() override { Session_.CloseDirectory(Db_); }

  // The plan's lines, the measured seconds replaced by "S".
  std::string Plan(std::string_view sql) {
    TQueryStatement statement(*Db_);
    statement.Prepare(sql);
    std::string plan;
    // The third argument asks for the plan and the fourth receives it. The statement really runs,
    // so a DELETE passed to Plan() removes its rows.
    statement.Execute({}, nullptr, true, &plan);
    // The elapsed time differs from run to run. With a fixed letter in its place, the rest of the
    // plan can be compared character by character.
    return std::regex_replace(plan, std::regex("in [0-9.]+ seconds"), "in S seconds");
  }
  // Joins with CR LF between the lines, as TPlanText::Text() does. An empty last element therefore
  // leaves a closing CR LF, which the section helpers below rely on.
  static std::string Lines(std::initializer_list<std::string> lines) {
    std::string text;
    for (const std::string& line : lines) {
      // Testing the text alone would lose the break after an empty first line. By the element's
      // address, {"", "a"} gives "\r\na", while the first element gets no break before it.
      if (!text.empty() || &line != lines.begin()) text += "\r\n";
      text += line;
    }
    return text;
  }
  // Ends in one CR LF after the statement text. Callers add another before the next section, which
  // makes the blank line between them.
  static std::string Header(const std::string& sql) {
    const std::string rule(80, '=');
    return Lines({rule, "SQL statement (Executed with 4.25 Build 3)", rule, "", sql, ""});
  }
  // The row count is the statement's own result, not the size of the table: the DELETE test
  // expects 1 although List holds three rows. No line end follows the last rule.
  static std::string Footer(int rows) {
    const std::string rule(80, '=');
    return Lines({rule, ">>>>> " + std::to_string(rows) + " rows affected in S seconds", rule});
  }
  // Fits a canned SELECT that reads List once under its own name; the count of 3 is the number of
  // rows SetUp inserts.
  static std::string TablesAndCanned() {
    return Lines({"Tables Involved", "---------------", "",
                  "List (List) table opened shared, has 3 rows", "", "Result Set Generation",
                  "---------------------", "", "Result set will be canned", "",
                  "Result set will consist of one or more rows", "",
                  "Result set will be in physical record order for the table List", ""});
  }

  // Members are destroyed in reverse order, so the session goes before the two folders it works
  // in.
  test::TTempDir Data_;
  test::TTempDir Private_;
  TDataSession Session_;
  TDataDirectory* Db_ = nullptr;
};

// The statement is passed with two trailing blanks, and the header is expected to show it without
// them.
TEST_F(StatementPlanTest, PlainSelectIsCanned) {
  EXPECT_EQ(Plan("select * from List  "),
            Header("select * from List") + "\r\n" + TablesAndCanned() + "\r\n" + Footer(3));
}

// A plain copy of another table is read from that table, but a plan asked for tells how the
// result is built, so that run builds it; the statement copies the same rows either way.
TEST_F(StatementPlanTest, InsertFromACopyOfAnotherTablePlansItsResult) {
  TQueryStatement create(*Db_);
  create.Prepare("CREATE TABLE Copy (QName VARCHAR(20), HR INTEGER, Map VARCHAR(16))");
  create.Execute();
  TQueryStatement insert(*Db_);
  insert.Prepare("INSERT INTO Copy SELECT * FROM List");
  // The same prepared INSERT runs three times: plainly, with a plan and plainly again.
  // RowsAffected() tells of the latest run, so it stays at 3 while Copy grows to nine rows.
  insert.Execute();
  EXPECT_EQ(insert.RowsAffected(), 3u);
  std::string plan;
  insert.Execute({}, nullptr, true, &plan);
  EXPECT_EQ(insert.RowsAffected(), 3u);
  EXPECT_NE(plan.find("List (List) table opened shared, has 3 rows"), std::string::npos) << plan;
  EXPECT_NE(plan.find("Result set will be canned"), std::string::npos) << plan;
  insert.Execute();
  EXPECT_EQ(insert.RowsAffected(), 3u);

  TQueryStatement count(*Db_);
  // The row ('b', 5, 'n') stands once in List, so three copies prove that the run with the plan
  // inserted rows as well. Testing all three columns also shows that the values landed in their
  // own fields.
  count.Prepare("SELECT COUNT(*) FROM Copy WHERE HR = 5 AND QName = 'b' AND Map = 'n'");
  TDataCursor* result = count.Execute();
  std::vector<std::uint8_t> record(result->GetRecordSize());
  ASSERT_EQ(result->GetNextRecord(record.data()), TARNIX_NONE);
  bool blank = true;
  std::int32_t copies = 0;
  result->GetField(1, record.data(), blank, &copies);
  EXPECT_EQ(copies, 3);
}

TEST_F(StatementPlanTest, LiveResultIsTheTableInItsIndexOrder) {
  TQueryStatement statement(*Db_);
  // A live result is asked for before Prepare. With ORDER BY HR matching the ByHR index, the plan
  // names that index instead of a canned result.
  statement.SetRequestLive(true);
  statement.Prepare("SELECT * FROM List ORDER BY HR");
  std::string plan;
  statement.Execute({}, nullptr, true, &plan);
  EXPECT_NE(plan.find("\r\nResult set will be live\r\n\r\nResult set will consist of one or "
                      "more rows\r\n\r\nResult set will be ordered by the secondary index ByHR "
                      "for the table List\r\n\r\n"),
            std::string::npos)
      << plan;
}

// The AND splits the condition into two parts that are reported apart. HR has an index, which
// finds the keys 5 and 7, two rows at 18 bytes; Map has none. Both rows found have Map = 'n', so
// the footer also says 2.
TEST_F(StatementPlanTest, IndexedPartIsAFilterAndTheOtherIsCheckedPerRow) {
  const std::string sql = "SELECT * FROM List WHERE HR >= 5 AND Map = 'n'";
  EXPECT_EQ(
      Plan(sql),
      Header(sql) + "\r\n" + TablesAndCanned() + "\r\n" +
          Lines({"WHERE Clause Execution", "----------------------", "",
                 "The expression:", "HR >= 5",
                 "is OPTIMIZED, covers 2 rows or index keys, costs 18 bytes, and will be "
                 "applied",
                 "to the List table (List) before any joins", "", "The expression:", "Map = 'n'",
                 "is UN-OPTIMIZED and will be applied to each candidate row in the List "
                 "table",
                 "(List) as the result set is generated", ""}) +
          "\r\n" + Footer(2));
}

TEST_F(StatementPlanTest, MembersWriteTheirOwnBlockFirst) {
  const std::string sql = "SELECT QName FROM List INTERSECT SELECT Map FROM List";
  const std::string rule(80, '-');
  const std::string plan = Plan(sql);
  const std::string member = Lines({rule, "INTERSECT query", rule, "", "SELECT Map FROM List", ""});
  // The member's block must start right behind the header; the 2 is the CR LF between them.
  EXPECT_EQ(plan.find(member), Header(sql).size() + 2) << plan;
  // In the member's heading the first rule is followed by "INTERSECT query" and the second by the
  // member's SQL. A rule followed by "Tables Involved" is therefore a further one.
  EXPECT_NE(plan.find(Lines({rule, "", "Tables Involved"})), std::string::npos) << plan;
  EXPECT_NE(plan.find("Result set will be merged with another result set by the UNION, INTERSECT, "
                      "or\r\nEXCEPT operations, and any distinct merging will use a temporary "
                      "index\r\n"),
            std::string::npos)
      << plan;
}

// The whole text is compared, so a DELETE plan may hold no tables or result set section. At "9
// bytes" the line up to "applied to" is exactly 80 characters and fits; with "18 bytes" in the
// SELECT test it would be 81, so "to" wraps there.
TEST_F(StatementPlanTest, DeleteNamesItsWhereParts) {
  const std::string sql = "DELETE FROM List WHERE HR = 1";
  EXPECT_EQ(Plan(sql), Header(sql) + "\r\n" +
                           Lines({"WHERE Clause Execution", "----------------------", "",
                                  "The expression:", "HR = 1",
                                  "is OPTIMIZED, covers 1 rows or index keys, costs 9 bytes, and "
                                  "will be applied to",
                                  "the List table (List) before any joins", ""}) +
                           "\r\n" + Footer(1));
}

// List is joined to itself as a and b. The part on a.HR is applied through the index before the
// join. The parts that name b wait for the joined rows, because b is the target of the LEFT JOIN
// and may have no matching row. The OR stays one part and keeps its parentheses.
TEST_F(StatementPlanTest, JoinNamesItsFiltersOrderOuterPartsAndExecution) {
  const std::string sql =
      "SELECT a.QName FROM List a LEFT JOIN List b ON b.HR = a.HR WHERE a.HR >= 5 AND b.Map = "
      "'n' AND (a.Map = 'm' OR b.QName = 'c')";
  const std::string plan = Plan(sql);
  const std::string sections =
      Lines({"WHERE Clause Execution",
             "----------------------",
             "",
             "The expression:",
             "a.HR >= 5",
             "is OPTIMIZED, covers 2 rows or index keys, costs 18 bytes, and will be applied",
             "to the List table (a) before any joins",
             "",
             "Join Ordering",
             "-------------",
             "",
             "The driver table is the List table (a)",
             "",
             "The List table (b) is joined to the List table (a) with a LEFT OUTER JOIN",
             "",
             "Optimizer will attempt to re-order the joins to a more optimal order",
             "",
             "Use the NOJOINOPTIMIZE clause at the end of the SQL statement to force the",
             "optimizer to leave the joins in their declared order",
             "",
             "The joins are already in optimal order and cannot be optimized any further",
             "",
             "The expression:",
             "b.Map = 'n'",
             "will be applied to each candidate row in the result set as the result set is",
             "generated due to the List table (b) being the target of an OUTER join",
             "",
             "The expression:",
             "(a.Map = 'm' OR b.QName = 'c')",
             "will be applied to each candidate row in the result set as the result set is",
             "generated due to the List table (b) being the target of an OUTER join",
             "",
             "Join Execution",
             "--------------",
             "",
             "Costs ARE NOT being taken into account when executing this join"});
  // Just this middle stretch is compared. It stops after the first sentence on costs, which says
  // NOT because the statement has no JOINOPTIMIZECOSTS clause.
  EXPECT_NE(plan.find(sections), std::string::npos) << plan;
}

}  // namespace
}  // namespace tarnix
