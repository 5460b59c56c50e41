// Cursor throughput against SQLite in the same run: appending rows of the lookup table's
// shape (in one transaction, and on a shared table written through per row), a full scan,
// positioning by record number and counting a key range.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/data_cursor.h"
#include "engine/data_directory.h"
#include "engine/data_engine.h"
#include "engine/data_session.h"
#include "engine/data_table.h"

namespace {

using namespace tarnix;

constexpr int RowCount = 100000;
constexpr const char* Maps[] = {"森丘", "沼地", "火山", "雪山", "密林", "砂漠"};

struct TRow {
  std::string QName, Map, Area, Kisetsu, Jikan, Houhou;
  std::int32_t HR;
};

const std::vector<TRow>& Rows() {
  static const std::vector<TRow> rows = [] {
    std::vector<TRow> out;
    out.reserve(RowCount);
    std::mt19937 random(42);
    for (int i = 0; i < RowCount; ++i) {
      out.push_back({"素材" + std::to_string(i), Maps[random() % 6],
                     "エリア" + std::to_string(random() % 12), random() % 2 ? "温暖期" : "寒冷期",
                     random() % 2 ? "昼" : "夜", random() % 3 ? "採取" : "剥ぎ取り",
                     static_cast<std::int32_t>(random() % 999 + 1)});
    }
    return out;
  }();
  return rows;
}

std::string MakeTempDir() {
  char pattern[] = "/tmp/tarnix_bench_XXXXXX";
  return std::string(mkdtemp(pattern)) + "/";
}

TFieldDesc Field(const char* name, TDataType type, std::uint16_t size = 0) {
  TFieldDesc f;
  f.FieldName = name;
  f.DataType = type;
  f.Size = size;
  return f;
}

TTableCreateParams ListTable() {
  TTableCreateParams p;
  p.Fields = {Field("QName", dtString, 100),  Field("HR", dtInteger),
              Field("Map", dtString, 40),     Field("Area", dtString, 40),
              Field("Kisetsu", dtString, 20), Field("Jikan", dtString, 20),
              Field("Houhou", dtString, 40)};
  TIndexDefinition primary;  // the RecordID, as a table without a defined key
  primary.Fields = {{RecordIDFieldNumber, false}};
  primary.Unique = true;
  TIndexDefinition byHR;
  byHR.Name = "ByHR";
  byHR.Fields = {{2, false}};
  p.Indexes = {primary, byHR};
  return p;
}

// A session with one database directory holding the table "List".
class TTarnixList {
 public:
  TTarnixList() : Path_(MakeTempDir()) {
    Db_ = &Session_.OpenDirectory("Bench", Path_);
    TDataCursor c(*Db_);
    c.SetTableName("List");
    c.SetExclusive(true);
    c.CreateTable(ListTable());
  }
  ~TTarnixList() {
    Session_.CloseDirectory(Db_);
    std::error_code ignored;
    std::filesystem::remove_all(Path_, ignored);
  }
  std::unique_ptr<TDataCursor> Open(bool exclusive) {
    auto c = std::make_unique<TDataCursor>(*Db_);
    c->SetTableName("List");
    c->SetExclusive(exclusive);
    c->OpenCursor();
    return c;
  }
  TDataDirectory& Db() { return *Db_; }

  static void AppendAll(TDataCursor& c) {
    std::vector<std::uint8_t> r(c.GetRecordSize());
    for (const TRow& row : Rows()) {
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
  }

 private:
  std::string Path_;
  TDataSession Session_;
  TDataDirectory* Db_ = nullptr;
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
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(Db_, "INSERT INTO List VALUES (?, ?, ?, ?, ?, ?, ?)", -1, &insert, nullptr);
    for (const TRow& row : Rows()) {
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
    sqlite3_finalize(insert);
  }

 private:
  std::string Path_;
  sqlite3* Db_ = nullptr;
};

void Rate(benchmark::State& state) {
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * RowCount,
                                                benchmark::Counter::kIsRate);
}

// --- appending
// -------------------------------------------------------------------------------------

void BM_TarnixAppendTransaction(benchmark::State& state) {
  Rows();
  for (auto _ : state) {
    state.PauseTiming();
    {
      TTarnixList list;
      auto c = list.Open(false);
      state.ResumeTiming();
      list.Db().StartTransaction();
      TTarnixList::AppendAll(*c);
      list.Db().Commit();
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  Rate(state);
}
BENCHMARK(BM_TarnixAppendTransaction)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TarnixAppendSharedPerRow(benchmark::State& state) {
  Rows();
  for (auto _ : state) {
    state.PauseTiming();
    {
      TTarnixList list;
      auto c = list.Open(false);
      state.ResumeTiming();
      TTarnixList::AppendAll(*c);
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  Rate(state);
}
BENCHMARK(BM_TarnixAppendSharedPerRow)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SqliteInsertTransaction(benchmark::State& state) {
  Rows();
  for (auto _ : state) {
    state.PauseTiming();
    {
      TSqliteList list(false);
      state.ResumeTiming();
      list.Exec("BEGIN");
      list.InsertAll();
      list.Exec("COMMIT");
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  Rate(state);
}
BENCHMARK(BM_SqliteInsertTransaction)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SqliteInsertAutocommitWal(benchmark::State& state) {
  Rows();
  for (auto _ : state) {
    state.PauseTiming();
    {
      TSqliteList list(true);
      state.ResumeTiming();
      list.InsertAll();
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  Rate(state);
}
BENCHMARK(BM_SqliteInsertAutocommitWal)->Unit(benchmark::kMillisecond)->Iterations(1);

// --- reading a filled table
// -----------------------------------------------------------------------

TTarnixList& FilledTarnix() {
  static TTarnixList list;
  static const bool filled = [] {
    auto c = list.Open(true);
    TTarnixList::AppendAll(*c);
    return true;
  }();
  (void)filled;
  return list;
}

TSqliteList& FilledSqlite() {
  static TSqliteList list(false);
  static const bool filled = [] {
    list.Exec("BEGIN");
    list.InsertAll();
    list.Exec("COMMIT");
    return true;
  }();
  (void)filled;
  return list;
}

void BM_TarnixScan(benchmark::State& state) {
  auto c = FilledTarnix().Open(false);
  std::vector<std::uint8_t> r(c->GetRecordSize());
  for (auto _ : state) {
    std::int64_t sum = 0;
    c->SetToBegin();
    while (c->GetNextRecord(r.data()) == TARNIX_NONE) sum += r[30];
    benchmark::DoNotOptimize(sum);
  }
  Rate(state);
  // Cache misses are where a step costs a read lock and a disk read.
  const TCacheStatistics& data = c->Table()->DataFile().Statistics();
  const TCacheStatistics& index = c->Table()->IndexFile().Statistics();
  state.counters["dataReads"] = static_cast<double>(data.Reads) / state.iterations();
  state.counters["indexReads"] = static_cast<double>(index.Reads) / state.iterations();
}
BENCHMARK(BM_TarnixScan)->Unit(benchmark::kMillisecond);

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

void BM_TarnixSetToRecNo(benchmark::State& state) {
  auto c = FilledTarnix().Open(false);
  c->SetIndexName("ByHR");
  std::mt19937 random(1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(c->SetToRecNo(static_cast<std::uint32_t>(random() % RowCount) + 1));
  }
}
BENCHMARK(BM_TarnixSetToRecNo);

void BM_TarnixRangeCount(benchmark::State& state) {
  auto c = FilledTarnix().Open(false);
  c->SetIndexName("ByHR");
  std::vector<std::uint8_t> lo(c->GetRecordSize()), hi(c->GetRecordSize());
  std::mt19937 random(2);
  for (auto _ : state) {
    const auto a = static_cast<std::int32_t>(random() % 900 + 1), b = a + 100;
    c->InitRecord(lo.data());
    c->InitRecord(hi.data());
    c->SetField(2, lo.data(), &a);
    c->SetField(2, hi.data(), &b);
    c->SetRange(lo.data(), 0, hi.data(), 0);
    benchmark::DoNotOptimize(c->GetRecordCount());
  }
}
BENCHMARK(BM_TarnixRangeCount);

void BM_SqliteCountBetween(benchmark::State& state) {
  sqlite3* db = FilledSqlite().Db();
  sqlite3_stmt* count = nullptr;
  sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM List WHERE HR BETWEEN ? AND ?", -1, &count, nullptr);
  std::mt19937 random(2);
  for (auto _ : state) {
    const auto a = static_cast<int>(random() % 900 + 1);
    sqlite3_bind_int(count, 1, a);
    sqlite3_bind_int(count, 2, a + 100);
    sqlite3_step(count);
    benchmark::DoNotOptimize(sqlite3_column_int(count, 0));
    sqlite3_reset(count);
  }
  sqlite3_finalize(count);
}
BENCHMARK(BM_SqliteCountBetween);

}  // namespace

BENCHMARK_MAIN();
