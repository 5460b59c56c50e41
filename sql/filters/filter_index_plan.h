// TFilterIndexPlan: the parts of a verified filter expression that the cursor's indexes can
// answer, and the walks that answer them.
//
// A part is answerable when it compares a field with a fixed value (a constant, or an
// expression without fields whose value cannot change) and an index of the table starts
// with that field (for text, with the comparison's case sensitivity; text only with the
// byte order of locale 0): "=", "<>", "<", ">", "<=", ">=", IS [NOT] NULL, [NOT] BETWEEN,
// [NOT] IN lists and LIKE with a literal prefix. AND narrows by either answerable side, OR
// by two answerable sides, NOT complements an exactly answered side; a part without fields
// is decided once per activation. Exact parts give precisely the records that pass; the others
// (LIKE with wildcards after the prefix, AND with a side left to the record scan) give a superset,
// and the cursor then evaluates the candidates record by record.
//
// Built once per filter, after the tree's final rewrite; holds links into the tree, which
// must outlive it, and copies of the probe keys. Answer walks the index pages under the
// cursor's read lock bracket (the cursor's filter activation). One thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/session/cursor/view_bitmap.h"
#include "sql/parser/exp_token.h"

namespace tarnix {

class TDataCursor;

// How well the indexes answer a node.
enum class TAnswer : std::uint8_t { None = 0, Superset = 1, Exact = 2 };

class TFilterIndexPlan {
 public:
  TFilterIndexPlan(TDataCursor& cursor, TExpToken& root);
  ~TFilterIndexPlan();
  TFilterIndexPlan(const TFilterIndexPlan&) = delete;
  TFilterIndexPlan& operator=(const TFilterIndexPlan&) = delete;

  // 0 none, 1 partial, 2 full.
  std::uint8_t OptimizeLevel() const;
  // Narrows candidates to what the answerable parts admit; false (untouched) when no part is,
  // or when an index the plan relies on has changed since (every record is then evaluated).
  // siblings: plans of other filters that stay in force beside this one (their records are
  // intersected with these anyway); a sibling that is one exact range of the same index
  // narrows this plan's walk to the common range, so ranges ANDed over one index walk only
  // the keys they share. The candidates are then a superset of what all of them admit.
  bool Answer(TDataCursor& cursor, TViewBitmap& candidates,
              std::span<const TFilterIndexPlan* const> siblings = {});
  // What the last Answer walked: index keys, and their bytes.
  std::uint64_t KeysWalked() const { return KeysWalked_; }
  std::uint64_t BytesWalked() const { return BytesWalked_; }

  // One walk of an index between two keys of its first field (key order, first Length
  // bytes compared).
  struct TInterval {
    bool HasStart = false;
    bool StartInclusive = true;
    bool HasEnd = false;
    bool EndInclusive = true;
    std::vector<std::uint8_t> Start;
    std::vector<std::uint8_t> End;
  };
  struct TLeaf {
    unsigned Slot = 0;
    // What the slot held when the probes were built; a changed index is not walked.
    std::int16_t Field = 0;
    unsigned KeySize = 0;
    unsigned Length = 0;
    std::vector<TInterval> Intervals;  // united
    bool Complement = false;           // the records outside the intervals pass
    TAnswer Quality = TAnswer::None;
  };

 private:
  // The leaf when the whole part is one exact range of one index; null otherwise.
  const TLeaf* SingleRange() const;
  TAnswer Analyse(TExpToken& node);
  TAnswer AnalyseLeaf(TExpToken& node);
  void AnswerNode(TDataCursor& cursor, TExpToken& node, TViewBitmap& bits);
  void KeepIndexed(TDataCursor& cursor, const TLeaf& leaf, TViewBitmap& bits);
  bool IndexesUnchanged(TDataCursor& cursor) const;
  // A part without fields that held when it was last answered.
  bool FixedTrue(const TExpToken& node) const {
    return Fixed_.count(&node) != 0 && node.GetBoolean();
  }

  TDataCursor& Cursor_;
  TExpToken& Root_;
  TAnswer RootAnswer_ = TAnswer::None;
  std::unordered_map<const TExpToken*, TAnswer> Answers_;
  std::unordered_map<const TExpToken*, TLeaf> Leaves_;
  // Parts without fields: evaluated once per activation.
  std::unordered_set<const TExpToken*> Fixed_;
  std::uint64_t KeysWalked_ = 0;
  std::uint64_t BytesWalked_ = 0;
};

}  // namespace tarnix
