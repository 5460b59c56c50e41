// Any bytes as one SQL statement, and again as a filter: the parser must either finish or
// raise a parse error, never crash, hang or read outside the text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/core/data_engine.h"
#include "engine/core/engine_error.h"
#include "sql/parser/data_query.h"
#include "sql/parser/exp_token.h"

namespace {

void ParseStatements(std::string_view text) {
  tarnix::TExpressionParser parser;
  parser.SetText(text, 1, 1);
  try {
    parser.NextToken();
    // Every statement of the text, as the statement object would take them one by one.
    for (int i = 0; i < 64 && !parser.IsToken(tarnix::tkEnd); ++i) {
      parser.SetDescription("SQL statement");
      tarnix::TDataQuery query(parser);
      query.ParseStatement(nullptr);
    }
  } catch (const tarnix::ETARNIXEngineError&) {
  }
}

void ParseFilter(std::string_view text) {
  tarnix::TExpressionParser parser;
  parser.SetErrorCode(tarnix::TARNIX_INVALIDFILTER);
  parser.SetTableName("List");
  parser.SetDescription("filter expression");
  parser.SetText(text, 1, 1);
  try {
    parser.NextToken();
    auto tree = parser.ParseExpression(tarnix::pfFilter);
    (void)tree;
  } catch (const tarnix::ETARNIXEngineError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  ParseStatements(text);
  ParseFilter(text);
  return 0;
}
