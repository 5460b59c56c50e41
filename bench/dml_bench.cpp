// Changing statements end to end, SQLite side by side on the same rows:
//   - INSERT ... SELECT of 100,000 rows into an empty table with one secondary index;
//   - UPDATE of 10 % of 1,000,000 rows chosen through an indexed WHERE;
//   - DELETE of 10 % of 1,000,000 rows chosen through an indexed WHERE (the rows are put
//     back, untimed, after each run).
// SQLite runs each statement in one transaction with its default journal; TARNIX runs it
// in its implicit transaction with the computed commit interval. Tables are built once and
// kept for the process.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_tables.h"
#include "bench/side_by_side.h"
#include "sql/statements/query_statement.h"

namespace tarnix::bench {
namespace {

constexpr int BigRows = 1000000;
constexpr int CopyRows = 100000;
constexpr int TenthRows = BigRows / 10;

std::string Name(int i) {
  return "素材" + std::to_string(i);
}

// Rows (K, HR, Name, Map): K is the row number, indexed in Big; HR indexed in the copy target.
class TTarnixTables {
 public:
  TTarnixTables() {
    Create("Big", "ByK", 1);
    Fill("Big", BigRows);
    Create("Src", nullptr, 0);
    Fill("Src", CopyRows);
    Create("Dst", "ByHR", 2);
  }
  TDataDirectory& Db() { return Dir_.Db(); }
  std::uint32_t Run(const std::string& sql) {
    TQueryStatement statement(Db());
    statement.Prepare(sql);
    statement.Execute();
    return statement.RowsAffected();
  }

 private:
  void Create(const char* table, const char* index, std::int16_t field) {
    TTableCreateParams p;
    p.Fields = {Field("K", dtInteger), Field("HR", dtInteger), Field("Name", dtString, 20),
                Field("Map", dtString, 16)};
    if (index != nullptr) {
      p.Indexes = RecordIDAndIndex(index, field);
    } else {
      p.Indexes = {RecordIDAndIndex("unused", 1)[0]};
    }
    Dir_.CreateTable(table, p);
  }
  void Fill(const char* table, int rows) {
    auto c = Dir_.Open(table);
    std::vector<std::uint8_t> r(c->GetRecordSize());
    Db().StartTransaction();
    for (int i = 0; i < rows; ++i) {
      const std::string name = Name(i);
      const std::int32_t hr = i % 200;
      c->InitRecord(r.data());
      c->SetField(1, r.data(), &i);
      c->SetField(2, r.data(), &hr);
      c->SetField(3, r.data(), name.c_str());
      c->SetField(4, r.data(), "密林");
      c->AppendRecord(r.data(), false);
      if (i % 8192 == 8191) Db().Commit(false, false);
    }
    Db().Commit();
  }

  TBenchDirectory Dir_{"Bench"};
};

class TSqliteTables {
 public:
  TSqliteTables() {
    Exec(
        "CREATE TABLE Big (K INTEGER, HR INTEGER, Name TEXT, Map TEXT); "
        "CREATE INDEX ByK ON Big(K); "
        "CREATE TABLE Src (K INTEGER, HR INTEGER, Name TEXT, Map TEXT); "
        "CREATE TABLE Dst (K INTEGER, HR INTEGER, Name TEXT, Map TEXT); "
        "CREATE INDEX ByHR ON Dst(HR);");
    Fill("Big", BigRows);
    Fill("Src", CopyRows);
    Exec("ANALYZE;");
  }
  void Exec(const std::string& sql) { sqlite3_exec(Db_, sql.c_str(), nullptr, nullptr, nullptr); }
  // One statement in one transaction; the rows it changed.
  int Run(const std::string& sql) {
    Exec("BEGIN; " + sql + "; COMMIT;");
    return sqlite3_changes(Db_);
  }

 private:
  void Fill(const char* table, int rows) {
    Exec("BEGIN;");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(Db_,
                       (std::string("INSERT INTO ") + table + " VALUES (?, ?, ?, '密林')").c_str(),
                       -1, &insert, nullptr);
    for (int i = 0; i < rows; ++i) {
      const std::string name = Name(i);
      sqlite3_bind_int(insert, 1, i);
      sqlite3_bind_int(insert, 2, i % 200);
      sqlite3_bind_text(insert, 3, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Exec("COMMIT;");
  }

  TBenchSqlite Sqlite_{"dml.db"};
  sqlite3* Db_ = Sqlite_.Db();
};

// Kept until main ends: at exit the engine's own statics may already be gone.
std::unique_ptr<TTarnixTables>& TarnixSlot() {
  static std::unique_ptr<TTarnixTables> tables;
  return tables;
}
std::unique_ptr<TSqliteTables>& SqliteSlot() {
  static std::unique_ptr<TSqliteTables> tables;
  return tables;
}
TTarnixTables& Tarnix() {
  if (!TarnixSlot()) TarnixSlot() = std::make_unique<TTarnixTables>();
  return *TarnixSlot();
}
TSqliteTables& Sqlite() {
  if (!SqliteSlot()) SqliteSlot() = std::make_unique<TSqliteTables>();
  return *SqliteSlot();
}

const std::string InsertSelectText = "INSERT INTO Dst SELECT * FROM Src";
const std::string UpdateText = "UPDATE Big SET HR = HR + 1 WHERE K < " + std::to_string(TenthRows);
const std::string DeleteText = "DELETE FROM Big WHERE K >= 500000 AND K < 600000";
const std::string PutBackText = "INSERT INTO Big SELECT K + 500000, HR, Name, Map FROM Src";

// Each run copies the rows again into the emptied target.
template <class TTables, class TEmpty>
void InsertSelect(benchmark::State& state, TTables& t, TEmpty empty) {
  for (auto _ : state) {
    state.PauseTiming();
    empty(t);
    state.ResumeTiming();
    if (t.Run(InsertSelectText) != CopyRows) state.SkipWithError("wrong row count");
  }
  state.SetItemsProcessed(state.iterations() * CopyRows);
}

template <class TTables>
void UpdateTenthIndexed(benchmark::State& state, TTables& t) {
  for (auto _ : state) {
    if (t.Run(UpdateText) != TenthRows) state.SkipWithError("wrong row count");
  }
  state.SetItemsProcessed(state.iterations() * TenthRows);
}

// The removed rows are put back, untimed, for the next run.
template <class TTables>
void DeleteTenthIndexed(benchmark::State& state, TTables& t) {
  for (auto _ : state) {
    if (t.Run(DeleteText) != TenthRows) state.SkipWithError("wrong row count");
    state.PauseTiming();
    t.Run(PutBackText);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * TenthRows);
}

void BM_TarnixInsertSelect(benchmark::State& state) {
  InsertSelect(state, Tarnix(), [](TTarnixTables& t) { t.Run("EMPTY TABLE Dst"); });
}
BENCHMARK(BM_TarnixInsertSelect)->Unit(benchmark::kMillisecond);

void BM_SqliteInsertSelect(benchmark::State& state) {
  InsertSelect(state, Sqlite(), [](TSqliteTables& t) { t.Exec("DELETE FROM Dst;"); });
}
BENCHMARK(BM_SqliteInsertSelect)->Unit(benchmark::kMillisecond);

void BM_TarnixUpdateTenthIndexed(benchmark::State& state) {
  UpdateTenthIndexed(state, Tarnix());
}
BENCHMARK(BM_TarnixUpdateTenthIndexed)->Unit(benchmark::kMillisecond);

void BM_SqliteUpdateTenthIndexed(benchmark::State& state) {
  UpdateTenthIndexed(state, Sqlite());
}
BENCHMARK(BM_SqliteUpdateTenthIndexed)->Unit(benchmark::kMillisecond);

void BM_TarnixDeleteTenthIndexed(benchmark::State& state) {
  DeleteTenthIndexed(state, Tarnix());
}
BENCHMARK(BM_TarnixDeleteTenthIndexed)->Unit(benchmark::kMillisecond);

void BM_SqliteDeleteTenthIndexed(benchmark::State& state) {
  DeleteTenthIndexed(state, Sqlite());
}
BENCHMARK(BM_SqliteDeleteTenthIndexed)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarnix::bench

int main(int argc, char** argv) {
  return tarnix::bench::RunBenchmarks(argc, argv, [] {
    tarnix::bench::TarnixSlot().reset();
    tarnix::bench::SqliteSlot().reset();
  });
}
