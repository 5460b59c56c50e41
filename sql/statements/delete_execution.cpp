#include "sql/statements/delete_execution.h"

namespace tarnix {

TDeleteExecution::TDeleteExecution(TDataQuery& query, TDataSession& session,
                                   TDataDirectory& directory, TExpressionVerifier& verifier)
    : Query_(query), Target_(query, session, directory, verifier) {}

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
  Target_.ChangeCandidates(progress, rowsAffected, Row_.data(), [&cursor](std::uint8_t* row) {
    // The cursor keeps the removed record's place: the next step lands on the record that
    // followed it.
    cursor.DeleteRecord(row, false);
    return true;
  });
}

}  // namespace tarnix
