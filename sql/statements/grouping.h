// TGrouping: GROUP BY, HAVING and the aggregates of a canned SELECT (also the one grouped
// row of a select list made only of aggregates).
//
// Prepare resolves the GROUP BY items (result columns by name or number; a name that is no
// result column may name a source column, grouping by a value the result does not show)
// and verifies HAVING, whose columns outside aggregates must be result columns. During the
// fill, Take receives each candidate source row: its group is found by the GROUP BY values
// and every aggregate of the select list and of HAVING is accumulated for it. Finish turns
// the groups into result rows: aggregates finished (AVG divided by the type's rule, STDDEV
// from count, sum and sum of squares), rows ordered by the result's primary index, RUNSUM as
// the running total in that order, expressions over aggregates evaluated, HAVING applied,
// TOP and the row limit cut, and the rows appended.
//
// The groups live in memory: one result record image and one accumulator per aggregate for
// each group (source rows are not kept). The query, verifier and the evaluation owner are
// links that must outlive the object. The session's thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/formats/index_desc.h"
#include "sql/expressions/evaluate.h"
#include "sql/expressions/expression_verifier.h"
#include "sql/parser/data_query.h"

namespace tarnix {

class TDataCursor;

inline constexpr std::size_t MaxGroupByColumns = 1024;

class TGrouping {
 public:
  struct TContext {
    void* Owner = nullptr;
    TFetchColumn Fetch = nullptr;
    std::uint32_t LocaleId = 0;
    const TEvaluationHooks* Hooks = nullptr;
  };
  // Fills the record with the result's non-aggregate columns for the source row.
  using TBuildRow = std::function<void(const std::uint8_t* row, std::uint8_t* record)>;

  TGrouping(TDataQuery& query, TExpressionVerifier& verifier);
  ~TGrouping();
  TGrouping(const TGrouping&) = delete;
  TGrouping& operator=(const TGrouping&) = delete;

  // After the select list is verified with the source resolver (owner, resolve), which
  // HAVING's aggregate arguments use too. Errors: TARNIX_SQLPARSE through the verifier.
  void Prepare(void* owner, TExpressionVerifier::TResolveColumn resolve);

  // Result field numbers of the GROUP BY columns the result shows, in GROUP BY order.
  std::vector<TIndexFieldDef> GroupByKeyFields() const;

  void Start(const TContext& context, TBuildRow buildRow, std::uint32_t recordSize);
  void Take(const std::uint8_t* row);
  // Appends the finished rows to the (empty) result.
  void Finish(TDataCursor& result);

 private:
  struct TAggregate;
  struct TAccumulator;

  void CollectAggregates(TExpToken& node, bool inHaving);
  void CollectHavingColumns(TExpToken& node);
  void ResolveGroupBy();
  static bool ResolveHavingColumn(void* owner, TExpToken& column);
  static void RestoreAggregate(void* owner, TExpToken& call);
  static void FetchHavingColumn(void* owner, const std::uint8_t* record, TExpToken& column);
  void Accumulate(TAggregate& aggregate, TAccumulator& acc);
  void LoadAggregates(std::size_t group, const std::vector<double>* running);
  void FinishColumns(TDataCursor& result, std::uint8_t* record);

  TDataQuery& Query_;
  TExpressionVerifier& Verifier_;
  void* SourceOwner_ = nullptr;
  TExpressionVerifier::TResolveColumn SourceResolve_ = nullptr;

  std::vector<TExpToken*> KeyNodes_;
  std::vector<std::unique_ptr<TAggregate>> Aggregates_;
  std::vector<const TExpToken*> HavingColumns_;
  bool HasRunSum_ = false;
  int HavingMarker_ = 0;  // the Source of HAVING's result-column nodes

  TContext Context_;
  TEvaluationHooks FinalHooks_;
  TBuildRow BuildRow_;
  std::uint32_t RecordSize_ = 0;
  std::string Key_;
  std::unordered_map<std::string, std::uint32_t> Index_;
  std::vector<std::uint8_t> Records_;
  std::vector<TAccumulator> Accumulators_;
  TDataCursor* Result_ = nullptr;
  const std::uint8_t* CurrentRecord_ = nullptr;
};

}  // namespace tarnix
