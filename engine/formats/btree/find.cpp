// Descent, search and counts of TBTree.
#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/files/unit_retry.h"
#include "engine/formats/btree/btree.h"

namespace tarnix {

// Members are initialised in the order of their declaration, so File_ and Slot_ have to stay
// declared before Key_ and Format_, which read them. The modulo wraps a slot equal to
// IndexSlotCount to 0.
TBTree::TBTree(TIndexFile& file, unsigned slot, TDataCursor* cursor)
    : File_(file),
      Slot_(slot % IndexSlotCount),
      Cursor_(cursor),
      Key_(file.KeyFormat(Slot_)),
      Format_(file.PageFormat(Slot_)) {}

TBufferPin TBTree::Pin(std::uint32_t page) {
  return File_.PinPage(Cursor_, page, Slot_);
}

// Gives the first position whose key is not less than the key, the first of several equal ones, or
// KeyCount() when there is none. With keys 10, 20, 30 the key 20 gives 1, 25 gives 2 and 40 gives
// 3; an empty page gives 0.
unsigned TBTree::LowerBound(const TPageContent& page, const std::uint8_t* key) const {
  unsigned lo = 0, hi = page.KeyCount();
  const unsigned k = Format_.KeySize;
  // Keys that grow (RecordID, AutoInc values) go after the last entry: one comparison.
  if (hi > 0 && Key_.Compare(page.Key(hi - 1), key, k) < 0) return hi;
  // Plain jumps on purpose: their speculation fetches the next probes of a page that is not
  // in the processor's cache, which a jump-free bisection would wait for one by one.
  while (lo < hi) {
    unsigned mid = lo + (hi - lo) / 2;
    if (Key_.Compare(page.Key(mid), key, k) < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

// With separators 10, 20, 30 the key 25 gives 1 and 5 gives 0. A key below them all thus still has
// a child to go to; when it is inserted, UpdateParentKeys lowers the separators on the path.
unsigned TBTree::BranchIndex(const TPageContent& page, const std::uint8_t* key) const {
  // The last entry not greater than the key; entry 0 when the key is below them all.
  unsigned lo = 0, hi = page.KeyCount();
  const unsigned k = Format_.KeySize;
  if (hi > 0 && Key_.Compare(page.Key(hi - 1), key, k) <= 0) return hi - 1;  // as above
  while (lo < hi) {
    unsigned mid = lo + (hi - lo) / 2;
    if (Key_.Compare(page.Key(mid), key, k) <= 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo == 0 ? 0 : lo - 1;
}

// False means that a page could not be pinned and the caller has to start over; an empty tree is a
// success with Path_.Depth 0. Ordinal is summed up on the way down, so a new try must begin with
// out and the path reset.
bool TBTree::Descend(const std::uint8_t* key, TDescent& out, TPathPins* pins) {
  out = {};
  Path_.Depth = 0;
  std::uint32_t page = File_.GetRootPage(Slot_);
  if (page == 0) return true;
  for (unsigned level = 0;; ++level) {
    // Also ends a walk whose child pointers form a loop, before Steps is indexed past the deepest
    // level.
    if (level >= MaxTreeDepth)
      Corrupt(page, "the tree is deeper than " + std::to_string(MaxTreeDepth) + " levels");
    TBufferPin pin = Pin(page);
    if (!pin) return false;
    const TPageContent& c = PageOf(pin).Content;
    const unsigned n = c.KeyCount();
    if (n == 0) Corrupt(page, "a page of the tree without entries");
    if (c.IsRoot() != (level == 0)) {
      Corrupt(page,
              level == 0 ? "the index's root is not marked root" : "a root page below level 0");
    }
    if (c.IsLeaf()) {
      // The path keeps lb, the place for an insertion, which may be n. Position and RecordNumber
      // need an existing entry, hence pos: in a leaf of 3 entries a key above them all has lb 3,
      // pos 2 and Position 3.
      const unsigned lb = LowerBound(c, key);
      Path_.Steps[level] = {page, lb};
      Path_.Depth = level + 1;
      const unsigned pos = std::min(lb, n - 1);
      out.LeafIndex = lb;
      out.Found = lb < n && Key_.Compare(c.Key(lb), key, Format_.KeySize) == 0;
      out.Position = pos + 1;
      // Until here Ordinal holds the entries left of the path. With 40 and 25 entries in the
      // subtrees passed and pos 3, Before is 65 and Ordinal 68, counted from 0.
      out.Before = out.Ordinal;
      out.Ordinal += pos;
      out.RecordNumber = c.Pointer(pos);
      if (pins != nullptr && level < PinnedLevels) (*pins)[level] = std::move(pin);
      return true;
    }
    const unsigned idx = BranchIndex(c, key);
    if (!Format_.NoKeyStats && Ordinals_) out.Ordinal += c.CountBefore(idx);
    Path_.Steps[level] = {page, idx};
    page = c.Pointer(idx);
    if (pins != nullptr && level < PinnedLevels) (*pins)[level] = std::move(pin);
  }
}

// Ordinals_ is state of the tree, not an argument: left false after an exception, it would make
// later descents count just inside their leaf.
void TBTree::DescendWithoutOrdinal(const std::uint8_t* key, TDescent& out, TPathPins* pins) {
  Ordinals_ = false;
  try {
    DescendOrRaise(key, out, pins);
  } catch (...) {
    Ordinals_ = true;
    throw;
  }
  Ordinals_ = true;
}

// Every try of Descend asks for the current root itself, so a root replaced in between is
// followed.
void TBTree::DescendOrRaise(const std::uint8_t* key, TDescent& out, TPathPins* pins) {
  // Table changes by another process drop the cache mid-descent.
  RetryUnitChange(File_, File_.GetRootPage(Slot_), [&] {
    if (Descend(key, out, pins)) return true;
    // The pages pinned so far left the cache with the rest; the next try pins afresh.
    if (pins != nullptr)
      for (TBufferPin& pin : *pins) pin.Release();
    return false;
  });
}

bool TBTree::TakeKeptDescent(const std::uint8_t* key, TDescent& out, TPathPins& pins) {
  if (!File_.HasKeptDescent()) return false;
  TKeptDescent& kept = File_.KeptDescent();
  if (!kept.Held) return false;
  // The change count shows that the pages still hold what the descent saw. The key is compared
  // byte by byte, as the leaf index fits no other key.
  const bool usable = kept.Slot == Slot_ && kept.Changes == File_.TreeChanges() &&
                      std::memcmp(kept.Key.data(), key, Format_.KeySize) == 0;
  if (!usable) {
    kept.Release();
    return false;
  }
  out = kept.Descent;
  // The insertion goes on from Path_ as if it had descended itself, so the path is restored along
  // with the result. The pins move out, so a kept descent serves once.
  Path_.Depth = kept.Path.Depth;
  std::copy_n(kept.Path.Steps.begin(), kept.Path.Depth, Path_.Steps.begin());
  pins = std::move(kept.Pins);
  kept.Held = false;
  return true;
}

// With keep, the descent and its pins stay with the file for an InsertKey of the same key. Held is
// set after the descent, so that one that raises is not marked as complete.
TKeyPosition TBTree::FindKey(const std::uint8_t* key, bool keep) {
  TDescent d;
  if (keep) {
    TKeptDescent& kept = File_.KeptDescent();
    kept.Release();
    DescendOrRaise(key, d, &kept.Pins);
    kept.Held = true;
    kept.Changes = File_.TreeChanges();
    kept.Slot = Slot_;
    std::memcpy(kept.Key.data(), key, Format_.KeySize);
    kept.Descent = d;
    kept.Path.Depth = Path_.Depth;
    std::copy_n(Path_.Steps.begin(), Path_.Depth, kept.Path.Steps.begin());
  } else {
    DescendOrRaise(key, d);
  }
  TKeyPosition result;
  // In an empty tree Depth - 1 below would wrap around, so the default result is returned.
  if (Path_.Depth == 0) return result;
  result.Found = d.Found;
  result.LeafPage = Path_.Steps[Path_.Depth - 1].Page;
  result.Position = d.Position;
  result.Ordinal = d.Ordinal;
  result.RecordNumber = d.RecordNumber;
  return result;
}

std::uint64_t TBTree::SubtreeCount(std::uint32_t page) {
  const TBufferPin pin = RetryUnitChange(File_, page, [&] { return Pin(page); });
  return PageOf(pin).Content.SubtreeCount();
}

// Positions count from 1: position 5 has 4 entries before it. Position 0 is taken like 1, and one
// past the end gives the count of the whole page.
std::uint64_t TBTree::CountBefore(std::uint32_t page, unsigned position) {
  const TBufferPin pin = RetryUnitChange(File_, page, [&] { return Pin(page); });
  const TPageContent& c = PageOf(pin).Content;
  const unsigned before = std::min(position == 0 ? 0 : position - 1, c.KeyCount());
  return c.CountBefore(before);
}

std::uint64_t TBTree::KeyCount() {
  std::uint32_t root = File_.GetRootPage(Slot_);
  return root == 0 ? 0 : SubtreeCount(root);
}

}  // namespace tarnix
