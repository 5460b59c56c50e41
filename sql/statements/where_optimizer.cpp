#include "sql/statements/where_optimizer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "sql/filters/filter_index_plan.h"

namespace tarnix {

namespace {

// The exactly answered filters of one WHERE: while every one of them is in force, each walks
// its index only where the ranges of the others on the same index allow (their records are
// intersected anyway), so "K >= a AND K < b" walks the keys from a to b, not two halves of
// the index. Once one of them goes, the others walk their own ranges again.
struct TWhereFilterGroup {
  std::vector<const TFilterIndexPlan*> Plans;
  std::vector<TFilter*> Filters;
  bool Intact = true;
  bool AllActive() const {
    return Intact && std::all_of(Filters.begin(), Filters.end(),
                                 [](const TFilter* f) { return f != nullptr && f->Active(); });
  }
};

// The bytes of the cursor's record that decide node: false when the answer may depend on
// anything else (functions, sub-queries, hidden fields, BLOB contents).
// source: the table the columns met so far belong to; all must belong to one.
bool CollectFieldBytes(const TDataCursor& cursor, const TExpToken& node,
                       std::vector<std::pair<std::uint32_t, std::uint32_t>>& bytes,
                       const void*& source) {
  switch (node.NodeKind) {
    case nkColumn: {
      if (node.FieldNumber <= 0 || node.FieldNumber > cursor.GetFieldCount()) return false;
      if (!bytes.empty() && node.Source != source) return false;
      source = node.Source;
      const TFieldDesc& f = cursor.GetFieldDef(node.FieldNumber);
      if (f.DataType == dtBlob || f.Computed) return false;
      bytes.emplace_back(f.Offset, f.EndOffset() - f.Offset);
      return true;
    }
    case nkConstant:
      return true;
    case nkUnary:
    case nkBinary:
    case nkCompare:
    case nkExtended:
      break;
    default:
      return false;
  }
  if (node.Operator == opInSelect) return false;
  if (node.Left && !CollectFieldBytes(cursor, *node.Left, bytes, source)) return false;
  if (node.Right && !CollectFieldBytes(cursor, *node.Right, bytes, source)) return false;
  for (const auto& op : node.Operands) {
    if (op && !CollectFieldBytes(cursor, *op, bytes, source)) return false;
  }
  return true;
}

// One WHERE part as a cursor filter; the node belongs to the statement's tree.
class TWherePartFilter final : public TFilterExpression {
 public:
  TWherePartFilter(TDataCursor& cursor, TExpToken& part, std::unique_ptr<TFilterIndexPlan> plan,
                   const TWhereEvaluation& evaluation, std::shared_ptr<TWhereFilterGroup> group)
      : Part_(part),
        Plan_(std::move(plan)),
        Evaluation_(evaluation),
        ReferencesFields_(ReferencesColumns(part)),
        Group_(std::move(group)) {
    const void* source = nullptr;
    if (!CollectFieldBytes(cursor, part, FieldBytes_, source)) FieldBytes_.clear();
    KnowsFields_ = !FieldBytes_.empty();
  }
  ~TWherePartFilter() override {
    if (Group_) Group_->Intact = false;
  }
  TWherePartFilter(const TWherePartFilter&) = delete;
  TWherePartFilter& operator=(const TWherePartFilter&) = delete;

  std::uint8_t OptimizeLevel() const override { return Plan_->OptimizeLevel(); }
  bool AnswerFromIndexes(TDataCursor& cursor, TViewBitmap& candidates) override {
    if (Group_ && Group_->AllActive()) return Plan_->Answer(cursor, candidates, Group_->Plans);
    return Plan_->Answer(cursor, candidates);
  }
  bool ReferencesFields() const override { return ReferencesFields_; }
  bool SameAnswer(const std::uint8_t* before, const std::uint8_t* after) const override {
    if (!KnowsFields_) return false;
    for (const auto& [offset, length] : FieldBytes_) {
      if (std::memcmp(before + offset, after + offset, length) != 0) return false;
    }
    return true;
  }
  bool Evaluate(TDataCursor& /*cursor*/, const std::uint8_t* record) override {
    return EvaluateCondition(Part_, record, Evaluation_.Owner, Evaluation_.LocaleId,
                             Evaluation_.Fetch, Evaluation_.Hooks);
  }

 private:
  TExpToken& Part_;
  std::unique_ptr<TFilterIndexPlan> Plan_;
  TWhereEvaluation Evaluation_;
  bool ReferencesFields_;
  std::shared_ptr<TWhereFilterGroup> Group_;
  // Where the fields the part reads lie in a record image; empty when it reads more.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> FieldBytes_;
  bool KnowsFields_ = false;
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
    std::vector<std::unique_ptr<TFilterIndexPlan>> indexes;
    std::size_t exact = 0;
    for (TExpToken* part : parts) {
      indexes.push_back(std::make_unique<TFilterIndexPlan>(cursor, *part));
      if (indexes.back()->OptimizeLevel() == 2) ++exact;
    }
    auto group = exact >= 2 ? std::make_shared<TWhereFilterGroup>() : nullptr;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      TExpToken* part = parts[i];
      std::unique_ptr<TFilterIndexPlan>& index = indexes[i];
      const std::uint8_t level = index->OptimizeLevel();
      if (level == 0 && !allAsFilters) {
        plan.PostParts.push_back(part);
        continue;
      }
      plan.OptimizeLevel = std::max(plan.OptimizeLevel, level);
      const TFilterIndexPlan* walks = index.get();
      const bool grouped = group && level == 2;
      TFilter* filter = cursor.AddExprFilter(std::make_unique<TWherePartFilter>(
          cursor, *part, std::move(index), evaluation, grouped ? group : nullptr));
      if (grouped) {
        group->Plans.push_back(walks);
        group->Filters.push_back(filter);
      }
      plan.Filters.push_back(filter);
      plan.FilterParts.push_back(part);
      plan.FilterIndexes.push_back(walks);
    }
    // One activation: each one rebuilds every active filter's walk.
    if (!plan.Filters.empty()) cursor.ActivateFilters(plan.Filters);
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
