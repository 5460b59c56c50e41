// Expression costs: evaluating a condition per record (the filter's inner loop) and
// parsing plus verifying a typical filter text.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/text_utils.h"
#include "engine/formats/field_values.h"
#include "sql/expressions/evaluate.h"
#include "sql/expressions/expression_verifier.h"
#include "sql/parser/exp_token.h"
#include "sql/parser/expression_parser.h"

namespace {

using namespace tarnix;

// A record image: per field a has-value byte and the value.
struct TField {
  const char* Name;
  TDataType Type;
  std::uint32_t Size;
  // Position of the has-value byte; the value itself starts one byte later.
  std::uint32_t Offset;
};
// Each offset is the previous one plus a flag byte and the value size: 0 + 1 + 4 = 5, then 5 + 1 +
// 21 = 27.
constexpr TField Fields[] = {
    {"Code", dtInteger, 4, 0}, {"Name", dtString, 21, 5}, {"Born", dtDate, 4, 27}};
// The last field ends the record: 27 + 1 + 4 = 32. A change to the fields must be carried over
// here and to the literal offsets in Records.
constexpr std::size_t RecordSize = 32;

bool Resolve(void*, TExpToken& column) {
  for (std::size_t i = 0; i < std::size(Fields); ++i) {
    if (!SameText(Fields[i].Name, column.ColumnName)) continue;
    // Field numbers count from 1; Fetch subtracts the 1 again.
    column.FieldNumber = static_cast<std::int16_t>(i + 1);
    column.DataType = Fields[i].Type;
    column.SetSize(Fields[i].Size);
    return true;
  }
  return false;
}

void Fetch(void*, const std::uint8_t* record, TExpToken& column) {
  const TField& f = Fields[column.FieldNumber - 1];
  column.IsNull = record[f.Offset] == 0;
  // Copies the full field size even for a null, so the column's buffer must hold f.Size bytes, as
  // set in Resolve.
  std::memcpy(column.Value(), record + f.Offset + 1, f.Size);
}

std::unique_ptr<TExpToken> Compile(std::string_view text) {
  TExpressionParser parser;
  parser.SetErrorCode(TARNIX_INVALIDFILTER);
  parser.SetDescription("filter expression");
  parser.SetText(text);
  parser.NextToken();
  auto root = parser.ParseExpression(pfFilter);
  TExpressionVerifier verifier;
  verifier.SetErrorCode(TARNIX_INVALIDFILTER);
  verifier.SetColumnResolver(nullptr, &Resolve);
  verifier.VerifyExpression(root, true, true);
  return root;
}

std::vector<std::uint8_t> Records(std::size_t count) {
  // The vector starts zeroed, so the bytes after a short name's terminator are zero.
  std::vector<std::uint8_t> data(count * RecordSize);
  const char* names[] = {"Smith", "Jones", "Miller", "Brown"};
  for (std::size_t i = 0; i < count; ++i) {
    std::uint8_t* r = data.data() + i * RecordSize;
    r[0] = 1;
    const std::int32_t code = static_cast<std::int32_t>(i % 100);
    std::memcpy(r + 1, &code, 4);
    r[5] = 1;
    std::strcpy(reinterpret_cast<char*>(r + 6), names[i % 4]);
    r[27] = 1;
    const std::int32_t day = 734000 + static_cast<std::int32_t>(i % 1000);
    std::memcpy(r + 28, &day, 4);
  }
  return data;
}

// Compiling and building the records happen before the loop, so only evaluation is timed.
void RunFilter(benchmark::State& state, std::string_view text) {
  auto root = Compile(text);
  const auto data = Records(1024);
  std::size_t i = 0, hits = 0;
  for (auto _ : state) {
    // The mask wraps only because the record count, 1024, is a power of two: i = 1024 reads record
    // 0 again.
    const std::uint8_t* record = data.data() + (i++ & 1023) * RecordSize;
    hits += EvaluateCondition(*root, record, nullptr, 0, &Fetch);
  }
  // Using the sum keeps the compiler from dropping the evaluations.
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(state.iterations());
}

void BM_IntegerComparison(benchmark::State& state) {
  RunFilter(state, "Code > 50");
}
void BM_StringEquality(benchmark::State& state) {
  // Names repeat every four records, so one record in four matches.
  RunFilter(state, "Name = 'Miller'");
}
void BM_DateAndLike(benchmark::State& state) {
  RunFilter(state, "Born >= '2010-01-01' AND Name LIKE 'M%r'");
}

void BM_ParseAndVerify(benchmark::State& state) {
  for (auto _ : state) {
    // The tree is freed at the end of each pass, so its destruction is timed too.
    auto root = Compile(
        "Name LIKE 'S%' AND Code BETWEEN 1 AND 10 OR Born > '2010-05-31' AND "
        "UPPER(Name) <> 'X'");
    benchmark::DoNotOptimize(root.get());
  }
}

}  // namespace

BENCHMARK(BM_IntegerComparison);
BENCHMARK(BM_StringEquality);
BENCHMARK(BM_DateAndLike);
BENCHMARK(BM_ParseAndVerify);
BENCHMARK_MAIN();
