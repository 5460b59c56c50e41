// The execution plan of a SELECT: what was decided while preparing (live or canned, the
// result's order, grouping, DISTINCT, merging) and what the last execution did with the
// WHERE parts, section by section in the plan's order.
#include <algorithm>

#include "engine/table/data_table.h"
#include "sql/statements/join_plan_text.h"
#include "sql/statements/select_execution.h"
#include "sql/statements/where_plan.h"

namespace tarnix {

namespace {

// Strips trailing spaces and control characters such as line ends. The cast matters where char is
// signed: a byte of 0x80 or above would compare as negative and be cut off the end of non-ASCII
// text.
std::string TrimRight(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return std::string(text);
}

std::string_view SetOperationName(std::uint8_t operation) {
  switch (operation) {
    case soUnion:
      return "UNION";
    case soUnionAll:
      return "UNION ALL";
    case soIntersect:
      return "INTERSECT";
    case soIntersectAll:
      return "INTERSECT ALL";
    case soExcept:
      return "EXCEPT";
    // Every value not listed above reads as EXCEPT ALL, so a new set operation needs its own case
    // here.
    default:
      return "EXCEPT ALL";
  }
}

// The first IN ( SELECT ... ) node of a tree.
const TExpToken* FindInSelect(const TExpToken& node) {
  // The node itself is tested before its children, then Left, Right and the operand list, depth
  // first. The search ends at the first match, so a part holding two IN sub-queries yields only
  // one of them.
  if (node.NodeKind == nkExtended &&
      (node.Operator == opInSelect || node.Operator == opNotInSelect)) {
    return &node;
  }
  for (const TExpToken* child : {node.Left.get(), node.Right.get()}) {
    if (child == nullptr) continue;
    if (const TExpToken* found = FindInSelect(*child)) return found;
  }
  for (const auto& operand : node.Operands) {
    if (!operand) continue;
    if (const TExpToken* found = FindInSelect(*operand)) return found;
  }
  return nullptr;
}

}  // namespace

// ExecuteQuery calls this before it runs the nested sub-queries and members, and only with a plan
// set and for a query that is not top-level. The blocks of nested queries therefore come after
// this header and before this query's own sections.
void TSelectExecution::PlanHeader() {
  TPlanText& plan = *Plan_;
  plan.AddRule('-');
  if (Query_.IsMember()) {
    plan.AddPlanLine(std::string(SetOperationName(Query_.SetOperation)) + " query");
  } else {
    plan.AddPlanLine("Sub-query");
  }
  plan.AddRule('-');
  plan.AddPlanLine();
  plan.AddPlanLine(TrimRight(Query_.StatementText));
  plan.AddPlanLine();
}

void TSelectExecution::PlanFooter() {
  Plan_->AddRule('-');
  Plan_->AddPlanLine();
}

// Runs after the result is complete, since the sections read row counts, active indexes and the
// WHERE parts left by the execution. The order of the calls is the order of the sections in the
// text.
void TSelectExecution::PlanBody() {
  PlanTablesInvolved();
  PlanResultSetGeneration();
  PlanWhereClause();
  PlanJoinOrdering();
  PlanCandidateRows();
  PlanScanExpression();
  PlanJoinExecution();
  PlanSubQueries();
}

void TSelectExecution::PlanTablesInvolved() {
  if (Sources_.empty()) return;
  TPlanText& plan = *Plan_;
  plan.AddSection("Tables Involved");
  for (const auto& source : Sources_) {
    const TSourceTable& table = *source->Table;
    plan.AddPlanLine(table.TableName + " (" + table.CorrelationName + ") table opened " +
                     (source->Cursor->Exclusive() ? "exclusive" : "shared") + ", has " +
                     std::to_string(source->Cursor->GetTableRecordCount()) + " rows");
  }
  plan.AddPlanLine();
}

// Describes the result in three steps: live or canned, the kind of rows, then their order. The
// order is taken from the cursors' actual indexes and not from the ORDER BY text.
void TSelectExecution::PlanResultSetGeneration() {
  TPlanText& plan = *Plan_;
  auto line = [&](const std::string& text) {
    plan.AddPlanLine(text);
    plan.AddPlanLine();
  };
  plan.AddSection("Result Set Generation");
  line(Live_ ? "Result set will be live" : "Result set will be canned");
  const bool grouped = Query_.HasGroupBy && !OneGroupedRow_;
  // The first match wins, so a grouped query that also says DISTINCT is described only as grouped.
  // That agrees with the fill, where rows handed to the grouping never reach the DISTINCT check.
  if (OneGroupedRow_) {
    line("Result set will consist of one grouped row");
  } else if (grouped) {
    line("Result set will consist of one or more grouped rows");
  } else if (Query_.Distinct) {
    line("Result set will consist of one or more distinct rows");
    line(
        "Duplicate result set rows will be removed using a temporary index on all of the result "
        "set columns");
  } else {
    line("Result set will consist of one or more rows");
  }
  if (grouped) {
    plan.AddPlanLine(
        "Result set will be grouped by the following column(s) using a temporary index:");
    for (const auto& item : Query_.GroupBy) {
      // Column numbers count from 1: number 2 names ResultFields[1]. Zero or a number past the
      // select list falls back to the item's own column name, which keeps the lookup in bounds.
      const bool byNumber =
          item->ColumnNumber >= 1 && item->ColumnNumber <= Query_.ResultFields.size();
      plan.AddPlanLine(byNumber ? Query_.ResultFields[item->ColumnNumber - 1]->ResultName
                                : item->ColumnName);
    }
    plan.AddPlanLine();
  }

  const std::string driver = Sources_.empty() ? std::string() : Sources_[0]->Table->TableName;
  if (Live_) {
    TDataCursor& cursor = *Sources_[0]->Cursor;
    const std::uint8_t index = cursor.ActiveIndex();
    // Natural order is tested first because it is no index and has no definition to look up; index
    // 0 is the primary one.
    if (index == NaturalOrder) {
      line("Result set will be in physical record order for the table " + driver);
    } else if (index == 0) {
      line("Result set will be ordered by the primary index for the table " + driver);
    } else {
      line("Result set will be ordered by the secondary index " +
           std::string(cursor.GetIndexDef(index).Name()) + " for the table " + driver);
    }
  } else if (grouped && !Query_.HasOrderBy) {
    line("Result set will be ordered by the temporary index created for the grouping");
  } else if (!OneGroupedRow_ && Result_) {
    // The result's primary index: the ORDER BY columns, else the driver's primary index
    // columns the result shows; RecordID alone keeps the order the rows were read in.
    const TIndexDesc& index = Result_->GetIndexDef(0);
    std::vector<std::string> columns;
    for (unsigned i = 0; i < index.FieldCount(); ++i) {
      const std::int16_t number = index.IndexField(i);
      // Numbers of zero or below are not columns of the result, so the RecordID part of the key is
      // not listed. If nothing else is in the key, the list stays empty and physical order is
      // reported below.
      if (number <= 0) continue;
      // A column runs downwards if the whole index or just this field is descending, so both flags
      // have to be asked.
      const bool descending = index.Descending() || index.FieldDescending(i);
      columns.push_back(Result_->GetFieldDef(number).FieldName + (descending ? " DESC" : " ASC"));
    }
    if (!columns.empty()) {
      plan.AddPlanLine(
          std::string("Result set will be ordered by the following column(s) using a ") +
          (index.CaseInsensitive() ? "case-insensitive" : "case-sensitive") + " temporary index:");
      for (const std::string& column : columns) plan.AddPlanLine(column);
      plan.AddPlanLine();
    } else if (!driver.empty()) {
      line("Result set will be in physical record order for the table " + driver);
    }
  }
  if (!Members_.empty()) {
    line(
        "Result set will be merged with another result set by the UNION, INTERSECT, or EXCEPT "
        "operations, and any distinct merging will use a temporary index");
  }
  if (Query_.HasHaving && Query_.Having) {
    plan.AddExpression(PlanExpressionText(*Query_.Having),
                       "will be applied to each grouped row in the result set after the result "
                       "set is generated");
  }
}

void TSelectExecution::PlanWhereClause() {
  if (Sources_.empty() || !Query_.HasWhere || !Query_.Where) return;
  // ApplyWhereFilters leaves a join's parts to the join plan, so Where_ cannot describe them and
  // the section comes from Join_.
  if (Join_) {
    AddJoinWhereSection(*Plan_, *Join_, Query_.Where.get());
    return;
  }
  // A condition that reads no column is decided once for a canned result and produces no parts, so
  // there is nothing to list.
  if (Where_.Filters.empty() && Where_.PostParts.empty()) return;
  AddWhereClauseSection(*Plan_, *Query_.Where);
  AddFilterParts(*Plan_, Where_, *Sources_[0]->Cursor, *Sources_[0]->Table);
}

void TSelectExecution::PlanJoinOrdering() {
  if (!Join_) return;
  AddJoinOrderingSections(
      *Join_, [&](std::string_view title) { Plan_->AddSection(title); },
      [&](std::string_view text) { Plan_->AddPlanLine(text); });
}

void TSelectExecution::PlanCandidateRows() {
  if (Sources_.empty()) return;
  if (!Join_) {
    AddCandidateRowParts(*Plan_, Where_, *Sources_[0]->Table);
    return;
  }
  AddJoinCandidateRowParts(*Plan_, *Join_);
}

void TSelectExecution::PlanScanExpression() {
  if (Join_) AddJoinScanSection(*Plan_, *Join_);
}

void TSelectExecution::PlanJoinExecution() {
  if (Join_) AddJoinExecutionSection(*Plan_, Join_->JoinOptimizeCosts());
}

// Costs the lookup that HoldsInValue makes in each sub-query's result. It needs the sub-queries
// already executed, because their row counts and record sizes enter the estimate.
void TSelectExecution::PlanSubQueries() {
  if (SubQueries_.empty() || !Query_.HasWhere || !Query_.Where) return;
  // Each outer row's value is looked up in the sub-query's result: through its index on the
  // one column when the result has one, else by reading its rows.
  std::vector<TExpToken*> parts = Where_.FilterParts;
  // The filter parts come first, then those checked per row. The list is a copy, so appending to
  // it does not alter Where_.
  parts.insert(parts.end(), Where_.PostParts.begin(), Where_.PostParts.end());
  bool opened = false;
  for (const TExpToken* part : parts) {
    const TExpToken* in = FindInSelect(*part);
    if (in == nullptr) continue;
    const TExpToken* node = in->Operand(1);
    TSelectExecution* sub = node != nullptr ? SubQueryOf(node->Query) : nullptr;
    TDataCursor* result = sub != nullptr ? sub->ResultCursor() : nullptr;
    if (result == nullptr) continue;
    // The title is written with the first part that has a usable sub-query result, so a WHERE
    // without one leaves no empty section.
    if (!opened) {
      Plan_->AddSection("Sub-Query Execution");
      opened = true;
    }
    const TIndexDesc& index = result->GetIndexDef(0);
    // HoldsInValue searches column 1 of a canned result, so the primary index helps only if its
    // first field is column 1. A live result is searched on the selected source column instead and
    // is costed as a scan. The field count is checked before field 0 is read.
    const bool indexed = !sub->Live_ && index.FieldCount() > 0 && index.IndexField(0) == 1;
    // An indexed lookup is costed as one key, a scan as every row: 1000 rows of 40 bytes give
    // 40000, against 12 for a 12-byte key. Widening the row count before multiplying keeps large
    // tables from overflowing 32 bits.
    const std::uint64_t cost =
        indexed ? index.KeySize()
                : std::uint64_t{result->GetTableRecordCount()} * result->GetRecordSize();
    Plan_->AddExpression(PlanExpressionText(*part),
                         "is " + std::string(OptimizeLevelName(indexed ? 2 : 0)) +
                             " and is estimated to cost " + std::to_string(cost) +
                             " bytes per candidate row");
  }
}

}  // namespace tarnix
