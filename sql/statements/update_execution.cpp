/*
 * Carries out an UPDATE in two stages: Prepare binds columns, values and condition to the opened
 * target, and Execute changes the candidate rows through one shared row buffer.
 */
#include "sql/statements/update_execution.h"

namespace tarnix {

TUpdateExecution::TUpdateExecution(TDataQuery& query, TDataSession& session,
                                   TDataDirectory& directory, TExpressionVerifier& verifier)
    : Query_(query), Verifier_(verifier), Target_(query, session, directory, verifier) {}

void TUpdateExecution::Prepare() {
  // The open comes first: resolving names and sizing the row buffer both need the cursor.
  Target_.Open();
  std::vector<TTargetName> names;
  for (const TColumnAssignment& a : Query_.Assignments) {
    names.push_back({a.ColumnName, a.CorrelationName, {a.Line, a.Column}});
  }
  Columns_ = ResolveTargetColumns(Target_.Cursor(), Target_.Table().CorrelationName, names, false,
                                  Verifier_);
  VerifyValues();
  Target_.PrepareWhere();
  Row_.assign(Target_.Cursor().GetRecordSize(), 0);
}

// Verifying may replace a value's tree: the columns take the new one.
void TUpdateExecution::VerifyValues() {
  // Assignments and columns run in parallel, which holds because "*" is refused and each name
  // gives exactly one column.
  for (std::size_t i = 0; i < Columns_.size(); ++i) {
    Target_.Verify(Query_.Assignments[i].Value, false);
    Columns_[i].Value = Query_.Assignments[i].Value.get();
  }
}

void TUpdateExecution::Reverify() {
  VerifyValues();
  if (Query_.HasWhere && Query_.Where) Target_.Verify(Query_.Where, true);
}

void TUpdateExecution::Execute(const TProgressHook& progress, std::uint32_t& rowsAffected) {
  TDataCursor& cursor = Target_.Cursor();
  const std::string& database = Target_.Directory().DatabaseName();
  std::uint32_t updatedLast = 0;
  Target_.ChangeCandidates(progress, rowsAffected, Row_.data(), [&](std::uint8_t* row) {
    const std::uint32_t number = cursor.CurrentRecordNumber();
    // Compares with the last changed record only, so a row met again right after its own change is
    // skipped.
    if (number == updatedLast) return false;
    cursor.GetCurRecord(row, true);
    try {
      // Every value sees the row as it was read, not as the earlier values left it
      // (SET a = b, b = a swaps).
      for (TTargetColumn& column : Columns_) Target_.Evaluate(*column.Value, row);
      // A second loop, since assigning writes into the same row buffer that the values are
      // computed from.
      for (TTargetColumn& column : Columns_) {
        AssignTargetValue(cursor, column, row, "UPDATE", database);
      }
      cursor.ModifyRecord(row, true, false, false);
    } catch (...) {
      // A failure may leave the row half assigned, so the pending change is dropped before the
      // error goes on.
      cursor.CancelRecord();
      throw;
    }
    updatedLast = number;
    return true;
  });
}

}  // namespace tarnix
