// Filter expressions from arbitrary bytes: parse, verify against a small fixed record
// layout and evaluate. Engine errors are the expected outcome of bad text; anything else
// (a crash, a sanitizer report, a hang) is a fault.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/core/engine_error.h"
#include "engine/core/engine_hooks.h"
#include "engine/core/text_utils.h"
#include "engine/formats/field_values.h"
#include "sql/expressions/evaluate.h"
#include "sql/expressions/expression_verifier.h"
#include "sql/parser/exp_token.h"
#include "sql/parser/expression_parser.h"

namespace {

using namespace tarnix;

// One row of the fixed record layout: what Resolve copies into a column token once the name
// matches. Scale matters only for the BCD column; the other rows leave it 0.
struct TColumn {
  const char* Name;
  TDataType Type;
  TSubType SubType;
  std::uint32_t Size;
  std::uint8_t Scale;
};

// The order is shared with Fetch, whose case labels are indexes into this table, so a row inserted
// in the middle shifts each later case onto the wrong type. Empty, at index 12, has no case there
// and so reads as null.
constexpr TColumn Columns[] = {
    {"Name", dtString, stNone, 21, 0},   {"Code", dtInteger, stNone, 4, 0},
    {"Small", dtSmallInt, stNone, 2, 0}, {"Big", dtLargeInt, stNone, 8, 0},
    {"Price", dtFloat, stNone, 8, 0},    {"Amount", dtBCD, stNone, 34, 2},
    {"Active", dtBoolean, stNone, 2, 0}, {"Born", dtDate, stNone, 4, 0},
    {"At", dtTime, stNone, 4, 0},        {"Stamp", dtTimestamp, stNone, 8, 0},
    {"Notes", dtBlob, stMemo, 32, 0},    {"Data", dtBytes, stNone, 4, 0},
    {"Empty", dtString, stNone, 11, 0},  {"W", dtWord, stNone, 2, 0},
};

// Binds a name to its type and a 1-based field number: Price, at index 4, gets 5, and Fetch
// subtracts 1 to reach case 4. An unknown name returns false and leaves the token as it was.
bool Resolve(void*, TExpToken& column) {
  for (std::size_t i = 0; i < std::size(Columns); ++i) {
    if (!SameText(Columns[i].Name, column.ColumnName)) continue;
    column.FieldNumber = static_cast<std::int16_t>(i + 1);
    column.DataType = Columns[i].Type;
    column.SubType = Columns[i].SubType;
    column.Scale = Columns[i].Scale;
    column.SetSize(Columns[i].Size);
    return true;
  }
  return false;
}

// Supplies constant values by field number alone; neither the context nor the record is read, so
// evaluation needs no real record behind it. The C++ type put in each case has to match the
// column's declared type and size.
void Fetch(void*, const std::uint8_t*, TExpToken& column) {
  const std::size_t i = static_cast<std::size_t>(column.FieldNumber - 1);
  // The same token is filled again on the second evaluation, so the old value and null flag are
  // reset first.
  column.ClearValue();
  column.IsNull = false;
  switch (i) {
    case 0:
      column.PutString("Smith");
      break;
    case 1:
      column.Put<std::int32_t>(7);
      break;
    case 2:
      column.Put<std::int16_t>(-3);
      break;
    case 3:
      // The lowest 64-bit value has no positive counterpart, which puts negation and division by
      // -1 to the test.
      column.Put<std::int64_t>(INT64_MIN);
      break;
    case 4:
      column.Put<double>(2.5);
      break;
    case 5:
      CurrencyToBcd(123400, 2, column.Value());
      break;
    case 6:
      column.Put<std::int16_t>(-1);
      break;
    case 7:
      column.Put<std::int32_t>(734000);
      break;
    case 8:
      column.Put<std::int32_t>(45000000);
      break;
    case 9:
      column.Put<double>(734000.0 * MsPerDay);
      break;
    case 10:
      // Multi-byte text inside a memo. The space after the last escape also ends it; a hex digit
      // there would be read as part of the escape.
      column.PutString("memo \xE6\x97\xA5\xE6\x9C\xAC text");
      break;
    case 11:
      std::memcpy(column.Value(), "\x01\x02\x03\x04", 4);
      break;
    case 13:
      // The largest 16-bit value, which would turn into -1 if it were ever read as signed.
      column.Put<std::uint16_t>(65535);
      break;
    default:
      column.IsNull = true;
      break;
  }
}

// Two functions in the engine's custom function table, so calls and their parameter blocks
// are fuzzed too: ECHO hands its text argument back, TWICE doubles an integer.
void RegisterFunctions() {
  TDataEngine& engine = DataEngine();
  engine.Hooks().SetFunctionListHook([] {
    return std::vector<TCustomFunction>{{"ECHO", dtString, stNone, {{dtString, stNone}}},
                                        {"TWICE", dtInteger, stNone, {{dtInteger, stNone}}}};
  });
  engine.Hooks().SetFunctionCallHook(
      [](const TCustomFunction& f, std::span<const TFunctionArg> args, TFunctionArg& result) {
        // args[0] relies on both functions being declared with exactly one parameter.
        result.IsNull = args[0].IsNull;
        result.Value = args[0].Value;
        if (f.Name == "TWICE" && result.Value.size() >= 4) {
          // Unsigned, so doubling wraps instead of overflowing: 0x7FFFFFFF becomes 0xFFFFFFFE,
          // which is -2 as an Integer.
          std::uint32_t v;
          std::memcpy(&v, result.Value.data(), 4);
          v *= 2;
          std::memcpy(result.Value.data(), &v, 4);
        }
      });
  engine.Startup();
}

}  // namespace

// libFuzzer calls this once before the first input, so the hooks and the engine start are shared
// by all runs.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  RegisterFunctions();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the settings, the rest is the text.
  const std::uint8_t mode = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  // Three independent bits: mode 5, for example, parses as a filter, without boolean context,
  // under locale 1033. The higher bits are ignored.
  const std::uint32_t flags = (mode & 1) ? pfFilter : (pfSelectItem | pfParameters);
  const bool booleanContext = (mode & 2) != 0;
  const std::uint32_t locale = (mode & 4) ? 1033 : 0;

  TExpressionParser parser;
  parser.SetErrorCode(TARNIX_INVALIDFILTER);
  parser.SetDescription("filter expression");
  try {
    parser.SetText(text);
    parser.NextToken();
    std::unique_ptr<TExpToken> root = parser.ParseExpression(flags);
    TExpressionVerifier verifier;
    verifier.SetErrorCode(TARNIX_INVALIDFILTER);
    verifier.SetDescription("filter expression");
    verifier.SetColumnResolver(nullptr, &Resolve);
    // The verifier takes the owning pointer itself, not just the node, so it can put another node
    // at the root; evaluation must use root only after this call.
    verifier.VerifyExpression(root, booleanContext, true);
    // Twice: the second run reuses every buffer the first one sized.
    EvaluateExpression(*root, nullptr, nullptr, locale, &Fetch);
    EvaluateExpression(*root, nullptr, nullptr, locale, &Fetch);
  } catch (const ETARNIXEngineError&) {
  }
  return 0;
}
