// The lookup program's Run on material pages of 100, 1,000 and 10,000 rows, step by step:
// markup (the browser's serialisation through the markup layer), text, parsing, appending
// to List, and the sort query. "per_row" should stay flat as the page grows. The last one
// opens the sorted result and reads one screen of the grid: its rows_read stays at a screen.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/HtmlTxtCtrl.h"
#include "app/acquisition_list.h"
#include "app/page_markup.h"
#include "app/store/component_list_store.h"
#include "bench/bench_tables.h"
#include "components/tarnix/engine_component.h"
#include "components/tarnix/session_component.h"

namespace {

// One screen of the grid in rows; BM_FirstScreen also derives from it the far row that it scrolls
// to.
constexpr int kScreenRows = 30;

// Map names are picked with i % 8, so the list and that divisor must change together.
const char* const kMaps[] = {"密林", "砂漠", "沼地", "雪山", "火山", "樹海", "塔", "森丘"};

// A page in the official layout, as the server sends it.
std::string MaterialPage(int rows) {
  std::string page =
      "<!DOCTYPE html><html lang=\"ja\"><head><meta charset=\"UTF-8\"><title>素材逆引き</title>"
      "</head><body><div id=\"contents\"><h2>素材逆引き</h2>\n"
      "<p>「火竜の鱗」は特定の条件で入手できます。</p>\n<p>場所と方法</p>\n<p>HR</p>\n"
      "<table><tr><th>クエスト名</th><th>HR</th><th>マップ</th><th>エリア</th><th>季節</th>"
      "<th>時間</th><th>入手方法</th></tr>\n";
  for (int i = 0; i < rows; ++i) {
    // HR stays within 1 to 99 and repeats every 99 rows: row 0 gives 1, row 1 gives 7919 % 99 + 1
    // = 99, row 2 gives 98. So the sort on HR meets many equal keys. At 10,000 rows the product is
    // about 79 million, well inside an int.
    page += "<tr><td>クエスト" + std::to_string(i) + "</td><td>" +
            std::to_string(i * 7919 % 99 + 1) + "</td><td>" + kMaps[i % 8] + "</td><td>" +
            std::to_string(i % 10 + 1) + "</td><td>温暖期</td><td>昼</td><td>剥ぎ取り</td></tr>\n";
  }
  return page + "</table>\n<p><a href=\"#top\">▲ページの先頭へ</a></p></div></body></html>\n";
}

// The output of each step for one page size, kept so that a benchmark can start from the finished
// result of the step before it.
struct PageSteps {
  std::string Html, Markup, Text;
  std::vector<zkw::AcquisitionRecord> Rows;
};

// Builds all the steps for a page size on the first request and hands out the same object later.
// Benchmarks call it ahead of their timed loop, so the preparation is not measured.
const PageSteps& Steps(int rows) {
  // The nodes of a std::map do not move when others are inserted, so references returned earlier
  // stay valid as further sizes are added.
  static std::map<int, PageSteps> pages;
  auto [it, added] = pages.try_emplace(rows);
  if (added) {
    PageSteps& s = it->second;
    s.Html = MaterialPage(rows);
    s.Markup = zkw::DocumentMarkup(s.Html);
    s.Text = zkw::HtmlToText(s.Markup);
    zkw::AcquisitionRecordSink sink([&s](const zkw::AcquisitionRecord& r) { s.Rows.push_back(r); });
    zkw::ParseAcquisitionList(s.Text, sink);
  }
  return it->second;
}

// Reports time per row: the rate multiplies rows by iterations and divides by the time, and the
// inversion turns that over. With 1,000 rows and 50 iterations in 0.1 s it gives 0.1 / 50,000 = 2
// microseconds.
void PerRow(benchmark::State& state, int rows) {
  state.counters["per_row"] = benchmark::Counter(
      rows, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Takes the parser's calls and stores nothing, so BM_Parse leaves out the cost of keeping rows.
// DoNotOptimize makes the values count as used.
class NullSink : public zkw::RecordSink {
 public:
  void Begin() override {}
  void SetText(std::string_view, std::string_view value) override {
    benchmark::DoNotOptimize(value.data());
  }
  void SetInteger(std::string_view, std::int32_t value) override {
    benchmark::DoNotOptimize(value);
  }
  void Clear(std::string_view) override {}
  void Post() override {}
  void Cancel() override {}
};

// A fresh working directory for List and the sort results, left and removed afterwards.
class WorkingDirectory {
 public:
  // Previous_ is read in the initialiser list, before the body changes the current directory. That
  // directory belongs to the whole process, so two of these must not overlap in different threads.
  WorkingDirectory()
      : Dir(tarnix::bench::MakeTempDir()), Previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(Dir);
  }
  // The session is deactivated first, then the directory is left, since some systems refuse to
  // remove a current directory. Removal reports into an error code, so it cannot throw out of the
  // destructor.
  ~WorkingDirectory() {
    tarnix::DefaultSession().SetActive(false);
    std::filesystem::current_path(Previous_);
    std::error_code ignored;
    std::filesystem::remove_all(Dir, ignored);
  }
  const std::string Dir;

 private:
  const std::filesystem::path Previous_;
};

void Append(zkw::ComponentListStore& store, const std::vector<zkw::AcquisitionRecord>& rows) {
  // Emptying the table on every call keeps repeated iterations from piling up rows; BM_Append
  // therefore times the emptying and reopening too.
  store.SetActive(false);
  store.EmptyTable();
  store.SetActive(true);
  for (const zkw::AcquisitionRecord& r : rows) {
    store.Begin();
    store.SetText(zkw::kFieldQName, r.QName);
    // HR is optional: a record without one gets the field cleared, which keeps it apart from a
    // stored number.
    if (r.HR)
      store.SetInteger(zkw::kFieldHR, *r.HR);
    else
      store.Clear(zkw::kFieldHR);
    store.SetText(zkw::kFieldMap, r.Map);
    store.SetText(zkw::kFieldArea, r.Area);
    store.SetText(zkw::kFieldKisetsu, r.Kisetsu);
    store.SetText(zkw::kFieldJikan, r.Jikan);
    store.SetText(zkw::kFieldHouhou, r.Houhou);
    store.Post();
  }
}

void BM_Markup(benchmark::State& state) {
  const PageSteps& s = Steps(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(zkw::DocumentMarkup(s.Html));
  PerRow(state, static_cast<int>(state.range(0)));
}

void BM_Text(benchmark::State& state) {
  const PageSteps& s = Steps(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(zkw::HtmlToText(s.Markup));
  PerRow(state, static_cast<int>(state.range(0)));
}

void BM_Parse(benchmark::State& state) {
  const PageSteps& s = Steps(static_cast<int>(state.range(0)));
  NullSink sink;
  for (auto _ : state) zkw::ParseAcquisitionList(s.Text, sink);
  PerRow(state, static_cast<int>(state.range(0)));
}

void BM_Append(benchmark::State& state) {
  const PageSteps& s = Steps(static_cast<int>(state.range(0)));
  const WorkingDirectory dir;
  {
    // The inner block ends the store's life before the directory object deactivates the session
    // and deletes the files.
    zkw::ComponentListStore store(dir.Dir);
    for (auto _ : state) Append(store, s.Rows);
    store.SetActive(false);
  }
  PerRow(state, static_cast<int>(state.range(0)));
}

void BM_SortQuery(benchmark::State& state) {
  const PageSteps& s = Steps(static_cast<int>(state.range(0)));
  const WorkingDirectory dir;
  {
    zkw::ComponentListStore store(dir.Dir);
    Append(store, s.Rows);
    store.SetSQL("SELECT * FROM List Order by HR DESC");
    for (auto _ : state) {
      // Each round times one Close and one Open; the rows were appended before the loop and are
      // not part of the figure.
      store.Close();
      store.Open();
    }
    store.Close();
    store.SetActive(false);
  }
  PerRow(state, static_cast<int>(state.range(0)));
}

// Reading the first screen of an open result: only those rows are read.
void BM_FirstScreen(benchmark::State& state) {
  const PageSteps& s = Steps(static_cast<int>(state.range(0)));
  const WorkingDirectory dir;
  std::uint64_t read = 0;
  {
    zkw::ComponentListStore store(dir.Dir);
    Append(store, s.Rows);
    store.SetSQL("SELECT * FROM List Order by HR DESC");
    store.Open();
    tarnix::TGridRows& rows = store.GridRows();
    rows.SetWindow(0, kScreenRows);
    for (auto _ : state) {
      // Row 90 lies outside the 30-row window yet exists even on the 100-row page. It is read
      // before the counter is sampled, so its cost stays out of rows_read.
      rows.CellText(kScreenRows * 3, 0);  // the grid scrolled away and back
      const std::uint64_t before = store.RowsRead();
      for (int row = 0; row < kScreenRows; ++row)
        for (int column = 0; column < 6; ++column)
          benchmark::DoNotOptimize(rows.CellText(row, column));
      // Overwritten each round, so the reported count is that of the last iteration, not a total.
      read = store.RowsRead() - before;
    }
    store.Close();
    store.SetActive(false);
  }
  state.counters["rows_read"] = static_cast<double>(read);
}

BENCHMARK(BM_Markup)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Text)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Parse)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Append)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SortQuery)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FirstScreen)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
