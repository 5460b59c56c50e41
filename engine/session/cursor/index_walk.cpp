// The cursor's walks over the leaf pages of its active index: seeking a key, the first and
// last entries, stepping along the leaf links and descending to an ordinal by the key counts
// that branch entries keep.
#include <array>
#include <cstring>

#include "engine/files/unit_retry.h"
#include "engine/formats/btree/btree.h"
#include "engine/formats/index_file.h"
#include "engine/session/cursor/data_cursor.h"
#include "engine/table/data_table.h"

namespace tarnix {

namespace {

// A miss that finds the table changed by another process drops the cache; try again.
TBufferPin PinIndexPage(TDataTable& table, TDataCursor* cursor, std::uint32_t page, unsigned slot) {
  TIndexFile& file = table.IndexFile();
  return RetryUnitChange(file, page, [&] { return file.PinPage(cursor, page, slot); });
}

const TPageContent& ContentOf(const TBufferPin& pin) {
  return pin.As<TIndexPage>()->Content;
}

}  // namespace

std::uint64_t TDataCursor::IndexKeyCount() {
  TBTree tree(Table_->IndexFile(), ActiveIndex_, this);
  return tree.KeyCount();
}

bool TDataCursor::KeyExists(unsigned slot, const std::uint8_t* key) {
  TBTree tree(Table_->IndexFile(), slot, this);
  return tree.FindKey(key, KeepDescent_ && slot == 0).Found;
}

bool TDataCursor::SeekFirstNotLess(const std::uint8_t* key, TLeafPos& pos) {
  TBTree tree(Table_->IndexFile(), ActiveIndex_, this);
  const TKeyPosition found = tree.FindKey(key);
  if (found.LeafPage == 0) return false;
  pos = {found.LeafPage, found.Position - 1, found.Ordinal + 1, found.RecordNumber};
  if (found.Found) return true;
  bool below;
  {
    TBufferPin pin = PinIndexPage(*Table_, this, pos.Page, ActiveIndex_);
    const TPageContent& c = ContentOf(pin);
    if (!c.IsLeaf() || pos.Index >= c.KeyCount()) {
      Table_->IndexFile().RaiseCorrupt(
          pos.Page, "the search's leaf has no entry " + std::to_string(pos.Index + 1));
    }
    below = tree.KeyFormat().Compare(c.Key(pos.Index), key, KeySize_) < 0;
  }
  // The search lands on the last entry when every key is smaller.
  return below ? Step(pos, 1) : true;
}

bool TDataCursor::SeekEdge(bool last, TLeafPos& pos) {
  // A miss that finds the table changed drops the cache: the child numbers read so far may
  // be out of date, so the descent starts again from the (re-read) root.
  for (TUnitRetry retry(Table_->IndexFile(), 0);; retry.Again()) {
    std::uint32_t page = Table_->IndexFile().GetRootPage(ActiveIndex_);
    if (page == 0) return false;
    for (unsigned level = 0;; ++level) {
      if (level >= MaxTreeDepth) {
        Table_->IndexFile().RaiseCorrupt(
            page, "the tree is deeper than " + std::to_string(MaxTreeDepth) + " levels");
      }
      TBufferPin pin = Table_->IndexFile().PinPage(this, page, ActiveIndex_);
      retry.At(page);
      if (!pin) break;
      const TPageContent& c = ContentOf(pin);
      if (c.KeyCount() == 0) {
        if (level == 0 && c.IsLeaf()) return false;
        Table_->IndexFile().RaiseCorrupt(page, "a page of the tree without entries");
      }
      const unsigned index = last ? c.KeyCount() - 1 : 0;
      if (c.IsLeaf()) {
        pos = {page, index, last ? 0 : std::uint64_t{1}, c.Pointer(index)};
        pin.Release();
        if (last) pos.Ordinal = IndexKeyCount();
        return true;
      }
      page = c.Pointer(index);
    }
  }
}

bool TDataCursor::Step(TLeafPos& pos, int direction) {
  // Left unset: zeroing twice the largest key size on every step cost more than the step.
  // StepLeaf fills from before it answers Changed, the only case that reads it.
  std::array<std::uint8_t, MaxKeySize> from;
  std::array<std::uint8_t, MaxKeySize> reached;
  for (TUnitRetry retry(Table_->IndexFile(), pos.Page);; retry.Again()) {
    TStepResult step = StepLeaf(pos, direction, from.data(), false);
    if (step == TStepResult::Changed) {
      step = StepFromKey(from.data(), pos, direction, reached.data());
    }
    if (step == TStepResult::Moved) return true;
    if (step == TStepResult::End) return false;
    // Stale: the leaf at pos was read again after a miss had dropped the cache.
  }
}

// The first entry of a planned key list without building it: the index is walked for a
// while from its start, leaf by leaf, which costs less than reading every record of the
// view for its key. Only where keys are unique, so that the entry is the list's first, not
// one of a tie. False when the walk gives up (the list is built then).
bool TDataCursor::FirstListedByWalk(TLeafPos& pos) {
  if (!KeyFormat().Unique() || !SeekEdge(false, pos)) return false;
  TIndexFile& file = Table_->IndexFile();
  std::uint64_t budget = 4 * std::uint64_t{FilteredCount_} + 64;
  for (;;) {
    {
      TBufferPin pin = file.PinPage(this, pos.Page, ActiveIndex_);
      if (!pin) return false;  // the table changed under the cache
      const TPageContent& c = ContentOf(pin);
      if (!c.IsLeaf() || pos.Index >= c.KeyCount()) return false;
      for (unsigned i = pos.Index; i < c.KeyCount(); ++i) {
        if (budget-- == 0) return false;
        if (!View_.Test(c.Pointer(i))) continue;
        pos.Ordinal += i - pos.Index;
        pos.Index = i;
        pos.Record = c.Pointer(i);
        return true;
      }
      const unsigned last = c.KeyCount() - 1;
      pos.Ordinal += last - pos.Index;
      pos.Index = last;
      pos.Record = c.Pointer(last);
    }
    if (!Step(pos, 1)) return false;
  }
}

TDataCursor::TStepResult TDataCursor::StepLeaf(TLeafPos& pos, int direction, std::uint8_t* key,
                                               bool check) {
  TIndexFile& file = Table_->IndexFile();
  if (pos.Page == 0 || pos.Page > file.PageCount()) return TStepResult::Stale;
  std::uint32_t neighbour;
  {
    TBufferPin pin = file.PinPage(this, pos.Page, ActiveIndex_);
    if (!pin) return TStepResult::Stale;
    const TPageContent& c = ContentOf(pin);
    if (!c.IsLeaf() || pos.Index >= c.KeyCount()) return TStepResult::Stale;
    if (check && (c.Pointer(pos.Index) != pos.Record ||
                  std::memcmp(c.Key(pos.Index), CurrentKey_.data(), KeySize_) != 0)) {
      return TStepResult::Stale;
    }
    const bool within = direction > 0 ? pos.Index + 1 < c.KeyCount() : pos.Index > 0;
    if (within) {
      pos.Index = direction > 0 ? pos.Index + 1 : pos.Index - 1;
      if (direction > 0) {
        ++pos.Ordinal;
      } else if (pos.Ordinal > 0) {
        --pos.Ordinal;
      }
      pos.Record = c.Pointer(pos.Index);
      std::memcpy(key, c.Key(pos.Index), KeySize_);
      return TStepResult::Moved;
    }
    neighbour = direction > 0 ? c.NextPage : c.PrevPage;
    if (neighbour == 0) return TStepResult::End;
    // Kept for a new start should the neighbour's read find the table changed.
    std::memcpy(key, c.Key(pos.Index), KeySize_);
  }
  // The leaf is let go first: nothing of it is used once the neighbour's miss may drop the
  // cache.
  TBufferPin pin = file.PinPage(this, neighbour, ActiveIndex_);
  if (!pin) return TStepResult::Changed;
  const TPageContent& c = ContentOf(pin);
  if (!c.IsLeaf() || c.KeyCount() == 0) {
    file.RaiseCorrupt(neighbour, "a leaf link leads to a branch or an empty page");
  }
  pos.Page = neighbour;
  pos.Index = direction > 0 ? 0 : c.KeyCount() - 1;
  if (direction > 0) {
    ++pos.Ordinal;
  } else if (pos.Ordinal > 0) {
    --pos.Ordinal;
  }
  pos.Record = c.Pointer(pos.Index);
  std::memcpy(key, c.Key(pos.Index), KeySize_);
  return TStepResult::Moved;
}

TDataCursor::TStepResult TDataCursor::StepFromKey(const std::uint8_t* from, TLeafPos& pos,
                                                  int direction, std::uint8_t* key) {
  for (TUnitRetry retry(Table_->IndexFile(), pos.Page);; retry.Again()) {
    if (!SeekFirstNotLess(from, pos)) {
      // Every key is smaller than from: going back, the last one comes next.
      if (direction > 0 || !SeekEdge(true, pos)) return TStepResult::End;
      CopyEntryKey(pos, key);
      return TStepResult::Moved;
    }
    CopyEntryKey(pos, key);
    // from is gone: the seek landed on the entry after it, which a forward step reaches.
    if (direction > 0 && std::memcmp(key, from, KeySize_) != 0) return TStepResult::Moved;
    const TStepResult step = StepLeaf(pos, direction, key, false);
    if (step == TStepResult::Moved || step == TStepResult::End) return step;
    retry.At(pos.Page);
  }
}

bool TDataCursor::EntryAtOrdinal(std::uint64_t ordinal, TLeafPos& pos) {
  if (ordinal == 0) return false;
  // As in SeekEdge: a descent that met a change starts again from the root.
  for (TUnitRetry retry(Table_->IndexFile(), 0);; retry.Again()) {
    std::uint32_t page = Table_->IndexFile().GetRootPage(ActiveIndex_);
    if (page == 0) return false;
    std::uint64_t remaining = ordinal;
    for (unsigned level = 0;; ++level) {
      if (level >= MaxTreeDepth) {
        Table_->IndexFile().RaiseCorrupt(
            page, "the tree is deeper than " + std::to_string(MaxTreeDepth) + " levels");
      }
      TBufferPin pin = Table_->IndexFile().PinPage(this, page, ActiveIndex_);
      retry.At(page);
      if (!pin) break;
      const TPageContent& c = ContentOf(pin);
      if (c.IsLeaf()) {
        if (remaining > c.KeyCount()) return false;
        const auto index = static_cast<unsigned>(remaining - 1);
        pos = {page, index, ordinal, c.Pointer(index)};
        return true;
      }
      unsigned i = 0;
      for (; i < c.KeyCount(); ++i) {
        const std::uint32_t below = c.SubCount(i);
        if (remaining <= below) break;
        remaining -= below;
      }
      if (i == c.KeyCount()) return false;
      page = c.Pointer(i);
    }
  }
}

void TDataCursor::CopyEntryKey(const TLeafPos& pos, std::uint8_t* key) {
  TBufferPin pin = PinIndexPage(*Table_, this, pos.Page, ActiveIndex_);
  const TPageContent& c = ContentOf(pin);
  if (!c.IsLeaf() || pos.Index >= c.KeyCount()) {
    Table_->IndexFile().RaiseCorrupt(
        pos.Page, "the cursor's leaf has no entry " + std::to_string(pos.Index + 1));
  }
  std::memcpy(key, c.Key(pos.Index), KeySize_);
}

bool TDataCursor::ValidateLeaf(TLeafPos& pos) {
  // The remembered page may have been split or merged by a change since the last step.
  if (pos.Page != 0 && pos.Page <= Table_->IndexFile().PageCount()) {
    TBufferPin pin = Table_->IndexFile().PinPage(this, pos.Page, ActiveIndex_);
    if (pin) {
      const TPageContent& c = ContentOf(pin);
      if (c.IsLeaf() && pos.Index < c.KeyCount() && c.Pointer(pos.Index) == pos.Record &&
          std::memcmp(c.Key(pos.Index), CurrentKey_.data(), KeySize_) == 0) {
        return true;
      }
    }
  }
  if (!SeekFirstNotLess(CurrentKey_.data(), pos)) {
    pos = {};
    return false;
  }
  return pos.Record == CurRecNo_;
}

}  // namespace tarnix
