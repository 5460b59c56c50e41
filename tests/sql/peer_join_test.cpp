// Joins against SQLite: three small random tables (with or without indexes on the join
// columns) and random two- and three-table queries (comma lists with WHERE, INNER and LEFT
// OUTER JOIN, cross joins, self-joins, grouping, DISTINCT, ORDER BY, IN sub-queries), run
// through "tarnix sql --batch" and through SQLite; the sorted rows must agree. The columns
// compared with "=" are never NULL on both sides, and no NOT or "<>" meets a NULL, since our
// NULL comparison is two-valued.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/sql/peer_fixture.h"
#include "tests/tools/tool_runner.h"

namespace tarnix {
namespace {

using peer::Results;
using peer::TPeer;
using tool::test::TToolDir;
using tool::test::WriteFile;

struct TJoinGenerator {
  std::mt19937 Random;
  explicit TJoinGenerator(unsigned seed) : Random(seed) {}
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(Random); }
  std::string Of(const std::vector<std::string>& items) {
    return items[Pick(static_cast<int>(items.size()))];
  }
  std::string Number(int low, int high) { return std::to_string(low + Pick(high - low + 1)); }
  std::string Nullable(std::string value) { return Pick(6) == 0 ? "NULL" : value; }
  std::string Letter() { return std::string("'") + "pqrs"[Pick(4)] + "'"; }

  // t(a, b, c): a may be NULL; u(k, v, w) and s(x, y): k, w and x never are.
  std::string RowT() {
    return "INSERT INTO t VALUES (" + Nullable(Number(0, 6)) + ", " + Nullable(Number(-5, 20)) +
           ", " + Nullable(Letter()) + ")";
  }
  std::string RowU() {
    return "INSERT INTO u VALUES (" + Number(0, 6) + ", " + Nullable(Number(-5, 20)) + ", " +
           Letter() + ")";
  }
  std::string RowS() {
    return "INSERT INTO s VALUES (" + Number(0, 6) + ", " + Nullable(Number(-5, 20)) + ")";
  }

  // A condition on one table's columns.
  std::string Single(const std::string& table) {
    const std::string n = Number(-3, 15);
    if (table == "t") {
      return Of({"t.b > " + n, "t.b <= " + n, "t.c = " + Letter(), "t.a IN (1, 3, 5)",
                 "t.b BETWEEN " + n + " AND " + Number(5, 20), "t.a >= 2"});
    }
    if (table == "u") {
      return Of({"u.v < " + n, "u.v >= " + n, "u.w = " + Letter(), "u.k > 1", "u.v IS NULL"});
    }
    return Of({"s.y > " + n, "s.x < 4", "s.y IS NOT NULL"});
  }
  // Conditions over the tables, any of them possibly absent.
  std::string Extra(const std::vector<std::string>& tables, const std::string& lead) {
    switch (Pick(5)) {
      case 0:
      case 1:
        return "";
      case 2:
        return lead + Single(Of(tables));
      case 3:
        return lead + Single(tables[0]) + " AND " + Single(tables.back());
      default: {
        if (tables.size() < 2) return lead + Single(tables[0]);
        // Across tables: not an edge, evaluated on the combinations.
        const std::string a = tables[0] == "t" ? "t.b" : tables[0] == "u" ? "u.v" : "s.y";
        const std::string b = tables[1] == "t" ? "t.b" : tables[1] == "u" ? "u.v" : "s.y";
        return lead +
               Of({a + " < " + b, "(" + a + " > 8 OR " + b + " < 3)", a + " + " + b + " > 10"});
      }
    }
  }

  std::string Columns(const std::vector<std::string>& columns) {
    std::string out;
    const int count = 1 + Pick(3);
    for (int i = 0; i < count; ++i) out += (i ? ", " : "") + Of(columns);
    return out;
  }

  // The FROM clause and its WHERE; columns gets the columns it offers.
  std::string From(std::vector<std::string>& columns) {
    const std::vector<std::string> t{"t.a", "t.b", "t.c"};
    const std::vector<std::string> u{"u.k", "u.v", "u.w"};
    const std::vector<std::string> s{"s.x", "s.y"};
    auto add = [&](const std::vector<std::string>& more) {
      columns.insert(columns.end(), more.begin(), more.end());
    };
    switch (Pick(14)) {
      case 10:
        add(t), add(u);
        // Text keys; u.w is never NULL.
        return " FROM u JOIN t ON t.c = u.w" + Extra({"t", "u"}, " WHERE ");
      case 11:
        columns = {"t.a", "t.b", "x.k", "x.v", "y.k", "s.y"};
        return " FROM t, u x, u y, s WHERE t.a = x.k AND x.k = y.k AND s.x = y.k" +
               Extra({"t", "s"}, " AND ");
      case 12:
        add(t), add(u), add(s);
        return " FROM s LEFT JOIN u ON u.k = s.x JOIN t ON t.b < s.y" +
               Extra({"t", "u"}, " WHERE ");
      case 13:
        add(t), add(u);
        return " FROM t JOIN u ON t.a = u.k WHERE t.a IN (SELECT x FROM s) OR u.v > " +
               Number(0, 15);
      case 0:
        add(t), add(u);
        return " FROM t, u WHERE " + Of({"t.a = u.k", "u.k = t.a"}) + Extra({"t", "u"}, " AND ");
      case 1:
        add(t), add(u);
        return " FROM t " + Of({"JOIN", "INNER JOIN"}) + " u ON t.a = u.k" +
               (Pick(2) ? " AND " + Single("u") : "") + Extra({"t", "u"}, " WHERE ");
      case 2:
        add(t), add(u);
        return " FROM t " + Of({"LEFT JOIN", "LEFT OUTER JOIN"}) + " u ON t.a = u.k" +
               (Pick(2) ? " AND " + Single("u") : "") + Extra({"t", "u"}, " WHERE ");
      case 3:
        add(t), add(u), add(s);
        return " FROM t, u, s WHERE t.a = u.k AND " + Of({"s.x = u.k", "s.x = t.a", "u.v = s.x"}) +
               Extra({"t", "s"}, " AND ");
      case 4:
        add(t), add(u), add(s);
        return " FROM t JOIN u ON t.a = u.k " + Of({"JOIN", "LEFT JOIN"}) + " s ON s.x = u.k" +
               (Pick(2) ? " AND " + Single("s") : "") + Extra({"t", "u", "s"}, " WHERE ");
      case 5:
        add(t), add(u), add(s);
        return " FROM t LEFT JOIN u ON t.a = u.k LEFT JOIN s ON " +
               Of({"s.x = t.a", "s.x = u.k AND s.y > 2", "s.x = t.a AND s.y < u.v"}) +
               Extra({"t", "s"}, " WHERE ");
      case 6:
        add(t), add(s);
        return " FROM t, s" + Extra({"t", "s"}, " WHERE ");
      case 7:
        columns = {"x.k", "x.v", "y.k", "y.w"};
        return " FROM u x JOIN u y ON x.k = y.k WHERE " + Of({"x.v < y.v", "x.w = y.w", "y.v > 3"});
      case 8:
        add(t), add(u);
        return " FROM t JOIN u ON t.a = u.k WHERE t.b IN (SELECT y FROM s WHERE y > " +
               Number(-5, 10) + ")";
      default:
        add(u), add(s);
        return " FROM s, u WHERE s.x = u.k AND s.y < u.v" + Extra({"u", "s"}, " AND ");
    }
  }

  static std::vector<std::string> Numeric(const std::vector<std::string>& columns) {
    std::vector<std::string> numbers;
    for (const std::string& c : columns) {
      if (c.back() != 'c' && c.back() != 'w') numbers.push_back(c);
    }
    return numbers;
  }

  // An aggregate call; SUM only over numbers.
  std::string Aggregate(const std::vector<std::string>& columns) {
    const std::string column = Of(columns);
    const bool text = column.back() == 'c' || column.back() == 'w';
    return Of({text ? "MIN(" : "SUM(", "MIN(", "MAX(", "COUNT("}) + column + ")";
  }

  std::string Query() {
    std::vector<std::string> columns;
    const std::string from = From(columns);
    switch (Pick(7)) {
      case 6: {
        // Numbers on both sides: a member's values take the first query's column types.
        std::vector<std::string> others;
        const std::string member = From(others);
        return "SELECT " + Of(Numeric(columns)) + from + " UNION" +
               std::string(Pick(2) ? " ALL" : "") + " SELECT " + Of(Numeric(others)) + member;
      }
      case 0: {
        const std::string key = Of(columns);
        std::string sql =
            "SELECT " + key + ", COUNT(*), " + Aggregate(columns) + from + " GROUP BY " + key;
        if (Pick(3) == 0) sql += " HAVING COUNT(*) > 1";
        return sql;
      }
      case 1:
        return "SELECT COUNT(*), " + Aggregate(columns) + from;
      case 2:
        return "SELECT DISTINCT " + Columns(columns) + from;
      case 3:
        return "SELECT " + Columns(columns) + from + " ORDER BY 1" + (Pick(2) ? " DESC" : "");
      default:
        return "SELECT " + Columns(columns) + from;
    }
  }
};

TEST(PeerJoinTest, JoinsAgreeWithSqlite) {
  // TARNIX_PEER_SEEDS asks for a longer run.
  const char* seeds = std::getenv("TARNIX_PEER_SEEDS");
  const unsigned last = seeds != nullptr ? static_cast<unsigned>(std::atoi(seeds)) : 6;
  for (unsigned seed = 1; seed <= last; ++seed) {
    TJoinGenerator gen(seed);
    TPeer peer;
    std::vector<std::string> setup{"CREATE TABLE t (a INTEGER, b INTEGER, c VARCHAR(4))",
                                   "CREATE TABLE u (k INTEGER, v INTEGER, w VARCHAR(4))",
                                   "CREATE TABLE s (x INTEGER, y INTEGER)"};
    // Some seeds position the joined tables by an index.
    if (gen.Pick(2)) setup.push_back("CREATE INDEX uk ON u (k)");
    if (gen.Pick(2)) setup.push_back("CREATE INDEX sx ON s (x)");
    if (gen.Pick(2)) setup.push_back("CREATE INDEX ta ON t (a)");
    for (int r = gen.Pick(14); r > 0; --r) setup.push_back(gen.RowT());
    for (int r = gen.Pick(10); r > 0; --r) setup.push_back(gen.RowU());
    for (int r = gen.Pick(8); r > 0; --r) setup.push_back(gen.RowS());
    std::string script;
    for (const std::string& statement : setup) {
      script += statement + ";\n";
      peer.Exec(statement);
    }
    std::vector<std::string> queries;
    for (int q = 0; q < 60; ++q) queries.push_back(gen.Query());
    for (const std::string& q : queries) script += q + ";\n";

    TToolDir dir;
    WriteFile(dir.File("peer.sql"), script);
    const auto run = dir.Run({"sql", "db", dir.File("peer.sql"), "--batch"}, {}, dir.File(""));
    const auto results = Results(run.Out);
    ASSERT_EQ(results.size(), setup.size() + queries.size()) << run.Out << run.Err;
    for (std::size_t q = 0; q < queries.size(); ++q) {
      EXPECT_EQ(results[setup.size() + q], peer.Rows(queries[q]))
          << "seed " << seed << ": " << queries[q];
    }
  }
}

}  // namespace
}  // namespace tarnix
