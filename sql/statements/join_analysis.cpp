// Preparing a join: the WHERE and ON conditions split into parts, the join checks, the join
// edges, and the choice of the table order for a run.
#include <algorithm>
#include <cmath>

#include "engine/core/data_engine.h"
#include "engine/core/error_codes.h"
#include "engine/core/text_utils.h"
#include "sql/expressions/value_access.h"
#include "sql/statements/join_plan.h"
#include "sql/statements/join_steps.h"

namespace tarnix {

namespace {

// True only when both operands exist, which lets BuildEdges dereference Left and Right without a
// test of its own.
bool IsComparison(const TExpToken& node) {
  if (node.NodeKind != nkBinary || !node.Left || !node.Right) return false;
  switch (node.Operator) {
    case opEqual:
    case opNotEqual:
    case opGreater:
    case opLess:
    case opGreaterEqual:
    case opLessEqual:
      return true;
    default:
      return false;
  }
}

// The condition's first token: messages point at where it starts.
const TExpToken& FirstToken(const TExpToken& node) {
  const TExpToken* first = &node;
  auto visit = [&](const TExpToken& n, auto& self) -> void {
    if (n.Line != 0 && (first->Line == 0 || n.Line < first->Line ||
                        (n.Line == first->Line && n.Column < first->Column))) {
      first = &n;
    }
    if (n.Left) self(*n.Left, self);
    if (n.Right) self(*n.Right, self);
    for (const auto& op : n.Operands) {
      if (op) self(*op, self);
    }
  };
  visit(node, visit);
  return *first;
}

bool Contains(const std::vector<std::size_t>& tables, std::size_t t) {
  return std::find(tables.begin(), tables.end(), t) != tables.end();
}

}  // namespace

TJoinPlan::TJoinPlan() = default;
TJoinPlan::~TJoinPlan() = default;

// Appends the indexes of the sources whose columns the expression names, each once and in order of
// first mention. A column whose table is not among Sources_ adds nothing, so an empty list means
// the value does not depend on the joined tables.
void TJoinPlan::CollectTables(const TExpToken& node, std::vector<std::size_t>& tables) const {
  if (node.NodeKind == nkColumn && node.ColumnName != "*") {
    for (std::size_t i = 0; i < Sources_.size(); ++i) {
      if (Sources_[i].Table != node.Source) continue;
      if (!Contains(tables, i)) tables.push_back(i);
      break;
    }
  }
  if (node.Left) CollectTables(*node.Left, tables);
  if (node.Right) CollectTables(*node.Right, tables);
  for (const auto& op : node.Operands) {
    if (op) CollectTables(*op, tables);
  }
}

// Each part keeps a plain pointer into the query's tree, which must therefore outlive the plan.
// leftOf is the target's index for a LEFT OUTER condition and -1 for a condition that filters
// combinations.
void TJoinPlan::AddParts(TExpToken& root, int leftOf) {
  std::vector<TExpToken*> nodes;
  SplitConjuncts(root, nodes);
  for (TExpToken* node : nodes) {
    auto part = std::make_unique<TPart>();
    part->Node = node;
    part->LeftOf = leftOf;
    CollectTables(*node, part->Tables);
    // BuildEdges takes Tables[0] as the earlier declared table of a pair, so the list must be in
    // ascending order.
    std::sort(part->Tables.begin(), part->Tables.end());
    // "column = value of other tables", either way round: the column's table can be
    // positioned by the value.
    if (node->NodeKind == nkBinary && node->Operator == opEqual && node->Left && node->Right &&
        !node->CaseInsensitive && node->PartialLength == 0) {
      // Both sides are tried, so an equality of two columns can give two probes: a.x = b.y may
      // position a by b's value and b by a's. Which one serves depends on the order chosen later.
      for (int side = 0; side < 2; ++side) {
        TExpToken* column = side == 0 ? node->Left.get() : node->Right.get();
        TExpToken* value = side == 0 ? node->Right.get() : node->Left.get();
        if (column->NodeKind != nkColumn) continue;
        std::vector<std::size_t> own;
        CollectTables(*column, own);
        std::vector<std::size_t> others;
        CollectTables(*value, others);
        // A value without other tables is no join probe, and one that reads the column's own table
        // would need the very row being looked for, as in a.x = a.y + b.z.
        if (own.size() != 1 || others.empty() || Contains(others, own[0])) continue;
        const std::uint8_t key = ProbeKeyClass(*column, *value, LocaleId_);
        if (key == NoProbeKey) continue;
        // The list of other tables is moved into the probe, so nothing may read it after this.
        part->Probes.push_back({own[0], column, value, std::move(others), key});
      }
    }
    PartList_.push_back(std::move(part));
  }
}

// Raises for a condition the declared order cannot serve. With tables A, B, C, the condition that
// joins B may name A and B but not C, and it must name B itself.
void TJoinPlan::CheckJoin(const TJoinExpression& join, std::size_t target,
                          TExpressionVerifier& verifier) {
  const TExpToken& condition = FirstToken(*join.Condition);
  std::vector<std::size_t> tables;
  CollectTables(*join.Condition, tables);
  for (std::size_t t : tables) {
    if (t > target) {
      verifier.RaiseAt(condition, "Table correlation name " + Sources_[t].Table->CorrelationName +
                                      " in JOIN clause expression is invalid");
    }
  }
  if (!Contains(tables, target)) {
    verifier.RaiseAt(condition, "JOIN clause expression for table " +
                                    Sources_[target].Table->CorrelationName + " is invalid");
  }
  // From here on the join is refused in any case; the rest only picks the message.
  if (join.Kind != JoinRightOuter) return;
  // The rows kept are the joined table's; the tables before it would be its targets. The
  // driver cannot be one, and a table already joined by a condition of its own cannot take a
  // second one.
  std::size_t other = 0;
  for (std::size_t t : tables) {
    if (t != target) {
      other = t;
      break;
    }
  }
  // Zero stands both for the driver and for no other table found; either way the last message is
  // the one raised. Tables after the target were refused above, so other is below target.
  if (other != 0) {
    for (const auto& j : join.Query->Joins) {
      if (j->Table == Sources_[other].Table) {
        verifier.RaiseAt(condition, "Table correlation name " +
                                        Sources_[other].Table->CorrelationName +
                                        " is the target of multiple join conditions in the WHERE "
                                        "or JOIN clause");
      }
    }
  }
  verifier.RaiseAt(condition, Sources_[0].Table->CorrelationName +
                                  " table cannot be the target of a RIGHT OUTER JOIN");
}

// Sources_ is filled first because the checks and the splitting look tables up in it. ON
// conditions are added before WHERE, so they come first in PartList_, and PlaceParts prefers them
// when it picks a probe.
void TJoinPlan::Prepare(TDataQuery& query, std::vector<TJoinSource> sources,
                        TExpressionVerifier& verifier, bool keepDriver) {
  Sources_ = std::move(sources);
  KeepDriver_ = keepDriver;
  const std::size_t n = Sources_.size();
  Outer_.assign(n, false);
  Declared_.resize(n);
  for (std::size_t i = 0; i < n; ++i) Declared_[i] = i;
  Order_ = Declared_;
  NoJoinOptimize_ = query.NoJoinOptimize;
  JoinOptimizeCosts_ = query.JoinOptimizeCosts;
  LocaleId_ = n > 0 ? Sources_[0].Cursor->LocaleId() : 0;
  if (query.HasLocale) LocaleId_ = query.LocaleId;

  for (const auto& join : query.Joins) {
    // The value n means not found; it is only an error when the join has a condition.
    std::size_t target = n;
    for (std::size_t i = 0; i < n; ++i) {
      if (Sources_[i].Table == join->Table) target = i;
    }
    if (!join->Condition) continue;
    // A joined table the FROM list does not hold cannot be placed in any order.
    if (target == n)
      verifier.RaiseAt(FirstToken(*join->Condition),
                       "Internal error: cannot validate table correlation names involved in join");
    CheckJoin(*join, target, verifier);
    if (join->Kind == JoinLeftOuter) {
      // Marks the table whose columns may be filled with NULLs. One such mark fixes the declared
      // order, since moving an outer join could change the result.
      Outer_[target] = true;
      AddParts(*join->Condition, static_cast<int>(target));
    } else {
      // An inner join's condition filters the combinations exactly as WHERE does.
      AddParts(*join->Condition, -1);
    }
  }
  if (query.HasWhere && query.Where) AddParts(*query.Where, -1);
  // The rows a limit keeps without ORDER BY are the first the walk finds: another order
  // would keep others.
  const bool firstRows = (query.TopCount >= 0 || query.MaxRowCount != -1) && !query.HasOrderBy;
  Reorderable_ = n > 1 && !NoJoinOptimize_ && !firstRows &&
                 std::none_of(Outer_.begin(), Outer_.end(), [](bool outer) { return outer; });
  BuildEdges();
}

// Groups the conditions by the pair of tables they link. A part that gives no edge stays in
// PartList_ and is still tested.
void TJoinPlan::BuildEdges() {
  Edges_.clear();
  // Finds the edge or adds it. The reference is used at once, as adding another edge may move the
  // stored ones.
  auto edge = [&](std::size_t from, std::size_t target, std::uint8_t kind) -> TJoin& {
    for (TJoin& e : Edges_) {
      if (e.From == from && e.Target == target && e.Kind == kind) return e;
    }
    Edges_.push_back({from, target, kind, {}});
    return Edges_.back();
  };
  for (const auto& part : PartList_) {
    if (part->LeftOf >= 0) {
      const auto target = static_cast<std::size_t>(part->LeftOf);
      std::size_t from = 0;
      for (std::size_t t : part->Tables) {
        // The latest declared table the condition depends on besides the target. A condition on
        // the target alone keeps 0, the driver.
        if (t != target) from = std::max(from, t);
      }
      edge(from, target, JoinLeftOuter).Conditions.push_back(part->Node);
      continue;
    }
    if (part->Tables.size() != 2 || !IsComparison(*part->Node)) continue;
    std::vector<std::size_t> left;
    std::vector<std::size_t> right;
    CollectTables(*part->Node->Left, left);
    CollectTables(*part->Node->Right, right);
    // Each side must belong to one table: a.x = b.y makes an edge, a.x + b.y = 5 does not, as its
    // left side has two tables and its right side none.
    if (left.size() != 1 || right.size() != 1) continue;
    edge(part->Tables[0], part->Tables[1], JoinInner).Conditions.push_back(part->Node);
  }
}

// Compares node addresses, not contents: an equal condition written twice is two nodes.
bool TJoinPlan::IsEdgeCondition(const TExpToken* node) const {
  return std::any_of(Edges_.begin(), Edges_.end(), [&](const TJoin& edge) {
    return std::find(edge.Conditions.begin(), edge.Conditions.end(), node) != edge.Conditions.end();
  });
}

// Greedy search: from each candidate driver the cheapest next table is added until all are placed,
// and the cheapest whole order wins. Filters_ must be filled before the call, since its PostParts
// scale the row estimates. The figures are only compared with each other.
void TJoinPlan::ChooseOrder() {
  const std::size_t n = Sources_.size();
  Order_ = Declared_;
  if (!Reorderable_) return;
  std::vector<double> rows(n);
  std::vector<double> width(n, 1.0);
  for (std::size_t i = 0; i < n; ++i) {
    // Never below 1, so that an empty table does not make every product zero and hide the cost of
    // the others. 1000 rows with three such parts count as 125.
    rows[i] = std::max<double>(1.0, Sources_[i].Cursor->GetRecordCount());
    // A part tested while reading keeps about half the rows.
    rows[i] *= std::pow(0.5, static_cast<double>(Filters_[i].PostParts.size()));
    rows[i] = std::max(rows[i], 1.0);
    // A weight for the bytes read: a 512-byte record weighs 4, one of 128 bytes or less weighs 1.
    if (JoinOptimizeCosts_) width[i] = std::max(1.0, Sources_[i].Cursor->GetRecordSize() / 128.0);
  }
  std::vector<std::size_t> drivers(Declared_);
  if (KeepDriver_) {
    // Declared_ starts with 0, so only the first declared table remains as driver.
    drivers.resize(1);
  } else if (n > 12) {
    // Many tables: the smallest few are tried as drivers.
    std::stable_sort(drivers.begin(), drivers.end(),
                     [&](std::size_t a, std::size_t b) { return rows[a] < rows[b]; });
    // The stable sort keeps the declared order among tables of equal size, so the same counts give
    // the same candidates.
    drivers.resize(4);
  }
  // The parts over several tables, by table.
  std::vector<std::vector<const TPart*>> partsOf(n);
  for (const auto& part : PartList_) {
    if (part->Tables.size() < 2) continue;
    for (std::size_t t : part->Tables) partsOf[t].push_back(part.get());
  }
  double bestCost = 0;
  std::vector<std::size_t> best;
  std::vector<bool> chosen(n);
  std::vector<std::size_t> order;
  for (std::size_t driver : drivers) {
    std::fill(chosen.begin(), chosen.end(), false);
    order.assign(1, driver);
    chosen[driver] = true;
    double current = rows[driver];
    double cost = rows[driver] * width[driver];
    auto inChosen = [&](const std::vector<std::size_t>& tables) {
      return std::all_of(tables.begin(), tables.end(), [&](std::size_t t) { return chosen[t]; });
    };
    for (std::size_t k = 1; k < n; ++k) {
      double bestStep = 0;
      double bestRows = 0;
      std::size_t pick = n;
      for (std::size_t t : Declared_) {
        if (chosen[t]) continue;
        bool probe = false;
        int conditions = 0;
        // Counted as chosen for the moment, so that inChosen accepts the parts that become
        // testable once t is added; taken back before the next candidate.
        chosen[t] = true;
        for (const TPart* part : partsOf[t]) {
          if (!inChosen(part->Tables)) continue;
          ++conditions;
          for (const auto& p : part->Probes) {
            // Usable only if the tables the value needs are already placed. OtherTables never
            // holds t itself, so the temporary mark cannot make a probe look ready.
            if (p.Table == t && inChosen(p.OtherTables)) probe = true;
          }
        }
        chosen[t] = false;
        double stepCost;
        double produced;
        if (probe) {
          stepCost = 3 * rows[t] * width[t] + current;
          // A probe is itself one of the conditions, so the exponent is never negative. With 10
          // rows so far, 1000 in t, width 1 and two conditions, the step costs 3010 and yields 500
          // rows.
          produced = std::max(current, rows[t]) * std::pow(0.5, conditions - 1);
        } else {
          // Without a probe every pair is compared: 10 rows against 1000 cost 10000, and one
          // condition leaves an estimated 3000.
          stepCost = current * rows[t] * width[t];
          produced = current * rows[t] * std::pow(0.3, conditions);
        }
        produced = std::max(produced, 1.0);
        // The strict comparison keeps the first declared table on a tie.
        if (pick == n || stepCost + produced < bestStep + bestRows) {
          pick = t;
          bestStep = stepCost;
          bestRows = produced;
        }
      }
      chosen[pick] = true;
      order.push_back(pick);
      cost += bestStep + bestRows;
      current = bestRows;
    }
    // On equal cost the driver tried first stays.
    if (best.empty() || cost < bestCost) {
      best = order;
      bestCost = cost;
    }
  }
  Order_ = best;
}

// Hands each part to the step where its tables have all been read. Steps_ must already hold one
// step per table in the sequence of Order_; the lists are only appended to here.
void TJoinPlan::PlaceParts() {
  const std::size_t n = Sources_.size();
  // Every table exactly once, or parts would be tested against rows never read.
  std::vector<bool> placed(n, false);
  bool complete = Order_.size() == n;
  for (std::size_t s = 0; complete && s < n; ++s) {
    // The range test comes before the lookup, and the loop stops at the first bad entry. An order
    // of 0, 2, 2 fails at its third entry.
    complete = Order_[s] < n && !placed[Order_[s]];
    if (complete) placed[Order_[s]] = true;
  }
  if (!complete) {
    DataEngine().RaiseError(TARNIX_SQLEXEC,
                            {.ErrorMessage = "Internal error: join optimization error"});
  }
  std::vector<std::size_t> stepOf(n);
  // The inverse of Order_: the order 2, 0, 1 gives table 0 step 1, table 1 step 2 and table 2 step
  // 0.
  for (std::size_t s = 0; s < n; ++s) stepOf[Order_[s]] = s;
  for (const auto& part : PartList_) {
    if (part->LeftOf >= 0) {
      const auto target = static_cast<std::size_t>(part->LeftOf);
      TStep& step = *Steps_[stepOf[target]];
      // A condition on the target alone can be tested as its rows are read; one that names other
      // tables, or none, waits among the join conditions.
      const bool own = part->Tables.size() == 1 && part->Tables[0] == target;
      (own ? step.Reads : step.Conditions).push_back(part->Node);
      PartInfo_.push_back({part->Node, target, TPartUse::JoinCondition, 0});
      continue;
    }
    // With no table in it, the part has the same value for every combination and belongs to no
    // step.
    if (part->Tables.empty()) {
      Constants_.push_back(part->Node);
      PartInfo_.push_back({part->Node, 0, TPartUse::Constant, 0});
      continue;
    }
    std::size_t last = 0;
    // The part becomes testable at the latest step among its tables. With the order 2, 0, 1, a
    // part over tables 0 and 2 belongs to step 1.
    for (std::size_t t : part->Tables) last = std::max(last, stepOf[t]);
    TStep& step = *Steps_[last];
    // A WHERE part must judge the finished combination, including one filled with NULLs for want
    // of a match. Among the join conditions it would decide the match instead of removing the row.
    if (step.Outer) {
      step.After.push_back(part->Node);
      PartInfo_.push_back({part->Node, step.Source, TPartUse::OuterTarget, 0});
    } else if (part->Tables.size() > 1) {
      step.Conditions.push_back(part->Node);
      PartInfo_.push_back({part->Node, step.Source, TPartUse::Scan, 0});
    }
    // Parts of one inner table are its cursor filters and reads (Run).
  }
  // Positioning: the first equality of a step whose value the earlier tables give.
  for (std::size_t s = 1; s < n; ++s) {
    TStep& step = *Steps_[s];
    for (const auto& part : PartList_) {
      if (step.Probe.Column != nullptr) break;
      // Only a join condition of this step may position it, so a WHERE part put into After is
      // passed over.
      if (std::find(step.Conditions.begin(), step.Conditions.end(), part->Node) ==
          step.Conditions.end()) {
        continue;
      }
      for (const auto& p : part->Probes) {
        // The part may also hold the probe for the opposite direction, which positions another
        // step's table.
        if (p.Table != step.Source) continue;
        const bool earlier = std::all_of(p.OtherTables.begin(), p.OtherTables.end(),
                                         [&](std::size_t t) { return stepOf[t] < s; });
        if (!earlier) continue;
        step.Probe = p;
        break;
      }
    }
  }
}

}  // namespace tarnix
