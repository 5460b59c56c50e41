// What crash safety costs an append, SQLite side by side in the same run: 100,000 rows in one
// transaction, and rows appended one by one, each written through as its own change. SQLite
// runs with synchronous=OFF throughout (neither side asks the disk to flush): its default
// rollback journal for the transaction, PERSIST and TRUNCATE rollback journals and WAL for
// the autocommit rows. The counters give the file system calls of the engine per row
// (transfers through the table's and its journal's files).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <random>
#include <string>
#include <vector>

#include "bench/bench_tables.h"
#include "engine/core/data_engine.h"
#include "engine/files/file_registry.h"
#include "engine/files/physical_file.h"

namespace tarnix {
namespace {

using bench::TBenchDirectory;

// Times appends to a list table with one secondary index, in one large transaction and row by row,
// for Tarnix and for SQLite under several journal modes. The rows are generated once and shared,
// so both engines store the same data. TimeOnFresh builds a new, empty table for each iteration
// and stops the clock while it is created and destroyed, leaving only the appends and their
// commits in the time. The Tarnix row-by-row benchmark also reads the engine's transfer counters
// around its loop.
constexpr int TransactionRows = 100000;
constexpr int SingleRows = 20000;

// HR is declared last but is the second column of the table, so both Append methods bind it as
// number 2.
struct TRow {
  std::string QName, Map, Area, Kisetsu, Jikan, Houhou;
  std::int32_t HR;
};

// Built on the first call and kept until exit. The row-by-row benchmarks use the first 20,000 of
// these rows.
const std::vector<TRow>& Rows() {
  static const std::vector<TRow> rows = [] {
    std::vector<TRow> out;
    std::mt19937 random{7};
    for (int i = 0; i < TransactionRows; ++i) {
      // A braced list is evaluated left to right, so the draws fall in a fixed order: area,
      // season, time of day, method, HR. HR lies in 1..999, so with 100,000 rows the index holds
      // many equal keys.
      out.push_back({"素材" + std::to_string(i), "森丘", "エリア" + std::to_string(random() % 12),
                     random() % 2 ? "温暖期" : "寒冷期", random() % 2 ? "昼" : "夜",
                     random() % 3 ? "採取" : "剥ぎ取り",
                     static_cast<std::int32_t>(random() % 999 + 1)});
    }
    return out;
  }();
  return rows;
}

TTableCreateParams ListTable() {
  using bench::Field;
  TTableCreateParams p;
  p.Fields = {Field("QName", dtString, 100),  Field("HR", dtInteger),
              Field("Map", dtString, 40),     Field("Area", dtString, 40),
              Field("Kisetsu", dtString, 20), Field("Jikan", dtString, 20),
              Field("Houhou", dtString, 40)};
  // The 2 is the position of HR, counted from 1; SQLite gets its ByHR index on the same column.
  p.Indexes = bench::RecordIDAndIndex("ByHR", 2);
  return p;
}

class TTarnixList {
 public:
  TTarnixList() {
    Dir_.CreateTable("List", ListTable());
    Cursor_ = Dir_.Open("List");
    Record_.resize(Cursor_->GetRecordSize());
  }
  // Joins the transaction the caller has started; without one, each call is a change of its own.
  void Append(const TRow& row) {
    TDataCursor& c = *Cursor_;
    std::uint8_t* r = Record_.data();
    // The buffer is reused from row to row, so it is initialized before its fields are set.
    c.InitRecord(r);
    // Text fields take a pointer to zero-terminated characters, the integer field a pointer to its
    // value.
    c.SetField(1, r, row.QName.c_str());
    c.SetField(2, r, &row.HR);
    c.SetField(3, r, row.Map.c_str());
    c.SetField(4, r, row.Area.c_str());
    c.SetField(5, r, row.Kisetsu.c_str());
    c.SetField(6, r, row.Jikan.c_str());
    c.SetField(7, r, row.Houhou.c_str());
    c.AppendRecord(r, false);
  }
  TDataDirectory& Db() { return Dir_.Db(); }
  // Reads and writes the process made on the table's files and its journal so far.
  std::pair<std::uint64_t, std::uint64_t> Transfers() {
    std::uint64_t reads = 0, writes = 0;
    TFileRegistry& registry = DataEngine().FileRegistry();
    TDataTable& table = *Cursor_->Table();
    for (const std::string& name : {table.DataFileName(), table.IndexFileName(),
                                    table.BlobFileName(), table.Journal().FileName()}) {
      // A name the registry does not find, or one held by another kind of file, gives null here
      // and adds nothing.
      if (auto* file = dynamic_cast<TPhysicalFile*>(registry.FindFile(name, false))) {
        reads += file->ReadCalls();
        writes += file->WriteCalls();
      }
    }
    return {reads, writes};
  }
  // A running total from the statistics of the data and index files; the blob file and the journal
  // are not part of it.
  double CacheReads() {
    TDataTable& table = *Cursor_->Table();
    return static_cast<double>(table.DataFile().Statistics().Reads +
                               table.IndexFile().Statistics().Reads);
  }
  ~TTarnixList() { Cursor_.reset(); }

 private:
  TBenchDirectory Dir_{"Bench"};
  std::unique_ptr<TDataCursor> Cursor_;
  std::vector<std::uint8_t> Record_;
};

class TSqliteList {
 public:
  explicit TSqliteList(const char* mode) : Path_(bench::MakeTempDir()) {
    sqlite3_open((Path_ + "list.db").c_str(), &Db_);
    // The journal mode is set before the schema is created, so it already applies there. The text
    // is spliced into the SQL, so mode must be a valid SQLite journal mode name.
    Exec((std::string("PRAGMA journal_mode=") + mode + "; PRAGMA synchronous=OFF;").c_str());
    Exec(
        "CREATE TABLE List (QName TEXT, HR INTEGER, Map TEXT, Area TEXT, Kisetsu TEXT, "
        "Jikan TEXT, Houhou TEXT); CREATE INDEX ByHR ON List(HR);");
    // Prepared after the table exists, since preparing an insert into an unknown table fails. The
    // statement is then reused for each row.
    sqlite3_prepare_v2(Db_, "INSERT INTO List VALUES (?, ?, ?, ?, ?, ?, ?)", -1, &Insert_, nullptr);
  }
  ~TSqliteList() {
    // SQLite refuses to close a connection that still has a prepared statement, so the insert goes
    // first.
    sqlite3_finalize(Insert_);
    sqlite3_close(Db_);
    std::error_code ignored;
    std::filesystem::remove_all(Path_, ignored);
  }
  void Exec(const char* sql) { sqlite3_exec(Db_, sql, nullptr, nullptr, nullptr); }
  void Append(const TRow& row) {
    // SQLITE_STATIC makes SQLite keep the pointer without copying. The row must outlive the
    // binding, which lasts past the reset until the next bind; the rows from Rows() live until
    // exit.
    sqlite3_bind_text(Insert_, 1, row.QName.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_int(Insert_, 2, row.HR);
    sqlite3_bind_text(Insert_, 3, row.Map.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(Insert_, 4, row.Area.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(Insert_, 5, row.Kisetsu.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(Insert_, 6, row.Jikan.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(Insert_, 7, row.Houhou.c_str(), -1, SQLITE_STATIC);
    // Outside BEGIN and COMMIT this step is a whole transaction, which is what the row-by-row
    // benchmarks measure.
    sqlite3_step(Insert_);
    sqlite3_reset(Insert_);
  }

 private:
  std::string Path_;
  sqlite3* Db_ = nullptr;
  sqlite3_stmt* Insert_ = nullptr;
};

// body(owner) timed on an owner made afresh for each iteration.
template <class TOwner, class TBody, class... TArgs>
void TimeOnFresh(benchmark::State& state, int rows, TBody body, TArgs... args) {
  // Generates the rows now, so that the first timed body does not pay for it.
  Rows();
  for (auto _ : state) {
    state.PauseTiming();
    {
      TOwner owner(args...);
      state.ResumeTiming();
      body(owner);
      // Stops the clock before the block ends, so closing the table and deleting its files are not
      // timed.
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  // The library divides a rate counter by the elapsed time: 3 iterations of 100,000 rows taking 2
  // seconds show 150,000 rows/s.
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * rows,
                                                benchmark::Counter::kIsRate);
}

void BM_TarnixTransaction(benchmark::State& state) {
  TimeOnFresh<TTarnixList>(state, TransactionRows, [](TTarnixList& list) {
    list.Db().StartTransaction();
    for (const TRow& row : Rows()) list.Append(row);
    list.Db().Commit();
  });
}
// Each iteration needs a newly built table, so the count is fixed instead of letting the library
// repeat until the time is stable.
BENCHMARK(BM_TarnixTransaction)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SqliteTransactionRollbackJournal(benchmark::State& state) {
  TimeOnFresh<TSqliteList>(
      state, TransactionRows,
      [](TSqliteList& list) {
        list.Exec("BEGIN");
        for (const TRow& row : Rows()) list.Append(row);
        list.Exec("COMMIT");
      },
      "DELETE");
}
BENCHMARK(BM_SqliteTransactionRollbackJournal)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TarnixPerRow(benchmark::State& state) {
  TimeOnFresh<TTarnixList>(state, SingleRows, [&state](TTarnixList& list) {
    // Taken after the table was created, so the difference covers the appends alone: 40,000 more
    // writes over 20,000 rows would show as 2 per row.
    const auto before = list.Transfers();
    for (int i = 0; i < SingleRows; ++i) list.Append(Rows()[i]);
    const auto after = list.Transfers();
    state.counters["reads/row"] = static_cast<double>(after.first - before.first) / SingleRows;
    state.counters["writes/row"] = static_cast<double>(after.second - before.second) / SingleRows;
    state.counters["cacheReads/row"] = list.CacheReads() / SingleRows;
  });
}
BENCHMARK(BM_TarnixPerRow)->Unit(benchmark::kMillisecond)->Iterations(1);

template <const char* Mode>
void BM_SqlitePerRow(benchmark::State& state) {
  TimeOnFresh<TSqliteList>(
      state, SingleRows,
      [](TSqliteList& list) {
        for (int i = 0; i < SingleRows; ++i) list.Append(Rows()[i]);
      },
      Mode);
}
// A string literal cannot be a template argument, but a named array with static storage can. The
// array's name also appears in the benchmark's name.
constexpr char Persist[] = "PERSIST";
constexpr char Truncate[] = "TRUNCATE";
constexpr char Wal[] = "WAL";
BENCHMARK_TEMPLATE(BM_SqlitePerRow, Persist)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_TEMPLATE(BM_SqlitePerRow, Truncate)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_TEMPLATE(BM_SqlitePerRow, Wal)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace tarnix

BENCHMARK_MAIN();
