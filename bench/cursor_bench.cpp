// Cursor throughput against SQLite in the same run: appending rows of the lookup table's
// shape (in one transaction, and on a shared table written through per row), a full scan
// (whole records, and every field of them), positioning by record number and counting a
// key range at growing table sizes, and the memory a scan of a table larger than its
// caches takes.
//
// Sized cases (SetToRecNo, range count and their SQLite peers) run at 1,000, 10,000 and
// 100,000 rows; one table per size is built on first use and reused. The 1,000,000-row
// tables take a while to build, so that size runs only when asked for:
//   cursor_bench --large                                  every sized case at 1,000,000 too
//   cursor_bench --benchmark_filter='RangeCount/1000000'  a filter naming the size
// The memory case scans a table with a BLOB field through a secondary index, so that all
// three caches miss; its row count is the argument (20,000 by default).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_tables.h"
#include "engine/core/data_engine.h"
#include "engine/session/cursor/data_cursor.h"
#include "engine/session/data_session.h"
#include "engine/table/data_table.h"
#include "engine/table/directory/data_directory.h"

namespace {

using namespace tarnix;
using bench::Field;
using bench::MakeTempDir;
using bench::TBenchDirectory;

constexpr int RowCount = 100000;
constexpr const char* Maps[] = {"森丘", "沼地", "火山", "雪山", "密林", "砂漠"};

struct TRow {
  std::string QName, Map, Area, Kisetsu, Jikan, Houhou;
  std::int32_t HR;
};

// The same row sequence for every size: a smaller table is a prefix of a larger one.
class TRowSource {
 public:
  TRow Next() {
    const int i = Next_++;
    return {"素材" + std::to_string(i),
            Maps[Random_() % 6],
            "エリア" + std::to_string(Random_() % 12),
            Random_() % 2 ? "温暖期" : "寒冷期",
            Random_() % 2 ? "昼" : "夜",
            Random_() % 3 ? "採取" : "剥ぎ取り",
            static_cast<std::int32_t>(Random_() % 999 + 1)};
  }

 private:
  std::mt19937 Random_{42};
  int Next_ = 0;
};

// Kept ready so that the append cases time the engine, not the row text.
const std::vector<TRow>& Rows() {
  static const std::vector<TRow> rows = [] {
    std::vector<TRow> out;
    out.reserve(RowCount);
    TRowSource source;
    for (int i = 0; i < RowCount; ++i) out.push_back(source.Next());
    return out;
  }();
  return rows;
}

TTableCreateParams ListTable() {
  TTableCreateParams p;
  p.Fields = {Field("QName", dtString, 100),  Field("HR", dtInteger),
              Field("Map", dtString, 40),     Field("Area", dtString, 40),
              Field("Kisetsu", dtString, 20), Field("Jikan", dtString, 20),
              Field("Houhou", dtString, 40)};
  p.Indexes = bench::RecordIDAndIndex("ByHR", 2);
  return p;
}

// A session with one database directory holding the table "List".
class TTarnixList {
 public:
  TTarnixList() { Dir_.CreateTable("List", ListTable()); }
  std::unique_ptr<TDataCursor> Open(bool exclusive) { return Dir_.Open("List", exclusive); }
  TDataDirectory& Db() { return Dir_.Db(); }

  static void Append(TDataCursor& c, std::vector<std::uint8_t>& r, const TRow& row) {
    c.InitRecord(r.data());
    c.SetField(1, r.data(), row.QName.c_str());
    c.SetField(2, r.data(), &row.HR);
    c.SetField(3, r.data(), row.Map.c_str());
    c.SetField(4, r.data(), row.Area.c_str());
    c.SetField(5, r.data(), row.Kisetsu.c_str());
    c.SetField(6, r.data(), row.Jikan.c_str());
    c.SetField(7, r.data(), row.Houhou.c_str());
    c.AppendRecord(r.data());
  }
  static void AppendAll(TDataCursor& c) {
    std::vector<std::uint8_t> r(c.GetRecordSize());
    for (const TRow& row : Rows()) Append(c, r, row);
  }
  // Rows made as they go: a million prepared rows would dwarf what is being measured.
  static void AppendGenerated(TDataCursor& c, int count) {
    std::vector<std::uint8_t> r(c.GetRecordSize());
    TRowSource source;
    for (int i = 0; i < count; ++i) Append(c, r, source.Next());
  }

 private:
  TBenchDirectory Dir_{"Bench"};
};

// --- SQLite peer ---------------------------------------------------------------------------------

class TSqliteList {
 public:
  explicit TSqliteList(bool wal) : Path_(MakeTempDir()) {
    sqlite3_open((Path_ + "list.db").c_str(), &Db_);
    if (wal) Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF;");
    Exec(
        "CREATE TABLE List (QName TEXT, HR INTEGER, Map TEXT, Area TEXT, Kisetsu TEXT, "
        "Jikan TEXT, Houhou TEXT); CREATE INDEX ByHR ON List(HR);");
  }
  ~TSqliteList() {
    sqlite3_close(Db_);
    std::error_code ignored;
    std::filesystem::remove_all(Path_, ignored);
  }
  void Exec(const char* sql) { sqlite3_exec(Db_, sql, nullptr, nullptr, nullptr); }
  sqlite3* Db() { return Db_; }

  void InsertAll() {
    sqlite3_stmt* insert = Prepare("INSERT INTO List VALUES (?, ?, ?, ?, ?, ?, ?)");
    for (const TRow& row : Rows()) Insert(insert, row);
    sqlite3_finalize(insert);
  }
  void InsertGenerated(int count) {
    sqlite3_stmt* insert = Prepare("INSERT INTO List VALUES (?, ?, ?, ?, ?, ?, ?)");
    TRowSource source;
    for (int i = 0; i < count; ++i) {
      Insert(insert, source.Next());
      sqlite3_clear_bindings(insert);  // the row's text dies here
    }
    sqlite3_finalize(insert);
  }
  sqlite3_stmt* Prepare(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(Db_, sql, -1, &statement, nullptr);
    return statement;
  }

 private:
  static void Insert(sqlite3_stmt* insert, const TRow& row) {
    sqlite3_bind_text(insert, 1, row.QName.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_int(insert, 2, row.HR);
    sqlite3_bind_text(insert, 3, row.Map.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 4, row.Area.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 5, row.Kisetsu.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 6, row.Jikan.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 7, row.Houhou.c_str(), -1, SQLITE_STATIC);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }

  std::string Path_;
  sqlite3* Db_ = nullptr;
};

void Rate(benchmark::State& state) {
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * RowCount,
                                                benchmark::Counter::kIsRate);
}

// --- appending
// -------------------------------------------------------------------------------------

// Times body(owner) on an owner built afresh for each iteration; building it and tearing
// it down are not timed.
template <class TOwner, class TBody, class... TArgs>
void TimeOnFresh(benchmark::State& state, TBody body, TArgs... args) {
  Rows();
  for (auto _ : state) {
    state.PauseTiming();
    {
      TOwner owner(args...);
      state.ResumeTiming();
      body(owner);
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  Rate(state);
}

// An empty list with a shared cursor on it, the cursor closed first.
struct TOpenList {
  TTarnixList List;
  std::unique_ptr<TDataCursor> Cursor = List.Open(false);
};

void BM_TarnixAppendTransaction(benchmark::State& state) {
  TimeOnFresh<TOpenList>(state, [](TOpenList& o) {
    o.List.Db().StartTransaction();
    TTarnixList::AppendAll(*o.Cursor);
    o.List.Db().Commit();
  });
}
BENCHMARK(BM_TarnixAppendTransaction)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TarnixAppendSharedPerRow(benchmark::State& state) {
  TimeOnFresh<TOpenList>(state, [&state](TOpenList& o) {
    TTarnixList::AppendAll(*o.Cursor);
    const TCacheStatistics& index = o.Cursor->Table()->IndexFile().Statistics();
    state.counters["indexReads/row"] = static_cast<double>(index.Reads) / RowCount;
  });
}
BENCHMARK(BM_TarnixAppendSharedPerRow)->Unit(benchmark::kMillisecond)->Iterations(1);

// SQLite's default page cache (cache_size -2000: 2,000 KiB) against the engine's defaults of
// 32 KiB of records and 64 KiB of index pages is not a like-for-like race.
constexpr std::int32_t SqliteDefaultCacheBytes = 2000 * 1024;

// Gives the engine's caches SQLite's default budget while it lives; the settings are read
// when a table's files open, so it must be made before the table. Appends never read a
// record back, so the data cache keeps its default and the index cache takes the rest.
class TSqliteCacheBudget {
 public:
  TSqliteCacheBudget() {
    TDataEngine& engine = DataEngine();
    engine.SetMaxTableIndexBufferSize(SqliteDefaultCacheBytes - engine.MaxTableDataBufferSize());
  }
  ~TSqliteCacheBudget() { DataEngine().SetMaxTableIndexBufferSize(IndexBytes_); }
  TSqliteCacheBudget(const TSqliteCacheBudget&) = delete;
  TSqliteCacheBudget& operator=(const TSqliteCacheBudget&) = delete;

 private:
  std::int32_t IndexBytes_ = DataEngine().MaxTableIndexBufferSize();
};

// Members are made in order: the budget first, then the table under it.
struct TOpenListSqliteBudget {
  TSqliteCacheBudget Budget;
  TOpenList Open;
};

void BudgetCounters(benchmark::State& state) {
  const TDataEngine& engine = DataEngine();
  state.counters["cacheKB"] =
      (engine.MaxTableDataBufferSize() + engine.MaxTableIndexBufferSize()) / 1024.0;
}

void BM_TarnixAppendTransactionSqliteCache(benchmark::State& state) {
  TimeOnFresh<TOpenListSqliteBudget>(state, [&state](TOpenListSqliteBudget& o) {
    o.Open.List.Db().StartTransaction();
    TTarnixList::AppendAll(*o.Open.Cursor);
    o.Open.List.Db().Commit();
    BudgetCounters(state);
  });
}
BENCHMARK(BM_TarnixAppendTransactionSqliteCache)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TarnixAppendSharedPerRowSqliteCache(benchmark::State& state) {
  TimeOnFresh<TOpenListSqliteBudget>(state, [&state](TOpenListSqliteBudget& o) {
    TTarnixList::AppendAll(*o.Open.Cursor);
    BudgetCounters(state);
    const TCacheStatistics& index = o.Open.Cursor->Table()->IndexFile().Statistics();
    state.counters["indexReads/row"] = static_cast<double>(index.Reads) / RowCount;
  });
}
BENCHMARK(BM_TarnixAppendSharedPerRowSqliteCache)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SqliteInsertTransaction(benchmark::State& state) {
  TimeOnFresh<TSqliteList>(
      state,
      [](TSqliteList& list) {
        list.Exec("BEGIN");
        list.InsertAll();
        list.Exec("COMMIT");
      },
      false);
}
BENCHMARK(BM_SqliteInsertTransaction)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SqliteInsertAutocommitWal(benchmark::State& state) {
  TimeOnFresh<TSqliteList>(
      state, [](TSqliteList& list) { list.InsertAll(); }, true);
}
BENCHMARK(BM_SqliteInsertAutocommitWal)->Unit(benchmark::kMillisecond)->Iterations(1);

// --- reading a filled table
// -----------------------------------------------------------------------

// One table per size, built on first use and kept for the rest of the run.
TTarnixList& SizedTarnix(int rows) {
  static std::map<int, std::unique_ptr<TTarnixList>> lists;
  std::unique_ptr<TTarnixList>& list = lists[rows];
  if (!list) {
    list = std::make_unique<TTarnixList>();
    auto c = list->Open(true);
    TTarnixList::AppendGenerated(*c, rows);
  }
  return *list;
}

TSqliteList& SizedSqlite(int rows) {
  static std::map<int, std::unique_ptr<TSqliteList>> lists;
  std::unique_ptr<TSqliteList>& list = lists[rows];
  if (!list) {
    list = std::make_unique<TSqliteList>(false);
    list->Exec("BEGIN");
    list->InsertGenerated(rows);
    list->Exec("COMMIT");
  }
  return *list;
}

TTarnixList& FilledTarnix() {
  return SizedTarnix(RowCount);
}
TSqliteList& FilledSqlite() {
  return SizedSqlite(RowCount);
}

// Whole records from the first to the end, one byte of each summed.
void ScanRecords(benchmark::State& state, TDataCursor& c) {
  std::vector<std::uint8_t> r(c.GetRecordSize());
  for (auto _ : state) {
    std::int64_t sum = 0;
    c.SetToBegin();
    while (c.GetNextRecord(r.data()) == TARNIX_NONE) sum += r[30];
    benchmark::DoNotOptimize(sum);
  }
  Rate(state);
  // Cache misses are where a step costs a read lock and a disk read.
  const TCacheStatistics& data = c.Table()->DataFile().Statistics();
  const TCacheStatistics& index = c.Table()->IndexFile().Statistics();
  state.counters["dataReads"] = static_cast<double>(data.Reads) / state.iterations();
  state.counters["indexReads"] = static_cast<double>(index.Reads) / state.iterations();
}

void BM_TarnixScan(benchmark::State& state) {
  ScanRecords(state, *FilledTarnix().Open(false));
}
BENCHMARK(BM_TarnixScan)->Unit(benchmark::kMillisecond);

// Read-ahead is half the data cache: under the default 32 KiB a read fetches 48 records,
// and each one costs a read lock on a shared table. With SQLite's page cache budget (less
// the index cache) it fetches as many as the cursor asks for.
class TSqliteDataCacheBudget {
 public:
  TSqliteDataCacheBudget() {
    TDataEngine& engine = DataEngine();
    engine.SetMaxTableDataBufferSize(SqliteDefaultCacheBytes - engine.MaxTableIndexBufferSize());
  }
  ~TSqliteDataCacheBudget() { DataEngine().SetMaxTableDataBufferSize(DataBytes_); }
  TSqliteDataCacheBudget(const TSqliteDataCacheBudget&) = delete;
  TSqliteDataCacheBudget& operator=(const TSqliteDataCacheBudget&) = delete;

 private:
  std::int32_t DataBytes_ = DataEngine().MaxTableDataBufferSize();
};

void BM_TarnixScanSqliteCache(benchmark::State& state) {
  TTarnixList& list = FilledTarnix();   // built under the defaults
  const TSqliteDataCacheBudget budget;  // read when the table opens
  ScanRecords(state, *list.Open(false));
  BudgetCounters(state);
}
BENCHMARK(BM_TarnixScanSqliteCache)->Unit(benchmark::kMillisecond);

// Opened exclusively: no read locks and no change checks, only the reads themselves.
void BM_TarnixScanExclusive(benchmark::State& state) {
  ScanRecords(state, *FilledTarnix().Open(true));
}
BENCHMARK(BM_TarnixScanExclusive)->Unit(benchmark::kMillisecond);

void BM_SqliteScan(benchmark::State& state) {
  sqlite3* db = FilledSqlite().Db();
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(db, "SELECT * FROM List", -1, &select, nullptr);
  for (auto _ : state) {
    std::int64_t sum = 0;
    while (sqlite3_step(select) == SQLITE_ROW) sum += sqlite3_column_int(select, 1);
    sqlite3_reset(select);
    benchmark::DoNotOptimize(sum);
  }
  sqlite3_finalize(select);
  Rate(state);
}
BENCHMARK(BM_SqliteScan)->Unit(benchmark::kMillisecond);

// Every field of every row: the cursor walked from the first record to the end, each field
// copied out as GetField gives it, against SQLite's SELECT * stepped to the end with every
// column asked for. Both sums touch each value.
void BM_TarnixScanFields(benchmark::State& state) {
  auto c = FilledTarnix().Open(false);
  std::vector<std::uint8_t> r(c->GetRecordSize());
  const int fields = c->GetFieldCount();
  std::uint8_t value[128];
  for (auto _ : state) {
    std::int64_t sum = 0;
    c->SetToBegin();
    while (c->GetNextRecord(r.data()) == TARNIX_NONE) {
      for (int number = 1; number <= fields; ++number) {
        bool blank = true;
        c->GetField(number, r.data(), blank, value);
        sum += value[0];
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  Rate(state);
}
BENCHMARK(BM_TarnixScanFields)->Unit(benchmark::kMillisecond);

void BM_SqliteScanFields(benchmark::State& state) {
  sqlite3_stmt* select = FilledSqlite().Prepare("SELECT * FROM List");
  const int columns = sqlite3_column_count(select);
  for (auto _ : state) {
    std::int64_t sum = 0;
    while (sqlite3_step(select) == SQLITE_ROW) {
      for (int column = 0; column < columns; ++column) {
        if (column == 1) {
          sum += sqlite3_column_int(select, column);
        } else {
          sum += sqlite3_column_text(select, column)[0];
        }
      }
    }
    sqlite3_reset(select);
    benchmark::DoNotOptimize(sum);
  }
  sqlite3_finalize(select);
  Rate(state);
}
BENCHMARK(BM_SqliteScanFields)->Unit(benchmark::kMillisecond);

// --- by table size: one descent against SQLite's walk ------------------------------------------
// Registered in main, where the sizes to run are known.

void BM_TarnixSetToRecNo(benchmark::State& state) {
  const auto rows = static_cast<int>(state.range(0));
  auto c = SizedTarnix(rows).Open(false);
  c->SetIndexName("ByHR");
  std::mt19937 random(1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(c->SetToRecNo(static_cast<std::uint32_t>(random() % rows) + 1));
  }
  state.counters["indexReads/op"] = benchmark::Counter(
      static_cast<double>(c->Table()->IndexFile().Statistics().Reads) / state.iterations());
}

// The n-th row in index order: SQLite steps over the rows before it.
void BM_SqliteOffset(benchmark::State& state) {
  const auto rows = static_cast<int>(state.range(0));
  TSqliteList& list = SizedSqlite(rows);
  sqlite3_stmt* select = list.Prepare("SELECT rowid FROM List ORDER BY HR LIMIT 1 OFFSET ?");
  std::mt19937 random(1);
  for (auto _ : state) {
    sqlite3_bind_int(select, 1, static_cast<int>(random() % rows));
    sqlite3_step(select);
    benchmark::DoNotOptimize(sqlite3_column_int64(select, 0));
    sqlite3_reset(select);
  }
  sqlite3_finalize(select);
}

// A tenth of the key values: the counted rows grow with the table.
void BM_TarnixRangeCount(benchmark::State& state) {
  const auto rows = static_cast<int>(state.range(0));
  auto c = SizedTarnix(rows).Open(false);
  c->SetIndexName("ByHR");
  std::vector<std::uint8_t> lo(c->GetRecordSize()), hi(c->GetRecordSize());
  std::mt19937 random(2);
  std::uint64_t counted = 0;
  for (auto _ : state) {
    const auto a = static_cast<std::int32_t>(random() % 900 + 1), b = a + 100;
    c->InitRecord(lo.data());
    c->InitRecord(hi.data());
    c->SetField(2, lo.data(), &a);
    c->SetField(2, hi.data(), &b);
    c->SetRange(lo.data(), 0, hi.data(), 0);
    const std::uint32_t n = c->GetRecordCount();
    counted += n;
    benchmark::DoNotOptimize(n);
  }
  state.counters["rowsCounted"] = static_cast<double>(counted) / state.iterations();
  state.counters["indexReads/op"] = benchmark::Counter(
      static_cast<double>(c->Table()->IndexFile().Statistics().Reads) / state.iterations());
}

void BM_SqliteCountBetween(benchmark::State& state) {
  TSqliteList& list = SizedSqlite(static_cast<int>(state.range(0)));
  sqlite3_stmt* count = list.Prepare("SELECT COUNT(*) FROM List WHERE HR BETWEEN ? AND ?");
  std::mt19937 random(2);
  std::uint64_t counted = 0;
  for (auto _ : state) {
    const auto a = static_cast<int>(random() % 900 + 1);
    sqlite3_bind_int(count, 1, a);
    sqlite3_bind_int(count, 2, a + 100);
    sqlite3_step(count);
    const int n = sqlite3_column_int(count, 0);
    counted += static_cast<std::uint64_t>(n);
    benchmark::DoNotOptimize(n);
    sqlite3_reset(count);
  }
  sqlite3_finalize(count);
  state.counters["rowsCounted"] = static_cast<double>(counted) / state.iterations();
}

// --- memory of a scan larger than the caches ----------------------------------------------------

// kB from a "Name:   123 kB" line of /proc/self/status; 0 when absent.
double StatusKB(const char* name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::size_t length = std::strlen(name);
  while (std::getline(status, line)) {
    if (line.compare(0, length, name) == 0 && line.size() > length && line[length] == ':') {
      return std::strtod(line.c_str() + length + 1, nullptr);
    }
  }
  return 0;
}

// Lets VmHWM measure from here on; false on kernels without it.
bool ResetPeakRSS() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return clear.good();
}

constexpr std::size_t NoteSize = 1000;

TTableCreateParams NoteTable() {
  TTableCreateParams p;
  TFieldDesc note = Field("Note", dtBlob);
  note.SubType = stMemo;
  p.Fields = {Field("QName", dtString, 100), Field("HR", dtInteger), note};
  p.Indexes = bench::RecordIDAndIndex("ByHR", 2);
  return p;
}

class TTarnixNotes {
 public:
  explicit TTarnixNotes(int rows) {
    TDataCursor c(Dir_.Db());
    c.SetTableName("Notes");
    c.SetExclusive(true);
    c.CreateTable(NoteTable());
    std::vector<std::uint8_t> r(c.GetRecordSize()), note(NoteSize);
    TRowSource source;
    for (int i = 0; i < rows; ++i) {
      const TRow row = source.Next();
      for (std::size_t k = 0; k < note.size(); ++k) note[k] = static_cast<std::uint8_t>(i + k);
      c.InitRecord(r.data());
      c.SetField(1, r.data(), row.QName.c_str());
      c.SetField(2, r.data(), &row.HR);
      c.OpenBlob(3, r.data());
      c.WriteBlob(3, 0, note);
      c.AppendRecord(r.data());
    }
  }
  std::unique_ptr<TDataCursor> Open() { return Dir_.Open("Notes"); }

 private:
  TBenchDirectory Dir_{"Notes"};
};

void CacheCounters(benchmark::State& state, const char* name, const TBufferedFile& file) {
  const std::string n(name);
  state.counters[n + "Buffers"] = static_cast<double>(file.BufferCount());
  state.counters[n + "Capacity"] = static_cast<double>(file.Capacity());
  state.counters[n + "MaxBuffers"] = static_cast<double>(file.MaxBuffers());
  state.counters[n + "CacheKB"] =
      static_cast<double>(file.BufferCount()) * file.BufferDataSize() / 1024.0;
}

// In secondary-index order every step may land on another data unit and BLOB block, so
// each cache keeps missing and replacing; the process must stay flat all the same.
void BM_TarnixScanMemory(benchmark::State& state) {
  const auto rows = static_cast<int>(state.range(0));
  TTarnixNotes notes(rows);
  auto c = notes.Open();
  c->SetIndexName("ByHR");
  std::vector<std::uint8_t> r(c->GetRecordSize()), note(NoteSize);
  TDataTable& table = *c->Table();
  const double rssBefore = StatusKB("VmRSS");
  const bool peakReset = ResetPeakRSS();
  for (auto _ : state) {
    std::uint64_t sum = 0;
    c->SetToBegin();
    while (c->GetNextRecord(r.data()) == TARNIX_NONE) {
      c->OpenBlob(3, r.data());
      sum += c->ReadBlob(3, 0, note);
      c->CloseBlob(3);
    }
    benchmark::DoNotOptimize(sum);
  }
  const double rssAfter = StatusKB("VmRSS");
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * rows,
                                                benchmark::Counter::kIsRate);
  state.counters["rssGrowthKB"] = rssAfter - rssBefore;
  // Without the reset the peak is the whole run's, which says nothing about the scan.
  state.counters["peakGrowthKB"] = peakReset ? StatusKB("VmHWM") - rssBefore : -1;
  state.counters["fileKB"] =
      static_cast<double>(table.DataFile().DataEnd() + table.IndexFile().DataEnd() +
                          table.BlobFile().DataEnd()) /
      1024.0;
  CacheCounters(state, "data", table.DataFile());
  CacheCounters(state, "index", table.IndexFile());
  CacheCounters(state, "blob", table.BlobFile());
  const TDataEngine& engine = DataEngine();
  state.counters["limitKB"] =
      static_cast<double>(engine.MaxTableDataBufferSize() + engine.MaxTableIndexBufferSize() +
                          engine.MaxTableBlobBufferSize()) /
      1024.0;
}
BENCHMARK(BM_TarnixScanMemory)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(3);

// --- sized cases and the size switch ---------------------------------------------------------

constexpr int LargeSize = 1000000;

bool WantLarge(int& argc, char** argv) {
  bool large = false;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--large") == 0) {
      large = true;
      continue;
    }
    if (std::strncmp(argv[i], "--benchmark_filter=", 19) == 0 &&
        std::strstr(argv[i], "1000000") != nullptr) {
      large = true;
    }
    argv[kept++] = argv[i];
  }
  argc = kept;
  return large;
}

void RegisterSized(bool large) {
  using TBench = void (*)(benchmark::State&);
  const std::pair<const char*, TBench> benches[] = {
      {"BM_TarnixSetToRecNo", BM_TarnixSetToRecNo},
      {"BM_SqliteOffset", BM_SqliteOffset},
      {"BM_TarnixRangeCount", BM_TarnixRangeCount},
      {"BM_SqliteCountBetween", BM_SqliteCountBetween}};
  for (const auto& [name, fn] : benches) {
    auto* b = benchmark::RegisterBenchmark(name, fn)->Arg(1000)->Arg(10000)->Arg(100000);
    if (large) b->Arg(LargeSize);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Built before the tables kept for the run, so that it outlives their closing at exit.
  tarnix::DataEngine();
  RegisterSized(WantLarge(argc, argv));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
