// EvaluateExpression: computes a verified expression tree for the current record or rows.
//
// Every node writes its result into its own value buffer and is-null flag, sized by the
// verifier, so an evaluation allocates nothing except where a String result grows. NULL
// comparisons are two-valued, arithmetic with NULL and division by zero give NULL, string
// concatenation and ordering treat a NULL string as empty, and AND, OR, IF, IFNULL,
// COALESCE and CASE evaluate only the operands they need. Errors raised by the column
// fetcher, a hook or a user-defined function pass through unchanged; the tree may then be
// evaluated again. One thread at a time per tree.
#pragma once

#include <cstdint>

#include "sql/parser/exp_token.h"

namespace tarnix {

// Fills a column node's value and is-null flag from the record (or the owner's rows).
using TFetchColumn = void (*)(void* owner, const std::uint8_t* record, TExpToken& column);

// What the query executor supplies; each may be absent.
struct TEvaluationHooks {
  // IN ( SELECT ... ): runs the sub-query (node.Operands[1]->Query) for the current value
  // (node.Operands[0], already evaluated) and answers whether it has a row.
  bool (*RunSubQuery)(void* owner, TExpToken& inNode) = nullptr;
  // An aggregate call whose argument has been evaluated: the executor accumulates it or puts
  // the aggregate's value into the node. Without the hook the node keeps its value.
  void (*Aggregate)(void* owner, TExpToken& aggregate) = nullptr;
  // LASTAUTOINC / IDENT_CURRENT: puts the table's last AutoInc value into the node. Without
  // the hook the result is NULL.
  void (*LastAutoInc)(void* owner, TExpToken& node) = nullptr;
  // TEXTSEARCH / TEXTOCCURS through the column's text index; returns false to let the
  // evaluator scan the column's text word by word.
  bool (*TextSearch)(void* owner, TExpToken& node) = nullptr;
};

void EvaluateExpression(TExpToken& root, const std::uint8_t* record, void* owner,
                        std::uint32_t localeId, TFetchColumn fetchColumn,
                        const TEvaluationHooks* hooks = nullptr);

// The filter test: evaluates and takes the Boolean stored in the root.
bool EvaluateCondition(TExpToken& root, const std::uint8_t* record, void* owner,
                       std::uint32_t localeId, TFetchColumn fetchColumn,
                       const TEvaluationHooks* hooks = nullptr);

}  // namespace tarnix
