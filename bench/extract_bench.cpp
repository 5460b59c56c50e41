// Time per megabyte of tag removal and list parsing on generated pages from 100 KB to 10 MB;
// a flat "per_MB" column shows that both run in time linear in the page.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <utility>

#include "app/HtmlTxtCtrl.h"
#include "app/acquisition_list.h"

namespace {

// Markup as the page layer writes it: a heading, the marker, a long list, the end sign.
std::string RealisticPage(std::size_t size) {
  std::string page =
      "<HEAD><TITLE>素材逆引き</TITLE></HEAD>\r\n<BODY><DIV id=\"contents\"><H2>素材逆引き</H2>"
      "\r\n<P>「火竜の鱗」は特定の条件で入手できます。</P>\r\n<P>一</P>\r\n<P>二</P>\r\n"
      "<TABLE><TBODY><TR><TH>クエスト名</TH>\r\n<TH>HR</TH>\r\n<TH>マップ</TH>\r\n<TH>エリア</TH>"
      "\r\n<TH>季節</TH>\r\n<TH>時間</TH>\r\n<TH>入手方法</TH></TR>";
  for (int row = 0; page.size() < size; ++row) {
    page += "\r\n<TR><TD>火竜の巣を叩け その" + std::to_string(row) + "</TD>\r\n<TD>" +
            std::to_string(row % 99 + 1) +
            "</TD>\r\n<TD>火山</TD>\r\n<TD>&nbsp;</TD>\r\n<TD>温暖期</TD>\r\n<TD>昼</TD>\r\n"
            "<TD><A href=\"/q?id=" +
            std::to_string(row) + "\">剥ぎ取り</A></TD></TR>";
  }
  page += "</TBODY></TABLE>\r\n<P><A href=\"#top\">▲ページの先頭へ</A></P></DIV></BODY>";
  return page;
}

// Short lines packed with tags and no end sign: the most passes and lines per byte.
std::string DensePage(std::size_t size) {
  std::string page = "特定の条件で\r\n";
  while (page.size() < size) page += "<i>a</i><b>b</b>\r\n";
  return page;
}

const std::string& Page(std::size_t size, bool dense) {
  static std::map<std::pair<std::size_t, bool>, std::string> pages;
  auto [it, added] = pages.try_emplace({size, dense});
  if (added) it->second = dense ? DensePage(size) : RealisticPage(size);
  return it->second;
}

class CountingSink : public zkw::RecordSink {
 public:
  std::size_t Rows = 0;
  void Begin() override {}
  void SetText(std::string_view, std::string_view value) override {
    benchmark::DoNotOptimize(value.data());
  }
  void SetInteger(std::string_view, std::int32_t value) override {
    benchmark::DoNotOptimize(value);
  }
  void Clear(std::string_view) override {}
  void Post() override { ++Rows; }
  void Cancel() override {}
};

void SetPerMegabyte(benchmark::State& state, std::size_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["per_MB"] = benchmark::Counter(
      static_cast<double>(bytes) / 1e6,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_HtmlToText(benchmark::State& state) {
  const std::string& page = Page(static_cast<std::size_t>(state.range(0)), state.range(1) != 0);
  for (auto _ : state) benchmark::DoNotOptimize(zkw::HtmlToText(page));
  SetPerMegabyte(state, page.size());
}

void BM_ParseAcquisitionList(benchmark::State& state) {
  const std::string text =
      zkw::HtmlToText(Page(static_cast<std::size_t>(state.range(0)), state.range(1) != 0));
  std::size_t rows = 0;
  for (auto _ : state) {
    CountingSink sink;
    zkw::ParseAcquisitionList(text, sink);
    rows = sink.Rows;
  }
  state.counters["rows"] = static_cast<double>(rows);
  SetPerMegabyte(state, text.size());
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (int dense : {0, 1})
    for (std::int64_t kb : {100, 300, 1000, 3000, 10000}) b->Args({kb * 1000, dense});
  b->ArgNames({"bytes", "dense"})->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_HtmlToText)->Apply(Sizes);
BENCHMARK(BM_ParseAcquisitionList)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
