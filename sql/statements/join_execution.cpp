// Running a join: the tables' filters, their order, the rows held in memory with their keys,
// and the walk over the combinations.
#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <string_view>

#include "engine/formats/record_image.h"
#include "sql/expressions/evaluate.h"
#include "sql/expressions/value_access.h"
#include "sql/filters/filter_values.h"
#include "sql/statements/join_plan.h"
#include "sql/statements/join_steps.h"

namespace tarnix {

namespace {

// The rows all joined tables of one run may hold; a table beyond it is read anew for each
// combination of the tables before it.
std::size_t MaxHeldBytes = std::size_t{256} << 20;
// Shared by NULLs and empty texts. It is returned unmixed and before any class-specific hashing,
// so both sides of an equality land on it whatever their key class.
constexpr std::uint64_t NullKey = 0x9e3779b97f4a7c15ull;

// Each step can be undone (a shifted xor, or a product with an odd factor modulo 2^64), so two
// different inputs never give the same result. Doubles of small whole numbers differ mainly in
// their high bits; the mixing spreads that difference over the whole key.
std::uint64_t Mix(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 33;
  return h;
}

}  // namespace

// Two numeric types may differ and still share a class, while RawKey needs equal types because it
// hashes the stored bytes. Under a locale other than 0, texts with different bytes may compare
// equal; a byte hash would then miss matches, so they get no key.
std::uint8_t ProbeKeyClass(const TExpToken& column, const TExpToken& value,
                           std::uint32_t localeId) {
  const TDataType a = column.DataType;
  const TDataType b = value.DataType;
  if (a == dtNone || b == dtNone) return NoProbeKey;
  if (IsNumericType(a) && IsNumericType(b)) return NumberKey;
  if (IsText(column) && IsText(value)) return localeId == 0 ? TextKey : NoProbeKey;
  if (a == b && !IsBlobType(a) && a != dtString) return RawKey;
  return NoProbeKey;
}

std::uint64_t ProbeKey(const TExpToken& node, std::uint8_t keyClass) {
  if (node.IsNull) return NullKey;
  switch (keyClass) {
    case NumberKey: {
      // Both sides are widened to a double before hashing: an integer 5 and a float 5.0 both give
      // the bits 0x4014000000000000 and so the same key.
      double d = ReadDouble(node);
      if (d == 0) d = 0;  // -0 equals 0
      return Mix(std::bit_cast<std::uint64_t>(d));
    }
    case TextKey: {
      const std::string_view s = node.GetString();
      // An empty text is NULL.
      if (s.empty()) return NullKey;
      return Mix(std::hash<std::string_view>{}(s));
    }
    default:
      return Mix(std::hash<std::string_view>{}(
          std::string_view(reinterpret_cast<const char*>(node.Value()), node.Size())));
  }
}

// The limit is one variable for all plans, so a new value also governs plans that exist already,
// from their next ReadRows on.
void TJoinPlan::SetHeldBytesLimit(std::size_t bytes) {
  MaxHeldBytes = bytes;
}

// Run leaves its filters on the cursors so that the plan text can still read them; they go here or
// at the start of the next Run. Filters_ is empty before the first run, and the loop then does
// nothing.
void TJoinPlan::ClearFilters() {
  for (std::size_t i = 0; i < Filters_.size() && i < Sources_.size(); ++i) {
    ClearWhereFilters(*Sources_[i].Cursor, Filters_[i]);
  }
  Filters_.clear();
}

// Stops at the first part that fails, and an empty list passes. The parts see the current rows
// through each source's Row pointer, so a caller has to set that pointer first.
bool TJoinPlan::Passes(const std::vector<TExpToken*>& parts) {
  for (TExpToken* part : parts) {
    if (!EvaluateCondition(*part, nullptr, Evaluation_.Owner, Evaluation_.LocaleId,
                           Evaluation_.Fetch, Evaluation_.Hooks)) {
      return false;
    }
  }
  return true;
}

// The addresses of driverStep and emit are kept for the recursion, so both must live until the
// call returns.
void TJoinPlan::Run(const TWhereEvaluation& evaluation, const TDriverStep& driverStep,
                    const TEmit& emit) {
  Evaluation_ = evaluation;
  DriverStep_ = &driverStep;
  Emit_ = &emit;
  ClearFilters();
  Steps_.clear();
  Constants_.clear();
  PartInfo_.clear();
  SkipDriver_ = false;
  HeldBytes_ = 0;
  const std::size_t n = Sources_.size();
  for (TJoinSource& source : Sources_) {
    *source.Row = source.Buffer;
    // A range or index of the last run goes first: a change of order rebuilds the filters.
    if (source.Cursor->RangeActive()) source.Cursor->ResetRange();
    if (source.Cursor->ActiveIndex() != NaturalOrder) source.Cursor->SetNaturalOrder();
  }

  // The parts of one table that is no OUTER target go on its cursor.
  Filters_.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (Outer_[i]) continue;
    std::vector<TExpToken*> own;
    for (const auto& part : PartList_) {
      if (part->LeftOf < 0 && part->Tables.size() == 1 && part->Tables[0] == i)
        own.push_back(part->Node);
    }
    if (own.empty()) continue;
    TDataCursor& cursor = *Sources_[i].Cursor;
    Filters_[i] = ApplyWhereParts(cursor, own, evaluation, false);
    for (TExpToken* node : own) {
      // What ApplyWhereParts left in PostParts is reported with level 0 and becomes the step's
      // Reads, tested as the table's rows are read; the other parts carry the level the filter
      // reached.
      const bool perRow = std::find(Filters_[i].PostParts.begin(), Filters_[i].PostParts.end(),
                                    node) != Filters_[i].PostParts.end();
      PartInfo_.push_back({node, i, perRow ? TPartUse::PerRow : TPartUse::Filter,
                           perRow ? std::uint8_t{0} : Filters_[i].OptimizeLevel});
    }
  }

  ChooseOrder();
  for (std::size_t s = 0; s < n; ++s) {
    auto step = std::make_unique<TStep>();
    step->Source = Order_[s];
    step->Outer = Outer_[Order_[s]];
    step->Reads = Filters_[Order_[s]].PostParts;
    Steps_.push_back(std::move(step));
  }
  // This must follow the creation of the steps and precede ReadRows, which looks at each step's
  // Probe. If a constant part fails, the run ends before a row is read, with the order and the
  // filters already set for the plan text.
  PlaceParts();
  if (!Passes(Constants_)) return;
  // The driver at step 0 is never held; Candidates reads it from its cursor. The others claim
  // memory in execution order, so an earlier table can leave too little for a later one.
  for (std::size_t s = 1; s < n; ++s) ReadRows(*Steps_[s]);
  Walk(0);
}

// Tries to copy the table's passing rows into one block. With the default limit of 268,435,456
// bytes, a probed table of 200-byte records counts 248 bytes per row: 1,000,000 rows (248,000,000)
// are tried, 1,100,000 (272,800,000) go to ChooseIndex without being read.
void TJoinPlan::ReadRows(TStep& step) {
  TJoinSource& source = Sources_[step.Source];
  TDataCursor& cursor = *source.Cursor;
  const std::uint32_t size = cursor.GetRecordSize();
  // A probed table also holds its keys' chains: about a map entry and a link per row.
  const std::size_t perRow = size + (step.Probe.Column != nullptr ? 48 : 0);
  const std::size_t expected = std::size_t{cursor.GetRecordCount()} * perRow;
  step.Held = false;
  if (HeldBytes_ + expected > MaxHeldBytes) {
    ChooseIndex(step);
    return;
  }
  step.RecordSize = size;
  step.Rows.clear();
  step.Rows.reserve(std::size_t{cursor.GetRecordCount()} * size);
  cursor.SetToBegin();
  while (cursor.GetNextRecord(source.Buffer) == 0) {
    if (RecordStatus(source.Buffer) == rsFree) continue;
    *source.Row = source.Buffer;
    if (!Passes(step.Reads)) continue;
    step.Rows.insert(step.Rows.end(), source.Buffer, source.Buffer + size);
    // The kept rows are measured again, as the first test relied on the record count. On overflow
    // the block is freed, and HeldBytes_ stays untouched because it grows only once a table is
    // held completely.
    if (HeldBytes_ + step.Rows.size() / size * perRow > MaxHeldBytes) {
      step.Rows.clear();
      step.Rows.shrink_to_fit();
      ChooseIndex(step);
      return;
    }
  }
  step.Held = true;
  HeldBytes_ += step.Rows.size() / size * perRow;
  if (step.Probe.Column == nullptr) return;
  // Chains built from the last row back, so that each key's rows come in read order.
  const std::uint32_t count = step.HeldCount();
  step.Next.assign(count, UINT32_MAX);
  step.Heads.clear();
  step.Heads.reserve(count);
  // If rows 0, 2 and 5 share a key, row 5 becomes the head, then row 2 links to 5 and row 0 to 2:
  // the chain reads 0, 2, 5 and ends at UINT32_MAX.
  for (std::uint32_t i = count; i-- > 0;) {
    *source.Row = step.HeldRow(i);
    EvaluateExpression(*step.Probe.Column, nullptr, Evaluation_.Owner, Evaluation_.LocaleId,
                       Evaluation_.Fetch, Evaluation_.Hooks);
    const std::uint64_t key = ProbeKey(*step.Probe.Column, step.Probe.KeyClass);
    auto [at, added] = step.Heads.try_emplace(key, i);
    if (!added) {
      step.Next[i] = at->second;
      at->second = i;
    }
  }
  *source.Row = source.Buffer;
}

// Takes the first index whose leading field is the probe column. Without one ByIndex stays false,
// and Candidates reads through the cursor again for each combination of the earlier tables.
void TJoinPlan::ChooseIndex(TStep& step) {
  if (step.Probe.Column == nullptr) return;
  TDataCursor& cursor = *Sources_[step.Source].Cursor;
  const auto field = static_cast<std::int16_t>(step.Probe.Column->FieldNumber);
  for (unsigned slot = 0; slot < cursor.GetIndexCount() && slot < NaturalOrder; ++slot) {
    const TIndexDesc& index = cursor.GetIndexDef(slot);
    if (index.FieldCount() == 0 || index.IndexField(0) != field) continue;
    cursor.SetIndexName(index.Name());
    step.ByIndex = true;
    step.RangeRecord.assign(cursor.GetRecordSize(), 0);
    return;
  }
}

// Recurses one level per table and emits when all are positioned. False unwinds the recursion:
// either the whole walk stops or, with SkipDriver_ set, just the current driver row is left.
bool TJoinPlan::Walk(std::size_t at) {
  if (at == Steps_.size()) return (*Emit_)();
  TStep& step = *Steps_[at];
  TJoinSource& source = Sources_[step.Source];
  step.Matched = false;
  if (!Candidates(at)) return false;
  if (SkipDriver_) return true;
  if (step.Outer && !step.Matched) {
    // No row of the target matched: the combination goes on with its NULL row.
    *source.Row = source.NullRow;
    // A NULL row that fails the later conditions yields true: the combination is dropped, but the
    // walk goes on.
    const bool more = !Passes(step.After) || Walk(at + 1);
    *source.Row = source.Buffer;
    return more;
  }
  return true;
}

bool TJoinPlan::Candidates(std::size_t at) {
  TStep& step = *Steps_[at];
  TJoinSource& source = Sources_[step.Source];
  auto visit = [&](const std::uint8_t* row) {
    *source.Row = row;
    if (!Passes(step.Conditions)) return true;
    // The match is recorded before After is tested. A row that meets the join condition but fails
    // After therefore still prevents the NULL row.
    if (step.Outer) {
      step.Matched = true;
      if (!Passes(step.After)) return true;
    }
    return Walk(at + 1) && !SkipDriver_;
  };
  TDataCursor& cursor = *source.Cursor;
  if (at == 0) {
    const std::uint32_t total = cursor.GetRecordCount();
    std::uint32_t visited = 0;
    cursor.SetToBegin();
    while (cursor.GetNextRecord(source.Buffer) == 0) {
      if (RecordStatus(source.Buffer) == rsFree) continue;
      // Rows are counted before Reads is tested, so the progress also covers rows that are then
      // rejected.
      if (!(*DriverStep_)(++visited, total)) return false;
      *source.Row = source.Buffer;
      if (!Passes(step.Reads)) continue;
      // A false from visit ends the walk unless the driver row was skipped; clearing the flag lets
      // the next driver row start afresh.
      if (!visit(source.Buffer) && !SkipDriver_) return false;
      SkipDriver_ = false;
    }
    return true;
  }
  if (step.Held) {
    if (step.Probe.Column != nullptr) {
      // The value is computed from the rows the earlier steps have put in place, so it has to be
      // evaluated anew on each call.
      EvaluateExpression(*step.Probe.Value, nullptr, Evaluation_.Owner, Evaluation_.LocaleId,
                         Evaluation_.Fetch, Evaluation_.Hooks);
      const auto found = step.Heads.find(ProbeKey(*step.Probe.Value, step.Probe.KeyClass));
      // Returning true without a visit means no match, not a stop: Walk then drops the combination
      // or, for an outer target, continues with the NULL row.
      if (found == step.Heads.end()) return true;
      for (std::uint32_t i = found->second; i != UINT32_MAX; i = step.Next[i]) {
        if (!visit(step.HeldRow(i))) return false;
      }
      return true;
    }
    const std::uint32_t count = step.HeldCount();
    for (std::uint32_t i = 0; i < count; ++i) {
      if (!visit(step.HeldRow(i))) return false;
    }
    return true;
  }
  if (step.ByIndex) {
    EvaluateExpression(*step.Probe.Value, nullptr, Evaluation_.Owner, Evaluation_.LocaleId,
                       Evaluation_.Fetch, Evaluation_.Hooks);
    const TExpToken& value = *step.Probe.Value;
    if (!value.IsNull) {
      std::uint8_t* key = step.RangeRecord.data();
      // A blank record with just the probe column filled serves as both bounds, which makes the
      // range an equality.
      cursor.InitRecord(key);
      // A value the column cannot hold exactly equals none of its values.
      if (!StoreProbeValue(cursor.GetFieldDef(step.Probe.Column->FieldNumber), value, key))
        return true;
      cursor.SetRange(key, 1, key, 1);
    } else if (cursor.RangeActive()) {
      // NULL equals the blanks, which the range cannot name: every row is read.
      cursor.ResetRange();
    }
  }
  cursor.SetToBegin();
  while (cursor.GetNextRecord(source.Buffer) == 0) {
    if (RecordStatus(source.Buffer) == rsFree) continue;
    *source.Row = source.Buffer;
    if (!Passes(step.Reads)) continue;
    if (!visit(source.Buffer)) return false;
  }
  return true;
}

}  // namespace tarnix
