// TInsertExecution: INSERT ... VALUES on one target table.
//
// Prepare opens the target (its cursor writable, exclusive when EXCLUSIVE was written),
// resolves the target columns ("*" stands for every field in field order; no list means
// every field), checks that columns and values pair up and verifies the values, which see
// no current row. Execute evaluates the values into a record built with the table's
// defaults, converts each to its column's type and appends it: one row or, on any error,
// none.
//
// The query, session, directory and verifier are links that outlive the object; the object
// owns the target cursor and its directory use. The session's thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/session/cursor/data_cursor.h"
#include "engine/session/data_session.h"
#include "sql/expressions/expression_verifier.h"
#include "sql/parser/data_query.h"
#include "sql/statements/statement_directory.h"

namespace tarnix {

class TInsertExecution {
 public:
  TInsertExecution(TDataQuery& query, TDataSession& session, TDataDirectory& directory,
                   TExpressionVerifier& verifier);
  ~TInsertExecution();
  TInsertExecution(const TInsertExecution&) = delete;
  TInsertExecution& operator=(const TInsertExecution&) = delete;

  // Errors: TARNIX_SQLPARSE through the verifier, the cursor's codes opening the target.
  void Prepare();
  // Returns the rows affected (1). TARNIX_SQLEXEC for a value its column cannot take.
  std::uint32_t Execute();
  std::string TableName() const;

 private:
  struct TTarget {
    const TFieldDesc* Field = nullptr;
    TExpToken* Value = nullptr;
    std::unique_ptr<TExpToken> Work;  // the value converted to the column's type
  };
  static bool ResolveNothing(void* owner, TExpToken& column);
  static void FetchNothing(void* owner, const std::uint8_t* record, TExpToken& column);

  TDataQuery& Query_;
  TDataSession& Session_;
  TDataDirectory& Directory_;
  TExpressionVerifier& Verifier_;
  std::unique_ptr<TDirectoryUse> TargetDirectory_;
  std::unique_ptr<TDataCursor> Target_;
  std::vector<TTarget> Columns_;
  std::vector<std::uint8_t> Record_;
  std::uint32_t LocaleId_ = 0;
};

}  // namespace tarnix
