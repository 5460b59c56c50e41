// Running a prepared SELECT: the live result's refresh, or the canned result emptied and
// filled from the source rows with TOP and the row limit.
#include "sql/statements/select_execution.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "engine/core/data_engine.h"
#include "engine/formats/index_file.h"
#include "engine/formats/index_key.h"
#include "engine/formats/record_image.h"
#include "engine/table/data_table.h"
#include "sql/expressions/evaluate.h"
#include "sql/filters/filter_values.h"
#include "sql/statements/result_table.h"
#include "sql/statements/sorted_rows.h"

namespace tarnix {

TDataCursor& TSelectExecution::ExecuteQuery() {
  if (!Prepared_) {
    DataEngine().RaiseError(TARNIX_SQLEXEC, {.DatabaseName = Directory_.DatabaseName(),
                                             .ErrorMessage = "The statement is not prepared"});
  }
  const auto start = std::chrono::steady_clock::now();
  RowsAffected_ = 0;
  if (Plan_ != nullptr && !Query_.IsTopLevel()) PlanHeader();
  // Sub-queries see only their own tables: one run serves every outer row.
  for (auto& sub : SubQueries_) {
    sub->SetPlan(Plan_);
    sub->ExecuteQuery();
  }
  if (!Members_.empty()) CheckMemberTypes();
  for (auto& member : Members_) {
    member->SetPlan(Plan_);
    member->ExecuteQuery();
  }
  for (auto& source : Sources_) source->Cursor->Refresh();
  // The driver's order first: a change of order rebuilds the filters' views.
  if (!Live_ && !FastAggregate_ && !Sources_.empty()) {
    TDataCursor& driver = *Sources_[0]->Cursor;
    if (TopByOrderIndex()) {
      driver.SetIndexName(driver.GetIndexDef(OrderIndex_).Name());
    } else {
      driver.SetNaturalOrder();
    }
  }
  ApplyWhereFilters();
  TDataCursor* result = nullptr;
  if (Live_) {
    result = Sources_[0]->Cursor.get();
    result->SetToBegin();
  } else {
    result = Result_.get();
    // A copy is read-only to its readers; only the fill writes it.
    result->SetReadOnly(false);
    // Emptying commits the directory's transaction, which may be the caller's when results
    // live beside the tables; a table just created has nothing to empty.
    if (result->GetRecordCount() > 0) {
      if (ResultDirectory_->InTransaction()) {
        result->SetNaturalOrder();
        std::uint8_t* row = Scratch_.data();
        result->SetToBegin();
        while (result->GetNextRecord(row) == 0) {
          if (RecordStatus(row) != rsFree) result->DeleteRecord(row, false);
        }
      } else {
        result->EmptyTable();
      }
    }
    result->SetIndexName("");
    if (Query_.IdentityForm) {
      FillIdentity();
    } else if (FastAggregate_) {
      FillFastAggregate();
      MergeMembers();
    } else {
      // The rows stay in the cache until the fill ends, instead of the index pages they
      // touch all over being written and read back as the cache turns over.
      const bool own = !ResultDirectory_->InTransaction();
      if (own) {
        const std::vector<std::string> tables{ResultName_};
        ResultDirectory_->StartTransaction(&tables);
      }
      try {
        StartGrouping();
        FillResultSet();
        if (Grouping_) Grouping_->Finish(*Result_);
        MergeMembers();
      } catch (...) {
        if (own) ResultDirectory_->Rollback();
        throw;
      }
      if (own) ResultDirectory_->Commit(false, true);
    }
    result->SetIndexName("");
    result->SetReadOnly(true);
    result->SetToBegin();
  }
  RowsAffected_ = result->GetRecordCount();
  Query_.Executed = true;
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  ExecutionTime_ = static_cast<double>(elapsed.count()) / 1000.0;
  if (Plan_ != nullptr) {
    PlanBody();
    if (!Query_.IsTopLevel()) PlanFooter();
  }
  return *result;
}

void TSelectExecution::FillIdentity() {
  std::uint8_t* record = ResultRecord_.data();
  Result_->InitRecord(record);
  SetFieldInteger(record, Result_->GetFieldDef(1), Session_.LastAutoIncValue());
  Result_->AppendRecord(record, false);
}

TWhereEvaluation TSelectExecution::Evaluation() {
  return {.Owner = this, .Fetch = &FetchColumn, .LocaleId = LocaleId_, .Hooks = &Hooks_};
}

bool AnswerInSubQuery(const std::vector<std::unique_ptr<TSelectExecution>>& subQueries,
                      const TExpToken& inNode, const std::string& databaseName) {
  const TExpToken* value = inNode.Operand(0);
  const TExpToken* node = inNode.Operand(1);
  TSelectExecution* sub = node != nullptr ? FindSubQuery(subQueries, node->Query) : nullptr;
  if (value == nullptr || sub == nullptr) {
    DataEngine().RaiseError(
        TARNIX_SQLEXEC, {.DatabaseName = databaseName,
                         .ErrorMessage = "Internal error: sub-query evaluated without its query"});
  }
  return sub->HoldsInValue(*value);
}

bool TSelectExecution::RunSubQuery(void* owner, TExpToken& inNode) {
  auto& self = *static_cast<TSelectExecution*>(owner);
  return AnswerInSubQuery(self.SubQueries_, inNode, self.Directory_.DatabaseName());
}

bool TSelectExecution::HoldsInValue(const TExpToken& value) {
  if (value.IsNull || value.DataType == dtNone) return false;
  TDataCursor* result = ResultCursor();
  if (result == nullptr || result->GetRecordCount() == 0) return false;
  Probe_.assign(result->GetRecordSize(), 0);
  result->InitRecord(Probe_.data());
  // A live result is the source table itself: its column is the selected field, not the first.
  const int column = Live_ ? Query_.ResultFields[0]->SourceFieldNumber : 1;
  // A value the column cannot hold exactly equals none of its values.
  if (!StoreProbeValue(result->GetFieldDef(column), value, Probe_.data())) return false;
  const int fields[] = {column};
  return result->Locate(fields, Probe_.data());
}

void TSelectExecution::ApplyWhereFilters() {
  // A join puts each table's parts on its cursor as it runs.
  if (Sources_.empty() || Join_) return;
  TDataCursor& cursor = *Sources_[0]->Cursor;
  ClearWhereFilters(cursor, Where_);
  if (!Query_.HasWhere || !Query_.Where) return;
  if (!WhereReferencesColumns_) {
    // A live result is the table itself: a condition on no column that fails leaves it no row.
    if (Live_ && !PassesWhere(nullptr)) {
      TFilter* none = cursor.AddCallbackFilter([](const std::uint8_t*) { return false; });
      Where_.Filters.push_back(none);
      cursor.ActivateFilter(none);
    }
    return;
  }
  Where_ = ApplyWhere(cursor, *Query_.Where, Evaluation(), Live_ || FastAggregate_);
}

void TSelectExecution::FillFastAggregate() {
  TSource& source = *Sources_[0];
  TDataCursor& cursor = *source.Cursor;
  TDataCursor& result = *Result_;
  std::uint8_t* out = ResultRecord_.data();
  const bool hasWhere = Query_.HasWhere && Query_.Where != nullptr;
  const bool empty = hasWhere && !WhereReferencesColumns_ && !PassesWhere(nullptr);
  result.InitRecord(out);
  const TResultField& item = *Query_.ResultFields[0];
  const TFieldDesc& field = result.GetFieldDef(1);
  const TExpToken& call = *item.Expression;
  if (call.Operator == fnCount) {
    const std::int32_t count = empty ? 0 : static_cast<std::int32_t>(cursor.GetRecordCount());
    SetFieldInteger(out, field, count);
  } else if (!empty) {
    // The index holds blanks lowest: MIN is the first key with a value in ascending order,
    // MAX the last; a descending index turns both round.
    const TIndexDesc& index = cursor.GetIndexDef(AggregateIndex_);
    const bool descending = index.Descending() || index.FieldDescending(0);
    const bool fromEnd = (call.Operator == fnMax) != descending;
    const TFieldDesc& sourceField = cursor.GetFieldDef(call.Operand(0)->FieldNumber);
    cursor.SetIndexName(index.Name());
    std::uint8_t* row = source.Record.data();
    if (fromEnd) {
      cursor.SetToEnd();
    } else {
      cursor.SetToBegin();
    }
    while ((fromEnd ? cursor.GetPriorRecord(row) : cursor.GetNextRecord(row)) == 0) {
      if (!FieldHasValue(row, sourceField)) {
        // Blanks sort lowest: from the low end the values follow them, from the high end
        // nothing but blanks is left.
        if (fromEnd != descending) break;
        continue;
      }
      CopyColumnValue(cursor, sourceField, row, result, field, out);
      break;
    }
    cursor.SetNaturalOrder();
  }
  result.AppendRecord(out, false);
}

bool TSelectExecution::PassesWhere(const std::uint8_t* record) {
  return EvaluateCondition(*Query_.Where, record, this, LocaleId_, &FetchColumn, &Hooks_);
}

void TSelectExecution::FetchColumn(void* owner, const std::uint8_t* record, TExpToken& column) {
  auto& self = *static_cast<TSelectExecution*>(owner);
  TSource& source = self.SourceOf(column);
  // The driver's row arrives as the record; other tables' rows wait in their buffers.
  // A cursor filter tests its own table's record; everything else reads the current rows.
  const std::uint8_t* row = record != nullptr ? record : source.Row;
  FetchFieldValue(*source.Cursor, source.Cursor->GetFieldDef(column.FieldNumber), row, column);
}

void TSelectExecution::FillResultSet() {
  TSource& driver = *Sources_[0];
  TDataCursor& cursor = *driver.Cursor;
  TDataCursor& result = *Result_;
  const bool hasWhere = Query_.HasWhere && Query_.Where != nullptr;
  // A condition without columns has one answer for every row.
  if (hasWhere && !WhereReferencesColumns_ && !PassesWhere(nullptr)) return;

  // TOP and the row limit of a chain apply to the merged rows.
  const std::int32_t top = Members_.empty() ? Query_.TopCount : -1;
  const std::int32_t maxRows = Members_.empty() ? Query_.MaxRowCount : -1;
  // TOP stops the scan when the rows arrive in result order; else the result index keeps
  // the first n of all rows.
  const bool topStopsScan = top >= 0 && !Grouping_ && !Query_.Distinct && Members_.empty() &&
                            (!Query_.HasOrderBy || TopByOrderIndex());

  const std::uint32_t total = cursor.GetRecordCount();
  const unsigned step = std::max<unsigned>(1, Session_.GetProgressStep());
  unsigned reported = 0;
  bool reportedFull = false;
  bool abort = false;
  std::uint32_t visited = 0;
  std::int64_t taken = 0;
  std::int64_t stored = 0;

  // Rows are gathered and sorted here, then appended in result order: the result index only
  // ever grows at its right edge and reading the result goes through the file in order.
  // BLOB values live in the result cursor's buffers until their row is appended, and TOP
  // over another order trims as it appends, so those go straight in.
  const bool anyBlob = std::any_of(Columns_.begin(), Columns_.end(), [](const TColumnFill& c) {
    return IsBlobType(c.ResultField->DataType);
  });
  TSortedRows sorted(result, !anyBlob && (top < 0 || topStopsScan), Grouping_ ? 0 : total);

  std::uint8_t* out = ResultRecord_.data();
  // One candidate row (a combination of rows for a join) that passed WHERE; false stops.
  auto take = [&]() {
    if (maxRows != -1 && taken >= maxRows) return false;
    if (topStopsScan && taken >= top) return false;
    if (Grouping_) {
      Grouping_->Take(nullptr);
      return true;
    }
    result.InitRecord(out);
    for (const TColumnFill& column : Columns_) {
      if (column.Source != nullptr) {
        CopyColumnValue(*column.Source->Cursor, *column.SourceField, column.Source->Row, result,
                        *column.ResultField, out);
      } else {
        TExpToken& node = *column.Field->Expression;
        EvaluateExpression(node, nullptr, this, LocaleId_, &FetchColumn, &Hooks_);
        StoreColumnValue(result, *column.ResultField, node, out);
      }
    }
    if (Query_.Distinct && !Distinct_.Admit(result, out)) return true;
    ++taken;
    if (sorted.Take(out)) return true;
    result.AppendRecord(out, false, false, false, true, false);
    ++stored;
    if (top >= 0 && !topStopsScan && stored > top) {
      // One row too many: the last in result order goes, which may be the new one.
      result.SetToEnd();
      if (result.GetPriorRecord(Scratch_.data()) == 0) {
        result.DeleteRecord(Scratch_.data(), false);
        --stored;
      }
    }
    return true;
  };
  auto progress = [&](std::uint32_t done, std::uint32_t all) {
    if (!Progress_ || all == 0) return true;
    const unsigned percent = static_cast<unsigned>(std::lround(100.0 * std::min(done, all) / all));
    if (percent >= reported + step) {
      reported = percent;
      reportedFull = percent >= 100;
      Progress_(percent, abort);
    }
    return !abort;
  };

  if (Join_) {
    Join_->Run(Evaluation(), progress, take);
  } else {
    std::uint8_t* row = driver.Record.data();
    driver.Row = row;
    cursor.SetToBegin();
    while (cursor.GetNextRecord(row) == 0) {
      // A free slot is no row; copied rows (status 3) are rows like any other.
      if (RecordStatus(row) == rsFree) continue;
      ++visited;
      if (!progress(visited, total)) break;
      if (hasWhere && WhereReferencesColumns_ && !PassesPostParts(Where_, row, Evaluation()))
        continue;
      if (!take()) break;
    }
  }
  sorted.AppendAll();
  if (Progress_ && !reportedFull && !abort) Progress_(100, abort);
}

}  // namespace tarnix
