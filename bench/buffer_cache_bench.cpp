// The unit cache: a hit among thousands of cached units (the MRU scan, then the lookup), a
// hit on the most recent unit, a miss that reads one unit from a memory file, and misses
// that replace buffers in a large full cache.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/files/buffered_file.h"
#include "tests/engine/buffered_file_fixture.h"

namespace tarnix::test {
namespace {

class TCache {
 public:
  explicit TCache(std::uint32_t units, std::uint32_t capacity) {
    File_.FileName = UniqueMemoryName("bench");
    File_.InMemory = true;
    File_.CreateFile();
    File_.MaxBuffersOverride = capacity;
    File_.ResetCache();
    Owner_.File = &File_;
    for (std::uint32_t u = 1; u <= units; ++u) {
      TBufferPin pin = File_.PinBuffer(nullptr, u);
      pin->Data()[0] = static_cast<std::uint8_t>(u);
      pin->MarkDirty();
    }
    File_.FlushBuffers(false);
  }
  ~TCache() {
    File_.CloseFile();
    DataEngine().FileRegistry().DeleteSharedFile(File_.FileName, true);
  }
  TTestBufferedFile& File() { return File_; }

 private:
  TStandInOwner Owner_;
  TTestBufferedFile File_{Owner_, ukRecord, 128};
};

void BM_CacheHitRandom(benchmark::State& state) {
  const auto units = static_cast<std::uint32_t>(state.range(0));
  TCache cache(units, units);
  std::mt19937 random(1);
  std::vector<std::uint32_t> order(4096);
  for (auto& n : order) n = 1 + random() % units;
  std::size_t i = 0;
  for (auto _ : state) {
    TBuffer* buffer = cache.File().GetBuffer(nullptr, order[i++ & 4095]);
    benchmark::DoNotOptimize(buffer->Data()[0]);
    cache.File().ReleaseBuffer(buffer);
  }
  state.counters["misses"] = static_cast<double>(cache.File().Statistics().Misses);
}
BENCHMARK(BM_CacheHitRandom)->Arg(1024)->Arg(4096)->Arg(16384);

void BM_CacheHitMostRecent(benchmark::State& state) {
  TCache cache(4096, 4096);
  for (auto _ : state) {
    TBuffer* buffer = cache.File().GetBuffer(nullptr, 77);
    benchmark::DoNotOptimize(buffer->Data()[0]);
    cache.File().ReleaseBuffer(buffer);
  }
}
BENCHMARK(BM_CacheHitMostRecent);

// A scan in unit order: each unit is new to the MRU scan, so every hit bisects.
void BM_CacheHitSequential(benchmark::State& state) {
  TCache cache(4096, 4096);
  std::uint32_t n = 0;
  for (auto _ : state) {
    n = n % 4096 + 1;
    TBuffer* buffer = cache.File().GetBuffer(nullptr, n);
    benchmark::DoNotOptimize(buffer->Data()[0]);
    cache.File().ReleaseBuffer(buffer);
  }
}
BENCHMARK(BM_CacheHitSequential);

void BM_CacheMissOneUnit(benchmark::State& state) {
  TCache cache(4096, 64);
  std::uint32_t n = 0;
  for (auto _ : state) {
    n = (n + 97) % 4096;  // never among the 64 cached
    TBuffer* buffer = cache.File().GetBuffer(nullptr, n + 1);
    benchmark::DoNotOptimize(buffer->Data()[0]);
    cache.File().ReleaseBuffer(buffer);
  }
}
BENCHMARK(BM_CacheMissOneUnit);

// Replacement in a large full cache: each miss takes the least recently used unit's buffer
// for a unit elsewhere in the file, so the cache's own bookkeeping, not the copy, is timed.
void BM_CacheMissReplaceLarge(benchmark::State& state) {
  const auto capacity = static_cast<std::uint32_t>(state.range(0));
  const std::uint32_t units = capacity * 4;
  TCache cache(units, capacity);
  std::minstd_rand random(2);
  for (auto _ : state) {
    TBuffer* buffer = cache.File().GetBuffer(nullptr, 1 + random() % units);
    benchmark::DoNotOptimize(buffer->Data()[0]);
    cache.File().ReleaseBuffer(buffer);
  }
  state.counters["misses"] = static_cast<double>(cache.File().Statistics().Misses);
}
BENCHMARK(BM_CacheMissReplaceLarge)->Arg(1024)->Arg(16384)->Arg(65536);

}  // namespace
}  // namespace tarnix::test

BENCHMARK_MAIN();
