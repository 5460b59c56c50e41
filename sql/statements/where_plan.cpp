/*
 * Appends to a TPlanText the account of how a WHERE condition was carried out, as section titles,
 * notes and one entry per expression. The condition tree is only searched for nodes that call for
 * a note, while the split parts and their filters come from a finished TWherePlan. Nothing is
 * evaluated here: levels and walk counts are read from the filters. Text is added as each function
 * runs, so the caller's order of calls is the order of the plan.
 */
#include "sql/statements/where_plan.h"

#include "sql/filters/filter_index_plan.h"

namespace tarnix {

namespace {

// Depth-first search that stops at the first match. Left, Right and Operands are all followed, and
// null children are skipped. The matcher is a plain function pointer, so only lambdas without
// captures can be passed.
bool Contains(const TExpToken& node, bool (*match)(const TExpToken&)) {
  if (match(node)) return true;
  if (node.Left && Contains(*node.Left, match)) return true;
  if (node.Right && Contains(*node.Right, match)) return true;
  for (const auto& operand : node.Operands) {
    if (operand && Contains(*operand, match)) return true;
  }
  return false;
}

std::string TableText(const TSourceTable& table) {
  return table.TableName + " table (" + table.CorrelationName + ")";
}

}  // namespace

std::string PlanExpressionText(const TExpToken& node) {
  return node.SourceText.empty() ? node.Text : node.SourceText;
}

void AddWhereClauseSection(TPlanText& plan, const TExpToken& condition) {
  plan.AddSection("WHERE Clause Execution");
  // The whole tree is searched, so a node nested deep under OR still brings the note, and several
  // of them bring it just once.
  if (Contains(condition, [](const TExpToken& n) {
        return n.NodeKind == nkFunction && n.Operator == fnTextSearch;
      })) {
    plan.AddPlanLine(
        "NOTE: Optimized TEXTSEARCH() conditions do not use statistics and will show zero (0) "
        "for any I/O costs");
    plan.AddPlanLine();
  }
  if (Contains(condition,
               [](const TExpToken& n) { return n.NodeKind == nkUnary && n.Operator == opNot; })) {
    plan.AddPlanLine(
        "NOTE: Using a NOT operator will force an optimized condition to be partially-optimized "
        "due to the need for an additional record scan to remove deleted records");
    plan.AddPlanLine();
  }
}

void AddFilterParts(TPlanText& plan, const TWherePlan& where, TDataCursor& cursor,
                    const TSourceTable& table) {
  // Filters, FilterParts and FilterIndexes run in parallel: index i must mean the same filter in
  // all three.
  for (std::size_t i = 0; i < where.Filters.size(); ++i) {
    const unsigned level = where.Filters[i]->OptimizeLevel();
    std::uint64_t covers = 0;
    std::uint64_t bytes = 0;
    // FilterIndexes may hold null, and a filter at level 0 is costed as a full scan even if it has
    // an index plan.
    if (level > 0 && where.FilterIndexes[i] != nullptr) {
      covers = where.FilterIndexes[i]->KeysWalked();
      bytes = where.FilterIndexes[i]->BytesWalked();
    } else {
      // No index helps: every record is read and evaluated.
      covers = cursor.GetTableRecordCount();
      // With covers at 64 bits the product is computed at 64 bits too: 1000 records of 120 bytes
      // cost 120000.
      bytes = covers * cursor.GetRecordSize();
    }
    plan.AddExpression(PlanExpressionText(*where.FilterParts[i]),
                       "is " + std::string(OptimizeLevelName(level)) + ", covers " +
                           std::to_string(covers) + " rows or index keys, costs " +
                           std::to_string(bytes) + " bytes, and will be applied to the " +
                           TableText(table) + " before any joins");
  }
}

void AddCandidateRowParts(TPlanText& plan, const TWherePlan& where, const TSourceTable& table) {
  for (const TExpToken* part : where.PostParts) {
    // A post part has no filter to ask for a level, so level 0 is given for it directly.
    plan.AddExpression(PlanExpressionText(*part),
                       "is " + std::string(OptimizeLevelName(0)) +
                           " and will be applied to each candidate row in the " + TableText(table) +
                           " as the result set is generated");
  }
}

void AddOuterJoinTargetPart(TPlanText& plan, const TExpToken& part, const TSourceTable& table) {
  plan.AddExpression(PlanExpressionText(part),
                     "will be applied to each candidate row in the result set as the result set "
                     "is generated due to the " +
                         TableText(table) + " being the target of an OUTER join");
}

void AddScanExpressionSection(TPlanText& plan, const TExpToken& scan) {
  plan.AddSection("Scan Expression Execution");
  plan.AddExpression(PlanExpressionText(scan),
                     "is UN-OPTIMIZED and will be applied to each candidate row in the result set "
                     "as the result set is generated");
}

void AddJoinExecutionSection(TPlanText& plan, bool costs) {
  plan.AddSection("Join Execution");
  if (costs) {
    plan.AddPlanLine("Costs ARE being taken into account when executing this join");
    plan.AddPlanLine(
        "Remove the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the "
        "optimizer to stop considering costs when optimizing this join");
  } else {
    plan.AddPlanLine("Costs ARE NOT being taken into account when executing this join");
    plan.AddPlanLine(
        "Use the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the optimizer "
        "to consider costs when optimizing this join");
  }
  plan.AddPlanLine();
}

}  // namespace tarnix
