// The WHERE condition of a single-table query, split at AND into parts: a part the table's
// indexes can answer becomes an activated filter of the source cursor (its records found
// from index keys before any row is read), the others stay a post condition evaluated for
// each candidate row. For a live result or a fast aggregate every part becomes a filter,
// since the cursor itself must show exactly the rows that pass.
//
// The parts stay in the caller's tree, which must outlive the filters; the cursor owns the
// filters and drops them with ClearWhereFilters or its close. The session's thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/session/cursor/data_cursor.h"
#include "sql/expressions/evaluate.h"
#include "sql/parser/exp_token.h"

namespace tarnix {

// How a part's columns get their values: the evaluation owner and its fetcher.
struct TWhereEvaluation {
  void* Owner = nullptr;
  TFetchColumn Fetch = nullptr;
  std::uint32_t LocaleId = 0;
  const TEvaluationHooks* Hooks = nullptr;
};

class TFilterIndexPlan;

struct TWherePlan {
  std::vector<TFilter*> Filters;      // activated on the cursor
  std::vector<TExpToken*> PostParts;  // evaluated per candidate row, all must hold
  std::uint8_t OptimizeLevel = 0;     // the best level of a filter part
  // Per filter, for the execution plan: its part and its index walks (owned by the filter).
  std::vector<TExpToken*> FilterParts;
  std::vector<const TFilterIndexPlan*> FilterIndexes;
};

// The AND parts of a condition, left to right.
void SplitConjuncts(TExpToken& root, std::vector<TExpToken*>& parts);

// Adds and activates the filters; allAsFilters puts every part on the cursor.
TWherePlan ApplyWhere(TDataCursor& cursor, TExpToken& where, const TWhereEvaluation& evaluation,
                      bool allAsFilters);

// The same for parts already split (of the cursor's table only).
TWherePlan ApplyWhereParts(TDataCursor& cursor, const std::vector<TExpToken*>& parts,
                           const TWhereEvaluation& evaluation, bool allAsFilters);

// Drops the filters ApplyWhere added.
void ClearWhereFilters(TDataCursor& cursor, TWherePlan& plan);

// True when every post part holds for the record.
bool PassesPostParts(const TWherePlan& plan, const std::uint8_t* record,
                     const TWhereEvaluation& evaluation);

}  // namespace tarnix
