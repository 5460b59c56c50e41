// TDeleteExecution: DELETE of one target table.
//
// Prepare opens the target and verifies the WHERE condition against its columns. Execute
// walks the candidate rows and removes each that passes, moving on from the removed record
// to the next candidate. The removals run in the implicit transaction (portions of the
// commit interval); an abort through the progress hook ends the statement quietly, undoing
// the current portion, and an error undoes it before it is passed on.
//
// The query, session, directory and verifier are links that outlive the object. The
// session's thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "sql/statements/change_target.h"

namespace tarnix {

class TDeleteExecution {
 public:
  using TProgressHook = TChangeTarget::TProgressHook;

  TDeleteExecution(TDataQuery& query, TDataSession& session, TDataDirectory& directory,
                   TExpressionVerifier& verifier);

  // Errors: TARNIX_SQLPARSE through the verifier, the cursor's codes opening the target.
  void Prepare();
  // With parameters bound: the WHERE tree takes their types again.
  void Reverify();
  // rowsAffected is kept current at every portion, also when an error ends the statement.
  void Execute(const TProgressHook& progress, std::uint32_t& rowsAffected);
  TChangeTarget& Target() { return Target_; }

 private:
  TDataQuery& Query_;
  TChangeTarget Target_;
  std::vector<std::uint8_t> Row_;
};

}  // namespace tarnix
