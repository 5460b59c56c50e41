#include "sql/statements/change_target.h"

#include "engine/core/engine_error.h"
#include "engine/core/text_utils.h"
#include "engine/formats/record_image.h"
#include "engine/table/data_table.h"
#include "engine/table/directory/data_directory.h"
#include "sql/expressions/evaluate.h"
#include "sql/expressions/value_access.h"
#include "sql/filters/filter_values.h"
#include "sql/statements/implicit_transaction.h"
#include "sql/statements/where_plan.h"

namespace tarnix {

TChangeTarget::TChangeTarget(TDataQuery& query, TDataSession& session, TDataDirectory& directory,
                             TExpressionVerifier& verifier)
    : Query_(query), Session_(session), StatementDirectory_(directory), Verifier_(verifier) {}

TChangeTarget::~TChangeTarget() {
  EndCandidates();
  Cursor_.reset();
  DirectoryUse_.reset();
}

void TChangeTarget::Open() {
  const TSourceTable& table = Table();
  DirectoryUse_ =
      std::make_unique<TDirectoryUse>(Session_, StatementDirectory_, table.DatabaseName);
  Cursor_ = std::make_unique<TDataCursor>(**DirectoryUse_);
  Cursor_->SetTableName(table.TableName);
  Cursor_->SetExclusive(table.Exclusive);
  Cursor_->SetStartInNaturalOrder(true);
  Cursor_->OpenCursor();
  LocaleId_ = Cursor_->LocaleId();
  Verifier_.SetColumnResolver(this, &ResolveColumn);
}

void TChangeTarget::PrepareWhere() {
  if (Query_.HasJoins || Query_.SourceTables.size() > 1) {
    TExpToken at;
    at.Line = Table().Line;
    at.Column = Table().Column;
    Verifier_.RaiseAt(at, "A join cannot be executed by this engine");
  }
  if (Query_.HasWhere && Query_.Where) {
    Verifier_.VerifyExpression(Query_.Where, true, true);
    WhereReferencesColumns_ = ReferencesColumns(*Query_.Where);
  }
}

void TChangeTarget::Verify(std::unique_ptr<TExpToken>& node, bool booleanContext) {
  Verifier_.SetColumnResolver(this, &ResolveColumn);
  Verifier_.VerifyExpression(node, booleanContext, true);
}

TWhereEvaluation TChangeTarget::Evaluation() {
  return {.Owner = this, .Fetch = &FetchColumn, .LocaleId = LocaleId_, .Hooks = nullptr};
}

bool TChangeTarget::BeginCandidates() {
  TDataCursor& cursor = *Cursor_;
  cursor.Refresh();
  EndCandidates();
  const bool hasWhere = Query_.HasWhere && Query_.Where != nullptr;
  if (hasWhere && !WhereReferencesColumns_ &&
      !EvaluateCondition(*Query_.Where, nullptr, this, LocaleId_, &FetchColumn)) {
    return false;
  }
  // The order first: a change of order builds the filters' view again.
  cursor.SetNaturalOrder();
  if (hasWhere && WhereReferencesColumns_) {
    Where_ = ApplyWhere(cursor, *Query_.Where, Evaluation(), false);
  }
  cursor.SetToBegin();
  return true;
}

bool TChangeTarget::NextRecord(std::uint8_t* row) {
  while (Cursor_->GetNextRecord(row) == 0) {
    // Natural order walks the slots: a free one is no row.
    if (RecordStatus(row) == rsNew) return true;
  }
  return false;
}

bool TChangeTarget::PassesPost(const std::uint8_t* row) {
  return Where_.PostParts.empty() || PassesPostParts(Where_, row, Evaluation());
}

void TChangeTarget::EndCandidates() noexcept {
  if (!Cursor_ || !Cursor_->IsOpen()) return;
  try {
    ClearWhereFilters(*Cursor_, Where_);
  } catch (const ETARNIXEngineError&) {
    // Dropping a filter reads nothing; the statement's own result stands.
  }
}

void TChangeTarget::ChangeCandidates(const TProgressHook& progress, std::uint32_t& rowsAffected,
                                     std::uint8_t* row, const TRowChange& change) {
  TDataCursor& cursor = Cursor();
  TImplicitTransaction transaction(Directory(), cursor, Query_, rowsAffected);
  transaction.Start();
  try {
    if (BeginCandidates()) {
      // The filters are in force now: the plan reports what their index walks covered. A
      // scan condition over joined tables would follow as "Scan Expression Execution".
      if (Plan_ != nullptr && Query_.HasWhere && Query_.Where &&
          (!Where_.Filters.empty() || !Where_.PostParts.empty())) {
        AddWhereClauseSection(*Plan_, *Query_.Where);
        AddFilterParts(*Plan_, Where_, cursor, Table());
        AddCandidateRowParts(*Plan_, Where_, Table());
      }
      TRowProgress rows(progress, cursor.GetRecordCount(), Session_);
      while (NextRecord(row)) {
        if (rows.Visit()) break;
        if (!PassesPost(row)) continue;
        if (change(row)) transaction.RowChanged();
      }
      EndCandidates();
      if (rows.Aborted()) {
        transaction.RollBack();
        return;
      }
      transaction.Finish();
      rows.Finish();
      return;
    }
    EndCandidates();
    transaction.Finish();
    TRowProgress(progress, 0, Session_).Finish();
  } catch (...) {
    EndCandidates();
    throw;
  }
}

void TChangeTarget::Evaluate(TExpToken& node, const std::uint8_t* row) {
  EvaluateExpression(node, row, this, LocaleId_, &FetchColumn);
}

bool TChangeTarget::ResolveColumn(void* owner, TExpToken& column) {
  auto& self = *static_cast<TChangeTarget*>(owner);
  if (!column.CorrelationName.empty() &&
      !SameText(column.CorrelationName, self.Table().CorrelationName)) {
    return false;
  }
  TDataCursor& cursor = *self.Cursor_;
  const TFieldDesc* field = FindHiddenFieldDesc(column.ColumnName);
  for (int i = 1; field == nullptr && i <= cursor.GetFieldCount(); ++i) {
    const TFieldDesc& f = cursor.GetFieldDef(i);
    if (SameFieldName(f.FieldName, column.ColumnName)) field = &f;
  }
  if (field == nullptr) return false;
  column.FieldNumber = field->FieldNumber;
  column.Source = self.Query_.SourceTables[0].get();
  TypeColumnFromField(*field, column);
  return true;
}

void TChangeTarget::FetchColumn(void* owner, const std::uint8_t* record, TExpToken& column) {
  auto& self = *static_cast<TChangeTarget*>(owner);
  TDataCursor& cursor = *self.Cursor_;
  if (record == nullptr) {
    WriteNull(column);
    return;
  }
  FetchFieldValue(cursor, cursor.GetFieldDef(column.FieldNumber), record, column);
}

TSkipChangeChecks::TSkipChangeChecks(const TDataCursor& target,
                                     const std::vector<TDataCursor*>& others) {
  for (TDataCursor* cursor : others) {
    if (cursor == &target || !cursor->IsOpen() || cursor->SkipChangeCheck()) continue;
    if (&cursor->Directory() != &target.Directory() ||
        !SameText(cursor->Table()->TableName(), target.Table()->TableName())) {
      continue;
    }
    cursor->SetSkipChangeCheck(true);
    Marked_.push_back(cursor);
  }
}

TSkipChangeChecks::~TSkipChangeChecks() {
  for (TDataCursor* cursor : Marked_) cursor->SetSkipChangeCheck(false);
}

}  // namespace tarnix
