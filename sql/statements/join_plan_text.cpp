#include "sql/statements/join_plan_text.h"

#include <algorithm>

namespace tarnix {

namespace {

std::string TableText(const TJoinPlan& join, std::size_t table) {
  const TSourceTable& source = join.Table(table);
  return source.TableName + " table (" + source.CorrelationName + ")";
}

}  // namespace

void AddJoinListing(const TJoinPlan& join, const std::vector<std::size_t>& order,
                    const TPlanLine& line) {
  for (std::size_t s = 0; s < order.size(); ++s) {
    const std::size_t table = order[s];
    if (s == 0) {
      line("The driver table is the " + TableText(join, table));
      line({});
      continue;
    }
    auto earlier = [&](std::size_t t) {
      return std::find(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(s), t) !=
             order.begin() + static_cast<std::ptrdiff_t>(s);
    };
    // The edge that reaches the table from one placed before it.
    const TJoin* reach = nullptr;
    std::size_t from = 0;
    for (const TJoin& edge : join.Edges()) {
      if (edge.Target == table && earlier(edge.From)) {
        reach = &edge;
        from = edge.From;
      } else if (edge.Kind == JoinInner && edge.From == table && earlier(edge.Target)) {
        reach = &edge;
        from = edge.Target;
      }
      if (reach != nullptr) break;
    }
    if (reach == nullptr) {
      line("The " + TableText(join, table) +
           " is joined to the tables before it without a join condition");
    } else {
      line("The " + TableText(join, table) + " is joined to the " + TableText(join, from) +
           (reach->Kind == JoinLeftOuter ? " with a LEFT OUTER JOIN" : " with an INNER JOIN"));
    }
    line({});
  }
}

void AddJoinOrderingSections(const TJoinPlan& join, const TPlanSection& section,
                             const TPlanLine& line) {
  section("Join Ordering");
  AddJoinListing(join, join.DeclaredOrder(), line);
  if (join.NoJoinOptimize()) {
    line(
        "The joins have not been attempted to be optimized due to the inclusion of the "
        "NOJOINOPTIMIZE clause");
    line({});
    return;
  }
  line("Optimizer will attempt to re-order the joins to a more optimal order");
  line({});
  line(
      "Use the NOJOINOPTIMIZE clause at the end of the SQL statement to force the optimizer "
      "to leave the joins in their declared order");
  line({});
  if (join.ExecutionOrder() == join.DeclaredOrder()) {
    line("The joins are already in optimal order and cannot be optimized any further");
    line({});
    return;
  }
  section("Optimized Join Ordering");
  AddJoinListing(join, join.ExecutionOrder(), line);
}

}  // namespace tarnix
