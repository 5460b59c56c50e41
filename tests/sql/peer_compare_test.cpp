// DISTINCT, grouping, aggregates and set operations against SQLite: random small tables, random
// queries of the forms whose meaning both share (integer comparisons only, so that NULL compares
// the same), run through "tarnix sql --batch" and through SQLite; the sorted rows must agree.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/sql/peer_fixture.h"

namespace tarnix {
namespace {

using peer::LastSeed;
using peer::Results;
using peer::RunBatch;
using peer::TPeer;

// Generates random rows and queries from a seed, runs them through the batch tool and through
// SQLite, and compares the rows of each query. FillTable gives both sides the same table;
// TGenerator::Query or SetChainQuery then writes the queries, and the whole script runs in one
// batch per seed. Results are matched by position, so the script must hold the CREATE, then the
// INSERTs, then the queries, one statement each. Every draw comes from the one Random, so adding
// or moving a draw changes the cases that follow it.
struct TGenerator {
  std::mt19937 Random;
  explicit TGenerator(unsigned seed) : Random(seed) {}
  // Gives 0 to n - 1, so n must be at least 1.
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(Random); }
  // The reference points into items, which must not be empty. Callers often pass a temporary list,
  // so the result has to be copied or joined to a string within the same expression.
  template <typename T>
  const T& Of(const std::vector<T>& items) {
    return items[Pick(static_cast<int>(items.size()))];
  }

  // Column 0 gets 0 to 4, column 1 gets -10 to 29 and column 2 one of four letters, with NULL
  // about one time in six. The narrow ranges make repeated values likely, which gives DISTINCT and
  // GROUP BY something to merge.
  std::string Value(int column) {
    if (Pick(6) == 0) return "NULL";
    if (column == 2) return std::string("'") + "pqrs"[Pick(4)] + "'";
    return std::to_string(Pick(column == 0 ? 5 : 40) - (column == 0 ? 0 : 10));
  }

  std::string Where() {
    if (Pick(3) == 0) return "";
    const std::string column = Pick(2) == 0 ? "a" : "b";
    // The bound runs from -2 to 9.
    return " WHERE " + column + Of<std::string>({" > ", " < ", " = ", " >= "}) +
           std::to_string(Pick(12) - 2);
  }

  std::string Aggregate() {
    const std::string column = Pick(2) == 0 ? "a" : "b";
    // The text column c is used only in MIN and MAX; sums and averages stay on the integer
    // columns.
    switch (Pick(7)) {
      case 0:
        return "COUNT(*)";
      case 1:
        return "COUNT(" + column + ")";
      case 2:
        return "SUM(" + column + ")";
      case 3:
        return Pick(2) == 0 ? "MIN(c)" : "MIN(" + column + ")";
      case 4:
        return Pick(2) == 0 ? "MAX(c)" : "MAX(" + column + ")";
      case 5:
        return "AVG(" + column + ")";
      default:
        return "SUM(" + column + ") + COUNT(*) * 2";
    }
  }

  std::string Query() {
    const std::vector<std::string> groups{"a", "c", "a, c", "b"};
    switch (Pick(5)) {
      case 4:
        // Both members give an integer and then a text, so the column types of the union agree.
        return "SELECT a, c FROM t" + Where() + Of<std::string>({" UNION ", " UNION ALL "}) +
               "SELECT b, c FROM t" + Where();
      case 0: {
        const std::string columns = Of<std::string>({"a", "c", "a, c", "a, b, c", "b + a"});
        return "SELECT DISTINCT " + columns + " FROM t" + Where();
      }
      case 1: {
        const std::string group = Of(groups);
        std::string sql = "SELECT " + group + ", " + Aggregate() + ", " + Aggregate() + " FROM t" +
                          Where() + " GROUP BY " + group;
        // The bound is 0, 1 or 2; with 0 every group stays.
        if (Pick(3) == 0) sql += " HAVING COUNT(*) > " + std::to_string(Pick(3));
        return sql;
      }
      case 2:
        // Without GROUP BY this gives one row even when no row of the table qualifies.
        return "SELECT " + Aggregate() + ", " + Aggregate() + " FROM t" + Where();
      default:
        return "SELECT " + Aggregate() + " FROM t" + Where() + " GROUP BY " + Of(groups);
    }
  }
};

// Table t with a random number of random rows, in the script and in the peer; the number of
// rows.
int FillTable(TGenerator& gen, TPeer& peer, std::string& script) {
  script += "CREATE TABLE t (a INTEGER, b INTEGER, c VARCHAR(4));\n";
  peer.Exec("CREATE TABLE t (a INTEGER, b INTEGER, c VARCHAR(4))");
  // From 0 to 24 rows, so an empty table is among the cases.
  const int rows = gen.Pick(25);
  for (int r = 0; r < rows; ++r) {
    // Built once and used for both sides, since a second round of draws would give a different
    // row.
    const std::string insert =
        "INSERT INTO t VALUES (" + gen.Value(0) + ", " + gen.Value(1) + ", " + gen.Value(2) + ")";
    script += insert + ";\n";
    peer.Exec(insert);
  }
  return rows;
}

TEST(PeerCompareTest, GroupingDistinctAggregatesAndUnionAgreeWithSqlite) {
  const unsigned last = LastSeed(6);
  for (unsigned seed = 1; seed <= last; ++seed) {
    TGenerator gen(seed);
    TPeer peer;
    std::string script;
    const int rows = FillTable(gen, peer, script);
    std::vector<std::string> queries;
    for (int q = 0; q < 60; ++q) queries.push_back(gen.Query());
    for (const std::string& q : queries) script += q + ";\n";

    const auto run = RunBatch(script);
    const auto results = Results(run.Out);
    // One result for the CREATE, one for each INSERT and one for each query: with 3 rows that is 1
    // + 3 + 60 = 64, and the first query is at index 4. A wrong count would pair queries with the
    // wrong rows, so the test stops here.
    ASSERT_EQ(results.size(), 1 + rows + queries.size()) << run.Out << run.Err;
    for (std::size_t q = 0; q < queries.size(); ++q) {
      EXPECT_EQ(results[1 + rows + q], peer.Rows(queries[q]))
          << "seed " << seed << ": " << queries[q];
    }
  }
}

// Chains of UNION, INTERSECT and EXCEPT (the forms both know; they bind from the left in
// both) over plain, distinct and grouped members, now and then ordered by every column and
// cut by TOP, which then picks the same rows.
std::string SetChainQuery(TGenerator& gen, std::string& peerQuery) {
  // Drawn once for the whole chain, because all members of a set operation need the same number of
  // columns.
  const bool pair = gen.Pick(3) != 0;
  auto member = [&] {
    const std::string first = gen.Of<std::string>({"a", "b", "a + b", "b - 3"});
    const std::string columns = first + (pair ? ", c" : "");
    switch (gen.Pick(6)) {
      case 0:
        return "SELECT DISTINCT " + columns + " FROM t" + gen.Where();
      case 1:
        // Grouping by position also works when the first column is an expression such as a + b.
        return "SELECT " + columns + " FROM t" + gen.Where() +
               (pair ? " GROUP BY 1, 2" : " GROUP BY 1");
      case 2:
        if (pair) return "SELECT MAX(b), c FROM t" + gen.Where() + " GROUP BY c";
        // One grouped row, answered without reading the rows when it has no WHERE.
        return "SELECT COUNT(*) FROM t" + gen.Where() + (gen.Pick(2) == 0 ? " GROUP BY c" : "");
      default:
        return "SELECT " + columns + " FROM t" + gen.Where();
    }
  };
  std::string sql = member();
  // One to three further members, so a chain has two to four.
  const int members = 1 + gen.Pick(3);
  for (int m = 0; m < members; ++m) {
    sql += gen.Of<std::string>({" UNION ", " UNION ALL ", " INTERSECT ", " EXCEPT "}) + member();
  }
  peerQuery = sql;
  if (gen.Pick(3) == 0) {
    // Ordering by all columns means that rows which tie are identical, so it does not matter which
    // of them the cut keeps.
    const std::string order = pair ? " ORDER BY 1, 2" : " ORDER BY 1";
    const std::string count = std::to_string(gen.Pick(6));
    // The two sides differ only here, TOP against LIMIT; the count runs from 0 to 5.
    sql += order + " TOP " + count;
    peerQuery += order + " LIMIT " + count;
  }
  return sql;
}

TEST(PeerCompareTest, SetOperationChainsAgreeWithSqlite) {
  const unsigned last = LastSeed(6);
  for (unsigned seed = 1; seed <= last; ++seed) {
    // The factor gives this test other tables than the grouping test has for the same seed
    // numbers.
    TGenerator gen(seed * 7919);
    TPeer peer;
    std::string script;
    const int rows = FillTable(gen, peer, script);
    std::vector<std::string> queries;
    std::vector<std::string> peerQueries;
    for (int q = 0; q < 60; ++q) {
      std::string peerQuery;
      queries.push_back(SetChainQuery(gen, peerQuery));
      peerQueries.push_back(peerQuery);
    }
    for (const std::string& q : queries) script += q + ";\n";

    const auto run = RunBatch(script);
    const auto results = Results(run.Out);
    ASSERT_EQ(results.size(), 1 + rows + queries.size()) << run.Out << run.Err;
    for (std::size_t q = 0; q < queries.size(); ++q) {
      // Both sides are sorted before the comparison, so this checks which rows a TOP keeps, not
      // the order they are printed in.
      EXPECT_EQ(results[1 + rows + q], peer.Rows(peerQueries[q]))
          << "seed " << seed << ": " << queries[q];
    }
  }
}

}  // namespace
}  // namespace tarnix
