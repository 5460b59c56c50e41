// B-tree on Integer keys (page size 4096), per compression kind, beside SQLite building and
// probing an index of the same keys inside one transaction:
//   Insert  random keys into an empty index (counters: pages per key)
//   Find    one warm find of a random present key
//   Count   the size of a key range from two ordinals (flat in the index size)
//   Delete  every key in random order
// Default sizes are 1,000 and 100,000 keys; pass --large to add 1,000,000.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/files/file_registry.h"
#include "engine/formats/btree/btree.h"
#include "engine/formats/index_file.h"
#include "tests/engine/index_fixture.h"

using namespace tarnix;

namespace {

// Times a B-tree and an in-memory SQLite table on the same odd keys. main picks the sizes and
// cache limits, Register turns each size into named cases, and the library then runs them. Insert
// and delete cases start each iteration from a fresh store made with the timer paused, while the
// tree's find and range-count cases share indexes that BuiltIndex keeps for the run. Keys reach
// the tree through TBenchIndex::Key, which encodes into one buffer per index, so a key must be
// used before the next is built.
constexpr unsigned PageSize = 4096;
constexpr unsigned Slot = 1;

// The keys are the odd numbers from 1 to 2n-1 (n = 3 gives 1, 3, 5), shuffled with a fixed seed.
// Calls with the same n therefore return the same order, which gives the tree and SQLite inserts
// one sequence.
std::vector<std::int32_t> RandomKeys(std::size_t n) {
  std::vector<std::int32_t> keys(n);
  std::iota(keys.begin(), keys.end(), 0);
  std::mt19937 rng(42);
  for (auto& k : keys) k = static_cast<std::int32_t>(k * 2 + 1);  // odd: misses are even
  std::shuffle(keys.begin(), keys.end(), rng);
  return keys;
}

// One index file in memory with a unique index on the Integer field N.
class TBenchIndex {
 public:
  // The serial keeps apart the names of two live indexes of one compression and size, such as a
  // kept one and a fresh one from BM_Insert. With compression 0 and 1000 keys, the first object
  // made is named /mem/btree_bench_0_1000_1.idx.
  TBenchIndex(TKeyCompression compression, std::size_t n)
      : name_("/mem/btree_bench_" + std::to_string(static_cast<int>(compression)) + "_" +
              std::to_string(n) + "_" + std::to_string(++serial_) + ".idx") {
    table_.Add("N", dtInteger).Layout();
    file_ = std::make_unique<TIndexFile>(owner_, name_, true);
    // Page size and field layout are handed over before the file is created, and the tree is made
    // on Slot only after ByN has been added.
    file_->SetTableInfo(PageSize, table_.Lookup(), 0);
    file_->CreateIndexFile();
    file_->DropIndex(0, false);
    TIndexDefinition def;
    def.Name = "ByN";
    def.Fields = {{1, false}};
    def.Unique = true;
    def.Compression = compression;
    file_->AddSecondaryIndex(def);
    tree_ = std::make_unique<TBTree>(*file_, Slot);
    record_ = table_.NewRecord(1);
  }
  // The tree works on *file_, so it goes first; the shared file is deleted by name once the object
  // using it is gone.
  ~TBenchIndex() {
    tree_.reset();
    file_.reset();
    DataEngine().FileRegistry().DeleteSharedFile(name_, true);
  }
  // Writes the value into field 1 of the scratch record and lets the slot's key format encode it
  // into key_. The result points at that member, so the next Key or Insert call on this index
  // overwrites it.
  const std::uint8_t* Key(std::int32_t value) {
    SetFieldInteger(record_.data(), table_.Field(1), value);
    file_->KeyFormat(Slot).BuildKey(record_.data(), record_.size(), key_);
    return key_;
  }
  // The value also serves as the number passed with the key, as it fills column r in the SQLite
  // table.
  void Insert(std::int32_t v) { tree_->InsertKey(Key(v), static_cast<std::uint32_t>(v)); }
  TBTree& Tree() { return *tree_; }
  TIndexFile& File() { return *file_; }

 private:
  static inline int serial_ = 0;
  std::string name_;
  testing::TTestTable table_;
  testing::TTestOwner owner_;
  // Declared after table_ and owner_, which it is set up with, because members are destroyed in
  // reverse order.
  std::unique_ptr<TIndexFile> file_;
  std::unique_ptr<TBTree> tree_;
  std::vector<std::uint8_t> record_;
  std::uint8_t key_[8] = {};
};

// Built indexes kept for the find and count runs.
TBenchIndex& BuiltIndex(TKeyCompression c, std::size_t n) {
  // The map holds pointers, so a reference handed out stays valid while other sizes are added.
  // Callers share these indexes and must not insert or delete keys.
  static std::map<std::pair<int, std::size_t>, std::unique_ptr<TBenchIndex>> built;
  auto& slot = built[{static_cast<int>(c), n}];
  if (!slot) {
    slot = std::make_unique<TBenchIndex>(c, n);
    for (std::int32_t v : RandomKeys(n)) slot->Insert(v);
  }
  return *slot;
}

void BM_Insert(benchmark::State& state, TKeyCompression c, std::size_t n) {
  const std::vector<std::int32_t> keys = RandomKeys(n);
  double pagesPerKey = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto index = std::make_unique<TBenchIndex>(c, n);
    state.ResumeTiming();
    for (std::int32_t v : keys) index->Insert(v);
    // The value of the last iteration is the one reported. As an example, 250 pages for 100,000
    // keys give 0.0025 pages per key and, inverted below, 400 keys per page.
    pagesPerKey = static_cast<double>(index->File().PageCount()) / n;
    state.PauseTiming();
    // Freed explicitly while the timer is paused; left to the end of the scope, the teardown would
    // be timed.
    index.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
  state.counters["pages/key"] = pagesPerKey;
  state.counters["keys/page"] = 1 / pagesPerKey;
}

void BM_Find(benchmark::State& state, TKeyCompression c, std::size_t n) {
  TBenchIndex& index = BuiltIndex(c, n);
  const std::vector<std::int32_t> keys = RandomKeys(n);
  std::size_t i = 0;
  for (auto _ : state) {
    // Encoding the key is part of the timed work, as binding the value is in BM_SqliteFind.
    TKeyPosition pos = index.Tree().FindKey(index.Key(keys[i]));
    benchmark::DoNotOptimize(pos);
    if (++i == n) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_CountRange(benchmark::State& state, TKeyCompression c, std::size_t n) {
  TBenchIndex& index = BuiltIndex(c, n);
  std::mt19937 rng(7);
  std::uint64_t total = 0;
  for (auto _ : state) {
    std::int32_t a = static_cast<std::int32_t>(rng() % (2 * n));
    // Keeps b between a and 2n. With n = 1000 and a = 1500 the remainder is taken by 501, so b
    // lies in 1500 to 2000 and the range is never reversed.
    std::int32_t b = a + static_cast<std::int32_t>(rng() % (2 * n - a + 1));
    // The ordinal is copied out before the next Key call reuses the buffer. Either bound may be
    // even, and so a key the index does not hold.
    std::uint64_t lo = index.Tree().FindKey(index.Key(a)).Ordinal;
    std::uint64_t hi = index.Tree().FindKey(index.Key(b)).Ordinal;
    total += hi - lo;
  }
  benchmark::DoNotOptimize(total);
}

void BM_Delete(benchmark::State& state, TKeyCompression c, std::size_t n) {
  std::vector<std::int32_t> keys = RandomKeys(n);
  std::shuffle(keys.begin(), keys.end(), std::mt19937(9));
  for (auto _ : state) {
    state.PauseTiming();
    auto index = std::make_unique<TBenchIndex>(c, n);
    for (std::int32_t v : keys) index->Insert(v);
    // Permutes whatever order the keys have now, so the second iteration inserts in the first
    // one's delete order and then shuffles again.
    std::shuffle(keys.begin(), keys.end(), std::mt19937(11));
    state.ResumeTiming();
    for (std::int32_t v : keys) index->Tree().DeleteKey(index->Key(v));
    state.PauseTiming();
    index.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// --- SQLite ----------------------------------------------------------------------------------

struct TSqlite {
  sqlite3* Db = nullptr;
  TSqlite() {
    sqlite3_open(":memory:", &Db);
    sqlite3_exec(Db, "CREATE TABLE t(k INTEGER, r INTEGER); CREATE INDEX tk ON t(k);", nullptr,
                 nullptr, nullptr);
  }
  ~TSqlite() { sqlite3_close(Db); }
  // Leaves its transaction open: the caller ends it with Commit, after its own lookups or deletes
  // if those belong inside.
  void Build(const std::vector<std::int32_t>& keys) {
    sqlite3_exec(Db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(Db, "INSERT INTO t VALUES(?, ?)", -1, &st, nullptr);
    for (std::int32_t v : keys) {
      sqlite3_bind_int(st, 1, v);
      sqlite3_bind_int(st, 2, v);
      sqlite3_step(st);
      // A stepped statement must be reset before new values can be bound to it.
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
  }
  void Commit() { sqlite3_exec(Db, "COMMIT", nullptr, nullptr, nullptr); }
};

void BM_SqliteInsert(benchmark::State& state, std::size_t n) {
  const std::vector<std::int32_t> keys = RandomKeys(n);
  for (auto _ : state) {
    state.PauseTiming();
    auto db = std::make_unique<TSqlite>();
    state.ResumeTiming();
    db->Build(keys);
    db->Commit();
    state.PauseTiming();
    db.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_SqliteFind(benchmark::State& state, std::size_t n) {
  const std::vector<std::int32_t> keys = RandomKeys(n);
  TSqlite db;
  // The open transaction spans the lookups, so they do not each begin and end a read transaction
  // of their own.
  db.Build(keys);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db.Db, "SELECT r FROM t WHERE k = ?", -1, &st, nullptr);
  std::size_t i = 0;
  for (auto _ : state) {
    sqlite3_bind_int(st, 1, keys[i]);
    benchmark::DoNotOptimize(sqlite3_step(st));
    sqlite3_reset(st);
    if (++i == n) i = 0;
  }
  // Finalized before db is destroyed, since sqlite3_close refuses a connection that still has
  // prepared statements.
  sqlite3_finalize(st);
  db.Commit();
  state.SetItemsProcessed(state.iterations());
}

void BM_SqliteDelete(benchmark::State& state, std::size_t n) {
  std::vector<std::int32_t> keys = RandomKeys(n);
  for (auto _ : state) {
    state.PauseTiming();
    auto db = std::make_unique<TSqlite>();
    db->Build(keys);
    std::shuffle(keys.begin(), keys.end(), std::mt19937(11));
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db->Db, "DELETE FROM t WHERE k = ?", -1, &st, nullptr);
    state.ResumeTiming();
    for (std::int32_t v : keys) {
      sqlite3_bind_int(st, 1, v);
      sqlite3_step(st);
      sqlite3_reset(st);
    }
    // Commits the build and the deletes together, inside the timed part.
    db->Commit();
    state.PauseTiming();
    sqlite3_finalize(st);
    db.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void Register(const std::vector<std::size_t>& sizes) {
  // Indexed by the same number that is cast to TKeyCompression, so the order here must follow the
  // enum's values.
  static const char* const names[] = {"None", "DupByte", "TrailByte", "Full"};
  auto name = [](const char* what, const char* kind, std::size_t n) {
    return std::string(what) + "/" + kind + "/" + std::to_string(n);
  };
  for (std::size_t n : sizes) {
    for (int i = 0; i < 4; ++i) {
      auto* b = benchmark::RegisterBenchmark(name("BM_Insert", names[i], n).c_str(), BM_Insert,
                                             static_cast<TKeyCompression>(i), n);
      b->Unit(benchmark::kMillisecond);
      if (n >= 1000000) b->Iterations(1);
    }
    auto* si =
        benchmark::RegisterBenchmark(name("BM_Insert", "SQLite", n).c_str(), BM_SqliteInsert, n);
    si->Unit(benchmark::kMillisecond);
    if (n >= 1000000) si->Iterations(1);
    for (int i = 0; i < 4; ++i)
      benchmark::RegisterBenchmark(name("BM_Find", names[i], n).c_str(), BM_Find,
                                   static_cast<TKeyCompression>(i), n);
    benchmark::RegisterBenchmark(name("BM_Find", "SQLite", n).c_str(), BM_SqliteFind, n);
    benchmark::RegisterBenchmark(name("BM_CountRange", "None", n).c_str(), BM_CountRange,
                                 TKeyCompression::None, n);
    // Each delete run rebuilds its index untimed: a few runs of the large sizes are enough.
    for (int i = 0; i < 4; ++i) {
      auto* b = benchmark::RegisterBenchmark(name("BM_Delete", names[i], n).c_str(), BM_Delete,
                                             static_cast<TKeyCompression>(i), n);
      b->Unit(benchmark::kMillisecond);
      // 1,000 keys leave the iteration count to the library, 100,000 take 3 iterations and
      // 1,000,000 take 1.
      if (n >= 100000) b->Iterations(n >= 1000000 ? 1 : 3);
    }
    auto* sd =
        benchmark::RegisterBenchmark(name("BM_Delete", "SQLite", n).c_str(), BM_SqliteDelete, n);
    sd->Unit(benchmark::kMillisecond);
    if (n >= 100000) sd->Iterations(n >= 1000000 ? 1 : 3);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::size_t> sizes{1000, 100000};
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    // The switch is this program's own, so it is kept out of the arguments given to the library;
    // the others keep their order, program name first.
    if (std::strcmp(argv[i], "--large") == 0)
      sizes.push_back(1000000);
    else
      args.push_back(argv[i]);
  }
  // The whole tree stays cached: finds measure the tree, not the file.
  DataEngine().SetMaxTableIndexBufferSize(1 << 30);
  // The size limit is reached first: 1 GiB holds 262,144 pages of 4096 bytes, below this count of
  // 1,048,576. Both are set before the cases run and open their index files.
  DataEngine().SetMaxTableIndexBufferCount(1 << 20);
  Register(sizes);
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
