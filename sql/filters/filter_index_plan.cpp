/*
 * Narrows a cursor's candidate bitmap by walking index keys, so that fewer records need the filter
 * evaluated on them. The constructor runs Analyse down the tree: it grades each node it visits,
 * and AnalyseLeaf turns a comparison into key intervals of one index. Answer first checks that
 * those indexes still match, then AnswerNode follows the same tree and intersects, unites or
 * complements what the walks hit. Grades, leaves and fixed parts are keyed by node address, so the
 * tree must not be rebuilt between the two phases. A grade may admit too much but must not lose a
 * passing record, as no later step here adds one back.
 */
#include "sql/filters/filter_index_plan.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "engine/formats/btree/btree.h"
#include "engine/formats/index_file.h"
#include "engine/formats/index_key.h"
#include "engine/session/cursor/data_cursor.h"
#include "engine/table/data_table.h"
#include "sql/expressions/evaluate.h"
#include "sql/filters/filter_values.h"

namespace tarnix {

namespace {

using TInterval = TFilterIndexPlan::TInterval;
using TLeaf = TFilterIndexPlan::TLeaf;

// A value that is the same whenever it is computed: no fields, clock, randomness or state.
bool IsFixedValue(const TExpToken& node) {
  // A parameter is refused like a column: probe keys are built once, when the plan is constructed,
  // and a value bound later would not reach them.
  if (node.NodeKind == nkColumn || node.IsParameter()) return false;
  if (node.NodeKind == nkFunction) {
    switch (node.Operator) {
      case fnRand:
      case fnCurrentDate:
      case fnCurrentTime:
      case fnCurrentTimestamp:
      case fnCurrentGuid:
      case fnUserFunction:
      case fnLastAutoInc:
      case fnIdentCurrent:
      case fnTextSearch:
      case fnTextOccurs:
        return false;
      default:
        if (IsAggregateCode(node.Operator)) return false;
    }
  }
  // One varying operand anywhere below makes the whole value varying, so 1 + RAND() is refused
  // although its root is plain arithmetic.
  if (node.Left && !IsFixedValue(*node.Left)) return false;
  if (node.Right && !IsFixedValue(*node.Right)) return false;
  for (const auto& op : node.Operands) {
    if (op && !IsFixedValue(*op)) return false;
  }
  return true;
}

// Relies on the comparison operators having adjacent codes from opEqual to opLessEqual; a code
// inserted between them would be taken for a comparison as well.
bool IsComparison(std::uint8_t op) {
  return op >= opEqual && op <= opLessEqual;
}

// The operator with its operands swapped: 5 < x is x > 5.
std::uint8_t Mirrored(std::uint8_t op) {
  switch (op) {
    case opGreater:
      return opLess;
    case opLess:
      return opGreater;
    case opGreaterEqual:
      return opLessEqual;
    case opLessEqual:
      return opGreaterEqual;
    default:
      return op;
  }
}

// Compares the enum's numeric values, so TAnswer must stay ordered from None through Superset to
// Exact.
TAnswer Weaker(TAnswer a, TAnswer b) {
  return static_cast<std::uint8_t>(a) < static_cast<std::uint8_t>(b) ? a : b;
}

// Field number 0 counts as unresolved, and such a column cannot be matched to an index.
const TExpToken* ResolvedColumn(const TExpToken* node) {
  if (node == nullptr || node->NodeKind != nkColumn || node->FieldNumber == 0) return nullptr;
  return node;
}

// What the walk of one leaf needs of its field and index.
struct TProbeContext {
  TDataCursor& Cursor;
  const TFieldDesc& Field;
  const TKeyFormat& Format;
  bool Text = false;
  bool Descending = false;
  std::vector<std::uint8_t> Blank;  // the key of a blank field

  // The key of value in the field; false when the field cannot hold it exactly.
  bool Key(const TExpToken& value, std::vector<std::uint8_t>& key) const {
    // Puts the value into an otherwise zeroed record image and lets the index format build the key
    // from it, so a probe gets the same byte layout as the key of a stored record. When
    // StoreProbeValue refuses the value, key is left as it was and the caller gives the leaf up.
    std::vector<std::uint8_t> record(Cursor.GetRecordSize(), 0);
    if (!StoreProbeValue(Field, value, record.data())) return false;
    key.assign(Format.KeySize(), 0);
    Format.BuildKey(record.data(), record.size(), key.data());
    return true;
  }
};

// A set of values in value order: [Lo, Hi] (each bound optional), with or without NULLs.
struct TValueRange {
  const std::vector<std::uint8_t>* Lo = nullptr;
  bool LoInclusive = true;
  const std::vector<std::uint8_t>* Hi = nullptr;
  bool HiInclusive = true;
  bool Nulls = false;
  bool Values = true;
};

// Blank keys sort before every value in an ascending first part, after them in a
// descending one.
TInterval ToKeyOrder(const TProbeContext& p, const TValueRange& r) {
  // Turns value order into key order. For x < 5 on a numeric field, an ascending index gives the
  // interval from the blank key, exclusive, to 5, exclusive; a descending one gives 5, exclusive,
  // to the blank key, exclusive. The bounds are copied into the interval, so the caller may reuse
  // its key buffers.
  TInterval iv;
  auto set = [](bool& has, bool& inclusive, std::vector<std::uint8_t>& out,
                const std::vector<std::uint8_t>& key, bool incl) {
    has = true;
    inclusive = incl;
    out = key;
  };
  // A range of NULLs alone is the single key of a blank field, taken inclusively at both ends.
  if (!r.Values) {
    set(iv.HasStart, iv.StartInclusive, iv.Start, p.Blank, true);
    set(iv.HasEnd, iv.EndInclusive, iv.End, p.Blank, true);
    return iv;
  }
  // A descending part stores high values first, so the upper bound starts the walk and the lower
  // one ends it.
  const std::vector<std::uint8_t>* first = p.Descending ? r.Hi : r.Lo;
  const bool firstIncl = p.Descending ? r.HiInclusive : r.LoInclusive;
  const std::vector<std::uint8_t>* last = p.Descending ? r.Lo : r.Hi;
  const bool lastIncl = p.Descending ? r.LoInclusive : r.HiInclusive;
  // With no bound on the side where blank keys lie, the walk would take them in. The exclusive
  // blank bound keeps them out unless the range asks for NULLs.
  if (first != nullptr) {
    set(iv.HasStart, iv.StartInclusive, iv.Start, *first, firstIncl);
  } else if (!p.Descending && !r.Nulls) {
    set(iv.HasStart, iv.StartInclusive, iv.Start, p.Blank, false);
  }
  if (last != nullptr) {
    set(iv.HasEnd, iv.EndInclusive, iv.End, *last, lastIncl);
  } else if (p.Descending && !r.Nulls) {
    set(iv.HasEnd, iv.EndInclusive, iv.End, p.Blank, false);
  }
  return iv;
}

// Sets in hits the record of every key of the interval.
void WalkInterval(TDataCursor& cursor, const TLeaf& leaf, const TInterval& iv, TViewBitmap& hits,
                  std::uint64_t& keys) {
  // Adds to hits and keys without resetting them, so several intervals can be gathered into one
  // bitmap. A missing bound is passed as a null key, which leaves that end open.
  TBTree tree(cursor.Table()->IndexFile(), leaf.Slot, &cursor);
  const TRangeBound low{iv.HasStart ? iv.Start.data() : nullptr, iv.StartInclusive};
  const TRangeBound high{iv.HasEnd ? iv.End.data() : nullptr, iv.EndInclusive};
  // Just the first leaf.Length bytes are compared, so a shortened length makes equal bounds match
  // every key with that prefix. Record numbers outside 1 to Slots() are counted as walked but not
  // set, as the bitmap has no slot for them.
  tree.ForEachInRange(low, high, leaf.Length, [&](const std::uint8_t*, std::uint32_t record) {
    ++keys;
    if (record >= 1 && record <= hits.Slots()) hits.Set(record);
    return true;
  });
}

// walk := walk ∩ other, both intervals of the same index in key order.
void NarrowInterval(TInterval& walk, const TInterval& other, const TKeyFormat& format,
                    unsigned length) {
  // Keeps the later start and the earlier end: 5 to 20 narrowed by 10 to 30 becomes 10 to 20. On
  // equal keys the exclusive bound wins, so x >= 10 with x > 10 starts after 10. The -1 and 1 used
  // for an absent bound make the other interval's bound replace it.
  if (other.HasStart) {
    const int cmp =
        walk.HasStart ? format.Compare(walk.Start.data(), other.Start.data(), length) : -1;
    if (cmp < 0) {
      walk.HasStart = true;
      walk.Start = other.Start;
      walk.StartInclusive = other.StartInclusive;
    } else if (cmp == 0) {
      walk.StartInclusive = walk.StartInclusive && other.StartInclusive;
    }
  }
  if (other.HasEnd) {
    const int cmp = walk.HasEnd ? format.Compare(walk.End.data(), other.End.data(), length) : 1;
    if (cmp > 0) {
      walk.HasEnd = true;
      walk.End = other.End;
      walk.EndInclusive = other.EndInclusive;
    } else if (cmp == 0) {
      walk.EndInclusive = walk.EndInclusive && other.EndInclusive;
    }
  }
}

// Next gives the set bit after its argument and 0 at the end, which works because record numbers
// start at 1.
void ClearEach(TViewBitmap& bits, const TViewBitmap& drop) {
  for (std::uint32_t n = drop.Next(0); n != 0; n = drop.Next(n)) bits.Clear(n);
}

}  // namespace

// The candidates start as every slot, free ones too; an answer that keeps what a leaf did
// not hit keeps only the records the leaf's index holds (every record, no free slot).
void TFilterIndexPlan::KeepIndexed(TDataCursor& cursor, const TLeaf& leaf, TViewBitmap& bits) {
  // An interval without bounds walks the entire index, so this costs one pass over all its keys,
  // which is added to the walk counters.
  TViewBitmap present;
  present.Reset(bits.Slots());
  std::uint64_t keys = 0;
  WalkInterval(cursor, leaf, TInterval{}, present, keys);
  KeysWalked_ += keys;
  BytesWalked_ += keys * leaf.KeySize;
  bits.IntersectWith(present);
}

// The probe values are evaluated and their keys built here, once; later calls of Answer reuse
// them.
TFilterIndexPlan::TFilterIndexPlan(TDataCursor& cursor, TExpToken& root)
    : Cursor_(cursor), Root_(root) {
  RootAnswer_ = Analyse(root);
}

TFilterIndexPlan::~TFilterIndexPlan() = default;

std::uint8_t TFilterIndexPlan::OptimizeLevel() const {
  return static_cast<std::uint8_t>(RootAnswer_);
}

// Grades the node and files the grade in Answers_, which AnswerNode looks up later. Both sides of
// AND and OR are analysed even when the first yields None, so Leaves_ may hold leaves below a part
// that is not answered.
TAnswer TFilterIndexPlan::Analyse(TExpToken& node) {
  TAnswer answer = TAnswer::None;
  // A part without columns needs no index. It may still hold a parameter or a clock, which
  // IsFixedValue refuses, because AnswerNode evaluates it anew at each activation instead of
  // keeping a key of it.
  if (!ReferencesColumns(node)) {
    Fixed_.insert(&node);
    answer = TAnswer::Exact;
  } else if ((node.NodeKind == nkBinary || node.NodeKind == nkCompare) &&
             (node.Operator == opAnd || node.Operator == opOr) && node.Left && node.Right) {
    const TAnswer l = Analyse(*node.Left);
    const TAnswer r = Analyse(*node.Right);
    if (node.Operator == opOr) {
      // OR is as good as its weaker side: with one side None, any record might pass through that
      // side, so nothing can be excluded.
      answer = Weaker(l, r);
    } else if (l == TAnswer::Exact && r == TAnswer::Exact) {
      // AND needs both sides exact to be exact. Exact with None is a Superset: the answered side
      // narrows and the record evaluation settles the rest.
      answer = TAnswer::Exact;
    } else if (l != TAnswer::None || r != TAnswer::None) {
      answer = TAnswer::Superset;
    }
  } else if (node.NodeKind == nkUnary && node.Operator == opNot && node.Left) {
    // The complement of a superset says nothing.
    if (Analyse(*node.Left) == TAnswer::Exact) answer = TAnswer::Exact;
  } else {
    answer = AnalyseLeaf(node);
  }
  Answers_[&node] = answer;
  return answer;
}

TAnswer TFilterIndexPlan::AnalyseLeaf(TExpToken& node) {
  // The column, the comparison and its fixed values.
  const TExpToken* column = nullptr;
  std::uint8_t op = opNone;
  std::vector<TExpToken*> values;
  bool caseInsensitive = false;
  std::uint32_t partial = 0;
  if ((node.NodeKind == nkBinary || node.NodeKind == nkCompare) && IsComparison(node.Operator) &&
      node.Left && node.Right) {
    // The column may stand on either side; with 5 < x the operator is mirrored to x > 5 so that
    // the code below can assume the column comes first. If neither side fits, column stays null
    // and the leaf is refused further down.
    op = node.Operator;
    if (ResolvedColumn(node.Left.get()) && IsFixedValue(*node.Right)) {
      column = node.Left.get();
      values.push_back(node.Right.get());
    } else if (ResolvedColumn(node.Right.get()) && IsFixedValue(*node.Left)) {
      column = node.Right.get();
      values.push_back(node.Left.get());
      op = Mirrored(op);
    }
    if (node.NodeKind == nkCompare) {
      caseInsensitive = node.CaseInsensitive;
      partial = node.PartialLength;
    }
  } else if (node.NodeKind == nkExtended && !node.Operands.empty() &&
             ResolvedColumn(node.Operands[0].get())) {
    op = node.Operator;
    const bool known = op == opBetween || op == opNotBetween || op == opInList ||
                       op == opNotInList ||
                       ((op == opLike || op == opNotLike) && node.Operands.size() == 2);
    // Other extended operators, and LIKE with more than the field and its pattern, go to the
    // record evaluation.
    if (!known) return TAnswer::None;
    column = node.Operands[0].get();
    for (std::size_t i = 1; i < node.Operands.size(); ++i) {
      if (!node.Operands[i] || !IsFixedValue(*node.Operands[i])) return TAnswer::None;
      values.push_back(node.Operands[i].get());
    }
  }
  if (column == nullptr || values.empty()) return TAnswer::None;

  const TFieldDesc& field = Cursor_.GetFieldDef(column->FieldNumber);
  const bool text = field.DataType == dtString;
  if (text && IsWideString(field.DataType, field.SubType)) return TAnswer::None;
  // Case and partial-length rules have no counterpart in the key order of a field that is not
  // text.
  if (!text && (caseInsensitive || partial != 0)) return TAnswer::None;
  if (Cursor_.Table() == nullptr) return TAnswer::None;
  TIndexFile& file = Cursor_.Table()->IndexFile();
  int slot = -1;
  // The first index whose leading field is this one and whose format fits is taken; further
  // suitable indexes are not compared with it.
  for (unsigned s = 0; s < Cursor_.GetIndexCount() && slot < 0; ++s) {
    const TIndexDesc& desc = Cursor_.GetIndexDef(s);
    if (desc.FieldCount() == 0 || desc.IndexField(0) != field.FieldNumber) continue;
    const TKeyFormat& format = file.KeyFormat(s);
    if (format.Parts().empty()) continue;
    // Text keys answer only when they order as the comparison does: bytes, same case rule.
    if (text && (format.Parts()[0].Kind != TKeyPartKind::Text || format.LocaleId() != 0 ||
                 format.CaseInsensitive() != caseInsensitive)) {
      continue;
    }
    slot = static_cast<int>(s);
  }
  if (slot < 0) return TAnswer::None;

  const TKeyFormat& format = file.KeyFormat(static_cast<unsigned>(slot));
  const TKeyPart& part = format.Parts()[0];
  TProbeContext probe{Cursor_, field, format, text, part.Descending, {}};
  {
    // The key of an all-zero record serves as the key of a blank field, the mark that separates
    // NULLs from values in ToKeyOrder.
    std::vector<std::uint8_t> blankRecord(Cursor_.GetRecordSize(), 0);
    probe.Blank.assign(format.KeySize(), 0);
    format.BuildKey(blankRecord.data(), blankRecord.size(), probe.Blank.data());
  }
  TLeaf leaf;
  leaf.Slot = static_cast<unsigned>(slot);
  leaf.Field = field.FieldNumber;
  leaf.KeySize = format.KeySize();
  leaf.Length = part.Width;
  leaf.Quality = TAnswer::Exact;

  // Leaves the results in the nodes, where the code below reads their IsNull flag and value to
  // build the keys.
  for (TExpToken* v : values) EvaluateExpression(*v, nullptr, nullptr, Cursor_.LocaleId(), nullptr);
  std::vector<std::uint8_t> k1, k2;
  TValueRange r;
  switch (op) {
    case opEqual:
    case opNotEqual:
      // Inequality walks the keys that are equal and marks the leaf as a complement, which takes
      // one short interval instead of two open ones.
      leaf.Complement = op == opNotEqual;
      if (values[0]->IsNull) {
        r.Nulls = true;
        r.Values = false;
      } else {
        if (!probe.Key(*values[0], k1)) return TAnswer::None;
        // The key part has one byte ahead of its text, hence the 1: a partial length of 2 compares
        // 3 bytes. The part's width caps it when the constant is longer than the indexed text.
        if (partial != 0) {
          leaf.Length = std::min<unsigned>(part.Width, 1 + partial);
        }
        r.Lo = r.Hi = &k1;
      }
      leaf.Intervals.push_back(ToKeyOrder(probe, r));
      break;
    case opLess:
    case opLessEqual:
    case opGreater:
    case opGreaterEqual:
      // An ordering comparison with NULL or with a partial length has no interval here, so the
      // records are evaluated instead.
      if (values[0]->IsNull || partial != 0 || !probe.Key(*values[0], k1)) return TAnswer::None;
      if (op == opLess || op == opLessEqual) {
        r.Hi = &k1;
        r.HiInclusive = op == opLessEqual;
        // A blank text orders as the empty text, below every other.
        r.Nulls = text;
      } else {
        r.Lo = &k1;
        r.LoInclusive = op == opGreaterEqual;
      }
      leaf.Intervals.push_back(ToKeyOrder(probe, r));
      break;
    case opBetween:
    case opNotBetween:
      if (values.size() != 2 || values[0]->IsNull || values[1]->IsNull ||
          !probe.Key(*values[0], k1) || !probe.Key(*values[1], k2)) {
        return TAnswer::None;
      }
      // Both bounds are inclusive by TValueRange's defaults, as BETWEEN includes its ends.
      r.Lo = &k1;
      r.Hi = &k2;
      leaf.Complement = op == opNotBetween;
      leaf.Intervals.push_back(ToKeyOrder(probe, r));
      break;
    case opInList:
    case opNotInList:
      leaf.Complement = op == opNotInList;
      // Each item becomes an interval of its own, and their hits are united. A repeated item sets
      // the same bits again and just adds to the walked count. One item without an exact key gives
      // up the entire list, since leaving it out would lose records for IN.
      for (TExpToken* v : values) {
        TValueRange item;
        if (v->IsNull) {
          item.Nulls = true;
          item.Values = false;
        } else {
          if (!probe.Key(*v, k1)) return TAnswer::None;
          item.Lo = item.Hi = &k1;
        }
        leaf.Intervals.push_back(ToKeyOrder(probe, item));
      }
      break;
    case opLike:
    case opNotLike: {
      if (!text || caseInsensitive || values[0]->IsNull || values[0]->DataType != dtString) {
        return TAnswer::None;
      }
      const std::string_view pattern = values[0]->GetString();
      const std::size_t wild = pattern.find_first_of("%_");
      // A pattern that starts with a wildcard has no prefix to look up, and one without any
      // wildcard is left to the record evaluation.
      if (wild == 0 || wild == std::string_view::npos) return TAnswer::None;
      // "abc%" is exactly the prefix; "abc%d" or "ab_c" only narrows.
      const bool exact = pattern.substr(wild) == "%";
      // NOT LIKE 'ab%d' must keep "abc", yet "abc" lies within the prefix "ab"; the complement of
      // that range would drop it.
      if (!exact && op == opNotLike) return TAnswer::None;
      // The prefix is wrapped in a temporary constant so that it passes the same checks and key
      // building as any other probe. For 'abc%' wild is 3, so 4 key bytes are compared.
      TExpToken prefix(nkConstant, opNone);
      prefix.DataType = dtString;
      prefix.PutString(pattern.substr(0, wild));
      if (!probe.Key(prefix, k1)) return TAnswer::None;
      leaf.Length = std::min<unsigned>(part.Width, static_cast<unsigned>(1 + wild));
      r.Lo = r.Hi = &k1;
      leaf.Complement = op == opNotLike;
      leaf.Quality = exact ? TAnswer::Exact : TAnswer::Superset;
      leaf.Intervals.push_back(ToKeyOrder(probe, r));
      break;
    }
    default:
      return TAnswer::None;
  }
  const TAnswer quality = leaf.Quality;
  // The leaf is stored after every check has passed; an early return leaves no entry for the node.
  Leaves_[&node] = std::move(leaf);
  return quality;
}

bool TFilterIndexPlan::Answer(TDataCursor& cursor, TViewBitmap& candidates,
                              std::span<const TFilterIndexPlan* const> siblings) {
  // Cleared before the first return, so a call that answers nothing reports zero keys walked.
  KeysWalked_ = 0;
  BytesWalked_ = 0;
  if (RootAnswer_ == TAnswer::None || !IndexesUnchanged(cursor)) return false;
  // Sharing a walk is tried when this whole filter is one plain interval; otherwise the siblings
  // are ignored and the tree is answered on its own.
  const TLeaf* own = siblings.empty() ? nullptr : SingleRange();
  if (own == nullptr) {
    AnswerNode(cursor, Root_, candidates);
    return true;
  }
  TInterval walk = own->Intervals[0];
  const TKeyFormat& format = cursor.Table()->IndexFile().KeyFormat(own->Slot);
  bool narrowed = false;
  for (const TFilterIndexPlan* sibling : siblings) {
    const TLeaf* other = sibling == nullptr || sibling == this ? nullptr : sibling->SingleRange();
    // Siblings are not checked for changed indexes themselves. Requiring the slot, field and key
    // size that IndexesUnchanged has just confirmed for this plan covers them, and an equal length
    // makes the bounds comparable.
    if (other == nullptr || other->Slot != own->Slot || other->Field != own->Field ||
        other->KeySize != own->KeySize || other->Length != own->Length) {
      continue;
    }
    narrowed = true;
    NarrowInterval(walk, other->Intervals[0], format, own->Length);
  }
  if (!narrowed) {
    AnswerNode(cursor, Root_, candidates);
    return true;
  }
  TViewBitmap hits;
  hits.Reset(candidates.Slots());
  std::uint64_t keys = 0;
  WalkInterval(cursor, *own, walk, hits, keys);
  KeysWalked_ = keys;
  BytesWalked_ = keys * own->KeySize;
  candidates.IntersectWith(hits);
  return true;
}

const TLeaf* TFilterIndexPlan::SingleRange() const {
  // The root itself must be the leaf: an AND of two ranges within one filter is not merged here,
  // even when both use the same index.
  if (RootAnswer_ != TAnswer::Exact || Fixed_.count(&Root_) != 0) return nullptr;
  const auto leaf = Leaves_.find(&Root_);
  if (leaf == Leaves_.end()) return nullptr;
  const TLeaf& l = leaf->second;
  if (l.Complement || l.Quality != TAnswer::Exact || l.Intervals.size() != 1) return nullptr;
  return &l;
}

bool TFilterIndexPlan::IndexesUnchanged(TDataCursor& cursor) const {
  // Checks every leaf, including those below parts graded None, so a change to any index the
  // analysis chose turns the whole plan off.
  for (const auto& [node, leaf] : Leaves_) {
    if (leaf.Slot >= cursor.GetIndexCount()) return false;
    const TIndexDesc& desc = cursor.GetIndexDef(leaf.Slot);
    if (desc.FieldCount() == 0 || desc.IndexField(0) != leaf.Field ||
        desc.KeySize() != leaf.KeySize) {
      return false;
    }
  }
  return true;
}

void TFilterIndexPlan::AnswerNode(TDataCursor& cursor, TExpToken& node, TViewBitmap& bits) {
  const auto found = Answers_.find(&node);
  // Leaving the bits untouched means "anything may pass", which is what lets an AND skip its
  // unanswered side.
  if (found == Answers_.end() || found->second == TAnswer::None) return;
  if (Fixed_.count(&node) != 0) {
    // A false part empties the set; a true one leaves it as it was given, free slots included.
    if (!EvaluateCondition(node, nullptr, nullptr, cursor.LocaleId(), nullptr)) {
      bits.Reset(bits.Slots());
    }
    return;
  }
  if (node.NodeKind == nkUnary) {
    // The operand is answered on a copy, and what survives there is removed from the original.
    // With slots 1 to 4, slot 4 free and the operand keeping record 2, KeepIndexed leaves 1, 2 and
    // 3, and clearing 2 gives 1 and 3. Any leaf's index will do, as each holds every record.
    TViewBitmap inner = bits;
    AnswerNode(cursor, *node.Left, inner);
    if (!Leaves_.empty()) KeepIndexed(cursor, Leaves_.begin()->second, bits);
    ClearEach(bits, inner);
    return;
  }
  if ((node.NodeKind == nkBinary || node.NodeKind == nkCompare) &&
      (node.Operator == opAnd || node.Operator == opOr)) {
    if (node.Operator == opAnd) {
      // Both sides work on the same bitmap, so the second narrows what the first left.
      AnswerNode(cursor, *node.Left, bits);
      AnswerNode(cursor, *node.Right, bits);
      return;
    }
    // Copied before the left side narrows bits, so that each side of the OR starts from the full
    // candidates.
    TViewBitmap right = bits;
    AnswerNode(cursor, *node.Left, bits);
    AnswerNode(cursor, *node.Right, right);
    bits.UniteWith(right);
    // A constant true side kept every slot it was given, free ones too.
    if (!Leaves_.empty() && (FixedTrue(*node.Left) || FixedTrue(*node.Right)))
      KeepIndexed(cursor, Leaves_.begin()->second, bits);
    return;
  }
  const auto leaf = Leaves_.find(&node);
  if (leaf == Leaves_.end()) return;
  TViewBitmap hits;
  hits.Reset(bits.Slots());
  std::uint64_t keys = 0;
  for (const TInterval& iv : leaf->second.Intervals)
    WalkInterval(cursor, leaf->second, iv, hits, keys);
  KeysWalked_ += keys;
  BytesWalked_ += keys * leaf->second.KeySize;
  // The complement is taken within the records the index holds, so the hits are cleared after free
  // slots have been dropped.
  if (leaf->second.Complement) {
    KeepIndexed(cursor, leaf->second, bits);
    ClearEach(bits, hits);
  } else {
    bits.IntersectWith(hits);
  }
}

}  // namespace tarnix
