// Inserting keys into a TBTree: leaf insertion, parent key updates, page splits and new
// roots.
#include <algorithm>
#include <cstring>

#include "engine/btree.h"

namespace tarnix {

// Adds delta to the entry taken in each branch page on the path; the leaf has no such entry, so a
// path of depth 1 changes nothing. A negative delta works through unsigned wraparound: 5 plus the
// cast of -1 gives 4.
void TBTree::AddToPathCounts(std::int32_t delta) {
  if (Format_.NoKeyStats) return;
  for (unsigned level = 0; level + 1 < Path_.Depth; ++level) {
    TBufferPin pin = Pin(Path_.Steps[level].Page);
    if (!pin) Corrupt();
    TIndexPage& page = PageOf(pin);
    const unsigned idx = Path_.Steps[level].Index;
    page.Content.SetSubCount(idx, page.Content.SubCount(idx) + static_cast<std::uint32_t>(delta));
    page.MarkDirty();
  }
}

// A parent entry repeats the first key of its child, so a new first key must be carried upwards.
// Path_ must still describe the descent to this page.
void TBTree::UpdateParentKeys(unsigned level, const std::uint8_t* key) {
  // The key may live in a page that the updates below shift: keep a copy.
  if (key != KeyScratch_.data()) std::memcpy(KeyScratch_.data(), key, Format_.KeySize);
  for (unsigned l = level; l > 0; --l) {
    const TPathStep& step = Path_.Steps[l - 1];
    TBufferPin pin = Pin(step.Page);
    if (!pin) Corrupt();
    TIndexPage& parent = PageOf(pin);
    parent.Content.SetKey(step.Index, KeyScratch_.data());
    parent.MarkDirty();
    // The climb goes on while the changed entry is the first of its page. With step indexes 2 then
    // 0 above a leaf, the lower branch is updated, then entry 2 of the root, and the loop ends.
    if (step.Index != 0) break;
  }
}

void TBTree::InsertKey(const std::uint8_t* key, std::uint32_t recordNumber) {
  // Root page 0 means an empty tree: the first key becomes a root leaf, and there is no path to
  // descend or count.
  if (File_.GetRootPage(Slot_) == 0) {
    TBufferPin pin = File_.AllocatePage(Cursor_, Slot_, ptRootLeaf);
    PageOf(pin).Content.Insert(0, key, recordNumber, 0);
    File_.SetRootPage(Slot_, pin->Number);
    return;
  }
  TDescent d;
  DescendOrRaise(key, d);
  const unsigned leafLevel = Path_.Depth - 1;
  // Must precede a split, while the path's indexes still name the entries that lead to the new
  // key.
  AddToPathCounts(1);
  TBufferPin pin = Pin(Path_.Steps[leafLevel].Page);
  if (!pin) Corrupt();
  TIndexPage& leaf = PageOf(pin);
  leaf.Content.Insert(d.LeafIndex, key, recordNumber, 0);
  leaf.MarkDirty();
  // Also done before the split, which leaves the left page's first key, and so its parent entry,
  // as it is.
  if (d.LeafIndex == 0) UpdateParentKeys(leafLevel, key);
  if (leaf.Content.Overfull()) SplitPage(leafLevel, pin);
}

void TBTree::SplitPage(unsigned level, TBufferPin& pin) {
  TIndexPage& left = PageOf(pin);
  TPageContent& l = left.Content;
  const bool leaf = l.IsLeaf();
  const bool wasRoot = l.IsRoot();
  const unsigned n = l.KeyCount();
  // Both halves need at least one key, because Key(0) of each goes into the parent.
  if (n < 2) Corrupt();
  TBufferPin rightPin = File_.AllocatePage(Cursor_, Slot_, leaf ? ptLeaf : ptBranch);
  TIndexPage& right = PageOf(rightPin);
  TPageContent& r = right.Content;
  l.Type = leaf ? ptLeaf : ptBranch;
  // With n = 5 the argument is 3, so the halves hold three and two entries.
  l.MoveTailTo(n - n / 2, r);
  if (l.Compressed()) {
    // Halves by count need not fit by bytes: shift single entries until both do.
    for (unsigned guard = n; l.Overfull() && l.KeyCount() > 1 && guard > 0; --guard) {
      // Moving the left page's last entry to the front of the right one keeps the key order.
      const unsigned last = l.KeyCount() - 1;
      r.Insert(0, l.Key(last), l.Pointer(last), l.SubCount(last));
      l.Remove(last);
    }
    for (unsigned guard = n; r.Overfull() && r.KeyCount() > 1 && guard > 0; --guard) {
      l.Insert(l.KeyCount(), r.Key(0), r.Pointer(0), r.SubCount(0));
      r.Remove(0);
    }
    if (l.Overfull() || r.Overfull()) Corrupt();
  }
  r.PrevPage = left.Number;
  // Takes over the old neighbour before l.NextPage is overwritten below.
  r.NextPage = l.NextPage;
  if (l.NextPage != 0) {
    TBufferPin nextPin = Pin(l.NextPage);
    if (!nextPin) Corrupt();
    PageOf(nextPin).Content.PrevPage = right.Number;
    PageOf(nextPin).MarkDirty();
  }
  l.NextPage = right.Number;
  left.MarkDirty();
  right.MarkDirty();

  // The new root gets one entry per half and the tree grows by a level. Returning here matters, as
  // level 0 has no parent step.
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
  if (!parentPin) Corrupt();
  TIndexPage& parent = PageOf(parentPin);
  // The old entry's count is divided between two entries, so the pages above need no further
  // change.
  parent.Content.SetSubCount(step.Index, CountOf(l));
  parent.Content.Insert(step.Index + 1, r.Key(0), right.Number, CountOf(r));
  parent.MarkDirty();
  // Both pages are released before the recursion climbs; left, right, l and r must not be used
  // from here on.
  pin = TBufferPin();
  rightPin = TBufferPin();
  if (parent.Content.Overfull()) SplitPage(level - 1, parentPin);
}

}  // namespace tarnix
