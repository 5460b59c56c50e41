// Repair (with every index rebuilt) and optimize of tables of growing size, a unique
// primary index on ID and a secondary one on Name: time per row should stay flat (the
// indexes are bulk-built from sorted keys), and the rebuilt index file no larger than the one
// grown by inserting the rows in order.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_tables.h"

namespace {

using namespace tarnix;

void Fill(bench::TBenchDirectory& dir, std::int64_t rows) {
  TTableCreateParams p;
  p.Fields = {bench::Field("ID", dtInteger), bench::Field("Name", dtString, 20)};
  for (std::size_t i = 0; i < p.Fields.size(); ++i)
    p.Fields[i].FieldNumber = static_cast<std::int16_t>(i + 1);
  TIndexDefinition primary, byName;
  primary.Fields = {{1, false}};
  primary.Unique = true;
  byName.Name = "ByName";
  byName.Fields = {{2, false}};
  p.Indexes = {primary, byName};
  dir.CreateTable("T", p);
  std::unique_ptr<TDataCursor> c = dir.Open("T", true);
  std::vector<std::uint8_t> r(c->GetRecordSize());
  for (std::int32_t id = 1; id <= rows; ++id) {
    c->InitRecord(r.data());
    c->SetField(1, r.data(), &id);
    // Names in an order of their own, so the secondary index is not built in row order.
    const std::string name = "n" + std::to_string((id * 2654435761u) % 1000000007u);
    c->SetField(2, r.data(), name.c_str());
    c->AppendRecord(r.data(), false);
  }
  c->CloseCursor();
}

template <bool Repair>
void BM_Rebuild(benchmark::State& state) {
  bench::TBenchDirectory dir("Bench");
  const std::int64_t rows = state.range(0);
  Fill(dir, rows);
  std::unique_ptr<TDataCursor> c = dir.Open("T", true);
  const double grown = c->Table()->IndexFile().PageCount();
  for (auto _ : state) {
    benchmark::DoNotOptimize(Repair ? c->RepairTable(true) : c->OptimizeTable());
  }
  state.counters["ns_per_row"] =
      benchmark::Counter(static_cast<double>(rows) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["index_pages_grown"] = grown;
  state.counters["index_pages_rebuilt"] = c->Table()->IndexFile().PageCount();
}
BENCHMARK(BM_Rebuild<true>)
    ->Name("BM_Repair")
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_Rebuild<false>)
    ->Name("BM_Optimize")
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
