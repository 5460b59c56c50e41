// TExpressionVerifier: types an expression tree after parsing.
//
// VerifyExpression walks the tree bottom-up: it sets parent links, resolves columns through
// the column resolver, converts String constants used with dates, times and timestamps,
// checks every operator's and function's operand types, and gives every node its result
// type, sub-type, size and scale (sizing its value buffer once, so evaluation does not
// allocate). In a Boolean context it rewrites a Boolean or integer column, constant,
// TEXTSEARCH or user function that stands as a condition into "= TRUE".
//
// Errors go through the engine with the verifier's error code (TARNIX_SQLPARSE for SQL,
// TARNIX_INVALIDFILTER for filters), database and table name, and the node's position.
// One verifier per statement object or cursor; one thread at a time. The tree is the
// caller's; the verifier keeps no pointer into it after a call.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/error_codes.h"
#include "sql/expressions/type_sets.h"
#include "sql/parser/exp_token.h"

namespace tarnix {

// Sets of node kinds for kind errors: bit (1 << kind).
using TKindSet = std::uint32_t;
inline constexpr TKindSet ksUnary = 1u << nkUnary;
inline constexpr TKindSet ksBinary = 1u << nkBinary;
inline constexpr TKindSet ksCompare = 1u << nkCompare;
inline constexpr TKindSet ksExtended = 1u << nkExtended;
inline constexpr TKindSet ksColumn = 1u << nkColumn;
inline constexpr TKindSet ksConstant = 1u << nkConstant;
inline constexpr TKindSet ksFunction = 1u << nkFunction;

// "column name, or constant value": the kind names in their fixed order.
std::string KindListText(TKindSet kinds);

class TExpressionVerifier {
 public:
  // Looks the column node's name (and correlation name) up; when found sets its field
  // number, type, sub-type, size and scale (and Source) and returns true.
  using TResolveColumn = bool (*)(void* owner, TExpToken& column);
  // Gives the sub-query node of IN ( SELECT ... ) (node.Query is the sub-query) the type,
  // sub-type, size and scale of the sub-query's single result column.
  using TResolveSubQuery = void (*)(void* owner, TExpToken& subQuery);

  TExpressionVerifier() = default;
  TExpressionVerifier(const TExpressionVerifier&) = delete;
  TExpressionVerifier& operator=(const TExpressionVerifier&) = delete;

  void SetColumnResolver(void* owner, TResolveColumn resolve) {
    Owner_ = owner;
    Resolve_ = resolve;
  }
  void SetSubQueryResolver(void* owner, TResolveSubQuery resolve) {
    SubQueryOwner_ = owner;
    ResolveSubQuery_ = resolve;
  }

  TErrorCode ErrorCode() const { return ErrorCode_; }
  void SetErrorCode(TErrorCode code) { ErrorCode_ = code; }
  const std::string& DatabaseName() const { return DatabaseName_; }
  void SetDatabaseName(std::string_view name) { DatabaseName_ = name; }
  const std::string& TableName() const { return TableName_; }
  void SetTableName(std::string_view name) { TableName_ = name; }
  const std::string& Description() const { return Description_; }
  void SetDescription(std::string_view text) { Description_ = text; }

  // Verifies the tree. A rewrite of the root into "= TRUE" replaces the pointer, so nodes
  // keep their addresses; the reference form moves the root's contents into a new child.
  // With booleanContext the root must end Boolean (filters: "filter expression must be a
  // boolean expression").
  void VerifyExpression(std::unique_ptr<TExpToken>& root, bool booleanContext,
                        bool allowUntypedNull);
  void VerifyExpression(TExpToken& root, bool booleanContext, bool allowUntypedNull);

  // "Expected <kinds> but instead found <text> in <description>".
  [[noreturn]] void RaiseKindError(const TExpToken& node, TKindSet kinds) const;
  // "Expected NULL, <types> expression but instead found <text> in <description>".
  [[noreturn]] void RaiseTypeError(const TExpToken& node, TTypeSet types) const;
  // text + " in " + description, at the node.
  [[noreturn]] void RaiseAt(const TExpToken& node, std::string_view text) const;

 private:
  void VerifyNode(TExpToken& node, TExpToken* parent, bool conditionPosition);
  void VerifySlot(std::unique_ptr<TExpToken>& slot, TExpToken* parent, bool conditionPosition);
  bool NeedsTrueComparison(const TExpToken& node, bool conditionPosition) const;
  void VerifyUnary(TExpToken& node);
  void VerifyBinary(TExpToken& node);
  void VerifyExtended(TExpToken& node);
  void VerifyColumn(TExpToken& node);
  void VerifyFunction(TExpToken& node);
  void VerifyCast(TExpToken& node);
  void VerifyAggregate(TExpToken& node);
  void VerifyConditional(TExpToken& node);
  void VerifyUserFunction(TExpToken& node);
  void VerifyArgument(TExpToken& node, std::size_t index);
  void VerifyValues(TExpToken& node, std::vector<TExpToken*>& values, std::string_view name);

  // Type checks; an untyped NULL passes when allowed.
  bool Passes(const TExpToken& node) const;
  void Require(const TExpToken& node, TTypeSet types) const;
  void RequireCondition(std::unique_ptr<TExpToken>& slot, TExpToken* parent);
  // Converts a String constant used with a Date, Time or Timestamp operand.
  void CoerceConstant(TExpToken& constant, const TExpToken& other) const;
  void CoerceEither(TExpToken& a, TExpToken& b) const;
  // The compatibility rule of op, left operand first.
  void CheckOperands(std::uint8_t op, const TExpToken& left, const TExpToken& right) const;
  void CheckComparable(TExpToken& left, TExpToken& right) const;
  void SetResultType(TExpToken& node, std::uint8_t op, const TExpToken& left,
                     const TExpToken& right) const;

  void* Owner_ = nullptr;
  TResolveColumn Resolve_ = nullptr;
  void* SubQueryOwner_ = nullptr;
  TResolveSubQuery ResolveSubQuery_ = nullptr;
  TErrorCode ErrorCode_ = TARNIX_SQLPARSE;
  std::string DatabaseName_;
  std::string TableName_;
  std::string Description_ = "SQL statement";
  bool BooleanContext_ = false;
  bool AllowUntypedNull_ = true;
};

// The value-buffer size of a type (strings and bytes excluded: they take their own).
std::uint32_t FixedTypeSize(TDataType type);

}  // namespace tarnix
