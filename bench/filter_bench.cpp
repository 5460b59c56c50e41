// Expression filters against SQLite in the same run: counting the records of a condition on
// an indexed column (answered by walking the index) against SQLite's indexed WHERE, the same
// on a column without index (evaluated record by record) against SQLite's table scan, and
// the cost of evaluating a simple comparison on one record image.
//
// The table holds 1,000,000 records by default; --rows=N sets another size (before the
// benchmark library's own options).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_tables.h"
#include "engine/core/data_engine.h"
#include "engine/session/cursor/data_cursor.h"
#include "engine/session/data_session.h"
#include "engine/table/directory/data_directory.h"
#include "sql/filters/expression_filter.h"

namespace {

using namespace tarnix;
using bench::Field;
using bench::MakeTempDir;
using bench::TBenchDirectory;

int RowCount = 1000000;

// Row i: HR in 1..1000, Score in 0..9999 (not indexed), a short name.
std::int32_t HROf(int i) {
  return static_cast<std::int32_t>((i * 7919LL) % 1000 + 1);
}
std::int32_t ScoreOf(int i) {
  return static_cast<std::int32_t>((i * 104729LL) % 10000);
}

class TTarnixTable {
 public:
  TTarnixTable() {
    TTableCreateParams p;
    p.Fields = {Field("Name", dtString, 20), Field("HR", dtInteger), Field("Score", dtInteger)};
    p.Indexes = bench::RecordIDAndIndex("ByHR", 2);
    Dir_.CreateTable("T", p);
    auto c = Open();
    std::vector<std::uint8_t> r(c->GetRecordSize());
    Dir_.Db().StartTransaction();
    for (int i = 0; i < RowCount; ++i) {
      const std::string name = "n" + std::to_string(i);
      const std::int32_t hr = HROf(i), score = ScoreOf(i);
      c->InitRecord(r.data());
      c->SetField(1, r.data(), name.c_str());
      c->SetField(2, r.data(), &hr);
      c->SetField(3, r.data(), &score);
      c->AppendRecord(r.data(), false);
    }
    Dir_.Db().Commit();
  }
  std::unique_ptr<TDataCursor> Open() { return Dir_.Open("T"); }

 private:
  TBenchDirectory Dir_{"Bench"};
};

class TSqliteTable {
 public:
  TSqliteTable() : Path_(MakeTempDir()) {
    sqlite3_open((Path_ + "t.db").c_str(), &Db_);
    Exec("CREATE TABLE T (Name TEXT, HR INTEGER, Score INTEGER); CREATE INDEX ByHR ON T(HR);");
    Exec("BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(Db_, "INSERT INTO T VALUES (?, ?, ?)", -1, &insert, nullptr);
    for (int i = 0; i < RowCount; ++i) {
      const std::string name = "n" + std::to_string(i);
      sqlite3_bind_text(insert, 1, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(insert, 2, HROf(i));
      sqlite3_bind_int(insert, 3, ScoreOf(i));
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Exec("COMMIT");
  }
  ~TSqliteTable() {
    sqlite3_close(Db_);
    std::error_code ignored;
    std::filesystem::remove_all(Path_, ignored);
  }
  void Exec(const char* sql) { sqlite3_exec(Db_, sql, nullptr, nullptr, nullptr); }
  // COUNT(*) of a statement with one or two integer parameters.
  int Count(sqlite3_stmt* statement, int a, int b) {
    sqlite3_bind_int(statement, 1, a);
    sqlite3_bind_int(statement, 2, b);
    sqlite3_step(statement);
    const int n = sqlite3_column_int(statement, 0);
    sqlite3_reset(statement);
    return n;
  }
  sqlite3* Db() { return Db_; }

 private:
  std::string Path_;
  sqlite3* Db_ = nullptr;
};

TTarnixTable& Tarnix() {
  static TTarnixTable table;
  return table;
}
TSqliteTable& Sqlite() {
  static TSqliteTable table;
  return table;
}

// HR BETWEEN a AND a + 9: about 1 % of the records.
void BM_TarnixIndexedFilterCount(benchmark::State& state) {
  auto c = Tarnix().Open();
  std::mt19937 random(1);
  std::uint32_t found = 0;
  for (auto _ : state) {
    const int a = static_cast<int>(random() % 990 + 1);
    TFilter* f =
        AddExprFilter(*c, "HR BETWEEN " + std::to_string(a) + " AND " + std::to_string(a + 9));
    c->ActivateFilter(f);
    found = c->GetRecordCount();
    benchmark::DoNotOptimize(found);
    c->DropFilter(f);
  }
  state.counters["records"] = found;
}
BENCHMARK(BM_TarnixIndexedFilterCount)->Unit(benchmark::kMillisecond);

// The same without the sorted key list a small view gets for navigation: the index walk and
// the bitmaps alone.
void BM_TarnixIndexedFilterCountNoKeyList(benchmark::State& state) {
  const std::uint16_t threshold = DataEngine().TableFilterIndexThreshhold();
  DataEngine().SetTableFilterIndexThreshhold(0);
  BM_TarnixIndexedFilterCount(state);
  DataEngine().SetTableFilterIndexThreshhold(threshold);
}
BENCHMARK(BM_TarnixIndexedFilterCountNoKeyList)->Unit(benchmark::kMillisecond);

void BM_SqliteIndexedWhereCount(benchmark::State& state) {
  TSqliteTable& t = Sqlite();
  sqlite3_stmt* count = nullptr;
  sqlite3_prepare_v2(t.Db(), "SELECT COUNT(*) FROM T WHERE HR BETWEEN ? AND ?", -1, &count,
                     nullptr);
  std::mt19937 random(1);
  int found = 0;
  for (auto _ : state) {
    const int a = static_cast<int>(random() % 990 + 1);
    found = t.Count(count, a, a + 9);
    benchmark::DoNotOptimize(found);
  }
  sqlite3_finalize(count);
  state.counters["records"] = found;
}
BENCHMARK(BM_SqliteIndexedWhereCount)->Unit(benchmark::kMillisecond);

// Score < a: no index, every record is read and evaluated.
void BM_TarnixScanFilterCount(benchmark::State& state) {
  auto c = Tarnix().Open();
  std::uint32_t found = 0;
  for (auto _ : state) {
    TFilter* f = AddExprFilter(*c, "Score < 100");
    c->ActivateFilter(f);
    found = c->GetRecordCount();
    benchmark::DoNotOptimize(found);
    c->DropFilter(f);
  }
  state.counters["records"] = found;
  state.counters["ns/record"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * RowCount,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TarnixScanFilterCount)->Unit(benchmark::kMillisecond);

void BM_SqliteScanWhereCount(benchmark::State& state) {
  TSqliteTable& t = Sqlite();
  sqlite3_stmt* count = nullptr;
  sqlite3_prepare_v2(t.Db(), "SELECT COUNT(*) FROM T WHERE Score < ?", -1, &count, nullptr);
  int found = 0;
  for (auto _ : state) {
    found = t.Count(count, 100, 0);
    benchmark::DoNotOptimize(found);
  }
  sqlite3_finalize(count);
  state.counters["records"] = found;
}
BENCHMARK(BM_SqliteScanWhereCount)->Unit(benchmark::kMillisecond);

// One comparison on one record image: the per-record cost of a filter.
void BM_FilterEvaluatePerRecord(benchmark::State& state) {
  auto c = Tarnix().Open();
  std::unique_ptr<TFilterExpression> filter = BuildFilterExpression(*c, "HR > 500", false, false);
  constexpr int Images = 64;
  const std::size_t size = c->GetRecordSize();
  std::vector<std::uint8_t> records(size * Images);
  c->SetToBegin();
  for (int i = 0; i < Images; ++i) c->GetNextRecord(records.data() + size * i);
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(filter->Evaluate(*c, records.data() + size * i));
    i = (i + 1) % Images;
  }
}
BENCHMARK(BM_FilterEvaluatePerRecord);

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--rows=", 7) == 0) {
      RowCount = std::max(1, std::atoi(argv[i] + 7));
    } else {
      rest.push_back(argv[i]);
    }
  }
  int n = static_cast<int>(rest.size());
  benchmark::Initialize(&n, rest.data());
  if (benchmark::ReportUnrecognizedArguments(n, rest.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
