// A small record layout with a stub column resolver and fetcher, for tests that parse,
// verify and evaluate expressions the way a filter does.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/core/engine_error.h"
#include "engine/core/text_utils.h"
#include "engine/formats/field_values.h"
#include "sql/expressions/evaluate.h"
#include "sql/expressions/expression_verifier.h"
#include "sql/parser/exp_token.h"
#include "sql/parser/expression_parser.h"

namespace tarnix::testing {

// Columns_ and Values_ run in parallel: field number n belongs to entry n - 1 of both. Tests set
// column values, then parse, verify or evaluate texts against them. The verifier and evaluator get
// this object as an untyped owner pointer and hand it back to Resolve and Fetch, so it must stay
// in place during those calls.
class TExpressionFixture {
 public:
  struct TColumn {
    std::string Name;
    TDataType Type;
    TSubType SubType;
    // For strings this includes the closing NUL, so 21 bytes hold 20 characters.
    std::uint32_t Size;  // value buffer size
    std::uint8_t Scale = 0;
  };

  TExpressionFixture() {
    Columns_ = {
        {"Name", dtString, stNone, 21},   {"Code", dtInteger, stNone, 4},
        {"Small", dtSmallInt, stNone, 2}, {"Big", dtLargeInt, stNone, 8},
        {"Price", dtFloat, stNone, 8},    {"Amount", dtBCD, stNone, BcdPhysicalSize, 2},
        {"Active", dtBoolean, stNone, 2}, {"Born", dtDate, stNone, 4},
        {"At", dtTime, stNone, 4},        {"Stamp", dtTimestamp, stNone, 8},
        {"Notes", dtBlob, stMemo, 64},    {"Data", dtBytes, stNone, 4},
        {"Pic", dtBlob, stGraphic, 8},    {"Id", dtInteger, stAutoInc, 4},
        {"Other", dtString, stNone, 21},  {"Cash", dtFloat, stCurrency, 8},
        {"W", dtWord, stNone, 2},
    };
    // Gives each column a value token of its own type and size, null until a test sets it.
    for (const TColumn& c : Columns_) {
      auto v = std::make_unique<TExpToken>(nkColumn, opNone);
      v->DataType = c.Type;
      v->SubType = c.SubType;
      v->Scale = c.Scale;
      v->SetSize(c.Size);
      v->IsNull = true;
      Values_.push_back(std::move(v));
    }
  }

  // Parses with the filter settings (or SQL ones), checking the whole text is used.
  std::unique_ptr<TExpToken> Parse(std::string_view text, std::uint32_t flags = pfFilter) {
    // Error code and description are passed on at each call, so a test may change them between
    // parses. NextToken has to follow SetText, because parsing starts from the current token.
    Parser.SetErrorCode(ErrorCode);
    Parser.SetDescription(Description);
    Parser.SetText(text);
    Parser.NextToken();
    auto root = Parser.ParseExpression(flags);
    // ParseExpression stops at the first token it can't use; without this check "a = 1 b" would
    // pass as "a = 1".
    if (!Parser.IsToken(tkEnd)) Parser.RaiseExpected("end of expression");
    return root;
  }

  std::unique_ptr<TExpToken> Verify(std::string_view text, bool booleanContext = true,
                                    std::uint32_t flags = pfFilter) {
    auto root = Parse(text, flags);
    Verifier.SetErrorCode(ErrorCode);
    Verifier.SetDescription(Description);
    // Column names are resolved only here, so Parse alone accepts names that don't exist.
    Verifier.SetColumnResolver(this, &Resolve);
    Verifier.VerifyExpression(root, booleanContext, true);
    return root;
  }

  // Verifies (outside a Boolean context when asked) and evaluates once.
  std::unique_ptr<TExpToken> Eval(std::string_view text, bool booleanContext = false,
                                  std::uint32_t flags = pfFilter | pfAggregates) {
    auto root = Verify(text, booleanContext, flags);
    // The record pointer is null because Fetch takes its values from Values_ and ignores it. The
    // result is left in the returned root token.
    EvaluateExpression(*root, nullptr, this, LocaleId, &Fetch);
    return root;
  }
  // Verifies in a Boolean context and returns the outcome of the condition, without keeping the
  // tree.
  bool Test(std::string_view text) {
    auto root = Verify(text, true, pfFilter);
    return EvaluateCondition(*root, nullptr, this, LocaleId, &Fetch);
  }

  // Error message of a failing parse or verification ("" when it succeeds).
  std::string ErrorOf(std::string_view text, bool booleanContext = true,
                      std::uint32_t flags = pfFilter) {
    // On success the Last fields keep the values of an earlier failure, so read them only after a
    // non-empty result.
    try {
      Verify(text, booleanContext, flags);
    } catch (const ETARNIXEngineError& e) {
      LastError = e.ErrorCode;
      LastLine = e.ErrorLine;
      LastColumn = e.ErrorColumn;
      return e.ErrorMessage;
    }
    return "";
  }

  // Throws on an unknown name, so a misspelt column fails the test instead of setting nothing.
  TExpToken& Value(std::string_view name) {
    for (std::size_t i = 0; i < Columns_.size(); ++i)
      if (SameText(Columns_[i].Name, name)) return *Values_[i];
    throw std::runtime_error("no column");
  }
  void SetNull(std::string_view name) {
    Value(name).ClearValue();
    Value(name).IsNull = true;
  }
  // An empty string makes the column null, in line with the literal '' in expressions.
  void SetString(std::string_view name, std::string_view s) {
    TExpToken& v = Value(name);
    v.ClearValue();
    v.PutString(s);
    v.IsNull = s.empty();
  }
  // T must be the stored type of the column, such as std::int32_t for Code or double for Price;
  // nothing here converts or checks it.
  template <typename T>
  void Set(std::string_view name, T value) {
    TExpToken& v = Value(name);
    v.ClearValue();
    v.Put<T>(value);
    v.IsNull = false;
  }
  // Inside expressions true is a 16-bit -1, the same value the literal TRUE carries.
  void SetBool(std::string_view name, bool b) { Set<std::int16_t>(name, b ? -1 : 0); }
  void SetDate(std::string_view name, int y, int m, int d) {
    std::int32_t day = 0;
    EncodeDate(y, m, d, day);
    Set<std::int32_t>(name, day);
  }

  TFetchColumn FetchFunction() const { return &Fetch; }

  TExpressionParser Parser;
  TExpressionVerifier Verifier;
  TErrorCode ErrorCode = TARNIX_INVALIDFILTER;
  std::string Description = "filter expression";
  std::uint32_t LocaleId = 0;
  TErrorCode LastError = 0;
  std::uint32_t LastLine = 0, LastColumn = 0;
  // Rises with each column fetched and is never reset here, so tests should compare differences.
  int FetchCount = 0;

 private:
  // Fills in what the verifier needs to know about a named column. Returning false reports the
  // name as unknown.
  static bool Resolve(void* owner, TExpToken& column) {
    auto* self = static_cast<TExpressionFixture*>(owner);
    for (std::size_t i = 0; i < self->Columns_.size(); ++i) {
      const TColumn& c = self->Columns_[i];
      if (!SameText(c.Name, column.ColumnName)) continue;
      // Field numbers count from 1; Fetch subtracts the 1 again.
      column.FieldNumber = static_cast<std::int16_t>(i + 1);
      column.DataType = c.Type;
      column.SubType = c.SubType;
      column.Scale = c.Scale;
      column.SetSize(c.Size);
      return true;
    }
    return false;
  }
  static void Fetch(void* owner, const std::uint8_t*, TExpToken& column) {
    auto* self = static_cast<TExpressionFixture*>(owner);
    ++self->FetchCount;
    const TExpToken& v = *self->Values_.at(static_cast<std::size_t>(column.FieldNumber - 1));
    // A stored value can outgrow the node's buffer, so the node is enlarged before the copy.
    if (column.Size() < v.Size()) column.SetSize(v.Size());
    // The node may be larger than the value and still hold an earlier one, so it is cleared to
    // leave no old bytes behind the copy.
    std::memset(column.Value(), 0, column.Size());
    std::memcpy(column.Value(), v.Value(), v.Size());
    column.IsNull = v.IsNull;
  }

  std::vector<TColumn> Columns_;
  std::vector<std::unique_ptr<TExpToken>> Values_;
};

}  // namespace tarnix::testing
