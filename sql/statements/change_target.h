// TChangeTarget: the target table of INSERT, UPDATE and DELETE, opened as a source table of
// the statement (a writable cursor, exclusive when EXCLUSIVE was written, in natural order),
// and the candidate rows of UPDATE and DELETE, found as a SELECT finds them: the WHERE parts
// an index answers become activated filters of the cursor, the others a per-row post
// condition; the rows come in record order, free slots left out. With the tables of UPDATE's
// FROM list or DELETE's joins (read-only cursors) the candidates are the combinations a
// TJoinPlan finds with the target as its driver; each target row is changed once, by its
// first combination, and the walk moves on to the target's next row.
//
// Columns of the statement's expressions resolve against the target's fields (and its
// hidden ones), then the other tables', and take their values from the row being changed
// and the other tables' current rows.
//
// The query, session, directory and verifier are links that outlive the object; it owns the
// cursor and its use of the directory. The session's thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/session/cursor/data_cursor.h"
#include "engine/session/data_session.h"
#include "sql/expressions/expression_verifier.h"
#include "sql/parser/data_query.h"
#include "sql/statements/join_plan.h"
#include "sql/statements/plan_text.h"
#include "sql/statements/statement_directory.h"
#include "sql/statements/where_optimizer.h"

namespace tarnix {

class TSelectExecution;

class TChangeTarget {
 public:
  using TProgressHook = std::function<void(unsigned percent, bool& abort)>;
  // Changes one passing candidate read into row; false when it leaves the record alone.
  using TRowChange = std::function<bool(std::uint8_t* row)>;

  TChangeTarget(TDataQuery& query, TDataSession& session, TDataDirectory& directory,
                TExpressionVerifier& verifier);
  ~TChangeTarget();
  TChangeTarget(const TChangeTarget&) = delete;
  TChangeTarget& operator=(const TChangeTarget&) = delete;

  // Errors: the cursor's codes opening the table.
  void Open();
  // The WHERE and JOIN conditions are verified and the joins checked. The verifier resolves
  // columns against the statement's tables from here on.
  void PrepareWhere();
  // Verifies an expression of the statement against the target's columns.
  void Verify(std::unique_ptr<TExpToken>& node, bool booleanContext);

  // Puts the WHERE filters in force and stands before the first candidate; false when the
  // condition holds for no row at all (it names no column and is false).
  bool BeginCandidates();
  // The next record in record order into row; false at the end.
  bool NextRecord(std::uint8_t* row);
  // The post condition for the row.
  bool PassesPost(const std::uint8_t* row);
  // Drops the WHERE filters (also on the error path).
  void EndCandidates() noexcept;
  // Walks the candidates that pass the post condition in the implicit transaction, change
  // called on each; an abort through progress undoes the current portion quietly, an error
  // is passed on. rowsAffected is kept current at every portion.
  void ChangeCandidates(const TProgressHook& progress, std::uint32_t& rowsAffected,
                        std::uint8_t* row, const TRowChange& change);

  // Where ChangeCandidates writes the WHERE sections of the plan (null: none asked).
  void SetPlan(TPlanText* plan) { Plan_ = plan; }

  // Evaluates node against row (the target's record being built or read).
  void Evaluate(TExpToken& node, const std::uint8_t* row);

  TDataCursor& Cursor() const { return *Cursor_; }
  TDataDirectory& Directory() const { return **DirectoryUse_; }
  const TSourceTable& Table() const { return *Query_.SourceTables[0]; }
  std::uint32_t LocaleId() const { return LocaleId_; }
  std::uint8_t WhereOptimizeLevel() const { return Where_.OptimizeLevel; }
  std::size_t PostConditionParts() const { return Where_.PostParts.size(); }

 private:
  // A table of UPDATE's FROM list or DELETE's joins.
  struct TOtherTable {
    TSourceTable* Table = nullptr;
    std::unique_ptr<TDirectoryUse> DirectoryUse;
    std::unique_ptr<TDataCursor> Cursor;
    std::vector<std::uint8_t> Record;
    std::vector<std::uint8_t> NullRecord;
    const std::uint8_t* Row = nullptr;
  };

  void OpenOthers();
  static bool ResolveColumn(void* owner, TExpToken& column);
  // IN ( SELECT ... ) in WHERE: prepared with the statement, run before the candidates are
  // read, always into a result table of their own (the statement changes their table).
  void PrepareSubQueries();
  TSelectExecution* SubQueryOf(const TDataQuery* query) const;
  static void ResolveSubQuery(void* owner, TExpToken& subQuery);
  static bool RunSubQuery(void* owner, TExpToken& inNode);
  static void FetchColumn(void* owner, const std::uint8_t* record, TExpToken& column);
  TWhereEvaluation Evaluation();

  TDataQuery& Query_;
  TDataSession& Session_;
  TDataDirectory& StatementDirectory_;
  TExpressionVerifier& Verifier_;
  std::unique_ptr<TDirectoryUse> DirectoryUse_;
  std::unique_ptr<TDataCursor> Cursor_;
  std::uint32_t LocaleId_ = 0;
  bool WhereReferencesColumns_ = false;
  TWherePlan Where_;
  std::vector<std::unique_ptr<TOtherTable>> Others_;
  std::unique_ptr<TJoinPlan> Join_;
  std::vector<std::uint8_t> TargetRecord_;  // the join's buffer for the target's rows
  std::vector<std::uint8_t> TargetNull_;
  const std::uint8_t* TargetRow_ = nullptr;  // the target row evaluation reads
  std::vector<std::unique_ptr<TSelectExecution>> SubQueries_;
  TEvaluationHooks Hooks_;
  TPlanText* Plan_ = nullptr;
};

// Marks, for as long as it lives, the given cursors on the target's table as ones that skip
// their change-detection check: the statement's own changes are no news to them.
class TSkipChangeChecks {
 public:
  TSkipChangeChecks(const TDataCursor& target, const std::vector<TDataCursor*>& others);
  ~TSkipChangeChecks();
  TSkipChangeChecks(const TSkipChangeChecks&) = delete;
  TSkipChangeChecks& operator=(const TSkipChangeChecks&) = delete;

 private:
  std::vector<TDataCursor*> Marked_;
};

}  // namespace tarnix
