// GROUP BY and DISTINCT end to end, SQLite side by side on the same rows: 1,000,000 rows
// whose column G holds 1,000 values (no index on it); COUNT(*) and SUM(V) per G, and the
// distinct values of G. Prepared, executed and read to the end.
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

// Loads the same rows into a Tarnix table and a SQLite table, then times a grouping and a distinct
// query on both. Each loader seeds its own generator with 7 and draws once per row, which is what
// makes the two tables equal. The first benchmark that needs a table builds it ahead of its timing
// loop, and later ones reuse it. main passes RunBenchmarks a callback that drops both tables.
constexpr int Rows = 1000000;

// Takes exactly one draw, giving 0..999. Both loaders must call it once per row in the same order,
// since an extra draw on one side would shift every later G there.
std::int32_t GroupOf(std::mt19937& random) {
  return static_cast<std::int32_t>(random() % 1000);
}

class TTarnixTable {
 public:
  TTarnixTable() {
    TTableCreateParams p;
    p.Fields = {Field("K", dtInteger), Field("G", dtInteger), Field("V", dtInteger)};
    p.Indexes = RecordIDAndIndex("ByK", 1);
    Dir_.CreateTable("T", p);
    auto c = Dir_.Open("T");
    std::vector<std::uint8_t> r(c->GetRecordSize());
    std::mt19937 random(7);
    Dir_.Db().StartTransaction();
    for (std::int32_t i = 0; i < Rows; ++i) {
      c->InitRecord(r.data());
      const std::int32_t g = GroupOf(random);
      const std::int32_t v = i % 97;
      // Field numbers count from 1, and the value is passed by address, so i, g and v must be
      // 32-bit to match dtInteger.
      c->SetField(1, r.data(), &i);
      c->SetField(2, r.data(), &g);
      c->SetField(3, r.data(), &v);
      c->AppendRecord(r.data(), false);
      // Commits after each 65,536 rows, first at i = 65535. A million rows give 15 such commits,
      // and the Commit after the loop takes the remaining 16,960.
      if (i % 65536 == 65535) Dir_.Db().Commit(false, false);
    }
    Dir_.Db().Commit();
    // Opened while c is still open and kept for the object's life, so the table stays open between
    // statements.
    Held_ = Dir_.Open("T");
  }
  ~TTarnixTable() { Held_.reset(); }
  TDataDirectory& Db() { return Dir_.Db(); }

 private:
  TBenchDirectory Dir_{"Bench"};
  std::unique_ptr<TDataCursor> Held_;
};

class TSqliteTable {
 public:
  TSqliteTable() {
    Sqlite_.Exec("CREATE TABLE T (K INTEGER, G INTEGER, V INTEGER); BEGIN;");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(Sqlite_.Db(), "INSERT INTO T VALUES (?, ?, ?)", -1, &insert, nullptr);
    std::mt19937 random(7);
    for (int i = 0; i < Rows; ++i) {
      sqlite3_bind_int(insert, 1, i);
      sqlite3_bind_int(insert, 2, GroupOf(random));
      sqlite3_bind_int(insert, 3, i % 97);
      sqlite3_step(insert);
      // A stepped statement must be reset before its parameters can be bound again.
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Sqlite_.Exec("COMMIT;");
  }
  std::uint64_t Run(const char* sql) { return Sqlite_.Sum(sql, 0); }

 private:
  TBenchSqlite Sqlite_{"t.db"};
};

// Kept until main ends: at exit the engine's own statics may already be gone.
std::unique_ptr<TTarnixTable>& TarnixTable() {
  static std::unique_ptr<TTarnixTable> table;
  if (!table) table = std::make_unique<TTarnixTable>();
  return table;
}
std::unique_ptr<TSqliteTable>& SqliteTable() {
  static std::unique_ptr<TSqliteTable> table;
  if (!table) table = std::make_unique<TSqliteTable>();
  return table;
}

std::uint64_t RunTarnix(TDataDirectory& db, const char* sql) {
  return SumTarnix(db, sql, 1);
}

constexpr const char* GroupText = "SELECT G, COUNT(*), SUM(V) FROM T GROUP BY G";
constexpr const char* DistinctText = "SELECT DISTINCT G FROM T";

void BM_TarnixGroupByCountSum(benchmark::State& state) {
  // Fetched before the loop so that building the table is not timed.
  TTarnixTable& table = *TarnixTable();
  for (auto _ : state) benchmark::DoNotOptimize(RunTarnix(table.Db(), GroupText));
  // Counts the rows read, not the rows returned: a million per iteration, though only about 1,000
  // groups come back.
  state.SetItemsProcessed(state.iterations() * Rows);
}
BENCHMARK(BM_TarnixGroupByCountSum)->Unit(benchmark::kMillisecond);

void BM_SqliteGroupByCountSum(benchmark::State& state) {
  TSqliteTable& table = *SqliteTable();
  for (auto _ : state) benchmark::DoNotOptimize(table.Run(GroupText));
  state.SetItemsProcessed(state.iterations() * Rows);
}
BENCHMARK(BM_SqliteGroupByCountSum)->Unit(benchmark::kMillisecond);

void BM_TarnixDistinct(benchmark::State& state) {
  TTarnixTable& table = *TarnixTable();
  for (auto _ : state) benchmark::DoNotOptimize(RunTarnix(table.Db(), DistinctText));
  state.SetItemsProcessed(state.iterations() * Rows);
}
BENCHMARK(BM_TarnixDistinct)->Unit(benchmark::kMillisecond);

void BM_SqliteDistinct(benchmark::State& state) {
  TSqliteTable& table = *SqliteTable();
  for (auto _ : state) benchmark::DoNotOptimize(table.Run(DistinctText));
  state.SetItemsProcessed(state.iterations() * Rows);
}
BENCHMARK(BM_SqliteDistinct)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarnix::bench

int main(int argc, char** argv) {
  return tarnix::bench::RunBenchmarks(argc, argv, [] {
    tarnix::bench::TarnixTable().reset();
    tarnix::bench::SqliteTable().reset();
  });
}
