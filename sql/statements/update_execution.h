// TUpdateExecution: UPDATE of one target table.
//
// Prepare opens the target, resolves the SET columns (no "*"), verifies their values and the
// WHERE condition against the target's columns. Execute walks the candidate rows, and for
// each that passes: reads it again under its record lock, assigns the values computed from
// the row as it was, and writes it back; a record is never changed twice in a row. The
// changes run in the implicit transaction (portions of the commit interval); an abort
// through the progress hook ends the statement quietly, undoing the current portion, and an
// error undoes it before it is passed on.
//
// The query, session, directory and verifier are links that outlive the object. The
// session's thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "sql/statements/change_target.h"
#include "sql/statements/target_columns.h"

namespace tarnix {

class TUpdateExecution {
 public:
  using TProgressHook = TChangeTarget::TProgressHook;

  TUpdateExecution(TDataQuery& query, TDataSession& session, TDataDirectory& directory,
                   TExpressionVerifier& verifier);

  // Errors: TARNIX_SQLPARSE through the verifier, the cursor's codes opening the target.
  void Prepare();
  // With parameters bound: the WHERE and value trees take their types again.
  void Reverify();
  // rowsAffected is kept current at every portion, also when an error ends the statement.
  void Execute(const TProgressHook& progress, std::uint32_t& rowsAffected);
  TChangeTarget& Target() { return Target_; }

 private:
  void VerifyValues();

  TDataQuery& Query_;
  TExpressionVerifier& Verifier_;
  TChangeTarget Target_;
  std::vector<TTargetColumn> Columns_;
  std::vector<std::uint8_t> Row_;
};

}  // namespace tarnix
