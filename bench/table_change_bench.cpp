// Cost of change detection on a shared table when nothing changed: taking and releasing the
// table read lock (which checks the data header), and the check alone (one 512-byte header
// read and a compare).
#include <benchmark/benchmark.h>

#include <memory>

#include "engine/core/data_engine.h"
#include "engine/table/directory/data_directory.h"
#include "tests/engine/table_fixture.h"

namespace {

using namespace tarnix;

struct TSharedList {
  TSharedList() {
    DataEngine().Startup();
    Directory = std::make_unique<TDataDirectory>(Session, "Bench", Dir.Path());
    TDataTable& created = Directory->CreateTable("List", false, test::ListTable());
    for (int i = 1; i <= 100; ++i) test::AppendRecord(created, i, "row");
    Directory->CloseTable(created);
    Table = &Directory->OpenTable("List");
  }
  ~TSharedList() {
    Directory->CloseTable(*Table);
    Directory.reset();
  }
  test::TTableDir Dir;
  TDefaultSessionSettings Session;
  std::unique_ptr<TDataDirectory> Directory;
  TDataTable* Table = nullptr;
};

void BM_ReadLockUnchanged(benchmark::State& state) {
  TSharedList list;
  for (auto _ : state) {
    benchmark::DoNotOptimize(list.Table->ReadLockTable());
    list.Table->ReadUnlockTable();
  }
}
BENCHMARK(BM_ReadLockUnchanged);

void BM_CheckForChangesUnchanged(benchmark::State& state) {
  TSharedList list;
  for (auto _ : state) benchmark::DoNotOptimize(list.Table->CheckForChanges());
}
BENCHMARK(BM_CheckForChangesUnchanged);

// A change by another directory object each round: the check then drops the caches.
void BM_CheckForChangesChanged(benchmark::State& state) {
  TSharedList list;
  TDataDirectory other(list.Session, "Bench", list.Dir.Path());
  TDataTable& writer = other.OpenTable("List");
  for (auto _ : state) {
    state.PauseTiming();
    writer.MarkChanged();
    writer.FlushTable();
    state.ResumeTiming();
    benchmark::DoNotOptimize(list.Table->CheckForChanges());
  }
  other.CloseTable(writer);
}
BENCHMARK(BM_CheckForChangesChanged);

}  // namespace

BENCHMARK_MAIN();
