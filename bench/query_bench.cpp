// SQL statements end to end, SQLite side by side on the same rows:
//   - the lookup program's «SELECT * FROM List Order by HR DESC» over 100,000 rows, prepared,
//     executed and read to the end (the canned result is filled and sorted by its index);
//   - COUNT(*), MIN and MAX on an indexed column at 10,000 .. 1,000,000 rows: answered from
//     the index, so the time must stay flat with the table size;
//   - a WHERE on an indexed column choosing 1 % of 1,000,000 rows.
// Tables are built once per size and kept for the process.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_tables.h"
#include "bench/side_by_side.h"
#include "sql/statements/query_statement.h"

namespace tarnix::bench {
namespace {

struct TRowMaker {
  std::mt19937 Random{42};
  // HR with many ties and a few blanks, as the scraped lists have.
  std::int32_t HR() { return static_cast<std::int32_t>(Random() % 200); }
  std::string Name(int i) { return "素材" + std::to_string(i); }
};

// Fields as the lookup program's List; K is the row number (indexed), HR indexed too.
class TTarnixTable {
 public:
  explicit TTarnixTable(int rows) {
    TTableCreateParams p;
    p.Fields = {Field("QName", dtString, 20),   Field("HR", dtInteger),
                Field("Map", dtString, 16),     Field("Area", dtString, 12),
                Field("Kisetsu", dtString, 24), Field("Jikan", dtString, 6),
                Field("Houhou", dtString, 30),  Field("K", dtInteger)};
    p.Indexes = RecordIDAndIndex("ByHR", 2);
    TIndexDefinition byK;
    byK.Name = "ByK";
    byK.Fields = {{8, false}};
    p.Indexes.push_back(byK);
    Dir_.CreateTable("List", p);
    auto c = Dir_.Open("List");
    std::vector<std::uint8_t> r(c->GetRecordSize());
    TRowMaker maker;
    Dir_.Db().StartTransaction();
    for (int i = 0; i < rows; ++i) {
      c->InitRecord(r.data());
      const std::string name = maker.Name(i);
      const std::int32_t hr = maker.HR();
      c->SetField(1, r.data(), name.c_str());
      if (i % 50 != 0) c->SetField(2, r.data(), &hr);
      c->SetField(3, r.data(), "密林");
      c->SetField(4, r.data(), "3");
      c->SetField(5, r.data(), "温暖期");
      c->SetField(6, r.data(), "昼");
      c->SetField(7, r.data(), "採取");
      c->SetField(8, r.data(), &i);
      c->AppendRecord(r.data(), false);
      if (i % 65536 == 65535) Dir_.Db().Commit(false, false);
    }
    Dir_.Db().Commit();
    // Held open as a program holds its table, so the table's cache lives from one statement
    // to the next, as SQLite's connection keeps its pages.
    Held_ = Dir_.Open("List");
  }
  ~TTarnixTable() { Held_.reset(); }
  TDataDirectory& Db() { return Dir_.Db(); }

 private:
  TBenchDirectory Dir_{"Bench"};
  std::unique_ptr<TDataCursor> Held_;
};

class TSqliteTable {
 public:
  explicit TSqliteTable(int rows) {
    Exec(
        "CREATE TABLE List (QName TEXT, HR INTEGER, Map TEXT, Area TEXT, Kisetsu TEXT, "
        "Jikan TEXT, Houhou TEXT, K INTEGER); CREATE INDEX ByHR ON List(HR); "
        "CREATE INDEX ByK ON List(K); BEGIN;");
    sqlite3_stmt* insert =
        Prepare("INSERT INTO List VALUES (?, ?, '密林', '3', '温暖期', '昼', '採取', ?)");
    TRowMaker maker;
    for (int i = 0; i < rows; ++i) {
      const std::string name = maker.Name(i);
      const std::int32_t hr = maker.HR();
      sqlite3_bind_text(insert, 1, name.c_str(), -1, SQLITE_TRANSIENT);
      if (i % 50 != 0) {
        sqlite3_bind_int(insert, 2, hr);
      } else {
        sqlite3_bind_null(insert, 2);
      }
      sqlite3_bind_int(insert, 3, i);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Exec("COMMIT; ANALYZE;");
  }
  void Exec(const char* sql) { sqlite3_exec(Db_, sql, nullptr, nullptr, nullptr); }
  sqlite3_stmt* Prepare(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(Db_, sql, -1, &statement, nullptr);
    return statement;
  }

 private:
  TBenchSqlite Sqlite_{"list.db"};
  sqlite3* Db_ = Sqlite_.Db();
};

// Kept until main ends: at exit the engine's own statics may already be gone.
template <class T>
std::map<int, std::unique_ptr<T>>& Tables() {
  static std::map<int, std::unique_ptr<T>> tables;
  return tables;
}

template <class T>
T& Shared(int rows) {
  auto& table = Tables<T>()[rows];
  if (!table) table = std::make_unique<T>(rows);
  return *table;
}

// Prepares, executes and reads the result to the end; the statement goes each time, as the
// lookup program's query does at every sort.
std::uint64_t RunTarnix(TDataDirectory& db, const char* sql) {
  TQueryStatement statement(db);
  statement.Prepare(sql);
  TDataCursor& result = *statement.Execute();
  std::vector<std::uint8_t> record(result.GetRecordSize());
  std::uint64_t sum = 0;
  result.SetToBegin();
  while (result.GetNextRecord(record.data()) == 0) sum += record[result.GetFieldDef(1).Offset + 1];
  return sum;
}

std::uint64_t RunSqlite(TSqliteTable& table, const char* sql) {
  sqlite3_stmt* statement = table.Prepare(sql);
  std::uint64_t sum = 0;
  while (sqlite3_step(statement) == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(statement, 0);
    sum += text != nullptr ? text[0] : 0;
  }
  sqlite3_finalize(statement);
  return sum;
}

constexpr const char* SortText = "SELECT * FROM List Order by HR DESC";

void BM_TarnixSelectOrderByHRDesc(benchmark::State& state) {
  TTarnixTable& table = Shared<TTarnixTable>(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(RunTarnix(table.Db(), SortText));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TarnixSelectOrderByHRDesc)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_SqliteSelectOrderByHRDesc(benchmark::State& state) {
  TSqliteTable& table = Shared<TSqliteTable>(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(RunSqlite(table, SortText));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SqliteSelectOrderByHRDesc)->Arg(100000)->Unit(benchmark::kMillisecond);

// state.range(1): 0 COUNT(*), 1 MIN(K), 2 MAX(K).
const char* AggregateText(std::int64_t kind) {
  static constexpr const char* Texts[] = {"SELECT COUNT(*) FROM List", "SELECT MIN(K) FROM List",
                                          "SELECT MAX(K) FROM List"};
  return Texts[kind];
}

void AggregateArgs(benchmark::internal::Benchmark* b) {
  for (int kind = 0; kind < 3; ++kind) {
    for (int rows : {10000, 100000, 1000000}) b->Args({rows, kind});
  }
}

void BM_TarnixAggregateIndexed(benchmark::State& state) {
  TTarnixTable& table = Shared<TTarnixTable>(static_cast<int>(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(RunTarnix(table.Db(), AggregateText(state.range(1))));
}
BENCHMARK(BM_TarnixAggregateIndexed)->Apply(AggregateArgs)->Unit(benchmark::kMicrosecond);

void BM_SqliteAggregateIndexed(benchmark::State& state) {
  TSqliteTable& table = Shared<TSqliteTable>(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(RunSqlite(table, AggregateText(state.range(1))));
}
BENCHMARK(BM_SqliteAggregateIndexed)->Apply(AggregateArgs)->Unit(benchmark::kMicrosecond);

// 10,000 of 1,000,000 rows by the indexed K.
constexpr const char* OnePercentText = "SELECT * FROM List WHERE K BETWEEN 500000 AND 509999";

void BM_TarnixWhereIndexedOnePercent(benchmark::State& state) {
  TTarnixTable& table = Shared<TTarnixTable>(1000000);
  for (auto _ : state) benchmark::DoNotOptimize(RunTarnix(table.Db(), OnePercentText));
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_TarnixWhereIndexedOnePercent)->Unit(benchmark::kMillisecond);

void BM_SqliteWhereIndexedOnePercent(benchmark::State& state) {
  TSqliteTable& table = Shared<TSqliteTable>(1000000);
  for (auto _ : state) benchmark::DoNotOptimize(RunSqlite(table, OnePercentText));
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_SqliteWhereIndexedOnePercent)->Unit(benchmark::kMillisecond);

}  // namespace

void DropTables() {
  Tables<TTarnixTable>().clear();
  Tables<TSqliteTable>().clear();
}

}  // namespace tarnix::bench

int main(int argc, char** argv) {
  return tarnix::bench::RunBenchmarks(argc, argv, tarnix::bench::DropTables);
}
