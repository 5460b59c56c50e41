// TBTree: the operations on one index of an index file: find a key with its ordinal, insert
// and delete keys (splitting, merging and evening out pages, growing and shrinking the
// root), and count keys below and before a position.
//
// Pages hold their entries in key order; a branch entry carries the smallest key of its
// child's subtree and, unless NoKeyStats, the number of keys below it, so that an ordinal or
// a range size costs one descent. Positions are 1-based as the cursor sees them.
//
// A TBTree is a short-lived view owned by its user (the cursor); the file, key format and
// cursor are links. It keeps the descent path of the last operation and a key buffer, so its
// operations do not allocate. One thread at a time; inserts and deletes require the table's
// write lock.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/formats/index_file.h"

namespace tarnix {

inline constexpr unsigned MaxTreeDepth = 64;

// Left uninitialised on purpose: a tree view is made per key operation, and only the
// Depth steps written by the last descent are ever read.
struct TPathStep {
  std::uint32_t Page;
  unsigned Index;  // 0-based entry chosen on the page
};

struct TBTreePath {
  unsigned Depth = 0;  // steps used; the last one is the leaf
  std::array<TPathStep, MaxTreeDepth> Steps;
};

// What a full walk of an index found (CheckTree).
struct TTreeShape {
  std::uint64_t Keys = 0;
  std::uint32_t Pages = 0;
  unsigned Levels = 0;
};
using TLeafVisitor = std::function<void(const std::uint8_t* key, std::uint32_t recordNumber)>;

// Where InsertKey put the key, after any split.
struct TInsertedKey {
  std::uint32_t LeafPage = 0;
  unsigned Index = 0;         // 0-based entry on the leaf
  std::uint64_t Ordinal = 0;  // 1-based in the whole index; 0 with NoKeyStats
};

// One end of a range walk: entries compare with Key by their first Length bytes of the walk.
struct TRangeBound {
  const std::uint8_t* Key = nullptr;  // nullptr: the range is open at this end
  bool Inclusive = true;
};

struct TKeyPosition {
  bool Found = false;              // an entry equal to the key exists
  std::uint32_t LeafPage = 0;      // 0 for an empty index
  unsigned Position = 0;           // first entry not less than the key, or the last entry
  std::uint64_t Ordinal = 0;       // keys before Position (not kept with NoKeyStats)
  std::uint32_t RecordNumber = 0;  // of the entry at Position
};

struct TTrailPath;

class TBTree {
 public:
  struct TDescent {
    bool Found = false;
    unsigned LeafIndex = 0;  // insertion place in the leaf (0..KeyCount)
    unsigned Position = 0;   // 1-based entry the search lands on
    std::uint64_t Ordinal = 0;
    std::uint64_t Before = 0;  // keys below the branch entries left of the path
    std::uint32_t RecordNumber = 0;
  };
  // The pages of the upper levels of a descent, kept pinned for the change that follows;
  // deeper levels (trees of very large keys) are pinned again when needed.
  static constexpr unsigned PinnedLevels = 8;
  using TPathPins = std::array<TBufferPin, PinnedLevels>;

  TBTree(TIndexFile& file, unsigned slot, TDataCursor* cursor = nullptr);

  // keep: the descent stays with the file, its pages pinned, for an InsertKey of the same
  // key that follows before anything else changes the file (a unique-key check, then the
  // insertion). The file's DropKeptDescent lets go of it otherwise.
  TKeyPosition FindKey(const std::uint8_t* key, bool keep = false);
  // ordinal false: the caller does not need the key's ordinal (it comes back as 0), which
  // spares summing the counts left of the path.
  TInsertedKey InsertKey(const std::uint8_t* key, std::uint32_t recordNumber, bool ordinal = true);
  // The key must be in the index (else TARNIX_INDEXCORRUPT).
  void DeleteKey(const std::uint8_t* key);
  void ReplaceKey(const std::uint8_t* oldKey, const std::uint8_t* newKey,
                  std::uint32_t recordNumber) {
    DeleteKey(oldKey);
    InsertKey(newKey, recordNumber, false);
  }

  // Calls visit(key, recordNumber) for every entry between low and high (their first length
  // bytes compared), in index order, until visit returns false. visit runs while the leaf is
  // pinned and must not use this index file. A leaf that another process changed meanwhile
  // (the cache was dropped under the walk) is never followed by the link it held: the walk
  // searches again for the first key after the last one it visited. Keys are unique, so no
  // entry is visited twice; entries that others add or remove meanwhile may or may not be.
  template <class F>
  void ForEachInRange(const TRangeBound& low, const TRangeBound& high, unsigned length, F&& visit) {
    WalkRange(
        low, high, length, &visit, [](void* f, const std::uint8_t* key, std::uint32_t record) {
          return static_cast<bool>((*static_cast<std::remove_reference_t<F>*>(f))(key, record));
        });
  }

  std::uint64_t SubtreeCount(std::uint32_t page);
  std::uint64_t CountBefore(std::uint32_t page, unsigned position);
  // Keys in the whole index.
  std::uint64_t KeyCount();

  // Walks every page of the index level by level and raises TARNIX_INDEXCORRUPT at the
  // first inconsistency: page types, empty pages, key order within and across pages,
  // neighbour links, parent keys and counts, pages reached twice (marked in used, indexed
  // by page number, sized PageCount + 1). visit sees the leaf entries in index order.
  TTreeShape CheckTree(std::vector<bool>& used, const TLeafVisitor& visit = {});

  const TBTreePath& Path() const { return Path_; }
  const TKeyFormat& KeyFormat() const { return Key_; }
  unsigned Slot() const { return Slot_; }

 private:
  // Fills Path_ from the root to a leaf; false when the cache dropped everything (retry).
  // With pins, the pages of the path stay pinned there, level by level.
  bool Descend(const std::uint8_t* key, TDescent& out, TPathPins* pins = nullptr);
  void DescendOrRaise(const std::uint8_t* key, TDescent& out, TPathPins* pins = nullptr);
  // The same without the ordinal (out.Ordinal and out.Before stay partial).
  void DescendWithoutOrdinal(const std::uint8_t* key, TDescent& out, TPathPins* pins);
  // Takes over the file's kept descent when it was made for this key of this index and
  // nothing changed since; false (and it is let go) otherwise.
  bool TakeKeptDescent(const std::uint8_t* key, TDescent& out, TPathPins& pins);
  using TRangeVisit = bool (*)(void* visit, const std::uint8_t* key, std::uint32_t record);
  void WalkRange(const TRangeBound& low, const TRangeBound& high, unsigned length, void* visit,
                 TRangeVisit call);
  // The leaf where entries from bound on begin (length bytes compared); 0 for an empty index,
  // and also 0 with changed set when the cache was dropped on the way down.
  std::uint32_t RangeLeaf(const TRangeBound& bound, unsigned length, bool& changed);
  TBufferPin Pin(std::uint32_t page);
  TIndexPage& PageOf(const TBufferPin& pin) { return *pin.As<TIndexPage>(); }
  // TARNIX_INDEXCORRUPT naming the page and what disagrees there.
  [[noreturn]] void Corrupt(std::uint32_t page, std::string_view detail) const {
    File_.RaiseCorrupt(page, detail);
  }
  // The count a branch entry keeps for its child page; 0 under NoKeyStats.
  std::uint32_t CountOf(const TPageContent& page) const {
    if (Format_.NoKeyStats) return 0;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(page.SubtreeCount(), UINT32_MAX));
  }

  unsigned LowerBound(const TPageContent& page, const std::uint8_t* key) const;
  unsigned BranchIndex(const TPageContent& page, const std::uint8_t* key) const;
  void AddToPathCounts(std::int32_t delta, TPathPins* pins = nullptr);
  // Writes key into the parents of the page at level while it is their entry 1; with pins,
  // the parents pinned there are used.
  void UpdateParentKeys(unsigned level, const std::uint8_t* key, TPathPins* pins = nullptr);
  // Deleting keys in order removes them one after another from the same leaf: when the
  // index is as the last deletion left it and the key lies within that leaf's keys, its
  // path is taken again, pinned, instead of a descent. False: descend.
  bool FollowTrail(const std::uint8_t* key, TDescent& out, TPathPins& pins);
  // Records the path of a deletion that left its leaf with entries and every page in place;
  // pins hold the levels above the leaf.
  void LeaveTrail(const TBufferPin& leafPin, const TPathPins& pins);
  // Appending keys in order (RecordID values) puts one after another on the same leaf: when
  // the index is as the last insertion left it and the key lies above that leaf's first key
  // and below the separator that follows its path, the path is taken again, pinned, instead
  // of a descent. False: descend.
  bool FollowInsertTrail(const std::uint8_t* key, bool ordinal, TDescent& out, TPathPins& pins);
  // Records the path of an insertion that split no page; pins hold the levels above the
  // leaf. followed: the trail was taken for it, and only the changes and buffers move.
  void LeaveInsertTrail(const TBufferPin& leafPin, const TPathPins& pins, const TDescent& d,
                        bool ordinal, bool followed);
  // Whether trail still is this index's path: no change to the index since it was recorded
  // and the same root.
  bool TrailCurrent(const TTrailPath& trail) const;
  // The trail's page at level, pinned; through its recorded buffer while cached says that
  // the cache has dropped none since.
  TBufferPin PinTrailLevel(const TTrailPath& trail, unsigned level, bool cached);
  // The path's buffers into trail (pins: the levels above the leaf) and the cache's removals.
  void KeepTrailBuffers(TTrailPath& trail, const TBufferPin& leafPin, const TPathPins& pins);
  void SplitPage(unsigned level, TBufferPin& pin);
  void RemoveFromBranch(unsigned level, unsigned index);
  void Rebalance(unsigned level, TBufferPin& pin);
  void CollapseRoot(TBufferPin& rootPin);
  void UnlinkAndFree(TIndexPage& page);

  TIndexFile& File_;
  unsigned Slot_;
  TDataCursor* Cursor_;
  const TKeyFormat& Key_;
  TPageFormat Format_;
  TBTreePath Path_;
  // Whether a descent sums the keys left of its path (a delete needs no ordinal).
  bool Ordinals_ = true;
  std::array<std::uint8_t, MaxKeySize> KeyScratch_;
};

// A descent of one index for one key, kept by the index file between a search and the
// insertion of that key (TBTree::FindKey with keep). Its pins keep the path's pages cached.
struct TKeptDescent {
  bool Held = false;
  std::uint64_t Changes = 0;  // TIndexFile::TreeChanges when it was made
  unsigned Slot = 0;
  std::array<std::uint8_t, MaxKeySize> Key;
  TBTree::TDescent Descent;
  TBTreePath Path;
  TBTree::TPathPins Pins;

  void Release() {
    Held = false;
    for (TBufferPin& pin : Pins) pin.Release();
  }
};

// A path of one index kept by the index file between two changes of that index. Good only
// while the file's SlotChanges for the index equal Changes: then the pages of the path and
// its entries are as recorded. While the file's CacheRemovals equal Removals, the pages'
// buffers are still cached at Buffers.
struct TTrailPath {
  bool Held = false;
  std::uint64_t Changes = 0;
  std::uint64_t Removals = 0;
  unsigned Depth = 0;  // at most TBTree::PinnedLevels
  std::array<TPathStep, TBTree::PinnedLevels> Steps;
  std::array<TBuffer*, TBTree::PinnedLevels> Buffers;
  std::vector<std::uint8_t> Bounds;  // the trail's two key bounds (see below)
};

// Where the last key deletion from one index left its leaf, kept by the index file for the
// next deletion from that index (TBTree::DeleteKey). While it is good, a key between the
// leaf's first and last keys (Bounds) can only be on that leaf.
struct TDeleteTrail : TTrailPath {};

// Where the last key insertion into one index left its leaf, kept by the index file for the
// next insertion into that index (TBTree::InsertKey). Good only while the file's SlotChanges
// for the index equal Changes: then the pages of the path and its entries are as recorded,
// and a key above the leaf's first key and below the separator that follows the path (none
// for the index's last leaf) descends to that leaf.
struct TInsertTrail : TTrailPath {
  bool HasUpper = false;
  bool BeforeKnown = false;  // Before was summed (a descent with the ordinal)
  std::uint64_t Before = 0;  // keys left of the path
  // Bounds: the leaf's first key, then the following separator.
};

}  // namespace tarnix
