#include "sql/statements/where_optimizer.h"

#include <memory>

#include "sql/filters/filter_index_plan.h"

namespace tarnix {

namespace {

// One WHERE part as a cursor filter; the node belongs to the statement's tree.
class TWherePartFilter final : public TFilterExpression {
 public:
  TWherePartFilter(TExpToken& part, std::unique_ptr<TFilterIndexPlan> plan,
                   const TWhereEvaluation& evaluation)
      : Part_(part),
        Plan_(std::move(plan)),
        Evaluation_(evaluation),
        ReferencesFields_(ReferencesColumns(part)) {}

  std::uint8_t OptimizeLevel() const override { return Plan_->OptimizeLevel(); }
  bool AnswerFromIndexes(TDataCursor& cursor, TViewBitmap& candidates) override {
    return Plan_->Answer(cursor, candidates);
  }
  bool ReferencesFields() const override { return ReferencesFields_; }
  bool Evaluate(TDataCursor& /*cursor*/, const std::uint8_t* record) override {
    return EvaluateCondition(Part_, record, Evaluation_.Owner, Evaluation_.LocaleId,
                             Evaluation_.Fetch, Evaluation_.Hooks);
  }

 private:
  TExpToken& Part_;
  std::unique_ptr<TFilterIndexPlan> Plan_;
  TWhereEvaluation Evaluation_;
  bool ReferencesFields_;
};

}  // namespace

void SplitConjuncts(TExpToken& root, std::vector<TExpToken*>& parts) {
  if (root.NodeKind == nkBinary && root.Operator == opAnd && root.Left && root.Right) {
    SplitConjuncts(*root.Left, parts);
    SplitConjuncts(*root.Right, parts);
    return;
  }
  parts.push_back(&root);
}

TWherePlan ApplyWhere(TDataCursor& cursor, TExpToken& where, const TWhereEvaluation& evaluation,
                      bool allAsFilters) {
  std::vector<TExpToken*> parts;
  SplitConjuncts(where, parts);
  return ApplyWhereParts(cursor, parts, evaluation, allAsFilters);
}

TWherePlan ApplyWhereParts(TDataCursor& cursor, const std::vector<TExpToken*>& parts,
                           const TWhereEvaluation& evaluation, bool allAsFilters) {
  TWherePlan plan;
  try {
    for (TExpToken* part : parts) {
      auto index = std::make_unique<TFilterIndexPlan>(cursor, *part);
      const std::uint8_t level = index->OptimizeLevel();
      if (level == 0 && !allAsFilters) {
        plan.PostParts.push_back(part);
        continue;
      }
      plan.OptimizeLevel = std::max(plan.OptimizeLevel, level);
      const TFilterIndexPlan* walks = index.get();
      TFilter* filter = cursor.AddExprFilter(
          std::make_unique<TWherePartFilter>(*part, std::move(index), evaluation));
      plan.Filters.push_back(filter);
      plan.FilterParts.push_back(part);
      plan.FilterIndexes.push_back(walks);
    }
    for (TFilter* filter : plan.Filters) cursor.ActivateFilter(filter);
  } catch (...) {
    ClearWhereFilters(cursor, plan);
    throw;
  }
  return plan;
}

void ClearWhereFilters(TDataCursor& cursor, TWherePlan& plan) {
  for (TFilter* filter : plan.Filters) cursor.DropFilter(filter);
  plan.Filters.clear();
  plan.FilterParts.clear();
  plan.FilterIndexes.clear();
  plan.PostParts.clear();
  plan.OptimizeLevel = 0;
}

bool PassesPostParts(const TWherePlan& plan, const std::uint8_t* record,
                     const TWhereEvaluation& evaluation) {
  for (TExpToken* part : plan.PostParts) {
    if (!EvaluateCondition(*part, record, evaluation.Owner, evaluation.LocaleId, evaluation.Fetch,
                           evaluation.Hooks)) {
      return false;
    }
  }
  return true;
}

}  // namespace tarnix
