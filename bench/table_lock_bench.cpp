// Cost of a table read lock when nothing changed: take one random byte of the table's
// region, release it. With the look at the header that change detection adds (through the
// mapping of the file's first page; read when it moved), this is the whole price a cursor
// pays on a cache miss of a shared table.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/bench_tables.h"
#include "engine/core/data_engine.h"
#include "engine/files/engine_file.h"
#include "engine/locks/directory_locks.h"
#include "engine/locks/table_locks.h"

namespace {

using namespace tarnix;

class BenchDirectory : public TLockDirectory {
 public:
  explicit BenchDirectory(std::string path) : Path_(std::move(path)) {}
  std::string_view LockDatabaseName() const override { return "Bench"; }
  std::string_view LockDirectoryPath() const override { return Path_; }
  bool LockInMemory() const override { return false; }
  std::vector<std::string> LockTableNames() override { return {"List"}; }

 private:
  std::string Path_;
};

struct Fixture {
  Fixture() {
    DataEngine().Startup();
    Dir = bench::MakeTempDir();
    std::ofstream(Dir + "List.dat") << std::string(1024, '\0');
    Directory = std::make_unique<BenchDirectory>(Dir);
    Locks = std::make_unique<TDataDirectoryLocks>(*Directory);
    Locks->OpenLockFile();
    Slot = &Locks->FindOrAddSlot("List");
    Data.FileName = Dir + "List.dat";
    Data.OpenFile();
  }
  ~Fixture() {
    Data.CloseFile();
    Locks.reset();
    std::filesystem::remove_all(Dir);
  }
  std::string Dir;
  std::unique_ptr<BenchDirectory> Directory;
  std::unique_ptr<TDataDirectoryLocks> Locks;
  TDataTableLocks* Slot = nullptr;
  TEngineFile Data;
};

void BM_TableReadLockUnlock(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(f.Slot->ReadLock());
    f.Slot->ReadUnlock();
  }
}
BENCHMARK(BM_TableReadLockUnlock);

// The same with the 512-byte header read that tells whether another process changed it.
void BM_TableReadLockWithChangeCheck(benchmark::State& state) {
  Fixture f;
  std::uint8_t header[512];
  for (auto _ : state) {
    if (f.Slot->ReadLock()) {
      TEngineIOLock io(f.Data);
      f.Data.SeekFile(soBeginning, 0);
      f.Data.ReadBuffer(header, sizeof header);
    }
    f.Slot->ReadUnlock();
    benchmark::DoNotOptimize(header[0]);
  }
}
BENCHMARK(BM_TableReadLockWithChangeCheck);

// The same with the header looked at through the mapping, as an unchanged one is.
void BM_TableReadLockWithMappedCheck(benchmark::State& state) {
  Fixture f;
  std::uint8_t header[513];
  for (auto _ : state) {
    if (f.Slot->ReadLock() && !f.Data.PeekHead(header, sizeof header)) {
      state.SkipWithError("the header is not mapped");
      break;
    }
    f.Slot->ReadUnlock();
    benchmark::DoNotOptimize(header[0]);
  }
}
BENCHMARK(BM_TableReadLockWithMappedCheck);

// Taking a lock the slot already holds: only the flags are looked at.
void BM_TableReadLockAlreadyHeld(benchmark::State& state) {
  Fixture f;
  f.Slot->ReadLock();
  for (auto _ : state) benchmark::DoNotOptimize(f.Slot->ReadLock());
  f.Slot->ReadUnlock();
}
BENCHMARK(BM_TableReadLockAlreadyHeld);

void BM_TableWriteLockUnlock(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(f.Slot->WriteLock(true));
    f.Slot->WriteUnlock(true);
  }
}
BENCHMARK(BM_TableWriteLockUnlock);

}  // namespace
BENCHMARK_MAIN();
