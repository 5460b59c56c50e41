/*
 * Collects source rows into groups in memory and turns each group into at most one result row. The
 * calls run Prepare, Start, Take for each row, then Finish. A group's number, given in order of
 * first appearance, is its position in both Records_ and Accumulators_, and Index_ maps the
 * group's key bytes to it. Finished values travel through the query's own expression nodes:
 * LoadAggregates writes one group's values into the aggregate calls, and the result columns and
 * HAVING then read them there. The nodes therefore hold one group at a time and must be loaded
 * again before another is evaluated.
 */
#include "sql/statements/grouping.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "engine/core/text_utils.h"
#include "engine/formats/field_desc.h"
#include "engine/formats/index_file.h"
#include "engine/formats/index_key.h"
#include "engine/session/cursor/data_cursor.h"
#include "engine/table/data_table.h"
#include "sql/expressions/compare_values.h"
#include "sql/expressions/value_access.h"
#include "sql/filters/filter_values.h"
#include "sql/statements/result_table.h"

namespace tarnix {

namespace {

// How an aggregate adds its argument up.
enum class TSumKind : std::uint8_t { Integer, Float, Currency };

// The kind decides which accumulator field SUM, RUNSUM and AVG use. BCD is added up as 64-bit
// integers, which keeps the sum free of floating-point rounding. Types such as strings also fall
// to Integer, which does no harm for COUNT, MIN and MAX because they do not read the kind.
TSumKind SumKindOf(TDataType type) {
  switch (type) {
    case dtFloat:
    case dtTimestamp:
    case dtNone:
      return TSumKind::Float;
    case dtBCD:
      return TSumKind::Currency;
    default:
      return TSumKind::Integer;
  }
}

// Callers stop descending at such a node, so whatever lies inside an aggregate's argument belongs
// to that aggregate.
bool IsAggregateCall(const TExpToken& node) {
  return node.NodeKind == nkFunction && IsAggregateCode(node.Operator);
}

// A call without an operand counts as a star too. Code that reads Operands[0] relies on this test
// having failed first.
bool IsStarArgument(const TExpToken& call) {
  const TExpToken* a = call.Operand(0);
  return a == nullptr || (a->NodeKind == nkColumn && a->ColumnName == "*");
}

// a / b rounded half away from zero.
std::int64_t RoundedDivision(std::int64_t a, std::int64_t b) {
  // C++ division truncates toward zero, so the remainder has the sign of a. For -7 / 2, q is -3
  // and r is -1; twice 1 reaches 2, so the result is -4. The divisor must be positive, which a
  // non-zero row count is.
  const std::int64_t q = a / b;
  const std::int64_t r = a % b;
  if (2 * (r < 0 ? -r : r) >= b) return a < 0 ? q - 1 : q + 1;
  return q;
}

// The node's value as key bytes: a has-value byte, then the value.
void AppendKey(std::string& key, const TExpToken& node) {
  // NULL is a lone zero byte, so all NULLs fall into one group, apart from the empty string, which
  // gives the bytes 1 and 0.
  if (node.IsNull || node.DataType == dtNone) {
    key.push_back('\0');
    return;
  }
  key.push_back('\1');
  if (node.DataType == dtString) {
    const std::string_view s = node.GetString();
    key.append(s);
    // String lengths vary, so the terminator marks where this value ends and the next column's
    // has-value byte begins.
    key.push_back('\0');
    return;
  }
  key.append(reinterpret_cast<const char*>(node.Value()), node.Size());
}

}  // namespace

// One aggregate call of the select list or of HAVING, shared by all groups; what differs from
// group to group is in TAccumulator. Call points into the query's tree and does not own the node.
struct TGrouping::TAggregate {
  TExpToken* Call = nullptr;
  bool LoadedNull = false;  // the evaluator clears a call's null flag; this restores it
  TSumKind Kind = TSumKind::Integer;
  TExpToken Best;  // MIN and MAX: the argument's type, loaded for comparisons
};

// The state of one aggregate in one group. They lie group after group in one array: with 3
// aggregates, group 2 has entries 6 to 8.
struct TGrouping::TAccumulator {
  std::int64_t Count = 0;
  std::int64_t Sum = 0;            // Integer and Currency kinds
  double SumF = 0;                 // Float kind, and STDDEV's sum
  double SumSq = 0;                // STDDEV
  std::vector<std::uint8_t> Best;  // MIN and MAX: the value buffer; empty until a value
};

TGrouping::TGrouping(TDataQuery& query, TExpressionVerifier& verifier)
    : Query_(query), Verifier_(verifier) {}

// Defined here because destroying the members needs the complete TAggregate and TAccumulator,
// which the header only declares.
TGrouping::~TGrouping() = default;

// Walks the tree and records its aggregate calls in the order met; that order fixes each one's
// accumulator slot. The tree must be verified already, since the argument's data type is read
// here.
void TGrouping::CollectAggregates(TExpToken& node, bool inHaving) {
  if (IsAggregateCall(node)) {
    auto aggregate = std::make_unique<TAggregate>();
    aggregate->Call = &node;
    const TExpToken* a = node.Operand(0);
    aggregate->Kind = IsStarArgument(node) ? TSumKind::Integer : SumKindOf(a->DataType);
    if (!IsStarArgument(node)) aggregate->Best.CopyTypeFrom(*a);
    if (node.Operator == fnRunSum) HasRunSum_ = true;
    Aggregates_.push_back(std::move(aggregate));
    return;
  }
  if (node.Left) CollectAggregates(*node.Left, inHaving);
  if (node.Right) CollectAggregates(*node.Right, inHaving);
  for (auto& op : node.Operands) {
    if (op) CollectAggregates(*op, inHaving);
  }
}

// Lists the HAVING columns that stand outside aggregates, by node address, so that
// ResolveHavingColumn can tell them from columns inside an aggregate's argument.
void TGrouping::CollectHavingColumns(TExpToken& node) {
  if (IsAggregateCall(node)) return;
  if (node.NodeKind == nkColumn) HavingColumns_.push_back(&node);
  if (node.Left) CollectHavingColumns(*node.Left);
  if (node.Right) CollectHavingColumns(*node.Right);
  for (auto& op : node.Operands) {
    if (op) CollectHavingColumns(*op);
  }
}

// Expects one call per object: the node lists are appended to and not cleared. The GROUP BY items
// come first, then HAVING is verified, and the aggregates are collected last, when their argument
// types are known.
void TGrouping::Prepare(void* owner, TExpressionVerifier::TResolveColumn resolve) {
  SourceOwner_ = owner;
  SourceResolve_ = resolve;
  ResolveGroupBy();
  if (Query_.HasHaving && Query_.Having) {
    CollectHavingColumns(*Query_.Having);
    // The verifier is shared with the rest of the statement, so the source resolver is put back on
    // both the normal and the error path.
    Verifier_.SetColumnResolver(this, &ResolveHavingColumn);
    try {
      Verifier_.VerifyExpression(Query_.Having, true, true);
    } catch (...) {
      Verifier_.SetColumnResolver(owner, resolve);
      throw;
    }
    Verifier_.SetColumnResolver(owner, resolve);
  }
  for (auto& field : Query_.ResultFields) {
    if (field->AggregateKind != akNone) CollectAggregates(*field->Expression, false);
  }
  if (Query_.HasHaving && Query_.Having) CollectAggregates(*Query_.Having, true);
}

// Fills KeyNodes_ with the expressions whose values form the group key, in GROUP BY order. A name
// is looked up among the result columns first, and only when none matches is it taken as a source
// column.
void TGrouping::ResolveGroupBy() {
  auto& columns = Query_.ResultFields;
  auto& items = Query_.GroupBy;
  if (items.size() > MaxGroupByColumns) {
    Verifier_.RaiseAt(
        *items[MaxGroupByColumns]->Expression,
        "Maximum number of GROUP BY columns (" + std::to_string(MaxGroupByColumns) + ") exceeded");
  }
  for (auto& item : items) {
    TExpToken& node = *item->Expression;
    // Column numbers count from 1; 0 means the item was given by name.
    if (item->ColumnNumber != 0) {
      if (item->ColumnNumber > columns.size()) {
        Verifier_.RaiseAt(node, "Expected column number but instead found " + node.Text);
      }
      if (IsBlobType(columns[item->ColumnNumber - 1]->DataType)) {
        Verifier_.RaiseAt(node, "Invalid GROUP BY BLOB column number");
      }
    } else {
      auto found = std::find_if(columns.begin(), columns.end(), [&](const auto& c) {
        if (!SameFieldName(c->ResultName, item->ColumnName)) return false;
        if (item->CorrelationName.empty()) return true;
        return c->SourceTable != nullptr &&
               SameText(c->SourceTable->CorrelationName, item->CorrelationName);
      });
      if (found == columns.end()) {
        // A source column the result does not show still groups.
        Verifier_.VerifyExpression(item->Expression, false, true);
        if (IsBlobType(item->Expression->DataType)) {
          Verifier_.RaiseAt(node, "Invalid GROUP BY BLOB column name");
        }
        // ColumnNumber stays 0 here, which is how GroupByKeyFields knows to leave the item out.
        KeyNodes_.push_back(item->Expression.get());
        continue;
      }
      if (IsBlobType((*found)->DataType)) {
        Verifier_.RaiseAt(node, "Invalid GROUP BY BLOB column name");
      }
      // From here on a named item looks like a numbered one, and GroupByKeyFields relies on the
      // number stored here.
      item->ColumnNumber = (*found)->ResultNumber;
    }
    TResultField& column = *columns[item->ColumnNumber - 1];
    // An aggregate's value is known only after the grouping, so it cannot be part of the key.
    if (column.AggregateKind != akNone) Verifier_.RaiseKindError(node, ksColumn);
    KeyNodes_.push_back(column.Expression.get());
  }
}

std::vector<TIndexFieldDef> TGrouping::GroupByKeyFields() const {
  std::vector<TIndexFieldDef> fields;
  for (const auto& item : Query_.GroupBy) {
    if (item->ColumnNumber == 0) continue;
    const auto number = static_cast<std::int16_t>(item->ColumnNumber);
    const bool twice = std::any_of(fields.begin(), fields.end(),
                                   [&](const TIndexFieldDef& f) { return f.Number == number; });
    // GROUP BY 2, 1, 2 gives fields 2 and 1. Columns beyond the limit are left out of this list
    // only; Take still groups by every item.
    if (!twice && fields.size() < MaxIndexFields - 1) fields.push_back({number, false});
  }
  return fields;
}

// Called by the verifier for each column in HAVING. Those inside an aggregate's argument go to the
// source resolver, because they are evaluated on source rows; the others are bound to a result
// column.
bool TGrouping::ResolveHavingColumn(void* owner, TExpToken& column) {
  auto& self = *static_cast<TGrouping*>(owner);
  const bool outside = std::find(self.HavingColumns_.begin(), self.HavingColumns_.end(), &column) !=
                       self.HavingColumns_.end();
  if (!outside) return self.SourceResolve_(self.SourceOwner_, column);
  const auto& columns = self.Query_.ResultFields;
  auto found = std::find_if(columns.begin(), columns.end(), [&](const auto& c) {
    if (SameFieldName(c->ResultName, column.ColumnName)) {
      return column.CorrelationName.empty() ||
             (c->SourceTable != nullptr &&
              SameText(c->SourceTable->CorrelationName, column.CorrelationName));
    }
    // A plain column named by its source name under another result name.
    return !c->IsExpression && SameFieldName(c->ColumnName, column.ColumnName) &&
           (column.CorrelationName.empty() ||
            (c->SourceTable != nullptr &&
             SameText(c->SourceTable->CorrelationName, column.CorrelationName)));
  });
  if (found == columns.end()) {
    self.Verifier_.RaiseAt(column, "Expression in HAVING clause not found in source columns");
  }
  const TResultField& field = **found;
  // The marker's address tells FetchHavingColumn that FieldNumber counts result columns and not
  // those of a source table.
  column.Source = &self.HavingMarker_;
  column.FieldNumber = static_cast<std::int16_t>(field.ResultNumber);
  column.SetType(field.DataType, field.SubType, field.Size, field.Scale);
  return true;
}

// Reads from CurrentRecord_ and Result_, not from the record passed in, so Finish must set both
// before HAVING is evaluated.
void TGrouping::FetchHavingColumn(void* owner, const std::uint8_t* /*record*/, TExpToken& column) {
  auto& self = *static_cast<TGrouping*>(owner);
  if (column.Source == &self.HavingMarker_) {
    FetchFieldValue(*self.Result_, self.Result_->GetFieldDef(column.FieldNumber),
                    self.CurrentRecord_, column);
    return;
  }
  // An aggregate's argument: its value is not used once the groups are finished.
  self.Context_.Fetch(self.Context_.Owner, nullptr, column);
}

// Drops the groups of an earlier fill but keeps what Prepare resolved, so a prepared object can be
// filled again.
void TGrouping::Start(const TContext& context, TBuildRow buildRow, std::uint32_t recordSize) {
  Context_ = context;
  // Finished aggregates keep the values loaded into them. The hooks other than the
  // aggregates' own serve the rows, not the groups.
  FinalHooks_ = TEvaluationHooks{};
  FinalHooks_.Aggregate = &RestoreAggregate;
  BuildRow_ = std::move(buildRow);
  RecordSize_ = recordSize;
  Index_.clear();
  Records_.clear();
  Accumulators_.clear();
}

void TGrouping::Take(const std::uint8_t* row) {
  // Without GROUP BY there are no key nodes, the key stays empty and every row lands in the one
  // group.
  Key_.clear();
  for (TExpToken* node : KeyNodes_) {
    EvaluateExpression(*node, row, Context_.Owner, Context_.LocaleId, Context_.Fetch,
                       Context_.Hooks);
    AppendKey(Key_, *node);
  }
  const auto groups = static_cast<std::uint32_t>(Index_.size());
  // The new number is used only if the key is not there yet; otherwise the group keeps the one it
  // has.
  auto [at, added] = Index_.try_emplace(Key_, groups);
  const std::size_t group = at->second;
  if (added) {
    // Growing may move both arrays, so groups are addressed by offset and pointers are taken only
    // after the resize.
    Records_.resize(Records_.size() + RecordSize_);
    BuildRow_(row, Records_.data() + group * RecordSize_);
    Accumulators_.resize(Accumulators_.size() + Aggregates_.size());
  }
  TAccumulator* acc = Accumulators_.data() + group * Aggregates_.size();
  for (auto& aggregate : Aggregates_) {
    TExpToken& call = *aggregate->Call;
    if (!IsStarArgument(call)) {
      EvaluateExpression(*call.Operands[0], row, Context_.Owner, Context_.LocaleId, Context_.Fetch,
                         Context_.Hooks);
    }
    Accumulate(*aggregate, *acc++);
  }
}

void TGrouping::Accumulate(TAggregate& aggregate, TAccumulator& acc) {
  const TExpToken& call = *aggregate.Call;
  if (IsStarArgument(call)) {
    ++acc.Count;
    return;
  }
  const TExpToken& a = *call.Operands[0];
  // NULLs are left out before the count, so they do not weigh in an average: 4, NULL and 8 give 12
  // / 2 = 6.
  if (a.IsNull || a.DataType == dtNone) return;
  ++acc.Count;
  switch (call.Operator) {
    case fnCount:
      return;
    case fnMin:
    case fnMax: {
      if (!acc.Best.empty()) {
        TExpToken& best = aggregate.Best;
        // Best is one scratch node for all groups, so the size of this group's value is set before
        // its bytes are copied in.
        best.SetSize(static_cast<std::uint32_t>(acc.Best.size()));
        std::memcpy(best.Value(), acc.Best.data(), acc.Best.size());
        best.IsNull = false;
        const int order = CompareValues(a, best, Context_.LocaleId);
        // On a tie the value already held stays.
        if (call.Operator == fnMin ? order >= 0 : order <= 0) return;
      }
      acc.Best.assign(a.Value(), a.Value() + a.Size());
      return;
    }
    case fnStdDev: {
      const double v = ReadDouble(a);
      acc.SumF += v;
      acc.SumSq += v * v;
      return;
    }
    default:  // SUM, RUNSUM, AVG
      switch (aggregate.Kind) {
        case TSumKind::Integer:
          acc.Sum += ReadInt64(a);
          return;
        case TSumKind::Float:
          acc.SumF += ReadDouble(a);
          return;
        case TSumKind::Currency:
          acc.Sum += ReadCurrency(a);
          return;
      }
  }
}

// Puts the group's finished aggregate values into the aggregate nodes; running holds the
// RUNSUM totals up to this group (nullptr: the group's own sums).
void TGrouping::LoadAggregates(std::size_t group, const std::vector<double>* running) {
  const TAccumulator* acc = Accumulators_.data() + group * Aggregates_.size();
  for (std::size_t i = 0; i < Aggregates_.size(); ++i, ++acc) {
    TExpToken& node = *Aggregates_[i]->Call;
    const TSumKind kind = Aggregates_[i]->Kind;
    node.IsNull = false;
    // Each case leaves through continue, so a destructor does the recording: it runs at the end of
    // every pass, after the value or NULL has been written.
    struct TNoteNull {
      TAggregate& Aggregate;
      TExpToken& Node;
      ~TNoteNull() { Aggregate.LoadedNull = Node.IsNull; }
    } note{*Aggregates_[i], node};
    switch (node.Operator) {
      case fnCount:
        WriteInt64(node, acc->Count);
        continue;
      case fnMin:
      case fnMax:
        if (acc->Best.empty()) {
          WriteNull(node);
        } else {
          node.SetSize(static_cast<std::uint32_t>(acc->Best.size()));
          std::memcpy(node.Value(), acc->Best.data(), acc->Best.size());
        }
        continue;
      case fnStdDev: {
        const double n = static_cast<double>(acc->Count);
        if (acc->Count == 0) {
          WriteNull(node);
        } else if (acc->Count == 1) {
          WriteDouble(node, 0);
        } else {
          // The sample variance, from running sums only. For 2 and 4 the sums are 6 and 20, so (20
          // - 36 / 2) / 1 = 2. Rounding can push a variance near zero slightly below it, which the
          // clamp keeps out of the square root.
          const double variance = (acc->SumSq - acc->SumF * acc->SumF / n) / (n - 1);
          WriteDouble(node, std::sqrt(std::max(0.0, variance)));
        }
        continue;
      }
      case fnAvg:
        if (acc->Count == 0) {
          WriteNull(node);
        } else if (kind == TSumKind::Currency) {
          WriteCurrency(node, RoundedDivision(acc->Sum, acc->Count));
        } else if (node.DataType == dtFloat || node.DataType == dtTimestamp) {
          const double sum = kind == TSumKind::Float ? acc->SumF : static_cast<double>(acc->Sum);
          WriteDouble(node, sum / static_cast<double>(acc->Count));
        } else {
          // An integer average drops the fraction: 7 over 2 rows gives 3.
          WriteInt64(node, acc->Sum / acc->Count);
        }
        continue;
      default: {  // SUM, RUNSUM
        if (node.Operator == fnRunSum && running != nullptr) {
          const double total = (*running)[i];
          // NaN stands for no value so far: groups ahead of the first one with a value show NULL.
          if (std::isnan(total)) {
            WriteNull(node);
          } else if (kind == TSumKind::Float) {
            WriteDouble(node, total);
          } else if (kind == TSumKind::Currency) {
            WriteCurrency(node, static_cast<std::int64_t>(total));
          } else {
            WriteInt64(node, static_cast<std::int64_t>(total));
          }
          continue;
        }
        // A sum over no values is NULL and not 0.
        if (acc->Count == 0) {
          WriteNull(node);
        } else if (kind == TSumKind::Float) {
          WriteDouble(node, acc->SumF);
        } else if (kind == TSumKind::Currency) {
          WriteCurrency(node, acc->Sum);
        } else {
          WriteInt64(node, acc->Sum);
        }
        continue;
      }
    }
  }
}

// The aggregate columns of the record from the loaded aggregate nodes.
void TGrouping::FinishColumns(TDataCursor& result, std::uint8_t* record) {
  for (auto& field : Query_.ResultFields) {
    if (field->AggregateKind == akNone) continue;
    TExpToken& node = *field->Expression;
    // An expression around aggregates has to be computed from the loaded calls; a plain
    // aggregate's node already holds its value.
    if (field->AggregateKind == akOverAggregates) {
      EvaluateExpression(node, nullptr, this, Context_.LocaleId, &FetchHavingColumn, &FinalHooks_);
    }
    StoreColumnValue(result, result.GetFieldDef(field->ResultNumber), node, record);
  }
}

// Finds the call by its address; the value loaded into the node is left alone and only the null
// flag is set again.
void TGrouping::RestoreAggregate(void* owner, TExpToken& call) {
  auto& self = *static_cast<TGrouping*>(owner);
  for (const auto& aggregate : self.Aggregates_) {
    if (aggregate->Call == &call) {
      call.IsNull = aggregate->LoadedNull;
      return;
    }
  }
}

void TGrouping::Finish(TDataCursor& result) {
  Result_ = &result;
  // Aggregates without GROUP BY make one row, also over no rows.
  if (!Query_.HasGroupBy && Index_.empty()) {
    // The empty key and number 0 are what Take would have used. The untouched accumulators then
    // give COUNT 0 and SUM NULL.
    Index_.emplace(std::string(), 0);
    Records_.assign(RecordSize_, 0);
    BuildRow_(nullptr, Records_.data());
    Accumulators_.resize(Aggregates_.size());
  }
  const std::size_t count = Index_.size();
  // Aggregate columns must be in the records before the sort keys are built from them. RUNSUM
  // holds the group's own sum at this stage, as its total depends on the order still to be found.
  for (std::size_t g = 0; g < count; ++g) {
    LoadAggregates(g, nullptr);
    FinishColumns(result, Records_.data() + g * RecordSize_);
  }

  // The rows in result order: the primary key of each, RecordID 0 throughout, so that a
  // stable sort leaves equal keys in the order their groups came.
  const TKeyFormat& format = result.Table()->IndexFile().KeyFormat(0);
  const unsigned keySize = format.KeySize();
  std::vector<std::uint8_t> keys(count * keySize);
  for (std::size_t g = 0; g < count; ++g) {
    format.BuildKey(Records_.data() + g * RecordSize_, RecordSize_, keys.data() + g * keySize);
  }
  std::vector<std::uint32_t> order(count);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return format.Compare(keys.data() + std::size_t{a} * keySize,
                          keys.data() + std::size_t{b} * keySize, keySize) < 0;
  });

  std::vector<double> running(Aggregates_.size(), std::nan(""));
  std::int64_t limit = -1;
  // A set-operation chain cuts its merged rows instead.
  if (Query_.Members.empty()) {
    if (Query_.TopCount >= 0) limit = Query_.TopCount;
    // The smaller of the two limits wins: TOP 10 with a row limit of 5 stops at 5. A limit of 0
    // gives no rows, and -1 means none is set.
    if (Query_.MaxRowCount != -1 && (limit < 0 || Query_.MaxRowCount < limit)) {
      limit = Query_.MaxRowCount;
    }
  }
  std::int64_t appended = 0;
  const bool having = Query_.HasHaving && Query_.Having;
  for (std::uint32_t g : order) {
    if (limit >= 0 && appended >= limit) break;
    std::uint8_t* record = Records_.data() + std::size_t{g} * RecordSize_;
    if (HasRunSum_) {
      const TAccumulator* acc = Accumulators_.data() + std::size_t{g} * Aggregates_.size();
      for (std::size_t i = 0; i < Aggregates_.size(); ++i) {
        // A group without values leaves the total as it was: sums of 5, none and 7 show 5, 5 and
        // 12. Groups that HAVING drops further down are still added in.
        if (Aggregates_[i]->Call->Operator != fnRunSum || acc[i].Count == 0) continue;
        const double own =
            Aggregates_[i]->Kind == TSumKind::Float ? acc[i].SumF : static_cast<double>(acc[i].Sum);
        running[i] = std::isnan(running[i]) ? own : running[i] + own;
      }
      LoadAggregates(g, &running);
      FinishColumns(result, record);
    } else if (having) {
      // The nodes still hold whichever group was loaded last, so this group's values are loaded
      // again for HAVING.
      LoadAggregates(g, nullptr);
    }
    if (having) {
      CurrentRecord_ = record;
      if (!EvaluateCondition(*Query_.Having, record, this, Context_.LocaleId, &FetchHavingColumn,
                             &FinalHooks_)) {
        continue;
      }
    }
    result.AppendRecord(record, false, false, false, true, false);
    // Only rows that passed HAVING count toward the limit.
    ++appended;
  }
  Result_ = nullptr;
}

}  // namespace tarnix
