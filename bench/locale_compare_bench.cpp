// Cost of the collation shared by index keys and SQL comparisons.
#include <benchmark/benchmark.h>

#include "engine/core/data_engine.h"
#include "engine/core/text_utils.h"

namespace {

using tarnix::DataEngine;

// Times single comparisons of two strings under a locale and case setting taken from the benchmark
// arguments, and the uppercasing of one mixed text.
void BM_LocaleCompare(benchmark::State& state) {
  const auto locale = static_cast<std::uint32_t>(state.range(0));
  const bool ignoreCase = state.range(1) != 0;
  const std::string a = "Eisenerz aus der Mine 12";
  // Differs from a in case and in the last digit, so when case is ignored only the final character
  // decides.
  const std::string b = "eisenerz aus der mine 13";
  DataEngine().LocaleCompare(locale, a, b, ignoreCase);  // creates the collator
  for (auto _ : state) {
    benchmark::DoNotOptimize(DataEngine().LocaleCompare(locale, a, b, ignoreCase));
  }
}
BENCHMARK(BM_LocaleCompare)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1031, 0})
    ->Args({1031, 1})
    ->Args({1041, 0});

void BM_PlainUpper(benchmark::State& state) {
  // Mixes ASCII, accented letters, ß and Japanese characters, so more than plain ASCII is covered.
  const std::string text = "Gießerei Ärger straße 鉱石 Iron ore";
  for (auto _ : state) benchmark::DoNotOptimize(tarnix::PlainUpper(text));
}
BENCHMARK(BM_PlainUpper);

}  // namespace

BENCHMARK_MAIN();
