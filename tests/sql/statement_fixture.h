// Parses one statement for a test and keeps the parser alive for as long as the tree.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/core/data_engine.h"
#include "engine/core/engine_error.h"
#include "sql/parser/data_query.h"

namespace tarnix::test {

struct TParsed {
  std::unique_ptr<TExpressionParser> Parser = std::make_unique<TExpressionParser>();
  std::unique_ptr<TDataQuery> Query = std::make_unique<TDataQuery>(*Parser);

  explicit TParsed(std::string_view text, std::uint32_t line = 1, std::uint32_t column = 1) {
    Parser->SetDatabaseName("testdb");
    Parser->SetText(text, line, column);
    Parser->NextToken();
    Query->ParseStatement(nullptr);
  }
  TDataQuery* operator->() const { return Query.get(); }
};

// The parse error of text, or an error with code 0 when it parsed.
inline ETARNIXEngineError ParseFailure(std::string_view text, std::uint32_t line = 1,
                                       std::uint32_t column = 1) {
  try {
    TParsed parsed(text, line, column);
  } catch (const ETARNIXEngineError& e) {
    return e;
  }
  return ETARNIXEngineError(TErrorContext{}, "");
}

}  // namespace tarnix::test
