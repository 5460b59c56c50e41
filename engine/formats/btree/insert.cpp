// Inserting keys into a TBTree: leaf insertion, parent key updates, page splits and new
// roots.
#include <algorithm>
#include <cstring>

#include "engine/formats/btree/btree.h"

namespace tarnix {

void TBTree::AddToPathCounts(std::int32_t delta, TPathPins* pins) {
  if (Format_.NoKeyStats) return;
  for (unsigned level = 0; level + 1 < Path_.Depth; ++level) {
    TBufferPin own;
    if (pins == nullptr || level >= PinnedLevels || !(*pins)[level])
      own = Pin(Path_.Steps[level].Page);
    const TBufferPin& pin = own ? own : (*pins)[level];
    if (!pin) Corrupt(Path_.Steps[level].Page, "the table changed under the write lock");
    TIndexPage& page = PageOf(pin);
    const unsigned idx = Path_.Steps[level].Index;
    page.Content.SetSubCount(idx, page.Content.SubCount(idx) + static_cast<std::uint32_t>(delta));
    page.MarkDirty();
  }
}

void TBTree::UpdateParentKeys(unsigned level, const std::uint8_t* key, TPathPins* pins) {
  // The key may live in a page that the updates below shift: keep a copy.
  if (key != KeyScratch_.data()) std::memcpy(KeyScratch_.data(), key, Format_.KeySize);
  for (unsigned l = level; l > 0; --l) {
    const TPathStep& step = Path_.Steps[l - 1];
    TBufferPin own;
    if (pins == nullptr || l - 1 >= PinnedLevels || !(*pins)[l - 1]) own = Pin(step.Page);
    const TBufferPin& pin = own ? own : (*pins)[l - 1];
    if (!pin) Corrupt(step.Page, "the table changed under the write lock");
    TIndexPage& parent = PageOf(pin);
    parent.Content.SetKey(step.Index, KeyScratch_.data());
    parent.MarkDirty();
    if (step.Index != 0) break;
  }
}

TInsertedKey TBTree::InsertKey(const std::uint8_t* key, std::uint32_t recordNumber, bool ordinal) {
  if (File_.GetRootPage(Slot_) == 0) {
    File_.DropKeptDescent();
    TBufferPin pin = File_.AllocatePage(Cursor_, Slot_, ptRootLeaf);
    PageOf(pin).Content.Insert(0, key, recordNumber, 0);
    File_.SetRootPage(Slot_, pin->Number);
    return {pin->Number, 0, Format_.NoKeyStats ? 0u : 1u};
  }
  TDescent d;
  // The descent's pages stay pinned for the count updates and the leaf insertion, so that
  // each level is looked up in the cache once; a unique-key check may have made it already.
  TPathPins pins;
  bool followed = false;
  if (!TakeKeptDescent(key, d, pins)) {
    followed = FollowInsertTrail(key, ordinal, d, pins);
    if (!followed && ordinal) DescendOrRaise(key, d, &pins);
    if (!followed && !ordinal) DescendWithoutOrdinal(key, d, &pins);
  }
  File_.NoteKeyInserted(Slot_);
  const unsigned leafLevel = Path_.Depth - 1;
  AddToPathCounts(1, &pins);
  TBufferPin deep;
  if (leafLevel >= PinnedLevels) deep = Pin(Path_.Steps[leafLevel].Page);
  TBufferPin& pin = leafLevel >= PinnedLevels ? deep : pins[leafLevel];
  if (!pin) Corrupt(Path_.Steps[leafLevel].Page, "the table changed under the write lock");
  TIndexPage& leaf = PageOf(pin);
  leaf.Content.Insert(d.LeafIndex, key, recordNumber, 0);
  leaf.MarkDirty();
  TInsertedKey placed{leaf.Number, d.LeafIndex,
                      Format_.NoKeyStats || !ordinal ? 0 : d.Before + d.LeafIndex + 1};
  if (d.LeafIndex == 0) UpdateParentKeys(leafLevel, key, &pins);
  if (!leaf.Content.Overfull()) {
    LeaveInsertTrail(pin, pins, d, ordinal, followed);
    return placed;
  }
  SplitPage(leafLevel, pin);
  // The upper entries moved to the new right neighbour.
  TBufferPin left = Pin(placed.LeafPage);
  if (!left) Corrupt(placed.LeafPage, "the table changed under the write lock");
  const TPageContent& l = PageOf(left).Content;
  if (placed.Index >= l.KeyCount()) {
    placed.Index -= l.KeyCount();
    placed.LeafPage = l.NextPage;
  }
  return placed;
}

bool TBTree::FollowInsertTrail(const std::uint8_t* key, bool ordinal, TDescent& out,
                               TPathPins& pins) {
  TInsertTrail& trail = File_.InsertTrail(Slot_);
  if (!trail.Held) return false;
  // This insertion leaves a trail of its own, or none.
  trail.Held = false;
  const unsigned k = Format_.KeySize;
  if (!TrailCurrent(trail) || (ordinal && !trail.BeforeKnown) ||
      Key_.Compare(trail.Bounds.data(), key, k) >= 0 ||
      (trail.HasUpper && Key_.Compare(key, trail.Bounds.data() + k, k) >= 0))
    return false;
  const bool cached = trail.Removals == File_.CacheRemovals();
  const unsigned leafLevel = trail.Depth - 1;
  for (unsigned level = 0; level <= leafLevel; ++level) {
    pins[level] = PinTrailLevel(trail, level, cached);
    if (!pins[level]) {
      for (TBufferPin& p : pins) p.Release();
      return false;
    }
  }
  const TPageContent& c = PageOf(pins[leafLevel]).Content;
  const unsigned n = c.KeyCount();
  if (!c.IsLeaf() || n == 0) {
    for (TBufferPin& p : pins) p.Release();
    return false;
  }
  const unsigned lb = LowerBound(c, key);
  Path_.Depth = trail.Depth;
  std::copy_n(trail.Steps.begin(), trail.Depth, Path_.Steps.begin());
  Path_.Steps[leafLevel].Index = lb;
  const unsigned pos = std::min(lb, n - 1);
  out = {};
  out.LeafIndex = lb;
  out.Found = lb < n && Key_.Compare(c.Key(lb), key, k) == 0;
  out.Position = pos + 1;
  out.Before = trail.Before;
  out.Ordinal = trail.Before + pos;
  out.RecordNumber = c.Pointer(pos);
  return true;
}

void TBTree::LeaveInsertTrail(const TBufferPin& leafPin, const TPathPins& pins, const TDescent& d,
                              bool ordinal, bool followed) {
  if (Path_.Depth > PinnedLevels) return;
  // Only a key that went last on its leaf starts a trail: keys in random order (a secondary
  // index) would pay for recording trails that the next key hardly ever follows. A trail
  // left before no longer matches the index's changes.
  if (!followed && d.LeafIndex + 1 != PageOf(leafPin).Content.KeyCount()) return;
  TInsertTrail& trail = File_.InsertTrail(Slot_);
  const unsigned leafLevel = Path_.Depth - 1;
  // A level left unpinned is no path to take again.
  for (unsigned level = 0; level < leafLevel; ++level)
    if (!pins[level]) return;
  KeepTrailBuffers(trail, leafPin, pins);
  trail.Changes = File_.SlotChanges(Slot_);
  trail.Held = true;
  // On the trail, the key went above the leaf's first key and below the separator: the
  // bounds and the keys left of the path stay.
  if (followed) return;
  const unsigned k = Format_.KeySize;
  trail.Bounds.resize(2 * std::size_t{k});
  std::memcpy(trail.Bounds.data(), PageOf(leafPin).Content.Key(0), k);
  // The nearest separator right of the path is on its deepest level that has one.
  trail.HasUpper = false;
  for (unsigned level = leafLevel; level-- > 0;) {
    const TPageContent& c = PageOf(pins[level]).Content;
    const unsigned next = Path_.Steps[level].Index + 1;
    if (next < c.KeyCount()) {
      std::memcpy(trail.Bounds.data() + k, c.Key(next), k);
      trail.HasUpper = true;
      break;
    }
  }
  trail.BeforeKnown = ordinal || Format_.NoKeyStats;
  trail.Before = d.Before;
  trail.Depth = Path_.Depth;
  std::copy_n(Path_.Steps.begin(), Path_.Depth, trail.Steps.begin());
}

void TBTree::SplitPage(unsigned level, TBufferPin& pin) {
  TIndexPage& left = PageOf(pin);
  TPageContent& l = left.Content;
  const bool leaf = l.IsLeaf();
  const bool wasRoot = l.IsRoot();
  const unsigned n = l.KeyCount();
  if (n < 2) Corrupt(left.Number, "overfull with " + std::to_string(n) + " entries");
  TBufferPin rightPin = File_.AllocatePage(Cursor_, Slot_, leaf ? ptLeaf : ptBranch);
  TIndexPage& right = PageOf(rightPin);
  TPageContent& r = right.Content;
  l.Type = leaf ? ptLeaf : ptBranch;
  l.MoveTailTo(n - n / 2, r);
  if (l.Compressed()) {
    // Halves by count need not fit by bytes: shift single entries until both do.
    for (unsigned guard = n; l.Overfull() && l.KeyCount() > 1 && guard > 0; --guard) {
      const unsigned last = l.KeyCount() - 1;
      r.Insert(0, l.Key(last), l.Pointer(last), l.SubCount(last));
      l.Remove(last);
    }
    for (unsigned guard = n; r.Overfull() && r.KeyCount() > 1 && guard > 0; --guard) {
      l.Insert(l.KeyCount(), r.Key(0), r.Pointer(0), r.SubCount(0));
      r.Remove(0);
    }
    if (l.Overfull() || r.Overfull()) {
      Corrupt(left.Number, "its entries do not fit two pages after the split");
    }
  }
  r.PrevPage = left.Number;
  r.NextPage = l.NextPage;
  if (l.NextPage != 0) {
    TBufferPin nextPin = Pin(l.NextPage);
    if (!nextPin) Corrupt(l.NextPage, "the table changed under the write lock");
    PageOf(nextPin).Content.PrevPage = right.Number;
    PageOf(nextPin).MarkDirty();
  }
  l.NextPage = right.Number;
  left.MarkDirty();
  right.MarkDirty();

  if (wasRoot) {
    TBufferPin rootPin = File_.AllocatePage(Cursor_, Slot_, ptRootBranch);
    TPageContent& root = PageOf(rootPin).Content;
    root.Insert(0, l.Key(0), left.Number, CountOf(l));
    root.Insert(1, r.Key(0), right.Number, CountOf(r));
    File_.SetRootPage(Slot_, rootPin->Number);
    return;
  }
  const TPathStep& step = Path_.Steps[level - 1];
  TBufferPin parentPin = Pin(step.Page);
  if (!parentPin) Corrupt(step.Page, "the table changed under the write lock");
  TIndexPage& parent = PageOf(parentPin);
  parent.Content.SetSubCount(step.Index, CountOf(l));
  parent.Content.Insert(step.Index + 1, r.Key(0), right.Number, CountOf(r));
  parent.MarkDirty();
  pin = TBufferPin();
  rightPin = TBufferPin();
  if (parent.Content.Overfull()) SplitPage(level - 1, parentPin);
}

}  // namespace tarnix
