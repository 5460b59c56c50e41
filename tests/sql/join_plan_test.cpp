// Joins whose tables do not fit the memory a run may hold: positioned through an index of the
// joined table, or read anew for each combination, they must give the same rows as the held
// tables do. Also the order a run chose, reachable for the plan.
#include "sql/statements/join_plan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/session/cursor/data_cursor.h"
#include "engine/session/data_session.h"
#include "engine/table/directory/data_directory.h"
#include "sql/expressions/expression_verifier.h"
#include "sql/parser/data_query.h"
#include "sql/parser/expression_parser.h"
#include "sql/statements/join_plan_text.h"
#include "sql/statements/query_statement.h"
#include "sql/statements/select_execution.h"
#include "tests/engine/temp_dir.h"

namespace tarnix {
namespace {

namespace fs = std::filesystem;

// Holds a session over three small tables shaped for joining. Only small has an index on its join
// column, so with no memory to hold tables it can be positioned by index, while plain has to be
// read through.
class JoinPlanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(Private_.File("private"));
    Session_.SetPrivateDir(Private_.File("private"));
    Db_ = &Session_.OpenDirectory("Db", Data_.Path());
    Exec("CREATE TABLE big (id INTEGER, g INTEGER, v INTEGER)");
    Exec("CREATE TABLE small (g INTEGER, w INTEGER)");
    Exec("CREATE TABLE plain (g INTEGER, z INTEGER)");
    Exec("CREATE INDEX byg ON small (g)");
    // Every ninth row has a NULL g, which must match nothing; the others run from 0 to 6. Row 8
    // becomes (8, 1, 3) and row 9 becomes (9, NULL, 4).
    for (int i = 0; i < 60; ++i) {
      Exec("INSERT INTO big VALUES (" + std::to_string(i) + ", " +
           (i % 9 == 0 ? std::string("NULL") : std::to_string(i % 7)) + ", " +
           std::to_string(i % 5) + ")");
    }
    // The ranges overlap without being equal: small.g covers 0 to 5 and plain.g covers 1 to 6, so
    // some rows of big find a partner in one table and none in the other.
    for (int g = 0; g < 6; ++g) {
      Exec("INSERT INTO small VALUES (" + std::to_string(g) + ", " + std::to_string(g * 10) + ")");
      Exec("INSERT INTO plain VALUES (" + std::to_string(g + 1) + ", " + std::to_string(g) + ")");
    }
    // A second row with g = 2 makes that key a duplicate, so a lookup that stops at the first
    // match loses rows.
    Exec("INSERT INTO small VALUES (2, 21)");
  }
  // The limit is static and outlives the fixture; left at 0 it would change how later tests in
  // this process run their joins.
  void TearDown() override {
    TJoinPlan::SetHeldBytesLimit(std::size_t{256} << 20);
    Session_.CloseDirectory(Db_);
  }
  void Exec(const std::string& sql) {
    TQueryStatement statement(*Db_);
    statement.Prepare(sql);
    statement.Execute();
  }
  // Every row as its Integer values, sorted; -1 for NULL.
  std::vector<std::vector<int>> Rows(const std::string& sql) {
    TQueryStatement statement(*Db_);
    statement.Prepare(sql);
    TDataCursor& result = *statement.Execute();
    std::vector<std::vector<int>> rows;
    // One buffer serves all records, so the values are copied into row before the next read
    // overwrites them.
    std::vector<std::uint8_t> record(result.GetRecordSize());
    result.SetToBegin();
    while (result.GetNextRecord(record.data()) == 0) {
      std::vector<int> row;
      // Fields are numbered from 1.
      for (int f = 1; f <= result.GetFieldCount(); ++f) {
        bool blank = true;
        std::int32_t value = 0;
        result.GetField(f, record.data(), blank, &value);
        // No value stored by SetUp is negative, so -1 cannot be mistaken for data.
        row.push_back(blank ? -1 : value);
      }
      rows.push_back(std::move(row));
    }
    // Join order and access method may change the order of the rows, so sorting leaves only their
    // content to compare.
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  // The order of the tables (0-based FROM numbers) the run of sql chose.
  std::vector<std::size_t> Order(const std::string& sql, bool& reorderable) {
    TExpressionParser parser;
    parser.SetDatabaseName(Db_->DatabaseName());
    parser.SetText(sql, 1, 1);
    // Moves to the first token, which ParseStatement then starts from.
    parser.NextToken();
    TDataQuery query(parser);
    query.ParseStatement(nullptr);
    TExpressionVerifier verifier;
    verifier.SetDatabaseName(Db_->DatabaseName());
    verifier.SetDescription("SQL statement");
    TSelectExecution select(query, Session_, *Db_, verifier);
    select.PrepareSelect();
    // The plan is read only after the run, since the order asked for is the one the run chose.
    select.ExecuteQuery();
    reorderable = select.JoinPlan()->Reorderable();
    // Without this, a second call in the same test would add to the sections of the first.
    Listing_.clear();
    // Titles get a "# " prefix so that a single flat list still shows where each section begins.
    AddJoinOrderingSections(
        *select.JoinPlan(),
        [&](std::string_view title) { Listing_.push_back("# " + std::string(title)); },
        [&](std::string_view text) {
          if (!text.empty()) Listing_.emplace_back(text);
        });
    return select.JoinPlan()->ExecutionOrder();
  }

  std::vector<std::string> Listing_;  // the join sections of the last Order, blank lines left out

  test::TTempDir Data_;
  test::TTempDir Private_;
  // Members are destroyed in reverse order, so the session goes before the two directory objects
  // whose paths it was given.
  TDataSession Session_;
  TDataDirectory* Db_ = nullptr;
};

// Runs each query with ample memory and then with a limit of 0, which leaves no room to hold a
// joined table. The first result is the reference for the second.
TEST_F(JoinPlanTest, TablesBeyondTheMemoryLimitGiveTheSameRows) {
  const std::vector<std::string> queries = {
      "SELECT big.id, small.w FROM big JOIN small ON big.g = small.g",
      "SELECT big.id, small.w FROM big LEFT JOIN small ON small.g = big.g AND small.w > 5",
      "SELECT big.id, plain.z FROM big, plain WHERE plain.g = big.g AND big.v < 3",
      "SELECT small.w, COUNT(*) FROM small, big, plain WHERE big.g = small.g AND plain.z = "
      "small.g GROUP BY small.w",
      "SELECT big.id, small.w FROM big JOIN small ON small.g = big.v + 0.5",
      "SELECT big.id, small.w FROM big, small WHERE big.g = small.g NOJOINOPTIMIZE",
  };
  for (const std::string& sql : queries) {
    // Needed in each round, because the round before ended with the limit at 0.
    TJoinPlan::SetHeldBytesLimit(std::size_t{256} << 20);
    const auto held = Rows(sql);
    TJoinPlan::SetHeldBytesLimit(0);
    EXPECT_EQ(Rows(sql), held) << sql;
    // Two empty results would agree without proving anything. The 0.5 query is exempt: an Integer
    // g never equals v + 0.5, and an index search that cut 2.5 down to 2 would show up as extra
    // rows.
    if (sql.find("0.5") == std::string::npos) {
      EXPECT_FALSE(held.empty()) << sql;
    }
  }
}

TEST_F(JoinPlanTest, TablesAreReorderedOnlyWhereTheResultCannotChange) {
  struct TCase {
    std::string Sql;
    // Positions in FROM, in the order they run: {2, 0, 1} over plain, small, big means big drives,
    // then plain, then small.
    std::vector<std::size_t> Order;
    bool Reorderable;
  };
  const std::vector<TCase> cases = {
      // The small table is held and probed; the big one drives.
      {"SELECT big.id FROM small, big WHERE big.g = small.g", {1, 0}, true},
      {"SELECT big.id FROM small JOIN big ON big.g = small.g", {1, 0}, true},
      {"SELECT big.id FROM small, big WHERE big.g = small.g NOJOINOPTIMIZE", {0, 1}, false},
      // TOP without ORDER BY keeps the rows the declared order finds first.
      {"SELECT big.id FROM small, big WHERE big.g = small.g TOP 2", {0, 1}, false},
      {"SELECT big.id FROM small, big WHERE big.g = small.g ORDER BY 1 TOP 2", {1, 0}, true},
      // An OUTER join keeps the declared order.
      {"SELECT big.id FROM small LEFT JOIN big ON big.g = small.g", {0, 1}, false},
      // No cross product while an edge connects the next table.
      {"SELECT big.id FROM plain, small, big WHERE big.g = plain.g AND small.w = big.v",
       {2, 0, 1},
       true},
  };
  for (const TCase& c : cases) {
    bool reorderable = false;
    // Order fills reorderable as it runs, so this call has to precede the check of the flag.
    EXPECT_EQ(Order(c.Sql, reorderable), c.Order) << c.Sql;
    EXPECT_EQ(reorderable, c.Reorderable) << c.Sql;
  }
}

// When reordering is permitted, the declared order is listed first and the chosen one follows
// under its own title.
TEST_F(JoinPlanTest, JoinOrderingSectionsNameTheDeclaredAndTheChosenOrder) {
  bool reorderable = false;
  Order("SELECT big.id FROM small, big WHERE big.g = small.g", reorderable);
  EXPECT_THAT(Listing_,
              ::testing::ElementsAre(
                  "# Join Ordering", "The driver table is the small table (small)",
                  "The big table (big) is joined to the small table (small) with an INNER JOIN",
                  "Optimizer will attempt to re-order the joins to a more optimal order",
                  "Use the NOJOINOPTIMIZE clause at the end of the SQL statement to force the "
                  "optimizer to leave the joins in their declared order",
                  "# Optimized Join Ordering", "The driver table is the big table (big)",
                  "The small table (small) is joined to the big table (big) with an INNER JOIN"));
  // NOJOINOPTIMIZE leaves a single section ending with the reason. plain has no condition tying it
  // to one table, so the text refers to all the tables before it.
  Order("SELECT big.id FROM big LEFT JOIN small ON small.g = big.g, plain NOJOINOPTIMIZE",
        reorderable);
  EXPECT_THAT(Listing_,
              ::testing::ElementsAre(
                  "# Join Ordering", "The driver table is the big table (big)",
                  "The small table (small) is joined to the big table (big) with a LEFT OUTER JOIN",
                  "The plain table (plain) is joined to the tables before it without a join "
                  "condition",
                  "The joins have not been attempted to be optimized due to the inclusion of the "
                  "NOJOINOPTIMIZE clause"));
}

}  // namespace
}  // namespace tarnix
