#include "sql/statements/delete_execution.h"

#include "sql/statements/implicit_transaction.h"

namespace tarnix {

TDeleteExecution::TDeleteExecution(TDataQuery& query, TDataSession& session,
                                   TDataDirectory& directory, TExpressionVerifier& verifier)
    : Query_(query), Session_(session), Target_(query, session, directory, verifier) {}

void TDeleteExecution::Prepare() {
  Target_.Open();
  Target_.PrepareWhere();
  Row_.assign(Target_.Cursor().GetRecordSize(), 0);
}

void TDeleteExecution::Reverify() {
  if (Query_.HasWhere && Query_.Where) Target_.Verify(Query_.Where, true);
}

void TDeleteExecution::Execute(const TProgressHook& progress, std::uint32_t& rowsAffected) {
  TDataCursor& cursor = Target_.Cursor();
  TImplicitTransaction transaction(Target_.Directory(), cursor, Query_, rowsAffected);
  transaction.Start();
  try {
    std::uint8_t* row = Row_.data();
    bool aborted = false;
    if (Target_.BeginCandidates()) {
      TRowProgress rows(progress, cursor.GetRecordCount(), Session_);
      while (Target_.NextRecord(row)) {
        if (rows.Visit()) break;
        if (!Target_.PassesPost(row)) continue;
        // The cursor keeps the removed record's place: the next step lands on the record
        // that followed it.
        cursor.DeleteRecord(row, false);
        transaction.RowChanged();
      }
      aborted = rows.Aborted();
      Target_.EndCandidates();
      if (aborted) {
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
