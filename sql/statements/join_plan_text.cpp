/*
 * Turns a join that has run into the lines of its execution plan. It reads the edges, the orders,
 * the filters and the use of each part from the TJoinPlan and changes nothing there. AddJoinPlan
 * writes the sections in sequence, while the single functions let a caller put its own sections
 * between them. The ordering functions write through callbacks and so do not depend on TPlanText;
 * the others write into it directly.
 */
#include "sql/statements/join_plan_text.h"

#include <algorithm>

#include "sql/statements/where_plan.h"

namespace tarnix {

namespace {

// Gives, for a table Orders with the correlation name o, "Orders table (o)".
std::string TableText(const TJoinPlan& join, std::size_t table) {
  const TSourceTable& source = join.Table(table);
  return source.TableName + " table (" + source.CorrelationName + ")";
}

}  // namespace

// Works for the declared and the executed order alike, since each table's join is looked up
// relative to the tables placed before it in the order passed in.
void AddJoinListing(const TJoinPlan& join, const std::vector<std::size_t>& order,
                    const TPlanLine& line) {
  for (std::size_t s = 0; s < order.size(); ++s) {
    const std::size_t table = order[s];
    if (s == 0) {
      line("The driver table is the " + TableText(join, table));
      line({});
      continue;
    }
    // Searches just the first s entries of order, so the table itself and those after it do not
    // count.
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
      // The first edge that fits is the one named, even if others also link the table to earlier
      // ones.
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
  // The orders are compared entry by entry; the second listing appears only if at least one table
  // changed its place.
  if (join.ExecutionOrder() == join.DeclaredOrder()) {
    line("The joins are already in optimal order and cannot be optimized any further");
    line({});
    return;
  }
  section("Optimized Join Ordering");
  AddJoinListing(join, join.ExecutionOrder(), line);
}

void AddJoinWhereSection(TPlanText& plan, const TJoinPlan& join, const TExpToken* where) {
  if (where == nullptr) return;
  // The tables are searched beforehand so that the section heading is not written with nothing
  // under it. Parts on outer targets do not count here, as Run puts no filter on those tables;
  // AddJoinCandidateRowParts lists them.
  bool any = false;
  for (std::size_t i = 0; i < join.TableCount(); ++i) {
    const TWherePlan& parts = join.TableFilters(i);
    any = any || !parts.Filters.empty() || !parts.PostParts.empty();
  }
  if (!any) return;
  AddWhereClauseSection(plan, *where);
  for (std::size_t i = 0; i < join.TableCount(); ++i) {
    AddFilterParts(plan, join.TableFilters(i), join.Cursor(i), join.Table(i));
  }
}

void AddJoinCandidateRowParts(TPlanText& plan, const TJoinPlan& join) {
  for (std::size_t i = 0; i < join.TableCount(); ++i) {
    AddCandidateRowParts(plan, join.TableFilters(i), join.Table(i));
  }
  // Outer targets have no entry in TableFilters to show, so their parts are taken from the part
  // list instead.
  for (const TJoinPlan::TPartInfo& part : join.Parts()) {
    if (part.Use != TJoinPlan::TPartUse::OuterTarget) continue;
    AddOuterJoinTargetPart(plan, *part.Node, join.Table(part.Table));
  }
}

void AddJoinScanSection(TPlanText& plan, const TJoinPlan& join) {
  // The parts over several tables that are no join edge.
  bool opened = false;
  for (const TJoinPlan::TPartInfo& part : join.Parts()) {
    // Edge conditions are left out because the join ordering already accounts for them.
    if (part.Use != TJoinPlan::TPartUse::Scan || join.IsEdgeCondition(part.Node)) continue;
    // The first part opens the section and is written along with it; later ones are appended as
    // plain expressions. Without a part there is no section.
    if (!opened) {
      AddScanExpressionSection(plan, *part.Node);
      opened = true;
      continue;
    }
    plan.AddExpression(PlanExpressionText(*part.Node),
                       "is UN-OPTIMIZED and will be applied to each candidate row in the result "
                       "set as the result set is generated");
  }
}

void AddJoinPlan(TPlanText& plan, const TJoinPlan& join, const TExpToken* where) {
  AddJoinWhereSection(plan, join, where);
  // The lambdas hold plan by reference, which suffices because they are called before
  // AddJoinOrderingSections returns.
  AddJoinOrderingSections(
      join, [&](std::string_view title) { plan.AddSection(title); },
      [&](std::string_view text) { plan.AddPlanLine(text); });
  AddJoinCandidateRowParts(plan, join);
  AddJoinScanSection(plan, join);
  AddJoinExecutionSection(plan, join.JoinOptimizeCosts());
}

}  // namespace tarnix
