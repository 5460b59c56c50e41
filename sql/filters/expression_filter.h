// Expression filters of cursors: filter text parsed, verified against the cursor's fields
// and rewritten for the partial-compare and case-insensitive options, then handed to the
// cursor as a TFilterExpression that evaluates the tree on record images and answers what
// it can from the table's indexes (sql/filters/filter_index_plan.h).
//
// Errors are raised as TARNIX_INVALIDFILTER with the cursor's table name, the parser's or
// verifier's message and its line and column ("filter expression must be a boolean
// expression" for a tree that is not a condition); a cursor that is not open gives
// TARNIX_OSENOENT with its table name, and AddExprFilter leaves that and the filter limit to
// the cursor's own errors. The cursor owns the filter it is given;
// the filter links the cursor, which must outlive it (a cursor drops its filters when it
// closes). The session's thread only.
//
// Options: with partial compare, "=" and "<>" between a text field and a text constant
// compare only the constant's length (a trailing "*" on the constant is dropped first), so
// Name = 'Sm*' keeps every name that starts with "Sm". With case-insensitive, comparisons
// of texts ignore case and LIKE compares upper-cased texts.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/session/cursor/data_cursor.h"

namespace tarnix {

// Builds the expression of a filter on the open cursor from text.
std::unique_ptr<TFilterExpression> BuildFilterExpression(TDataCursor& cursor, std::string_view text,
                                                         bool partialCompare, bool caseInsensitive);

// Builds the expression and adds it to the cursor (inactive, as every new filter).
TFilter* AddExprFilter(TDataCursor& cursor, std::string_view text, bool partialCompare = false,
                       bool caseInsensitive = false, bool combine = false);

}  // namespace tarnix
