#include "sql/statements/update_execution.h"

#include "sql/statements/implicit_transaction.h"

namespace tarnix {

TUpdateExecution::TUpdateExecution(TDataQuery& query, TDataSession& session,
                                   TDataDirectory& directory, TExpressionVerifier& verifier)
    : Query_(query),
      Session_(session),
      Verifier_(verifier),
      Target_(query, session, directory, verifier) {}

void TUpdateExecution::Prepare() {
  Target_.Open();
  std::vector<TTargetName> names;
  for (const TColumnAssignment& a : Query_.Assignments) {
    names.push_back({a.ColumnName, a.CorrelationName, {a.Line, a.Column}});
  }
  Columns_ = ResolveTargetColumns(Target_.Cursor(), Target_.Table().CorrelationName, names, false,
                                  Verifier_);
  for (std::size_t i = 0; i < Columns_.size(); ++i) {
    Target_.Verify(Query_.Assignments[i].Value, false);
    Columns_[i].Value = Query_.Assignments[i].Value.get();
  }
  Target_.PrepareWhere();
  Row_.assign(Target_.Cursor().GetRecordSize(), 0);
}

void TUpdateExecution::Reverify() {
  for (std::size_t i = 0; i < Columns_.size(); ++i) {
    Target_.Verify(Query_.Assignments[i].Value, false);
    Columns_[i].Value = Query_.Assignments[i].Value.get();
  }
  if (Query_.HasWhere && Query_.Where) Target_.Verify(Query_.Where, true);
}

void TUpdateExecution::Execute(const TProgressHook& progress, std::uint32_t& rowsAffected) {
  TDataCursor& cursor = Target_.Cursor();
  TImplicitTransaction transaction(Target_.Directory(), cursor, Query_, rowsAffected);
  transaction.Start();
  try {
    std::uint8_t* row = Row_.data();
    const std::string& database = Target_.Directory().DatabaseName();
    if (Target_.BeginCandidates()) {
      TRowProgress rows(progress, cursor.GetRecordCount(), Session_);
      std::uint32_t updatedLast = 0;
      while (Target_.NextRecord(row)) {
        if (rows.Visit()) break;
        if (!Target_.PassesPost(row)) continue;
        const std::uint32_t number = cursor.CurrentRecordNumber();
        if (number == updatedLast) continue;
        cursor.GetCurRecord(row, true);
        try {
          // Every value sees the row as it was read, not as the earlier values left it
          // (SET a = b, b = a swaps).
          for (TTargetColumn& column : Columns_) Target_.Evaluate(*column.Value, row);
          for (TTargetColumn& column : Columns_) {
            AssignTargetValue(cursor, column, row, "UPDATE", database);
          }
          cursor.ModifyRecord(row, true, false, false);
        } catch (...) {
          cursor.CancelRecord();
          throw;
        }
        updatedLast = number;
        transaction.RowChanged();
      }
      Target_.EndCandidates();
      if (rows.Aborted()) {
        transaction.RollBack();
        return;
      }
      transaction.Finish();
      rows.Finish();
      return;
    }
    Target_.EndCandidates();
    transaction.Finish();
    TRowProgress(progress, 0, Session_).Finish();
  } catch (...) {
    Target_.EndCandidates();
    throw;
  }
}

}  // namespace tarnix
