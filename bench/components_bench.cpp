// What the component layer costs over the cursor: 100,000 rows of the lookup table List
// appended through the table component (Append, seven FieldByName(...).SetAsString /
// SetAsInteger, Post) and through the cursor directly (InitRecord, seven SetField,
// AppendRecord), then read back through First/Next and FieldByName against
// GetNextRecord/GetField (by field number, and finding each field by name as the component
// loop does). All work on the same database directory in the same run.
// allocs_per_row counts operator new calls inside the row loop, divided by the rows.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "bench/bench_tables.h"
#include "components/tarnix/database_component.h"
#include "components/tarnix/engine_component.h"
#include "components/tarnix/session_component.h"
#include "components/tarnix/table_component.h"
#include "engine/session/cursor/data_cursor.h"

namespace {
// Counts heap allocations by replacing the global operator new, and compares writing and reading
// the same rows through a table component and through a cursor. The cases share one directory and
// table from Setup and one prepared row list from Rows. Append cases empty the table before each
// pass, while read cases have FillOnce fill it and go back to the first row per pass. Each case
// adds up the change in Allocations around its row loop and hands the sum to Report; main removes
// the directory after the run.
std::atomic<std::uint64_t> Allocations{0};
}  // namespace

// A replacement must be a global function, hence its place outside the namespaces. It serves the
// whole process, including array new, whose default form calls it; direct malloc calls are not
// counted.
void* operator new(std::size_t size) {
  // Relaxed order is enough, because only the total matters and no other data is passed between
  // threads through it.
  Allocations.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which would look like a failure, so a request for zero bytes asks
  // for one.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// Must stay paired with the malloc above: both delete forms release memory that came from it.
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace {

using namespace tarnix;

constexpr int RowCount = 100000;
// Listed in field order, so HR is field 2, the one integer. The read loops look fields up by these
// names, which must match those TSetup creates.
constexpr const char* Names[] = {"QName", "HR", "Map", "Area", "Kisetsu", "Jikan", "Houhou"};
constexpr const char* Maps[] = {"森丘", "沼地", "火山", "雪山", "密林", "砂漠"};

struct TRow {
  std::string QName, Map, Area, Kisetsu, Jikan, Houhou;
  // Declared last, so Rows gives it as the last initializer although it is the table's second
  // field.
  std::int32_t HR;
};

// Built on the first call and kept. The append cases fetch it before they start counting, so
// making the text does not show in their figures. Row 7, for example, gets Maps[1], area number 7
// and HR 7.
const std::vector<TRow>& Rows() {
  static const std::vector<TRow> rows = [] {
    std::vector<TRow> out;
    out.reserve(RowCount);
    for (int i = 0; i < RowCount; ++i) {
      out.push_back({"素材" + std::to_string(i), Maps[i % 6], "エリア" + std::to_string(i % 10),
                     i % 2 ? "温暖期" : "寒冷期", i % 3 ? "昼" : "夜", "採取ポイント",
                     static_cast<std::int32_t>(i % 999)});
    }
    return out;
  }();
  return rows;
}

// One directory with the table List, shared by both paths.
struct TSetup {
  std::string Dir = bench::MakeTempDir();
  // Refers to the default session's database object; TSetup does not own it.
  TTARNIXDatabase* Database = nullptr;

  TSetup() {
    TTARNIXTable list;
    list.SetDatabaseName(Dir);
    list.SetTableName("List");
    list.FieldDefs().Add("QName", ftString, 20);
    list.FieldDefs().Add("HR", ftInteger);
    list.FieldDefs().Add("Map", ftString, 16);
    list.FieldDefs().Add("Area", ftString, 12);
    list.FieldDefs().Add("Kisetsu", ftString, 24);
    list.FieldDefs().Add("Jikan", ftString, 6);
    list.FieldDefs().Add("Houhou", ftString, 30);
    list.CreateTable();
    Database = &DefaultSession().OpenDatabase(Dir);
  }
  // Works through a table object of its own that is gone on return, before the append case opens
  // List for its pass.
  void Empty() {
    TTARNIXTable list;
    list.SetDatabaseName(Dir);
    list.SetTableName("List");
    list.EmptyTable();
  }
};

// The directory and table are made on the first call, so a case must come through here and not
// assume they exist.
TSetup& Setup() {
  static TSetup setup;
  return setup;
}

// Call it after the timing loop, when the iteration count is final. As an example, 3,500,000
// allocations over 5 iterations are divided by 500,000 rows, which gives 7 per row.
void Report(benchmark::State& state, std::uint64_t allocations) {
  state.counters["allocs_per_row"] =
      static_cast<double>(allocations) / (static_cast<double>(state.iterations()) * RowCount);
  state.SetItemsProcessed(state.iterations() * RowCount);
}

void BM_AppendComponent(benchmark::State& state) {
  TSetup& setup = Setup();
  const std::vector<TRow>& rows = Rows();
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    setup.Empty();
    TTARNIXTable list;
    list.SetDatabaseName(setup.Dir);
    list.SetTableName("List");
    list.Open();
    state.ResumeTiming();
    // Read after opening the table and resuming the timer, so the allocations of both stay out of
    // the count.
    const std::uint64_t before = Allocations.load();
    for (const TRow& row : rows) {
      list.Append();
      // The lookup by name is repeated for each field of each row on purpose: it is part of the
      // cost compared with the cursor's field numbers.
      list.FieldByName("QName").SetAsString(row.QName);
      list.FieldByName("HR").SetAsInteger(row.HR);
      list.FieldByName("Map").SetAsString(row.Map);
      list.FieldByName("Area").SetAsString(row.Area);
      list.FieldByName("Kisetsu").SetAsString(row.Kisetsu);
      list.FieldByName("Jikan").SetAsString(row.Jikan);
      list.FieldByName("Houhou").SetAsString(row.Houhou);
      list.Post();
    }
    allocations += Allocations.load() - before;
    state.PauseTiming();
    list.Close();
    state.ResumeTiming();
  }
  Report(state, allocations);
}

void BM_AppendCursor(benchmark::State& state) {
  TSetup& setup = Setup();
  const std::vector<TRow>& rows = Rows();
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    setup.Empty();
    TDataCursor cursor(*setup.Database->DataDirectory());
    cursor.SetTableName("List");
    cursor.OpenCursor();
    // Sized only after OpenCursor, as the record length comes from the table. The one buffer
    // serves all rows, so the loop itself makes no record allocation.
    std::vector<std::uint8_t> record(cursor.GetRecordSize());
    state.ResumeTiming();
    const std::uint64_t before = Allocations.load();
    for (const TRow& row : rows) {
      cursor.InitRecord(record.data());
      // Field numbers start at 1. Text is passed as a C string and the integer by address.
      cursor.SetField(1, record.data(), row.QName.c_str());
      cursor.SetField(2, record.data(), &row.HR);
      cursor.SetField(3, record.data(), row.Map.c_str());
      cursor.SetField(4, record.data(), row.Area.c_str());
      cursor.SetField(5, record.data(), row.Kisetsu.c_str());
      cursor.SetField(6, record.data(), row.Jikan.c_str());
      cursor.SetField(7, record.data(), row.Houhou.c_str());
      cursor.AppendRecord(record.data());
    }
    allocations += Allocations.load() - before;
  }
  Report(state, allocations);
}

// Fills List once for the reading cases.
void FillOnce() {
  // Set only at the end, so a fill that throws is started again by the next caller. Emptying first
  // removes rows an append case has left, which would otherwise double the table.
  static bool filled = false;
  if (filled) return;
  TSetup& setup = Setup();
  setup.Empty();
  TDataCursor cursor(*setup.Database->DataDirectory());
  cursor.SetTableName("List");
  cursor.OpenCursor();
  std::vector<std::uint8_t> record(cursor.GetRecordSize());
  for (const TRow& row : Rows()) {
    cursor.InitRecord(record.data());
    cursor.SetField(1, record.data(), row.QName.c_str());
    cursor.SetField(2, record.data(), &row.HR);
    cursor.SetField(3, record.data(), row.Map.c_str());
    cursor.SetField(4, record.data(), row.Area.c_str());
    cursor.SetField(5, record.data(), row.Kisetsu.c_str());
    cursor.SetField(6, record.data(), row.Jikan.c_str());
    cursor.SetField(7, record.data(), row.Houhou.c_str());
    cursor.AppendRecord(record.data());
  }
  filled = true;
}

void BM_ReadComponent(benchmark::State& state) {
  FillOnce();
  TTARNIXTable list;
  list.SetDatabaseName(Setup().Dir);
  list.SetTableName("List");
  list.Open();
  std::uint64_t allocations = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::uint64_t before = Allocations.load();
    for (list.First(); !list.Eof(); list.Next()) {
      for (const char* name : Names) {
        const TField& field = list.FieldByName(name);
        // Adds the integer's value or the text's length, the same sum FieldBytes makes, so both
        // paths have to fetch each value.
        if (field.DataType() == ftInteger) {
          bytes += static_cast<std::size_t>(field.AsInteger());
        } else {
          bytes += field.AsString().size();
        }
      }
    }
    allocations += Allocations.load() - before;
  }
  benchmark::DoNotOptimize(bytes);
  Report(state, allocations);
}

// One field's share of the bytes read: an integer's value, else its text's length.
std::size_t FieldBytes(TDataCursor& cursor, int number, bool integer, std::uint8_t* record,
                       char* text) {
  bool blank = true;
  if (integer) {
    // Starts at 0 so that the sum never takes in an unset variable, as the blank flag is not
    // checked for integers.
    std::int32_t hr = 0;
    cursor.GetField(number, record, blank, &hr);
    return static_cast<std::size_t>(hr);
  }
  cursor.GetField(number, record, blank, text);
  // The buffer is shared by the text fields, so for a blank one it may still hold an earlier
  // field's text; its length is not taken.
  return blank ? 0 : std::strlen(text);
}

// Reads the whole list through a cursor; readRow adds up each record's bytes.
template <class TReadRow>
void ReadThroughCursor(benchmark::State& state, TReadRow readRow) {
  FillOnce();
  TDataCursor cursor(*Setup().Database->DataDirectory());
  cursor.SetTableName("List");
  cursor.OpenCursor();
  std::vector<std::uint8_t> record(cursor.GetRecordSize());
  // The longest text field is created with size 30, so 64 bytes leave room for it and its
  // terminator. A wider field in TSetup needs a larger buffer here.
  char text[64];
  std::uint64_t allocations = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::uint64_t before = Allocations.load();
    // Each pass must go back to the start, since the previous one left the cursor at the end. A
    // nonzero result from GetNextRecord ends the loop, whether it means the end or an error.
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == 0) bytes += readRow(cursor, record.data(), text);
    allocations += Allocations.load() - before;
  }
  benchmark::DoNotOptimize(bytes);
  Report(state, allocations);
}

void BM_ReadCursor(benchmark::State& state) {
  ReadThroughCursor(state, [](TDataCursor& cursor, std::uint8_t* record, char* text) {
    std::size_t bytes = 0;
    for (int number = 1; number <= 7; ++number) {
      // Field 2 is HR; the comparison must change if the field order in TSetup does.
      bytes += FieldBytes(cursor, number, number == 2, record, text);
    }
    return bytes;
  });
}

// The cursor finding each field by its name, as the component's loop does.
void BM_ReadCursorByName(benchmark::State& state) {
  ReadThroughCursor(state, [](TDataCursor& cursor, std::uint8_t* record, char* text) {
    std::size_t bytes = 0;
    for (const char* name : Names) {
      // Looked up again for each row, which makes 700,000 searches per pass over 100,000 rows of 7
      // fields. The gap to BM_ReadCursor is the price of finding fields by name.
      const TFieldDesc& field = cursor.FindField(name);
      bytes += FieldBytes(cursor, field.FieldNumber, field.DataType == dtInteger, record, text);
    }
    return bytes;
  });
}

// Fixed iteration counts keep the library from choosing its own number of passes over 100,000
// rows.
BENCHMARK(BM_AppendComponent)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_AppendCursor)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReadComponent)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ReadCursor)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ReadCursorByName)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // With an error code remove_all reports a failure instead of throwing, and the result is
  // ignored. If a filter left no case to run, Setup makes the directory here just before it is
  // removed.
  std::error_code ignored;
  std::filesystem::remove_all(Setup().Dir, ignored);
  return 0;
}
