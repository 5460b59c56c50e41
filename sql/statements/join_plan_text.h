// The execution plan's account of a join: the "Join Ordering" section with the joins as
// declared, what the optimizer did with them, and the "Optimized Join Ordering" section when
// it chose another order. The plan writer supplies how a section opens and how a line is
// added (word-wrapped), so these lines follow the plan's own layout. Requires: the join has
// run (its order is the last run's). Plain functions; the session's thread only.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "sql/statements/join_plan.h"
#include "sql/statements/plan_text.h"

namespace tarnix {

using TPlanSection = std::function<void(std::string_view title)>;
using TPlanLine = std::function<void(std::string_view text)>;

// One line per table of order: the driver, then each table with the join that reaches it.
void AddJoinListing(const TJoinPlan& join, const std::vector<std::size_t>& order,
                    const TPlanLine& line);

// "Join Ordering", and "Optimized Join Ordering" when the order changed.
void AddJoinOrderingSections(const TJoinPlan& join, const TPlanSection& section,
                             const TPlanLine& line);

// The sections of a join after its run, in the plan's order: "WHERE Clause Execution" with
// each table's filters (when where is given and a table has parts), "Join Ordering", the
// parts tested per candidate row (those on OUTER targets too), "Scan Expression Execution"
// and "Join Execution". SELECT writes them between its own sections; UPDATE and DELETE
// all at once.
void AddJoinWhereSection(TPlanText& plan, const TJoinPlan& join, const TExpToken* where);
void AddJoinCandidateRowParts(TPlanText& plan, const TJoinPlan& join);
void AddJoinScanSection(TPlanText& plan, const TJoinPlan& join);
void AddJoinPlan(TPlanText& plan, const TJoinPlan& join, const TExpToken* where);

}  // namespace tarnix
