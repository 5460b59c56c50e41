// TSelectExecution: prepares and runs one parsed single-table SELECT.
//
// PrepareSelect opens the source table, expands "*" items into one result column per field,
// verifies the select list, WHERE and ORDER BY against the source fields, names the result
// columns and decides between a live result (the source cursor itself, ordered by an
// existing index) and a canned one (a temporary table in the session's private directory
// whose primary index is the ORDER BY columns plus RecordID; it is created empty here).
// ExecuteQuery fills a canned result anew on every call (TOP and the row limit applied) and
// returns the result cursor positioned before its first row.
//
// WHERE is split at AND: parts an index answers become activated filters of the source
// cursor, the rest is evaluated per candidate row (all parts are filters of a live result).
// A lone COUNT(*), or MIN or MAX of a column that leads an index, is answered without
// reading the rows.
//
// An IN ( SELECT ... ) sub-query is prepared before its query and run once per execution;
// each outer row's value is then looked up in its result. A sub-query sees only its own
// tables. SELECT ... INTO builds a lasting table in the INTO table's directory instead of a
// temporary one.
//
// DISTINCT keeps the first row of each set of values (by digest); GROUP BY, HAVING and the
// other aggregates go through TGrouping.
//
// UNION, INTERSECT and EXCEPT members (with or without ALL) run first and are merged into
// the first query's result, left to right; TOP and the row limit cut the merged rows.
//
// Several source tables (comma lists, INNER and LEFT OUTER JOIN) go through TJoinPlan: each
// combination of rows it finds is a candidate row of the fill.
//
// Ownership: the query, session, statement directory and verifier are links that must
// outlive the object. The object owns the source cursors, the canned result cursor and its
// uses of the directories; destroying it closes the result cursor, which deletes the
// temporary table's files, then the source cursors. A live result cursor is the source
// cursor and goes with it. Callers (datasets) never free the result cursor.
// Threads: the session's thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/session/cursor/data_cursor.h"
#include "engine/session/data_session.h"
#include "engine/table/directory/data_directory.h"
#include "sql/expressions/expression_verifier.h"
#include "sql/parser/data_query.h"
#include "sql/statements/distinct_rows.h"
#include "sql/statements/grouping.h"
#include "sql/statements/join_plan.h"
#include "sql/statements/plan_text.h"
#include "sql/statements/where_optimizer.h"

namespace tarnix {

inline constexpr std::size_t MaxResultColumns = 1024;
inline constexpr std::size_t MaxOrderByColumns = 1024;
inline constexpr std::uint32_t MinResultBlobBlockSize = 512;

class TSelectExecution {
 public:
  // Percent done 0..100; setting abort ends the fill, keeping the rows stored so far.
  using TProgressHook = std::function<void(unsigned percent, bool& abort)>;

  TSelectExecution(TDataQuery& query, TDataSession& session, TDataDirectory& directory,
                   TExpressionVerifier& verifier);
  ~TSelectExecution();
  TSelectExecution(const TSelectExecution&) = delete;
  TSelectExecution& operator=(const TSelectExecution&) = delete;

  // Errors: TARNIX_SQLPARSE through the verifier, and the cursor's own codes.
  void PrepareSelect();
  // Requires: prepared.
  TDataCursor& ExecuteQuery();

  void SetProgressHook(TProgressHook hook) { Progress_ = std::move(hook); }
  // Where the executions write their plan (null: none asked). A top-level query writes its
  // sections between the statement's header and footer; a sub-query or set-operation member
  // writes a whole block of its own when it runs, before the query that uses it.
  void SetPlan(TPlanText* plan) { Plan_ = plan; }

  TDataCursor* ResultCursor() const { return Live_ ? Sources_[0]->Cursor.get() : Result_.get(); }
  bool ResultLive() const { return Live_; }
  bool ResultEditable() const { return Editable_; }
  // The canned result table's name (no extension); empty for a live result.
  const std::string& ResultTableName() const { return ResultName_; }
  std::uint32_t LocaleId() const { return LocaleId_; }
  // The cursors of the source tables, in FROM order.
  std::vector<TDataCursor*> SourceCursors() const {
    std::vector<TDataCursor*> cursors;
    for (const auto& source : Sources_) cursors.push_back(source->Cursor.get());
    return cursors;
  }
  std::uint32_t RowsAffected() const { return RowsAffected_; }
  double ExecutionTime() const { return ExecutionTime_; }
  bool OrderIndexFound() const { return OrderIndexFound_; }
  std::uint8_t OrderIndex() const { return OrderIndex_; }
  bool FastAggregate() const { return FastAggregate_; }
  // The join of a query over several tables: its edges, orders and flags; null otherwise.
  const TJoinPlan* JoinPlan() const { return Join_.get(); }
  // The best optimisation level of the WHERE parts on the source cursor (0 none, 2 full)
  // and how many parts are left to the per-row check, after the last execution.
  std::uint8_t WhereOptimizeLevel() const { return Where_.OptimizeLevel; }
  std::size_t PostConditionParts() const { return Where_.PostParts.size(); }
  // Where a plain result column comes from: the table name, "." and the column name; the
  // source directory. Empty for computed columns. 0-based column index.
  const std::string& ColumnOrigin(std::size_t column) const { return Origins_[column]; }
  const std::string& ColumnOriginDirectory(std::size_t column) const {
    return OriginDirectories_[column];
  }
  // For an IN sub-query: its column's type into the node standing for it; whether the
  // executed result holds the value (a NULL value is in none).
  void DescribeInColumn(TExpToken& node) const;
  bool HoldsInValue(const TExpToken& value);
  const TDataQuery& Query() const { return Query_; }

 private:
  struct TSource {
    TSourceTable* Table = nullptr;
    TDataDirectory* Directory = nullptr;  // a use of the session's directory
    std::unique_ptr<TDataCursor> Cursor;
    std::vector<std::uint8_t> Record;
    std::vector<std::uint8_t> NullRecord;  // joins: every field blank, for a LEFT OUTER miss
    const std::uint8_t* Row = nullptr;     // the row evaluation reads: Record, a held or NULL row
  };
  // How one result column is filled.
  struct TColumnFill {
    TResultField* Field = nullptr;
    TSource* Source = nullptr;  // plain columns
    const TFieldDesc* SourceField = nullptr;
    const TFieldDesc* ResultField = nullptr;
  };

  // select_prepare.cpp
  void RefuseUnsupported() const;
  void OpenSources();
  void ExpandStars();
  void VerifySelectList();
  void ResolveOrderBy();
  void FindOrderByIndex();
  bool CanBeLive() const;
  void PrepareLive();
  void PrepareJoin();
  void BuildResultTable();
  void BindColumns();
  TSource& SourceOf(const TExpToken& column) const;
  static bool ResolveColumn(void* owner, TExpToken& column);

  // select_grouping.cpp
  void PrepareAggregation();
  void CheckDistinctColumns() const;
  void AddAggregationIndexes(TTableCreateParams& params) const;
  void StartGrouping();
  void BuildGroupRow(const std::uint8_t* row, std::uint8_t* out);

  // set_operations.cpp
  void PrepareMembers();
  void CheckMemberColumns();
  void CheckMemberTypes() const;
  void WidenForMembers(std::vector<TFieldDesc>& fields) const;
  void ResultRowKey(const std::uint8_t* record, std::string& key);
  void MergeMembers();

  // select_plan.cpp: the plan's sections in their order; each writes nothing when it does
  // not apply. Joins add "Join Ordering" in PlanJoinOrdering, their OUTER-join parts to
  // PlanCandidateRows and "Join Execution" in PlanJoinExecution.
  void PlanHeader();
  void PlanBody();
  void PlanTablesInvolved();
  void PlanResultSetGeneration();
  void PlanWhereClause();
  void PlanJoinOrdering();
  void PlanCandidateRows();
  void PlanScanExpression();
  void PlanJoinExecution();
  void PlanSubQueries();
  void PlanFooter();

  // select_execution.cpp
  void FillResultSet();
  void FillIdentity();
  void FillFastAggregate();
  // TOP with an ORDER BY that an index of the driver serves: the driver is read in it.
  bool TopByOrderIndex() const {
    return Query_.TopCount >= 0 && Query_.HasOrderBy && OrderIndexFound_;
  }
  void FindFastAggregate();
  void ApplyWhereFilters();
  TWhereEvaluation Evaluation();
  void PrepareSubQueries();
  TSelectExecution* SubQueryOf(const TDataQuery* query) const;
  static void ResolveSubQuery(void* owner, TExpToken& subQuery);
  static bool RunSubQuery(void* owner, TExpToken& inNode);
  bool PassesWhere(const std::uint8_t* record);
  static void FetchColumn(void* owner, const std::uint8_t* record, TExpToken& column);

  TDataQuery& Query_;
  TDataSession& Session_;
  TDataDirectory& Directory_;
  TExpressionVerifier& Verifier_;
  TProgressHook Progress_;
  TPlanText* Plan_ = nullptr;

  std::vector<std::unique_ptr<TSource>> Sources_;
  std::vector<TColumnFill> Columns_;
  std::vector<std::string> Origins_;
  std::vector<std::string> OriginDirectories_;
  TDataDirectory* ResultDirectory_ = nullptr;
  std::unique_ptr<TDataCursor> Result_;
  std::string ResultName_;
  std::vector<std::uint8_t> ResultRecord_;
  std::vector<std::uint8_t> Scratch_;

  bool Prepared_ = false;
  bool Live_ = false;
  bool Editable_ = false;
  bool OrderIndexFound_ = false;
  std::uint8_t OrderIndex_ = NaturalOrder;
  bool OrderByExpression_ = false;
  bool WhereReferencesColumns_ = false;
  bool FastAggregate_ = false;
  std::uint8_t AggregateIndex_ = 0;
  TWherePlan Where_;
  bool OneGroupedRow_ = false;
  std::unique_ptr<TJoinPlan> Join_;      // several source tables
  std::unique_ptr<TGrouping> Grouping_;  // GROUP BY, or aggregates not answered fast
  TDistinctRows Distinct_;
  std::vector<std::unique_ptr<TSelectExecution>> Members_;  // set operations, run first
  bool HasIntersect_ = false;
  int MarkField_ = 0;  // "Sys__Intersect__Mark": the result field number, 0 without INTERSECT
  std::vector<std::unique_ptr<TSelectExecution>> SubQueries_;
  std::vector<std::uint8_t> Probe_;  // a sub-query's result record for a lookup
  TEvaluationHooks Hooks_;
  std::uint32_t LocaleId_ = 0;
  std::uint32_t BlobBlockSize_ = MinResultBlobBlockSize;
  std::uint32_t RowsAffected_ = 0;
  double ExecutionTime_ = 0;
};

// The sub-queries a statement runs before it, found by their parsed query.
TSelectExecution* FindSubQuery(const std::vector<std::unique_ptr<TSelectExecution>>& subQueries,
                               const TDataQuery* query);
// inNode's IN answered by the sub-query of its right operand; an internal error without one.
bool AnswerInSubQuery(const std::vector<std::unique_ptr<TSelectExecution>>& subQueries,
                      const TExpToken& inNode, const std::string& databaseName);

}  // namespace tarnix
