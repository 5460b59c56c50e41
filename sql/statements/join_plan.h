// TJoinPlan: the WHERE optimizer across tables and the execution of a join.
//
// Prepare takes the verified WHERE and JOIN ... ON conditions of a query over several source
// tables and checks the joins (every text raised with TARNIX_SQLPARSE through the verifier, at
// the offending condition). Both are split at AND into parts; each part knows the tables it
// references. A part of one table becomes a filter of that table's cursor (answered from its
// indexes where they serve it, else tested while the table's rows are read) unless the table
// is the target of an OUTER join: then it is tested on each candidate row after the join, as
// the result of a LEFT join keeps its rows with NULLs. A comparison of columns of two tables
// becomes a join edge (TJoin: one per pair and kind, further conditions ANDed in); any other
// part over several tables is a scan condition, tested as soon as its tables are positioned.
//
// Run orders the tables (declared order with NOJOINOPTIMIZE or an OUTER join; else by the
// estimated rows each order produces, with JOINOPTIMIZECOSTS also weighing the bytes read),
// then walks the combinations: the driver in natural order, each further table positioned for
// the current rows of the earlier ones through an equality of its join conditions (a hash of
// its rows read once per run, or its index), else by reading its candidate rows; every
// condition is still tested on the positioned rows. An INNER table without a match drops the
// combination, a LEFT OUTER one continues with its NULL row. Emit is called once per resulting
// combination with each table's row in place.
//
// The plan keeps links to the query's trees and to the caller's sources, which must outlive
// it; it owns the rows it holds in memory. The session's thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/session/cursor/data_cursor.h"
#include "sql/expressions/expression_verifier.h"
#include "sql/parser/data_query.h"
#include "sql/statements/where_optimizer.h"

namespace tarnix {

// Join kinds, as the parser gives them.
inline constexpr std::uint8_t JoinInner = 1;
inline constexpr std::uint8_t JoinLeftOuter = 2;
inline constexpr std::uint8_t JoinRightOuter = 3;

// One join edge: the joined (target) table positioned from an earlier one.
struct TJoin {
  std::size_t From = 0;    // source number, 0-based in FROM order
  std::size_t Target = 0;  // likewise
  std::uint8_t Kind = JoinInner;
  std::vector<TExpToken*> Conditions;  // ANDed
};

// One source table as the join sees it; the caller owns every buffer.
struct TJoinSource {
  TSourceTable* Table = nullptr;
  TDataCursor* Cursor = nullptr;
  std::uint8_t* Buffer = nullptr;         // a record image of the table, for reads
  const std::uint8_t* NullRow = nullptr;  // the table's row with every field blank
  const std::uint8_t** Row = nullptr;     // where evaluation reads the table's current row
};

class TJoinPlan {
 public:
  // How a WHERE part is applied, for the plan.
  enum class TPartUse : std::uint8_t { Filter, PerRow, OuterTarget, Scan, JoinCondition, Constant };
  struct TPartInfo {
    TExpToken* Node = nullptr;
    std::size_t Table = 0;  // the single table of a Filter, PerRow or OuterTarget part
    TPartUse Use = TPartUse::Scan;
    std::uint8_t Level = 0;  // optimisation level of a Filter
  };

  TJoinPlan();
  ~TJoinPlan();
  TJoinPlan(const TJoinPlan&) = delete;
  TJoinPlan& operator=(const TJoinPlan&) = delete;

  // Requires: the WHERE tree and every ON condition are verified. keepDriver: the first
  // source drives every run (the target of UPDATE and DELETE).
  void Prepare(TDataQuery& query, std::vector<TJoinSource> sources, TExpressionVerifier& verifier,
               bool keepDriver = false);

  // Per driver row; returns false to stop the walk (abort).
  using TDriverStep = std::function<bool(std::uint32_t visited, std::uint32_t total)>;
  // Per combination; returns false to stop the walk (row limit).
  using TEmit = std::function<bool()>;
  // Applies the tables' filters, orders the tables and walks the combinations.
  void Run(const TWhereEvaluation& evaluation, const TDriverStep& step, const TEmit& emit);
  // Called from emit: the driver's current row is done, the walk goes on with its next row.
  void SkipDriverRow() { SkipDriver_ = true; }
  // Drops the cursor filters the last run added.
  void ClearFilters();

  // The bytes of rows all joined tables of one run may hold in memory (256 MiB); a table
  // beyond it is positioned through its index or read anew. For tests; set it before any
  // query runs, from one thread.
  static void SetHeldBytesLimit(std::size_t bytes);

  // --- for the plan text ------------------------------------------------------------------
  const std::vector<TJoin>& Edges() const { return Edges_; }
  const std::vector<std::size_t>& DeclaredOrder() const { return Declared_; }
  // The order of the last run (the declared one before a run).
  const std::vector<std::size_t>& ExecutionOrder() const { return Order_; }
  bool Reorderable() const { return Reorderable_; }
  bool NoJoinOptimize() const { return NoJoinOptimize_; }
  bool JoinOptimizeCosts() const { return JoinOptimizeCosts_; }
  const std::vector<TPartInfo>& Parts() const { return PartInfo_; }
  // The cursor filters and per-row parts of one table in the last run (empty before one).
  const TWherePlan& TableFilters(std::size_t table) const {
    static const TWherePlan none;
    return table < Filters_.size() ? Filters_[table] : none;
  }
  // A part that positions or joins a table through an edge, not a scan condition.
  bool IsEdgeCondition(const TExpToken* node) const;
  bool IsOuterTarget(std::size_t table) const { return Outer_[table]; }
  // The source table by its 0-based FROM number.
  const TSourceTable& Table(std::size_t table) const { return *Sources_[table].Table; }
  TDataCursor& Cursor(std::size_t table) const { return *Sources_[table].Cursor; }
  std::size_t TableCount() const { return Sources_.size(); }

 private:
  struct TPart;
  struct TStep;

  void CollectTables(const TExpToken& node, std::vector<std::size_t>& tables) const;
  void AddParts(TExpToken& root, int leftOf);
  void CheckJoin(const TJoinExpression& join, std::size_t target, TExpressionVerifier& verifier);
  void BuildEdges();
  void ChooseOrder();
  void PlaceParts();
  void ReadRows(TStep& step);
  void ChooseIndex(TStep& step);
  bool Walk(std::size_t at);
  bool Candidates(std::size_t at);
  bool Passes(const std::vector<TExpToken*>& parts);

  std::vector<TJoinSource> Sources_;
  std::vector<std::unique_ptr<TPart>> PartList_;
  std::vector<TJoin> Edges_;
  std::vector<TPartInfo> PartInfo_;
  std::vector<bool> Outer_;  // per source: the target of a LEFT OUTER join
  std::vector<std::size_t> Declared_;
  std::vector<std::size_t> Order_;
  bool Reorderable_ = false;
  bool NoJoinOptimize_ = false;
  bool JoinOptimizeCosts_ = false;
  bool KeepDriver_ = false;
  bool SkipDriver_ = false;
  std::uint32_t LocaleId_ = 0;

  // One run.
  std::vector<std::unique_ptr<TStep>> Steps_;
  std::vector<TWherePlan> Filters_;  // per source
  std::vector<TExpToken*> Constants_;
  TWhereEvaluation Evaluation_;
  const TDriverStep* DriverStep_ = nullptr;
  const TEmit* Emit_ = nullptr;
  std::size_t HeldBytes_ = 0;
};

}  // namespace tarnix
