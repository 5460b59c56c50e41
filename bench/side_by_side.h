// What the programs that run a query in both engines share: a SQLite database file in a fresh
// temporary directory, a query of ours prepared, executed and read to the end, and the main
// that drops the tables only after the benchmarks ran.
//
// TBenchSqlite owns its connection and removes its directory when it goes. One thread uses it.
#pragma once

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_tables.h"
#include "sql/statements/query_statement.h"

namespace tarnix::bench {

class TBenchSqlite {
 public:
  explicit TBenchSqlite(const char* fileName) : Path_(MakeTempDir()) {
    sqlite3_open((Path_ + fileName).c_str(), &Db_);
  }
  ~TBenchSqlite() {
    sqlite3_close(Db_);
    std::error_code ignored;
    std::filesystem::remove_all(Path_, ignored);
  }
  TBenchSqlite(const TBenchSqlite&) = delete;
  TBenchSqlite& operator=(const TBenchSqlite&) = delete;

  sqlite3* Db() { return Db_; }
  void Exec(const char* sql) { sqlite3_exec(Db_, sql, nullptr, nullptr, nullptr); }

  // Every row read; the sum of one column, so that the reading cannot be left out.
  std::uint64_t Sum(const char* sql, int column) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(Db_, sql, -1, &statement, nullptr);
    std::uint64_t sum = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) sum += sqlite3_column_int(statement, column);
    sqlite3_finalize(statement);
    return sum;
  }

 private:
  std::string Path_;
  sqlite3* Db_ = nullptr;
};

// Our side of Sum: the second byte of the field numbered `field` (from 1), summed row by row.
inline std::uint64_t SumTarnix(TDataDirectory& db, const char* sql, int field) {
  TQueryStatement statement(db);
  statement.Prepare(sql);
  TDataCursor& result = *statement.Execute();
  std::vector<std::uint8_t> record(result.GetRecordSize());
  const TFieldDesc& summed = result.GetFieldDef(field);
  std::uint64_t sum = 0;
  result.SetToBegin();
  while (result.GetNextRecord(record.data()) == 0) sum += record[summed.Offset + 1];
  return sum;
}

// The body of main; `dropTables` runs after the benchmarks, while the engine's statics live.
inline int RunBenchmarks(int argc, char** argv, void (*dropTables)()) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  dropTables();
  return 0;
}

}  // namespace tarnix::bench
