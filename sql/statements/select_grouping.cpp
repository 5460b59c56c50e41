// The hooks of a SELECT into grouping and DISTINCT: the checks made while preparing, the
// result's extra indexes and the group rows' non-aggregate columns.
#include <algorithm>

#include "engine/formats/field_types.h"
#include "engine/formats/record_image.h"
#include "sql/expressions/evaluate.h"
#include "sql/statements/result_table.h"
#include "sql/statements/select_execution.h"

namespace tarnix {

// Leaves Grouping_ null when the query has neither GROUP BY nor aggregates, or when the single
// aggregate can be answered fast; the later steps test that pointer to choose their path. Without
// GROUP BY, a plain item beside an aggregate passes only if it reads no column: COUNT(*) with a
// literal is accepted, COUNT(*) with a column is refused.
void TSelectExecution::PrepareAggregation() {
  if (!Query_.HasGroupBy) {
    if (Query_.HasHaving && Query_.Having) {
      Verifier_.RaiseAt(*Query_.Having,
                        "A GROUP BY clause must exist in order to use the HAVING clause");
    }
    if (!Query_.HasAggregates) return;
    for (const auto& field : Query_.ResultFields) {
      if (field->AggregateKind == akNone && ReferencesColumns(*field->Expression)) {
        Verifier_.RaiseAt(*field->Expression,
                          "Invalid use of aggregate function(s), the necessary GROUP BY clause "
                          "is missing");
      }
    }
    // Set before the fast path can return, so the plan reports one grouped row whichever way the
    // aggregate is answered.
    OneGroupedRow_ = true;
    FindFastAggregate();
    if (FastAggregate_) return;
  }
  Grouping_ = std::make_unique<TGrouping>(Query_, Verifier_);
  Grouping_->Prepare(this, &ResolveColumn);
}

void TSelectExecution::CheckDistinctColumns() const {
  const auto& columns = Query_.ResultFields;
  // The error points at the first column past the limit; the size test guarantees that this
  // element exists.
  if (columns.size() > MaxDistinctColumns) {
    Verifier_.RaiseAt(
        *columns[MaxDistinctColumns]->Expression,
        "Maximum number of DISTINCT columns (" + std::to_string(MaxDistinctColumns) + ") exceeded");
  }
  for (const auto& column : columns) {
    if (IsBlobType(column->DataType)) {
      Verifier_.RaiseAt(*column->Expression, "Invalid DISTINCT BLOB column");
    }
  }
}

// Reads Grouping_, so PrepareAggregation has to run first or the grouping index is left out.
void TSelectExecution::AddAggregationIndexes(TTableCreateParams& params) const {
  if (Grouping_ && Query_.HasGroupBy) {
    TIndexDefinition index;
    index.Name = "GroupBy";
    index.Fields = Grouping_->GroupByKeyFields();
    index.Compression = TKeyCompression::Full;
    if (!index.Fields.empty()) params.Indexes.push_back(std::move(index));
  }
  if (Query_.Distinct) {
    TIndexDefinition index;
    index.Name = "Distinct";
    index.Fields.push_back({RecordHashFieldNumber, false});
    index.Compression = TKeyCompression::DupByte;
    params.Indexes.push_back(std::move(index));
  }
}

void TSelectExecution::StartGrouping() {
  // Cleared ahead of the early return, because DISTINCT also runs without grouping and values
  // admitted by an earlier execution would otherwise reject rows of this one.
  Distinct_.Clear();
  if (!Grouping_) return;
  Grouping_->Start(
      {.Owner = this, .Fetch = &FetchColumn, .LocaleId = LocaleId_, .Hooks = Evaluation().Hooks},
      [this](const std::uint8_t* row, std::uint8_t* out) { BuildGroupRow(row, out); },
      Result_->GetRecordSize());
}

// Fills only the non-aggregate columns; aggregate and BLOB columns keep what InitRecord put there.
// With a null row, each column is read from its own source's current row, which a join needs
// because its columns come from different tables.
void TSelectExecution::BuildGroupRow(const std::uint8_t* row, std::uint8_t* out) {
  TDataCursor& result = *Result_;
  result.InitRecord(out);
  for (const TColumnFill& column : Columns_) {
    if (column.Field->AggregateKind != akNone) continue;
    // A BLOB value would live in the result cursor's one buffer for the field.
    if (IsBlobType(column.ResultField->DataType)) continue;
    if (column.Source != nullptr) {
      CopyColumnValue(*column.Source->Cursor, *column.SourceField,
                      row != nullptr ? row : column.Source->Row, result, *column.ResultField, out);
    } else {
      TExpToken& node = *column.Field->Expression;
      EvaluateExpression(node, row, this, LocaleId_, &FetchColumn, Evaluation().Hooks);
      StoreColumnValue(result, *column.ResultField, node, out);
    }
  }
}

}  // namespace tarnix
