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

namespace tarnix {

using TPlanSection = std::function<void(std::string_view title)>;
using TPlanLine = std::function<void(std::string_view text)>;

// One line per table of order: the driver, then each table with the join that reaches it.
void AddJoinListing(const TJoinPlan& join, const std::vector<std::size_t>& order,
                    const TPlanLine& line);

// "Join Ordering", and "Optimized Join Ordering" when the order changed.
void AddJoinOrderingSections(const TJoinPlan& join, const TPlanSection& section,
                             const TPlanLine& line);

}  // namespace tarnix
