// TInsertExecution: INSERT ... VALUES and INSERT ... SELECT on one target table.
//
// Prepare verifies the source SELECT first (its canned result table is created then), opens
// the target (a writable cursor, exclusive when EXCLUSIVE was written) and resolves the
// target columns ("*" stands for every field in field order; no list means every field).
// Columns and values must pair up: the VALUES list, or the source's result columns.
//
// Execute of VALUES evaluates the values (they see no row) into a record built with the
// table's defaults, converts each to its column's type and appends it: one row or, on any
// error, none. Execute of SELECT runs the source, then appends one record per result row
// inside the implicit transaction (portions of the commit interval, progress, abort and
// rollback as for UPDATE and DELETE). A source whose result would be a plain copy of another
// table (its columns as they are, no condition, order, grouping, limit or other member) is
// read directly, in the order its result would have, instead of through that copy (unless a
// plan is asked for: the plan tells how the result is built).
//
// The query, session, directory and verifier are links that outlive the object; the object
// owns the source SELECT's execution and the target. The session's thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/session/cursor/data_cursor.h"
#include "engine/session/data_session.h"
#include "sql/expressions/expression_verifier.h"
#include "sql/parser/data_query.h"
#include "sql/statements/change_target.h"
#include "sql/statements/plan_text.h"
#include "sql/statements/target_columns.h"

namespace tarnix {

class TSelectExecution;

class TInsertExecution {
 public:
  using TProgressHook = std::function<void(unsigned percent, bool& abort)>;

  TInsertExecution(TDataQuery& query, TDataSession& session, TDataDirectory& directory,
                   TExpressionVerifier& verifier);
  ~TInsertExecution();
  TInsertExecution(const TInsertExecution&) = delete;
  TInsertExecution& operator=(const TInsertExecution&) = delete;

  // Errors: TARNIX_SQLPARSE through the verifier, the cursor's codes opening the tables.
  void Prepare();
  // VALUES: returns the rows affected (1). TARNIX_SQLEXEC for a value its column cannot take.
  std::uint32_t Execute();
  // SELECT: rowsAffected is kept current at every portion, also when an error ends it.
  void ExecuteInsertSelect(const TProgressHook& progress, std::uint32_t& rowsAffected);
  // With parameters bound: the source's WHERE takes their types again.
  void Reverify();
  bool FromSelect() const { return Source_ != nullptr; }
  // The source SELECT writes its block of the plan when it runs (null: none asked).
  void SetPlan(TPlanText* plan);
  TChangeTarget& Target() { return Target_; }

 private:
  // How one result column of the source reaches its target column.
  struct TSourceColumn {
    const TFieldDesc* Field = nullptr;  // of the source's result table (or source table)
    std::unique_ptr<TExpToken> Value;   // the column's value for the assignment
    bool Copy = false;                  // same type and room: the stored bytes move as they are
  };

  // The source table's cursor when the source's result would only copy its rows.
  TDataCursor* PlainCopySource() const;
  // SourceColumns_ and SourceRecord_ for reading Direct_ (direct) or the source's result.
  void BindSource(bool direct);

  TDataQuery& Query_;
  TDataSession& Session_;
  TExpressionVerifier& Verifier_;
  std::unique_ptr<TSelectExecution> Source_;
  TChangeTarget Target_;
  std::vector<TTargetColumn> Columns_;
  std::vector<TSourceColumn> SourceColumns_;
  TDataCursor* Direct_ = nullptr;  // read instead of the source's result, when set
  bool BoundDirect_ = false;
  TPlanText* Plan_ = nullptr;
  std::vector<std::uint8_t> Record_;
  std::vector<std::uint8_t> SourceRecord_;
};

}  // namespace tarnix
