// Parsing a typical 1 KB SELECT: the lexer alone, the full statement parse, and SQLite's
// prepare of the same text as the peer.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <string>

#include "engine/core/engine_error.h"
#include "sql/parser/data_query.h"
#include "sql/parser/exp_token.h"

namespace {

// The text is built once, on first use, and shared, so the parsing benchmarks see identical input
// and its construction does not recur in their loops.
const std::string& Statement() {
  static const std::string text = [] {
    std::string s =
        "SELECT DISTINCT l.QName AS Name, l.HR, l.Map, l.Area, l.Kisetsu AS Season,\n"
        "       l.Jikan AS TimeOfDay, l.Houhou AS Method, m.Title, m.Page,\n"
        "       UPPER(l.QName) AS UpperName, SUBSTRING(l.Map FROM 1 FOR 10) AS ShortMap,\n"
        "       CAST(l.HR AS INTEGER) * 2 + 1 AS Twice, l.HR / 3.5 AS Ratio\n"
        "FROM List l\n"
        "  INNER JOIN Maps m ON m.Map = l.Map AND m.Area = l.Area\n"
        "  LEFT OUTER JOIN Notes n ON n.QName = l.QName\n"
        "WHERE (l.HR >= 10 AND l.HR <= 999) -- rank window\n"
        "  AND l.Map LIKE 'A%' ESCAPE '\\'\n"
        "  AND l.Area IN ('1', '2', '3', '4', '5', '6', '7', '8')\n"
        "  AND l.Kisetsu <> '' AND NOT (l.Jikan = 'night')\n"
        "  AND l.Houhou IS NOT NULL AND l.HR BETWEEN 1 AND 1000\n"
        "  /* a block comment in the middle of the condition */\n"
        "  AND (m.Title = 'x''y' OR m.Page = \"q\" OR n.QName IS NULL)\n"
        "ORDER BY l.HR DESC, l.QName, 3 NOCASE\n"
        "TOP 100\n";
    while (s.size() < 1000) s += "-- padding comment to reach a typical size\n";
    // The padding consists of line comments after the last clause: it adds bytes to skip but no
    // clauses to parse. Each line is 43 bytes, so the size ends between 1,000 and 1,042.
    return s;
  }();
  return text;
}

void BM_Lexer(benchmark::State& state) {
  tarnix::TExpressionParser parser;
  // Counts over all iterations; it exists only to give the loop a result that is used.
  std::size_t tokens = 0;
  for (auto _ : state) {
    parser.SetText(Statement());
    while (parser.NextToken() != tarnix::tkEnd) ++tokens;
  }
  benchmark::DoNotOptimize(tokens);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Statement().size()));
}
BENCHMARK(BM_Lexer);

void BM_ParseStatement(benchmark::State& state) {
  tarnix::TExpressionParser parser;
  for (auto _ : state) {
    parser.SetDescription("SQL statement");
    parser.SetText(Statement());
    // A new query object each round keeps the result fields of one parse from mixing with those of
    // the next.
    tarnix::TDataQuery query(parser);
    try {
      // The first token has to be read before ParseStatement, which starts from the parser's
      // current token.
      parser.NextToken();
      query.ParseStatement(nullptr);
    } catch (const tarnix::ETARNIXEngineError& e) {
      // SkipWithError does not leave the loop by itself, hence the break.
      state.SkipWithError(e.ErrorMessage.c_str());
      break;
    }
    benchmark::DoNotOptimize(query.ResultFields.size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Statement().size()));
}
BENCHMARK(BM_ParseStatement);

void BM_SQLitePrepare(benchmark::State& state) {
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  // Preparing resolves table and column names, so the tables must exist; they can stay empty
  // because the statement is never stepped.
  sqlite3_exec(db,
               "CREATE TABLE List(QName, HR, Map, Area, Kisetsu, Jikan, Houhou);"
               "CREATE TABLE Maps(Map, Area, Title, Page); CREATE TABLE Notes(QName);",
               nullptr, nullptr, nullptr);
  // SQLite spells the tail differently; the rest of the text is the same.
  std::string text = Statement();
  // The lengths 7, 7 and 30 are those of the searched texts. If Statement() loses one of them,
  // find returns npos and replace throws std::out_of_range.
  text.replace(text.find("TOP 100"), 7, "LIMIT 100");
  text.replace(text.find(" NOCASE"), 7, " COLLATE NOCASE");
  text.replace(text.find("SUBSTRING(l.Map FROM 1 FOR 10)"), 30, "SUBSTR(l.Map, 1, 10)");
  for (auto _ : state) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, text.c_str(), static_cast<int>(text.size()), &stmt, nullptr) !=
        SQLITE_OK) {
      state.SkipWithError(sqlite3_errmsg(db));
      break;
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  // Uses the length of the rewritten text, which differs from that of Statement().
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SQLitePrepare);

}  // namespace

BENCHMARK_MAIN();
