// The query component: the lookup program's sort statements, parameters and markers, texts
// of several statements with their error handling, preparing and unpreparing, live and
// copied results, master parameters and the database's Execute.
#include "components/tarnix/query_component.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "components/tarnix/database_component.h"
#include "engine/core/abort_error.h"
#include "engine/core/engine_error.h"
#include "sql/parser/parse_results.h"
#include "tests/components/component_fixture.h"

namespace tarnix::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Runs SQL texts through the query component against six known rows in List. The fixture posts
// them with a table component and closes it before the queries start; HR 0 in a row means the
// field is left blank. Tests then set a text, open or execute it, and read the outcome through
// Names, the record count and RowsAffected. Later expectations in a test often depend on rows its
// earlier statements left behind, so the order of the steps matters.
struct TRow {
  const char* QName;
  int HR;  // 0: blank
};

// Ties and a blank HR, in copy order.
constexpr TRow Rows[] = {{"a", 5}, {"b", 3}, {"c", 5}, {"d", 0}, {"e", 9}, {"f", 3}};

class QueryComponentTest : public ComponentTest {
 protected:
  void SetUp() override {
    ComponentTest::SetUp();
    TTARNIXTable list;
    list.SetTableName("List");
    list.Open();
    for (const TRow& row : Rows) {
      list.Append();
      list.FieldByName("QName").SetAsString(row.QName);
      if (row.HR != 0) list.FieldByName("HR").SetAsInteger(row.HR);
      list.Post();
    }
    list.Close();
  }

  static std::vector<std::string> Names(TTARNIXQuery& query, const char* field = "QName") {
    std::vector<std::string> names;
    // Starts from the first row whatever the cursor's place, and leaves the query at its end.
    for (query.First(); !query.Eof(); query.Next()) {
      names.push_back(query.FieldByName(field).AsString());
    }
    return names;
  }
  // Table files in the working directory other than List's.
  std::vector<std::string> OtherFiles() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(Dir_.Path())) {
      // The lock file is skipped as well, since it is no table. What remains is the files made for
      // results.
      const std::string name = e.path().filename().string();
      if (name.rfind("List.", 0) != 0 && name != "tarnix.lck") names.push_back(name);
    }
    return names;
  }
};

TEST_F(QueryComponentTest, LookupSortsKeepTiesInCopyOrderAndDropTheCopyAtClose) {
  TTARNIXQuery query;
  struct TCase {
    const char* Sql;
    std::vector<std::string> Names;
  };
  const TCase cases[] = {
      {"select * from List", {"a", "b", "c", "d", "e", "f"}},
      {"SELECT * FROM List Order by HR DESC", {"e", "a", "c", "b", "f", "d"}},
      {"SELECT * FROM List Order by HR", {"d", "b", "f", "a", "c", "e"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Sql);
    // The text is changed while the query is closed.
    query.Close();
    query.SetSQLText(c.Sql);
    EXPECT_EQ(query.Params().Count(), 0u);
    query.Open();
    EXPECT_EQ(query.RecordCount(), 6);
    // A blank HR sorts below every number, so d comes last descending and first ascending. Equal
    // values keep List's order in both directions: a before c, b before f.
    EXPECT_EQ(Names(query), c.Names);
    EXPECT_TRUE(query.ReadOnly());
    EXPECT_FALSE(query.CanModify());
    // The result is a copy with files of its own, which is also why it is read-only.
    EXPECT_FALSE(OtherFiles().empty());
  }
  query.Close();
  EXPECT_FALSE(query.Prepared());
  // Open prepared the statement by itself, so Close unprepares it and removes the copy's files.
  EXPECT_TRUE(OtherFiles().empty());
  // Opening again with the same text prepares it again.
  query.Open();
  EXPECT_EQ(query.RecordCount(), 6);
}

TEST_F(QueryComponentTest, MarkersBecomeParametersOutsideQuotes) {
  TTARNIXQuery query;
  query.SetSQLText("SELECT * FROM List WHERE HR > :h");
  ASSERT_EQ(query.Params().Count(), 1u);
  EXPECT_EQ(query.Params().Items(0).Name, "h");
  // The marker reaches the statement as a plain question mark; its name lives on in Params.
  EXPECT_EQ(query.StatementText(), "SELECT * FROM List WHERE HR > ?");
  query.Params().ParamByName("h").SetValue(std::int64_t{4});
  query.Open();
  // The blank HR of d satisfies neither this comparison nor the opposite one below.
  EXPECT_THAT(Names(query), ElementsAre("a", "c", "e"));
  query.Close();
  // A value survives a new text that names the parameter again.
  query.SetSQLText("SELECT * FROM List WHERE HR < :h ORDER BY QName DESC");
  query.Open();
  EXPECT_THAT(Names(query), ElementsAre("f", "b"));
  query.Close();

  // A colon inside a quoted text is part of the literal and makes no parameter.
  query.SetSQLText("SELECT ':x' FROM List");
  EXPECT_EQ(query.Params().Count(), 0u);
  EXPECT_THAT(DatabaseErrorOf([&] { query.Params().ParamByName("x"); }),
              HasSubstr("Parameter 'x' not found"));
}

TEST_F(QueryComponentTest, SeveralStatementsRunInOrderAndCountTogether) {
  TTARNIXQuery query;
  query.SetSQLText(
      "INSERT INTO List (QName, HR) VALUES ('g', 1);\n"
      "INSERT INTO List (QName, HR) VALUES ('h', 2);\n"
      "SELECT QName FROM List WHERE HR < 3");
  query.Open();
  EXPECT_THAT(Names(query), ElementsAre("g", "h"));
  // Each insert counts one row and the select counts the two it returns. d is not among them
  // because its HR is blank.
  EXPECT_EQ(query.RowsAffected(), 1u + 1u + 2u);
  query.Close();

  // Open needs a statement that returns rows. The insert has already run when the error is raised,
  // so its row stays.
  query.SetSQLText("INSERT INTO List (QName) VALUES ('i')");
  EXPECT_THAT(DatabaseErrorOf([&] { query.Open(); }), HasSubstr("Error creating table handle"));
  EXPECT_FALSE(query.Active());
  query.SetSQLText("INSERT INTO List (QName) VALUES ('j')");
  query.ExecSQL();
  EXPECT_FALSE(query.Active());
  EXPECT_EQ(query.RowsAffected(), 1u);
  query.SetSQLText("SELECT * FROM List");
  // ExecSQL on a select leaves the result open, as Open would.
  query.ExecSQL();
  EXPECT_TRUE(query.Active());
  // Six rows from the fixture plus g, h, i and j; i counts although its Open failed.
  EXPECT_EQ(query.RecordCount(), 10);
}

TEST_F(QueryComponentTest, ErrorHandlerContinuesRetriesOrAborts) {
  TTARNIXQuery query;
  // The third statement fails inside the transaction the text itself started, after x was
  // inserted. Whether x stays shows how that transaction ended.
  const char* text =
      "START TRANSACTION;\n"
      "INSERT INTO List (QName) VALUES ('x');\n"
      "INSERT INTO Nowhere VALUES (1);\n"
      "SELECT * FROM List";
  query.SetSQLText(text);
  // Without a handler the error passes and the text's own transaction is undone.
  EXPECT_THAT(DatabaseErrorOf([&] { query.Open(); }), HasSubstr("'Nowhere' does not exist"));
  query.Close();
  query.SetSQLText("SELECT COUNT(*) AS n FROM List");
  query.Open();
  // Still six rows, so x was undone together with the failed text.
  EXPECT_EQ(query.FieldByName("n").AsInteger(), 6);
  query.Close();

  std::vector<std::string> errors;
  query.OnQueryError = [&](TTARNIXQuery&, std::exception_ptr error, TAbortAction& action) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      errors.push_back(e.what());
    }
    // Continue skips the failed statement and goes on with the next one.
    action = aaContinue;
  };
  // The added COMMIT makes x permanent, and the last select supplies the result that is read.
  query.SetSQLText(std::string(text) + ";\nCOMMIT;\nSELECT * FROM List");
  query.Open();
  EXPECT_EQ(errors.size(), 1u) << ::testing::PrintToString(errors);
  EXPECT_EQ(query.RecordCount(), 7);
  query.Close();

  int calls = 0;
  query.OnQueryError = [&](TTARNIXQuery&, std::exception_ptr, TAbortAction& action) {
    // The first two failures ask for another try and the third gives up, so the handler is called
    // three times for one statement.
    action = ++calls < 3 ? aaRetry : aaAbort;
  };
  query.SetSQLText(text);
  // An abort raises EAbort instead of the statement's own error.
  EXPECT_THROW(query.Open(), EAbort);
  EXPECT_EQ(calls, 3);
  query.Close();
  query.OnQueryError = nullptr;
  query.SetSQLText("SELECT * FROM List");
  query.Open();
  // The seventh row is the x committed earlier; a second one would have made eight.
  EXPECT_EQ(query.RecordCount(), 7);  // the aborted text's row is gone
}

TEST_F(QueryComponentTest, PreparingHoldsTheStatementUntilUnprepare) {
  TTARNIXQuery query;
  // Without a text neither Open nor Prepare has anything to work on.
  EXPECT_THAT(DatabaseErrorOf([&] { query.Open(); }), HasSubstr("No SQL statement available"));
  EXPECT_THAT(DatabaseErrorOf([&] { query.Prepare(); }), HasSubstr("No SQL statement available"));
  query.SetSQLText("SELECT * FROM List Order by HR DESC");
  query.Prepare();
  EXPECT_TRUE(query.Prepared());
  EXPECT_EQ(query.StatementType(), skSelect);
  query.Open();
  query.Close();
  // After an explicit Prepare the statement outlives Close, unlike one that Open prepared by
  // itself.
  EXPECT_TRUE(query.Prepared());
  query.SetMaxRowCount(2);
  query.Open();
  // The limit is taken up at the next open without preparing again.
  EXPECT_EQ(query.RecordCount(), 2);
  query.Close();
  query.Unprepare();
  EXPECT_FALSE(query.Prepared());
  // Giving up the statement also lets go of the database it was prepared in.
  EXPECT_FALSE(query.HoldsDatabase());

  TTARNIXQuery bad;
  bad.SetSQLText("SELECT * FROM\n  List Order by HRX");
  const std::string message = DatabaseErrorOf([&] { bad.Prepare(); });
  // Lines and columns count from 1. In the second line two blanks, "List", "Order" and "by" with
  // their spaces take columns 1 to 16, so HRX begins at 17.
  EXPECT_THAT(message, HasSubstr("at line 2, column 17"));
  EXPECT_FALSE(bad.Prepared());
  // A failed Prepare must leave nothing held.
  EXPECT_FALSE(bad.HoldsDatabase());
}

TEST_F(QueryComponentTest, LiveResultsEditTheTable) {
  TTARNIXQuery query;
  // A live result works on the table's own rows instead of a copy, so it can be edited.
  query.SetRequestLive(true);
  query.SetSQLText("SELECT * FROM List WHERE HR = 5");
  query.Open();
  EXPECT_FALSE(query.ReadOnly());
  ASSERT_TRUE(query.CanModify());
  EXPECT_EQ(query.RecordCount(), 2);
  query.Edit();
  query.FieldByName("QName").SetAsString("A");
  query.Post();
  query.Close();
  query.SetRequestLive(false);
  query.SetSQLText("SELECT QName FROM List ORDER BY QName");
  query.Open();
  // The changed name is read back from List by a new query, which shows that the edit reached the
  // table.
  EXPECT_THAT(Names(query), ElementsAre("A", "b", "c", "d", "e", "f"));
}

TEST_F(QueryComponentTest, MasterRowFillsParametersAndCircularLinksAreRefused) {
  TTARNIXQuery master;
  master.SetSQLText("SELECT QName, HR FROM List WHERE HR IS NOT NULL ORDER BY QName");
  TDataSource source(&master);
  TTARNIXQuery detail;
  // The parameter is named like a field of the master, and that is how it finds its value.
  detail.SetSQLText("SELECT QName FROM List WHERE HR = :HR");
  detail.SetDataSource(&source);
  master.Open();
  detail.Open();
  EXPECT_THAT(Names(detail), ElementsAre("a", "c"));
  // Moving the master runs the detail again with the new HR, without a call on the detail.
  master.Next();  // b, HR 3
  EXPECT_THAT(Names(detail), ElementsAre("b", "f"));

  TDataSource own(&detail);
  EXPECT_THAT(DatabaseErrorOf([&] { detail.SetDataSource(&own); }),
              HasSubstr("Circular data links are not allowed"));
  // The loop is longer here: detail already follows master, so master must not follow detail.
  TDataSource back(&detail);
  EXPECT_THAT(DatabaseErrorOf([&] { master.SetDataSource(&back); }),
              HasSubstr("Circular data links are not allowed"));
}

TEST_F(QueryComponentTest, ProgressReachesTheHandlerAndAnAbortKeepsTheRowsSoFar) {
  TTARNIXQuery query;
  query.SetSQLText("SELECT * FROM List");
  std::vector<unsigned> seen;
  query.OnQueryProgress = [&](TTARNIXQuery&, std::uint16_t percent, bool&) {
    seen.push_back(percent);
  };
  query.Open();
  ASSERT_FALSE(seen.empty());
  // A run that is not stopped ends its reports at 100, and they never go backwards.
  EXPECT_EQ(seen.back(), 100u);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  query.Close();

  seen.clear();
  query.OnQueryProgress = [&](TTARNIXQuery&, std::uint16_t percent, bool& abort) {
    seen.push_back(percent);
    // Stopping from 50 percent on does not raise an error; the query opens with the rows copied so
    // far, fewer than six.
    abort = percent >= 50;
  };
  query.Open();
  EXPECT_LT(query.RecordCount(), 6);
  EXPECT_LT(seen.back(), 100u);
}

TEST_F(QueryComponentTest, DatabaseExecuteRunsTextInItsDatabase) {
  TTARNIXTable list;
  list.SetTableName("List");
  list.Open();
  // The open table supplies the database, so list stays open while the reference is in use.
  TTARNIXDatabase& database = *list.Database();
  TTARNIXParams params;
  params.Add("n").SetValue(std::string("k"));
  EXPECT_EQ(database.Execute("INSERT INTO List (QName) VALUES (:n)", &params), 1u);
  // Creating the table adds nothing to the count; the 1 comes from the insert.
  EXPECT_EQ(database.Execute("CREATE TABLE Other (x INTEGER); INSERT INTO Other VALUES (1)"), 1u);
  TTARNIXQuery query;
  // With a query passed in, the result stays open in it, and the return value is the number of
  // rows selected.
  EXPECT_EQ(database.Execute("SELECT * FROM List WHERE QName = 'k'", nullptr, &query), 1u);
  EXPECT_TRUE(query.Active());
  EXPECT_EQ(query.RecordCount(), 1);
}

TEST_F(QueryComponentTest, ParameterValuesGivenAsTextKeepEveryDigit) {
  TTARNIXTable list;
  list.SetTableName("List");
  list.Open();
  TTARNIXDatabase& database = *list.Database();
  database.Execute("CREATE TABLE Texts (s VARCHAR(30))");
  TTARNIXParams params;
  TTARNIXParam& value = params.Add("v");
  // The declared type is text while the value given is a floating-point number, so it has to be
  // converted on its way into the statement.
  value.DataType = ftString;
  value.SetValue(0.1234567);
  EXPECT_EQ(database.Execute("INSERT INTO Texts (s) VALUES (:v)", &params), 1u);
  TTARNIXQuery query;
  database.Execute("SELECT s FROM Texts", nullptr, &query);
  // Seven decimals tell an exact conversion from one fixed at six, which would give "0.123457".
  EXPECT_EQ(query.FieldByName("s").AsString(), "0.1234567");
}

}  // namespace
}  // namespace tarnix::test

namespace tarnix::test {
namespace {

TEST_F(QueryComponentTest, QueryProgressReachesChangesAndItsAbortKeepsTheCommittedPortions) {
  TTARNIXQuery query;
  std::vector<std::uint16_t> percents;
  query.OnQueryProgress = [&](TTARNIXQuery&, std::uint16_t percent, bool& abort) {
    percents.push_back(percent);
    // The fourth report asks for the stop, before the fourth row is changed.
    abort = percents.size() == 4;
  };
  // Six rows: every row visited is a report; the fourth stops the statement after three
  // rows, one portion of two committed.
  query.SetSQLText("UPDATE List SET HR = 1 COMMIT INTERVAL 2");
  query.ExecSQL();
  // The third row was changed but its portion of two was not complete, so it is undone and not
  // counted.
  EXPECT_EQ(query.RowsAffected(), 2u);
  // The row visited over six, rounded: 1/6 is 17, 2/6 is 33, 3/6 is 50 and 4/6 is 67.
  EXPECT_THAT(percents, ElementsAre(17, 33, 50, 67));

  percents.clear();
  // The replacement handler leaves abort alone, so the statements below run to their end.
  query.OnQueryProgress = [&](TTARNIXQuery&, std::uint16_t percent, bool&) {
    percents.push_back(percent);
  };
  query.SetSQLText("SELECT QName FROM List WHERE HR = 1");
  query.Open();
  // No row had HR 1 at the start, so a and b are just the two from the committed portion.
  EXPECT_THAT(Names(query), ElementsAre("a", "b"));
  query.Close();
  query.SetSQLText("DELETE FROM List WHERE HR = 1");
  query.ExecSQL();
  EXPECT_EQ(query.RowsAffected(), 2u);
  // The last report comes from the delete, which shows that a change also ends at 100 when it is
  // not stopped.
  EXPECT_EQ(percents.back(), 100);
}

}  // namespace
}  // namespace tarnix::test
