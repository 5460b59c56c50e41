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
#include "bench/side_by_side.h"

namespace tarnix::bench {
namespace {

constexpr int BigRows = 100000;
constexpr int SmallRows = 1000;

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
    std::mt19937 random(7);
    {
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
  TSqliteTables() {
    Sqlite_.Exec(
        "CREATE TABLE B (ID INTEGER, SK INTEGER, V INTEGER);"
        "CREATE TABLE S (K INTEGER, W INTEGER); CREATE INDEX ByK ON S (K); BEGIN;");
    sqlite3* db = Sqlite_.Db();
    std::mt19937 random(7);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO B VALUES (?, ?, ?)", -1, &insert, nullptr);
    for (int i = 0; i < BigRows; ++i) {
      sqlite3_bind_int(insert, 1, i);
      sqlite3_bind_int(insert, 2, KeyOf(random));
      sqlite3_bind_int(insert, 3, i % 97);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_prepare_v2(db, "INSERT INTO S VALUES (?, ?)", -1, &insert, nullptr);
    for (int i = 0; i < SmallRows; ++i) {
      sqlite3_bind_int(insert, 1, i);
      sqlite3_bind_int(insert, 2, i * 3);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Sqlite_.Exec("COMMIT; ANALYZE;");
  }
  std::uint64_t Run(const char* sql) { return Sqlite_.Sum(sql, 1); }

 private:
  TBenchSqlite Sqlite_{"t.db"};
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

std::uint64_t RunTarnix(TDataDirectory& db, const char* sql) {
  return SumTarnix(db, sql, 2);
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
  for (auto _ : state) benchmark::DoNotOptimize(RunTarnix(tables.Db(), "SELECT V, SK FROM B"));
  state.SetItemsProcessed(state.iterations() * BigRows);
}
BENCHMARK(BM_TarnixPlainCopy)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarnix::bench

int main(int argc, char** argv) {
  return tarnix::bench::RunBenchmarks(argc, argv, [] {
    tarnix::bench::TarnixTables().reset();
    tarnix::bench::SqliteTables().reset();
  });
}
