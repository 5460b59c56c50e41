// Moving through the view: the first and last records, single steps in natural order (view
// bitmap), through the sorted key list or along the index leaves, loading the record and
// skipping records outside the view, and the navigation calls built on them.
#include <array>
#include <cstring>

#include "engine/formats/index_key.h"
#include "engine/formats/record_image.h"
#include "engine/session/cursor/data_cursor.h"
#include "engine/table/data_table.h"

namespace tarnix {

void TDataCursor::ClearPosition() {
  Leaf_ = {};
  HasKey_ = false;
  CurRecNo_ = 0;
  CurOrdinal_ = 0;
  SortedPos_ = 0;
  Bof_ = Eof_ = true;
}

namespace {

bool Positioned(std::uint32_t record) {
  return record != 0;
}

}  // namespace

// Positions on the first (last) entry of the view, nothing loaded; no position when the view
// is empty.
void TDataCursor::GoEdge(bool last) {
  Bof_ = Eof_ = false;
  if (FilteredCount_ == 0 && HasActiveFilter()) {
    ClearPosition();  // nothing passes: no walk through every key
    return;
  }
  TLeafPos pos;
  if (!last && SortedKeysPending_ && SortedIndex_ == ActiveIndex_ && FirstListedByWalk(pos)) {
    SetLeafPosition(pos);
    return;
  }
  if (ListedView()) {
    SortedPos_ = last ? SortedCount_ - 1 : 0;
    std::memcpy(CurrentKey_.data(), SortedKey(SortedPos_), KeySize_);
    CurRecNo_ = SortedRecords_[SortedPos_];
    HasKey_ = true;
    return;
  }
  if (ActiveIndex_ == NaturalOrder) {
    CurRecNo_ = last ? View_.Prior(View_.Slots() + 1) : View_.Next(0);
    if (!Positioned(CurRecNo_)) ClearPosition();
    return;
  }
  const std::uint64_t edge = last ? Last_ : First_;
  bool found = RangeActive_ ? (edge != 0 && EntryAtOrdinal(edge, pos)) : SeekEdge(last, pos);
  if (!found) {
    ClearPosition();
    return;
  }
  SetLeafPosition(pos);
  // With filters the edge entry may lie outside the view; the skip that follows moves on.
}

void TDataCursor::SetLeafPosition(const TLeafPos& pos) {
  Leaf_ = pos;
  CopyEntryKey(Leaf_, CurrentKey_.data());
  HasKey_ = true;
  CurRecNo_ = Leaf_.Record;
  CurOrdinal_ = Leaf_.Ordinal;
}

// Whether the current key has its entry in the sorted key list; at becomes that entry, or
// the one that followed the key when it is gone (the count when none did).
bool TDataCursor::SortedOnEntry(std::size_t& at) const {
  if (at < SortedCount_ && std::memcmp(SortedKey(at), CurrentKey_.data(), KeySize_) == 0) {
    return true;
  }
  at = SortedFind(CurrentKey_.data());
  return at < SortedCount_ && KeyFormat().Compare(SortedKey(at), CurrentKey_.data(), KeySize_) == 0;
}

bool TDataCursor::InViewByKey(const std::uint8_t* key) const {
  if (!RangeActive_) return true;
  const TKeyFormat& format = KeyFormat();
  return format.Compare(key, StartKey_.data(), KeySize_) >= 0 &&
         format.Compare(key, EndKey_.data(), KeySize_) <= 0;
}

// One step; false (position unchanged) when the view has no further entry that way.
bool TDataCursor::MoveBy(int direction) {
  if (!Positioned(CurRecNo_)) return false;
  if (ListedView()) {
    std::size_t at = SortedPos_;
    const bool onEntry = SortedOnEntry(at);
    std::size_t next;
    if (direction > 0) {
      // From the gap a deleted key left, the entry that followed it is the next one.
      next = onEntry ? at + 1 : at;
      if (next >= SortedCount_) return false;
    } else {
      if (at == 0) return false;
      next = at - 1;
    }
    SortedPos_ = next;
    std::memcpy(CurrentKey_.data(), SortedKey(SortedPos_), KeySize_);
    CurRecNo_ = SortedRecords_[SortedPos_];
    return true;
  }
  if (ActiveIndex_ == NaturalOrder) {
    const std::uint32_t next = direction > 0 ? View_.Next(CurRecNo_) : View_.Prior(CurRecNo_);
    if (next == 0) return false;
    CurRecNo_ = next;
    return true;
  }
  TLeafPos pos = Leaf_;
  TStepResult step;
  if (pos.Page == 0) {
    // No leaf remembered, as in the gap a deleted key left: a fresh descent from the key.
    step = StepFromKey(CurrentKey_.data(), pos, direction, KeyWork_.data());
  } else {
    step = StepLeaf(pos, direction, KeyWork_.data(), true);
  }
  if (step == TStepResult::Stale || step == TStepResult::Changed) {
    pos = Leaf_;
    bool stepped;
    if (!ValidateLeaf(pos)) {
      // The current key is gone: the seek landed on the key that followed it, or on none
      // when it was the last.
      stepped = pos.Page != 0 && pos.Record != 0;
      if (stepped && direction < 0) {
        stepped = Step(pos, -1);
      } else if (!stepped && direction < 0) {
        stepped = SeekEdge(true, pos);
      }
    } else {
      stepped = Step(pos, direction);
    }
    if (stepped) CopyEntryKey(pos, KeyWork_.data());
    step = stepped ? TStepResult::Moved : TStepResult::End;
  }
  const TKeyFormat& format = KeyFormat();
  const bool filtered = HasActiveFilter();
  bool stepped = step == TStepResult::Moved;
  while (stepped) {
    if (RangeActive_) {
      const int beyond = direction > 0
                             ? format.Compare(KeyWork_.data(), EndKey_.data(), KeySize_)
                             : -format.Compare(KeyWork_.data(), StartKey_.data(), KeySize_);
      if (beyond > 0) return false;
    }
    if (!filtered || View_.Test(pos.Record)) break;
    step = StepLeaf(pos, direction, KeyWork_.data(), false);
    if (step == TStepResult::Stale || step == TStepResult::Changed) {
      // KeyWork_ holds the key at pos, the last one passed over.
      std::array<std::uint8_t, MaxKeySize> from;
      std::memcpy(from.data(), KeyWork_.data(), KeySize_);
      step = StepFromKey(from.data(), pos, direction, KeyWork_.data());
    }
    stepped = step == TStepResult::Moved;
  }
  if (!stepped) return false;
  Leaf_ = pos;
  std::memcpy(CurrentKey_.data(), KeyWork_.data(), KeySize_);
  HasKey_ = true;
  CurRecNo_ = pos.Record;
  CurOrdinal_ = pos.Ordinal;
  return true;
}

void TDataCursor::Load(int direction) {
  FreshRecord_ = 0;
  if (!Positioned(CurRecNo_) || !ReadSlot(CurRecNo_, Current_.data(), direction)) {
    std::memset(Current_.data(), 0, Current_.size());
    return;
  }
  NoteCurrentRead(CurRecNo_);
  if (HasComputed_) EvaluateComputedFields(Current_.data());
}

bool TDataCursor::RecordInView() const {
  if (!Positioned(CurRecNo_)) return false;
  if (ActiveIndex_ == NaturalOrder) return true;
  if (RecordStatus(Current_.data()) == rsFree) return false;
  if (RangeActive_ && !InViewByKey(CurrentKey_.data())) return false;
  return !HasActiveFilter() || View_.Test(CurRecNo_);
}

// Moves the way direction points until a record of the view is current; at that end, back
// the other way, and both flags set when the view has none.
void TDataCursor::SkipToView(int direction) {
  bool& ahead = direction > 0 ? Eof_ : Bof_;
  bool& behind = direction > 0 ? Bof_ : Eof_;
  while (!ahead && !RecordInView()) {
    if (!MoveBy(direction)) {
      ahead = true;
      break;
    }
    Load(direction);
  }
  if (!ahead) return;
  while (!RecordInView()) {
    if (!MoveBy(-direction)) {
      behind = true;
      break;
    }
    Load(-direction);
  }
  ahead = true;
  if (!RecordInView()) behind = true;
}

// Direction 1 rests before the first record of the view, -1 after the last.
void TDataCursor::SetToEdge(int direction) {
  TNavigationBracket bracket(*this);
  GoEdge(direction < 0);
  Load(direction);
  if (Positioned(CurRecNo_)) SkipToView(direction);
  if (!Positioned(CurRecNo_) || (Bof_ && Eof_)) {
    Bof_ = Eof_ = true;
    return;
  }
  (direction > 0 ? Bof_ : Eof_) = true;
  (direction > 0 ? Eof_ : Bof_) = false;
}

void TDataCursor::SetToBegin() {
  SetToEdge(1);
}

void TDataCursor::SetToEnd() {
  SetToEdge(-1);
}

TErrorCode TDataCursor::CopyCurrent(std::uint8_t* buffer, bool forward) {
  const bool atEnd = forward ? Eof_ : Bof_;
  if (atEnd || !Positioned(CurRecNo_)) {
    if (buffer != nullptr) std::memset(buffer, 0, RecordSize_);
    return forward ? TARNIX_EOF : TARNIX_BOF;
  }
  if (buffer != nullptr) std::memcpy(buffer, Current_.data(), RecordSize_);
  return TARNIX_NONE;
}

TErrorCode TDataCursor::StepRecord(std::uint8_t* buffer, int direction) {
  TNavigationBracket bracket(*this);
  const bool forward = direction > 0;
  bool& ahead = forward ? Eof_ : Bof_;
  bool& behind = forward ? Bof_ : Eof_;
  if (behind || !Positioned(CurRecNo_)) {
    GoEdge(!forward);
    if (!Positioned(CurRecNo_)) ahead = true;
  } else if (MoveBy(direction)) {
    ahead = false;
  } else {
    ahead = true;
  }
  behind = false;
  Load(direction);
  SkipToView(direction);
  if (ahead && !Positioned(CurRecNo_)) behind = true;
  return CopyCurrent(buffer, forward);
}

TErrorCode TDataCursor::GetNextRecord(std::uint8_t* buffer) {
  return StepRecord(buffer, 1);
}

TErrorCode TDataCursor::GetPriorRecord(std::uint8_t* buffer) {
  return StepRecord(buffer, -1);
}

TErrorCode TDataCursor::GetCurRecord(std::uint8_t* buffer, bool lockForEdit) {
  TNavigationBracket bracket(*this);
  // An edit that has read the slot leaves its image current: it is not read once more.
  if (!lockForEdit || !BeginEdit(buffer)) {
    Load(0);
  } else if (HasComputed_) {
    EvaluateComputedFields(Current_.data());
  }
  std::size_t listed = SortedPos_;
  const bool inGap = ListedView() ? !SortedOnEntry(listed) : Leaf_.Page == 0;
  if (inGap && HasKey_ && Positioned(CurRecNo_) && ActiveIndex_ != NaturalOrder &&
      RecordStatus(Current_.data()) != rsFree) {
    // Showing the record that followed a deleted key ends the gap: the next step goes past
    // it. Outside a gap the key built is the one held already.
    KeyFormat().BuildKey(Current_.data(), RecordSize_, CurrentKey_.data());
  }
  const bool bof = Bof_, eof = Eof_;
  if (Positioned(CurRecNo_)) SkipForward();
  TErrorCode result = TARNIX_NONE;
  if ((Bof_ && Eof_) || !Positioned(CurRecNo_)) {
    result = TARNIX_NOCURRREC;
  } else if (bof) {
    result = TARNIX_BOF;
  } else if (eof || Eof_) {
    result = TARNIX_EOF;
  }
  if (buffer != nullptr) {
    if (result == TARNIX_NONE) {
      std::memcpy(buffer, Current_.data(), RecordSize_);
    } else if (result != TARNIX_BOF) {
      std::memset(buffer, 0, RecordSize_);
    }
  }
  return result;
}

// --- positioning on a key or record --------------------------------------------------------------

void TDataCursor::PositionAtKey(const std::uint8_t* key) {
  Bof_ = Eof_ = false;
  bool found;
  if (ListedView()) {
    SortedPos_ = SortedFind(key);
    found = SortedPos_ < SortedCount_;
    if (found) {
      std::memcpy(CurrentKey_.data(), SortedKey(SortedPos_), KeySize_);
      CurRecNo_ = SortedRecords_[SortedPos_];
      HasKey_ = true;
    }
  } else {
    const TKeyFormat& format = KeyFormat();
    const std::uint8_t* target = key;
    if (RangeActive_ && format.Compare(key, StartKey_.data(), KeySize_) < 0) {
      target = StartKey_.data();
    }
    TLeafPos pos;
    found = SeekFirstNotLess(target, pos);
    if (found) {
      CopyEntryKey(pos, KeyWork_.data());
      if (RangeActive_ && format.Compare(KeyWork_.data(), EndKey_.data(), KeySize_) > 0) {
        found = false;
      }
    }
    if (found) {
      Leaf_ = pos;
      std::memcpy(CurrentKey_.data(), KeyWork_.data(), KeySize_);
      HasKey_ = true;
      CurRecNo_ = pos.Record;
      CurOrdinal_ = pos.Ordinal;
    }
  }
  LoadFoundOrLast(found);
}

// The seek's entry when found; else the position rests after the last record of the view, or
// nowhere when the view is empty.
void TDataCursor::LoadFoundOrLast(bool found) {
  if (!found) {
    GoLast();
    if (!Positioned(CurRecNo_)) {
      ClearPosition();
      FreshRecord_ = 0;
      std::memset(Current_.data(), 0, Current_.size());
      return;
    }
    Eof_ = true;
  }
  Load(1);
  SkipForward();
}

void TDataCursor::PositionAtRecord(std::uint32_t record) {
  if (ActiveIndex_ == NaturalOrder) {
    Bof_ = Eof_ = false;
    CurRecNo_ = View_.Test(record) ? record : View_.Next(record);
    LoadFoundOrLast(Positioned(CurRecNo_));
    return;
  }
  if (!ReadSlot(record, Work_.data()) || RecordStatus(Work_.data()) == rsFree) {
    GoFirst();
    Load(1);
    if (Positioned(CurRecNo_)) SkipForward();
    Bof_ = true;
    return;
  }
  KeyFormat().BuildKey(Work_.data(), RecordSize_, KeyWork2_.data());
  PositionAtKey(KeyWork2_.data());
}

void TDataCursor::Reposition(bool keepGap) {
  const bool bof = Bof_, eof = Eof_;
  if (bof || !Positioned(CurRecNo_)) {
    GoFirst();
    Load(1);
    if (Positioned(CurRecNo_)) SkipForward();
    if (!Positioned(CurRecNo_) || (Bof_ && Eof_)) {
      Bof_ = Eof_ = true;
      return;
    }
    Bof_ = true;
    Eof_ = false;
    return;
  }
  if (ActiveIndex_ == NaturalOrder || !HasKey_) {
    PositionAtRecord(CurRecNo_);
  } else {
    std::array<std::uint8_t, MaxKeySize> key;
    std::memcpy(key.data(), CurrentKey_.data(), KeySize_);
    PositionAtKey(key.data());
    // Landing on the key that followed a deleted one would make the next forward step pass
    // over it.
    if (keepGap && !Bof_ && !Eof_ && Positioned(CurRecNo_) &&
        std::memcmp(CurrentKey_.data(), key.data(), KeySize_) != 0) {
      // The record that followed stays current; the key and no leaf mark the gap.
      std::memcpy(CurrentKey_.data(), key.data(), KeySize_);
      Leaf_ = {};
    }
  }
  if (eof && !(Bof_ && Eof_)) Eof_ = true;
}

}  // namespace tarnix
