// Deleting keys from a TBTree: leaf removal, freeing emptied pages, merging and evening out
// branch pages, and shrinking the root.
#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/formats/btree/btree.h"

namespace tarnix {

// Takes one key off its leaf, found by the last deletion's trail or else by a descent. A leaf that
// keeps at least one entry stays in place, however few it holds; only branch pages are merged or
// evened out. An emptied leaf is freed and its entry removed from the parent, which can carry on
// up to the root.
void TBTree::DeleteKey(const std::uint8_t* key) {
  if (File_.GetRootPage(Slot_) == 0) Corrupt(0, "a key to delete from an empty index");
  File_.DropKeptDescent();
  TDescent d;
  // The path's pages stay pinned for the count updates, the leaf and its parents' keys, so
  // that each level is looked up in the cache once.
  TPathPins pins;
  const bool followed = FollowTrail(key, d, pins);
  // Noted between the two uses of the trail: FollowTrail has compared SlotChanges with the
  // recorded value before this deletion counts, and LeaveTrail later records the value after it.
  File_.NoteKeyDeleted(Slot_);
  if (!followed) DescendWithoutOrdinal(key, d, &pins);
  if (!d.Found) Corrupt(Path_.Steps[Path_.Depth - 1].Page, "the key to delete is not on its leaf");
  const unsigned leafLevel = Path_.Depth - 1;
  AddToPathCounts(-1, &pins);
  TBufferPin pin;
  // A leaf at level 8 or deeper has no place in pins. The move leaves only the upper levels there,
  // as LeaveTrail expects.
  if (leafLevel < PinnedLevels) pin = std::move(pins[leafLevel]);
  if (!pin) pin = Pin(Path_.Steps[leafLevel].Page);
  if (!pin) Corrupt(Path_.Steps[leafLevel].Page, "the table changed under the write lock");
  TIndexPage& leaf = PageOf(pin);
  leaf.Content.Remove(d.LeafIndex);
  leaf.MarkDirty();
  if (leaf.Content.KeyCount() == 0) {
    // What follows pins the upper pages itself, and may free them.
    pins = TPathPins();
    if (leaf.Content.IsRoot()) {
      File_.FreePage(leaf);
      File_.SetRootPage(Slot_, 0);
      return;
    }
    UnlinkAndFree(leaf);
    pin = TBufferPin();
    RemoveFromBranch(leafLevel - 1, Path_.Steps[leafLevel - 1].Index);
    return;
  }
  // A parent entry must carry the child's smallest key: when 10 goes from a leaf of 10, 20, 30,
  // the entry above becomes 20.
  if (d.LeafIndex == 0) UpdateParentKeys(leafLevel, leaf.Content.Key(0), &pins);
  LeaveTrail(pin, pins);
}

bool TBTree::FollowTrail(const std::uint8_t* key, TDescent& out, TPathPins& pins) {
  TDeleteTrail& trail = File_.DeleteTrail(Slot_);
  if (!trail.Held) return false;
  // This deletion leaves a trail of its own, or none.
  trail.Held = false;
  const unsigned k = Format_.KeySize;
  // Both bounds are inclusive: a trail from 20 to 30 takes 20 and 30 but sends 31 to a descent.
  if (!TrailCurrent(trail) || Key_.Compare(trail.Bounds.data(), key, k) > 0 ||
      Key_.Compare(key, trail.Bounds.data() + k, k) > 0)
    return false;
  // The pages are most likely still cached where the trail found them: no lookups then.
  const bool cached = trail.Removals == File_.CacheRemovals();
  const unsigned leafLevel = trail.Depth - 1;
  TBufferPin leafPin = PinTrailLevel(trail, leafLevel, cached);
  if (!leafPin) return false;
  const TPageContent& c = PageOf(leafPin).Content;
  const unsigned n = c.KeyCount();
  if (!c.IsLeaf() || n == 0) return false;
  // In order, the key is the leaf's first (or, backwards, its last).
  unsigned at = 0;
  if (Key_.Compare(c.Key(0), key, k) != 0) {
    at = Key_.Compare(c.Key(n - 1), key, k) == 0 ? n - 1 : LowerBound(c, key);
    if (at >= n || Key_.Compare(c.Key(at), key, k) != 0) return false;
  }
  for (unsigned level = 0; level < leafLevel; ++level) {
    pins[level] = PinTrailLevel(trail, level, cached);
    if (!pins[level]) {
      for (TBufferPin& p : pins) p.Release();
      return false;
    }
  }
  Path_.Depth = trail.Depth;
  std::copy_n(trail.Steps.begin(), trail.Depth, Path_.Steps.begin());
  // The recorded leaf index is that of the key deleted last time; the branch indexes above still
  // hold.
  Path_.Steps[leafLevel].Index = at;
  out = {};
  out.Found = true;
  out.LeafIndex = at;
  out.Position = at + 1;
  out.RecordNumber = c.Pointer(at);
  pins[leafLevel] = std::move(leafPin);
  return true;
}

// Needs a leaf with at least one entry, since its first and last keys become the bounds. A path
// deeper than PinnedLevels leaves no trail because the trail's arrays end there.
void TBTree::LeaveTrail(const TBufferPin& leafPin, const TPathPins& pins) {
  if (Path_.Depth > PinnedLevels) return;
  TDeleteTrail& trail = File_.DeleteTrail(Slot_);
  const TPageContent& leaf = PageOf(leafPin).Content;
  KeepTrailBuffers(trail, leafPin, pins);
  const unsigned k = Format_.KeySize;
  trail.Bounds.resize(2 * std::size_t{k});
  std::memcpy(trail.Bounds.data(), leaf.Key(0), k);
  std::memcpy(trail.Bounds.data() + k, leaf.Key(leaf.KeyCount() - 1), k);
  trail.Depth = Path_.Depth;
  std::copy_n(Path_.Steps.begin(), Path_.Depth, trail.Steps.begin());
  trail.Changes = File_.SlotChanges(Slot_);
  trail.Held = true;
}

// Joins the neighbours to each other before the page is freed: with pages 4, 7, 9 in a row,
// freeing 7 makes 9 the next of 4 and 4 the previous of 9. Each neighbour must link back to the
// page before its link is overwritten. The parent's entry is left to the caller.
void TBTree::UnlinkAndFree(TIndexPage& page) {
  const std::uint32_t prev = page.Content.PrevPage;
  const std::uint32_t next = page.Content.NextPage;
  if (prev != 0) {
    TBufferPin p = Pin(prev);
    if (!p || PageOf(p).Content.NextPage != page.Number) {
      Corrupt(prev, "its next link is not the page " + std::to_string(page.Number) +
                        " that links back to it");
    }
    PageOf(p).Content.NextPage = next;
    PageOf(p).MarkDirty();
  }
  if (next != 0) {
    TBufferPin p = Pin(next);
    if (!p || PageOf(p).Content.PrevPage != page.Number) {
      Corrupt(next, "its previous link is not the page " + std::to_string(page.Number) +
                        " that links to it");
    }
    PageOf(p).Content.PrevPage = prev;
    PageOf(p).MarkDirty();
  }
  File_.FreePage(page);
}

// Works upwards by recursion: removing an entry can empty this branch or lead to a merge, and
// either removes an entry one level up. Path_ must still describe the descent, as it names the
// page and entry at each level.
void TBTree::RemoveFromBranch(unsigned level, unsigned index) {
  TBufferPin pin = Pin(Path_.Steps[level].Page);
  if (!pin) Corrupt(Path_.Steps[level].Page, "the table changed under the write lock");
  TIndexPage& page = PageOf(pin);
  TPageContent& b = page.Content;
  if (b.IsLeaf() || index >= b.KeyCount()) {
    Corrupt(page.Number, "a parent on the path without entry " + std::to_string(index));
  }
  b.Remove(index);
  page.MarkDirty();
  // The root has no siblings, so the half-full rule below does not apply to it; it is freed when
  // empty and hands over when one child is left.
  if (b.IsRoot()) {
    if (b.KeyCount() == 0) {
      File_.FreePage(page);
      File_.SetRootPage(Slot_, 0);
    } else if (b.KeyCount() == 1) {
      CollapseRoot(pin);
    }
    return;
  }
  if (b.KeyCount() == 0) {
    // Only a page without a sibling under its parent can run empty; drop it like a leaf.
    UnlinkAndFree(page);
    pin = TBufferPin();
    RemoveFromBranch(level - 1, Path_.Steps[level - 1].Index);
    return;
  }
  if (index == 0) UpdateParentKeys(level, b.Key(0));
  // With a capacity of 20, a page left with 9 entries is rebalanced and one with 10 is not.
  if (b.KeyCount() < b.Capacity() / 2) Rebalance(level, pin);
}

// Needs a level above 0, for it goes through the parent. After a merge the caller's pin is empty
// and its page must not be used again.
void TBTree::Rebalance(unsigned level, TBufferPin& pin) {
  const TPathStep& up = Path_.Steps[level - 1];
  TBufferPin parentPin = Pin(up.Page);
  if (!parentPin) Corrupt(up.Page, "the table changed under the write lock");
  TIndexPage& parent = PageOf(parentPin);
  TPageContent& p = parent.Content;
  if (up.Index >= p.KeyCount()) {
    Corrupt(up.Page, "a parent on the path without entry " + std::to_string(up.Index));
  }
  // The left sibling under the same parent, or the right one for the parent's first child.
  unsigned leftIdx;
  TBufferPin otherPin;
  if (up.Index > 0) {
    leftIdx = up.Index - 1;
    otherPin = Pin(p.Pointer(leftIdx));
  } else if (p.KeyCount() > 1) {
    leftIdx = 0;
    otherPin = Pin(p.Pointer(1));
  } else {
    return;
  }
  if (!otherPin) Corrupt(up.Page, "the table changed under the write lock");
  TIndexPage& left = up.Index > 0 ? PageOf(otherPin) : PageOf(pin);
  TIndexPage& right = up.Index > 0 ? PageOf(pin) : PageOf(otherPin);
  TPageContent& l = left.Content;
  TPageContent& r = right.Content;
  if (left.Number == right.Number || l.IsLeaf() || r.IsLeaf() || l.NextPage != right.Number ||
      r.PrevPage != left.Number)
    Corrupt(up.Page, "children " + std::to_string(left.Number) + " and " +
                         std::to_string(right.Number) + " are no linked branch pair");
  const unsigned total = l.KeyCount() + r.KeyCount();
  // With a capacity of 20, 9 and 10 entries merge into 19, while 9 and 11 are evened out to 10
  // each, so a merged page keeps room for one more entry.
  if (total < l.Capacity()) {
    r.MoveHeadTo(r.KeyCount(), l);
    l.NextPage = r.NextPage;
    if (r.NextPage != 0) {
      TBufferPin nextPin = Pin(r.NextPage);
      if (!nextPin) Corrupt(r.NextPage, "the table changed under the write lock");
      PageOf(nextPin).Content.PrevPage = left.Number;
      PageOf(nextPin).MarkDirty();
    }
    left.MarkDirty();
    p.SetSubCount(leftIdx, CountOf(l));
    parent.MarkDirty();
    File_.FreePage(right);
    pin = TBufferPin();
    otherPin = TBufferPin();
    parentPin = TBufferPin();
    // Dropping the right page's entry may in turn rebalance, collapse or free the parent, so the
    // pins are let go first.
    RemoveFromBranch(level - 1, leftIdx + 1);
    return;
  }
  // An odd entry goes left: 21 become 11 and 10.
  const unsigned wantLeft = (total + 1) / 2;
  if (l.KeyCount() < wantLeft)
    r.MoveHeadTo(wantLeft - l.KeyCount(), l);
  else if (l.KeyCount() > wantLeft)
    l.MoveTailToFront(wantLeft, r);
  left.MarkDirty();
  right.MarkDirty();
  p.SetSubCount(leftIdx, CountOf(l));
  p.SetSubCount(leftIdx + 1, CountOf(r));
  // Entries move only across the boundary between the two pages, so the left page keeps its first
  // key and the levels above keep their counts.
  p.SetKey(leftIdx + 1, r.Key(0));
  parent.MarkDirty();
}

void TBTree::CollapseRoot(TBufferPin& rootPin) {
  // A root branch with one entry hands the root to its only child.
  for (unsigned guard = 0; guard < MaxTreeDepth; ++guard) {
    TIndexPage& root = PageOf(rootPin);
    if (root.Content.IsLeaf() || root.Content.KeyCount() != 1) return;
    TBufferPin childPin = Pin(root.Content.Pointer(0));
    if (!childPin) Corrupt(root.Content.Pointer(0), "the table changed under the write lock");
    TIndexPage& child = PageOf(childPin);
    if (child.Number == root.Number) Corrupt(root.Number, "the root is its own child");
    File_.FreePage(root);
    child.Content.Type = child.Content.IsLeaf() ? ptRootLeaf : ptRootBranch;
    child.Content.PrevPage = 0;
    child.Content.NextPage = 0;
    child.MarkDirty();
    File_.SetRootPage(Slot_, child.Number);
    // The caller's pin moves to the new root, and the loop looks at that in turn: a chain of
    // single-entry branches collapses until the root is a leaf or has more than one entry.
    rootPin = std::move(childPin);
  }
}

}  // namespace tarnix
