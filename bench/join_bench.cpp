// An equi-join end to end, SQLite side by side on the same rows: B has 100,000 rows whose
// column SK names one of the 1,000 rows of S by its key K, which an index of S serves (in both
// engines). Every B row finds its S row; the 100,000 result rows are prepared, executed and
// read to the end.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_tables.h"
#include "sql/statements/query_statement.h"

namespace tarnix::bench {
namespace {

// Fills a large table B and a small table S alike in both engines, then times an equi-join that
// returns its rows, the same join reduced to one aggregate row, and, for Tarnix only, a plain
// two-column read of B. The tables are built on first use, outside the timing loops, and shared by
// the benchmarks that follow. Both runners read the result to its end and return a sum, which
// keeps the work from being optimized away. main drops the tables once the benchmarks have run.
constexpr int BigRows = 100000;
constexpr int SmallRows = 1000;

// Gives 0..999, exactly the K values S is filled with, so each B row meets one S row and the join
// returns 100,000 rows. A wider range would leave B rows without a partner.
std::int32_t KeyOf(std::mt19937& random) {
  return static_cast<std::int32_t>(random() % SmallRows);
}

class TTarnixTables {
 public:
  TTarnixTables() {
    TTableCreateParams big;
    big.Fields = {Field("ID", dtInteger), Field("SK", dtInteger), Field("V", dtInteger)};
    big.Indexes = RecordIDAndIndex("ByID", 1);
    Dir_.CreateTable("B", big);
    TTableCreateParams small;
    small.Fields = {Field("K", dtInteger), Field("W", dtInteger)};
    small.Indexes = RecordIDAndIndex("ByK", 1);
    Dir_.CreateTable("S", small);
    // Only B draws from the generator; S is computed from its row number. The SQLite loader seeds
    // with 7 too and draws in the same order, which gives equal SK values.
    std::mt19937 random(7);
    {
      // The block closes this cursor and frees its record buffer before S is filled, as S has
      // another record size.
      auto c = Dir_.Open("B");
      std::vector<std::uint8_t> r(c->GetRecordSize());
      Dir_.Db().StartTransaction();
      for (std::int32_t i = 0; i < BigRows; ++i) {
        c->InitRecord(r.data());
        const std::int32_t k = KeyOf(random);
        const std::int32_t v = i % 97;
        c->SetField(1, r.data(), &i);
        c->SetField(2, r.data(), &k);
        c->SetField(3, r.data(), &v);
        c->AppendRecord(r.data(), false);
      }
      Dir_.Db().Commit();
    }
    {
      auto c = Dir_.Open("S");
      std::vector<std::uint8_t> r(c->GetRecordSize());
      Dir_.Db().StartTransaction();
      for (std::int32_t i = 0; i < SmallRows; ++i) {
        c->InitRecord(r.data());
        // W runs from 0 to 2997, so SUM(S.W) over 100,000 joined rows is at most 299,700,000 and
        // fits the 32-bit read in TSqliteTables::Run.
        const std::int32_t w = i * 3;
        c->SetField(1, r.data(), &i);
        c->SetField(2, r.data(), &w);
        c->AppendRecord(r.data(), false);
      }
      Dir_.Db().Commit();
    }
    HeldB_ = Dir_.Open("B");
    HeldS_ = Dir_.Open("S");
  }
  // The cursors are closed before Dir_, the directory they were opened from, is destroyed.
  ~TTarnixTables() {
    HeldB_.reset();
    HeldS_.reset();
  }
  TDataDirectory& Db() { return Dir_.Db(); }

 private:
  TBenchDirectory Dir_{"Bench"};
  std::unique_ptr<TDataCursor> HeldB_;
  std::unique_ptr<TDataCursor> HeldS_;
};

class TSqliteTables {
 public:
  TSqliteTables() : Path_(MakeTempDir()) {
    // The file name is appended without a separator, so the path from MakeTempDir has to end in
    // one for the database to lie inside the directory that the destructor removes.
    sqlite3_open((Path_ + "t.db").c_str(), &Db_);
    // Only S gets an index, on the join column. BEGIN puts the inserts of both tables into one
    // transaction, ended by the COMMIT below.
    sqlite3_exec(Db_,
                 "CREATE TABLE B (ID INTEGER, SK INTEGER, V INTEGER);"
                 "CREATE TABLE S (K INTEGER, W INTEGER); CREATE INDEX ByK ON S (K); BEGIN;",
                 nullptr, nullptr, nullptr);
    std::mt19937 random(7);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(Db_, "INSERT INTO B VALUES (?, ?, ?)", -1, &insert, nullptr);
    for (int i = 0; i < BigRows; ++i) {
      sqlite3_bind_int(insert, 1, i);
      sqlite3_bind_int(insert, 2, KeyOf(random));
      sqlite3_bind_int(insert, 3, i % 97);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_prepare_v2(Db_, "INSERT INTO S VALUES (?, ?)", -1, &insert, nullptr);
    for (int i = 0; i < SmallRows; ++i) {
      sqlite3_bind_int(insert, 1, i);
      sqlite3_bind_int(insert, 2, i * 3);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    // ANALYZE runs after the rows are in, so SQLite's planner knows the sizes of B and S when it
    // picks the join order.
    sqlite3_exec(Db_, "COMMIT; ANALYZE;", nullptr, nullptr, nullptr);
  }
  ~TSqliteTables() {
    // The statements are finalized where they are used, so the close can succeed. It comes before
    // the removal because some platforms refuse to delete an open file.
    sqlite3_close(Db_);
    // The overload taking an error code reports a failed removal there instead of throwing out of
    // the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(Path_, ignored);
  }
  // Adds up the second result column, since SQLite counts result columns from 0: S.W for the join,
  // SUM(S.W) for the aggregate.
  std::uint64_t Run(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(Db_, sql, -1, &statement, nullptr);
    std::uint64_t sum = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) sum += sqlite3_column_int(statement, 1);
    sqlite3_finalize(statement);
    return sum;
  }

 private:
  std::string Path_;
  sqlite3* Db_ = nullptr;
};

// Kept until main ends: at exit the engine's own statics may already be gone.
std::unique_ptr<TTarnixTables>& TarnixTables() {
  static std::unique_ptr<TTarnixTables> tables;
  if (!tables) tables = std::make_unique<TTarnixTables>();
  return tables;
}
std::unique_ptr<TSqliteTables>& SqliteTables() {
  static std::unique_ptr<TSqliteTables> tables;
  if (!tables) tables = std::make_unique<TSqliteTables>();
  return tables;
}

// Adds one byte of the second field per row, not its value, so the sum differs from what
// TSqliteTables::Run returns for the same query. It serves only as a result to keep; do not
// compare the two.
std::uint64_t RunTarnix(TDataDirectory& db, const char* sql) {
  TQueryStatement statement(db);
  statement.Prepare(sql);
  // The cursor is used only while the statement lives, and nothing here deletes it.
  TDataCursor& result = *statement.Execute();
  std::vector<std::uint8_t> record(result.GetRecordSize());
  // Fields count from 1 here, so 2 is the same column that SQLite calls 1. The queries passed in
  // must therefore select at least two columns.
  const TFieldDesc& second = result.GetFieldDef(2);
  std::uint64_t sum = 0;
  result.SetToBegin();
  while (result.GetNextRecord(record.data()) == 0) sum += record[second.Offset + 1];
  return sum;
}

constexpr const char* JoinText = "SELECT B.V, S.W FROM B JOIN S ON B.SK = S.K";

void BM_TarnixEquiJoin(benchmark::State& state) {
  TTarnixTables& tables = *TarnixTables();
  for (auto _ : state) benchmark::DoNotOptimize(RunTarnix(tables.Db(), JoinText));
  state.SetItemsProcessed(state.iterations() * BigRows);
}
BENCHMARK(BM_TarnixEquiJoin)->Unit(benchmark::kMillisecond);

void BM_SqliteEquiJoin(benchmark::State& state) {
  TSqliteTables& tables = *SqliteTables();
  for (auto _ : state) benchmark::DoNotOptimize(tables.Run(JoinText));
  state.SetItemsProcessed(state.iterations() * BigRows);
}
BENCHMARK(BM_SqliteEquiJoin)->Unit(benchmark::kMillisecond);

// The join alone, no result rows to store: what the join costs apart from the copy.
constexpr const char* CountText = "SELECT COUNT(*), SUM(S.W) FROM B JOIN S ON B.SK = S.K";

void BM_TarnixEquiJoinCount(benchmark::State& state) {
  TTarnixTables& tables = *TarnixTables();
  for (auto _ : state) benchmark::DoNotOptimize(RunTarnix(tables.Db(), CountText));
  // The query returns a single row, but the rate still counts the B rows joined, which keeps it
  // comparable with BM_TarnixEquiJoin.
  state.SetItemsProcessed(state.iterations() * BigRows);
}
BENCHMARK(BM_TarnixEquiJoinCount)->Unit(benchmark::kMillisecond);

void BM_SqliteEquiJoinCount(benchmark::State& state) {
  TSqliteTables& tables = *SqliteTables();
  for (auto _ : state) benchmark::DoNotOptimize(tables.Run(CountText));
  state.SetItemsProcessed(state.iterations() * BigRows);
}
BENCHMARK(BM_SqliteEquiJoinCount)->Unit(benchmark::kMillisecond);

// A copy of the driver's rows without a join, for comparison.
void BM_TarnixPlainCopy(benchmark::State& state) {
  TTarnixTables& tables = *TarnixTables();
  // Yields 100,000 rows of two integers, the same shape as the join result, so the gap to
  // BM_TarnixEquiJoin shows what finding the S rows costs.
  for (auto _ : state) benchmark::DoNotOptimize(RunTarnix(tables.Db(), "SELECT V, SK FROM B"));
  state.SetItemsProcessed(state.iterations() * BigRows);
}
BENCHMARK(BM_TarnixPlainCopy)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarnix::bench

int main(int argc, char** argv) {
  // Removes the flags it knows from argv, so whatever remains is reported as unrecognized and ends
  // the program before a table is built.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  tarnix::bench::TarnixTables().reset();
  tarnix::bench::SqliteTables().reset();
  return 0;
}
