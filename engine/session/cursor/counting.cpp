// Counting the view by index descent, record numbers within the view, positioning by record
// number, and bookmarks.
#include <cstring>

#include "engine/core/little_endian.h"
#include "engine/formats/index_key.h"
#include "engine/session/cursor/data_cursor.h"
#include "engine/table/data_table.h"

namespace tarnix {

// First_ and Last_ are 1-based ordinals with both ends included, and 0 in both means an empty
// view. Natural order takes them from the table's record count without looking at the range keys;
// an index order takes them from the ordinals that key descents return.
void TDataCursor::ComputeRangeBounds() {
  if (ActiveIndex_ == NaturalOrder) {
    const std::int32_t count = Table_->RecordCount();
    First_ = count > 0 ? 1 : 0;
    Last_ = count > 0 ? static_cast<std::uint64_t>(count) : 0;
    return;
  }
  const std::uint64_t total = IndexKeyCount();
  if (!RangeActive_) {
    First_ = total > 0 ? 1 : 0;
    Last_ = total;
    return;
  }
  First_ = Last_ = 0;
  const TKeyFormat& format = KeyFormat();
  if (format.Compare(StartKey_.data(), EndKey_.data(), KeySize_) > 0) return;
  TLeafPos pos;
  if (!SeekFirstNotLess(StartKey_.data(), pos)) return;
  const std::uint64_t first = pos.Ordinal;
  // Last_ is the ordinal of the last key not greater than EndKey_. With keys 10, 20, 30, 40 and a
  // range of 15 to 30, the seek for 30 hits ordinal 3 exactly, so it is kept; with an end of 35 it
  // lands on 40 at ordinal 4, so one is taken off. When no key reaches the end key, the total
  // stands.
  std::uint64_t last = total;
  if (SeekFirstNotLess(EndKey_.data(), pos)) {
    CopyEntryKey(pos, KeyWork_.data());
    last = format.Compare(KeyWork_.data(), EndKey_.data(), KeySize_) == 0 ? pos.Ordinal
                                                                          : pos.Ordinal - 1;
  }
  // A range that falls between two keys gets here: 21 to 29 over the same keys gives first 3 and
  // last 2, and the bounds stay 0.
  if (last < first) return;
  First_ = first;
  Last_ = last;
}

void TDataCursor::RecomputeView() {
  Leaf_ = {};  // pages may have changed under the remembered leaf
  ComputeRangeBounds();
  RebuildFilters();
}

std::uint32_t TDataCursor::GetRecordCount() {
  TNavigationBracket bracket(*this);
  if (Filtered_) return FilteredCount_;
  if (First_ == 0 || Last_ == 0) return 0;
  return static_cast<std::uint32_t>(Last_ - First_ + 1);
}

std::uint32_t TDataCursor::GetTableRecordCount() const {
  RequireOpen();
  const std::int32_t count = Table_->RecordCount();
  return count > 0 ? static_cast<std::uint32_t>(count) : 0;
}

std::uint32_t TDataCursor::GetRecNo() {
  TNavigationBracket bracket(*this);
  if ((Bof_ && Eof_) || CurRecNo_ == 0) return 0;
  if (ListedView()) return static_cast<std::uint32_t>(SortedPos_ + 1);
  if (ActiveIndex_ == NaturalOrder) return View_.Rank(CurRecNo_);
  // The ordinal counts from the start of the whole index, so the range's start is taken off:
  // First_ 5 and ordinal 7 give record number 3.
  if (First_ == 0 || CurOrdinal_ < First_) return 0;
  return static_cast<std::uint32_t>(CurOrdinal_ - First_ + 1);
}

// Returns true only when the cursor ends on record n itself. Zero or an empty view goes to the
// beginning, a number past the count to the end, both with false.
bool TDataCursor::SetToRecNo(std::uint32_t n) {
  {
    TNavigationBracket bracket(*this);
    std::uint64_t count;
    if (ListedView()) {
      count = SortedCount_;
    } else if (ActiveIndex_ == NaturalOrder) {
      count = View_.Count();
    } else {
      count = (First_ == 0 || Last_ == 0) ? 0 : Last_ - First_ + 1;
    }
    if (n < 1 || n > count) {
      if (n < 1 || count == 0) {
        SetToBegin();
      } else {
        SetToEnd();
      }
      return false;
    }
    Bof_ = Eof_ = false;
    if (ListedView()) {
      SortedPos_ = n - 1;
      std::memcpy(CurrentKey_.data(), SortedKey(SortedPos_), KeySize_);
      CurRecNo_ = SortedRecords_[SortedPos_];
      HasKey_ = true;
    } else if (ActiveIndex_ == NaturalOrder) {
      CurRecNo_ = View_.Nth(n);
    } else {
      TLeafPos pos;
      if (!EntryAtOrdinal(First_ + n - 1, pos)) {
        SetToEnd();
        return false;
      }
      Leaf_ = pos;
      CopyEntryKey(pos, CurrentKey_.data());
      HasKey_ = true;
      CurRecNo_ = pos.Record;
      CurOrdinal_ = pos.Ordinal;
    }
    // The entry reached may lie outside the view, in which case the skip moves on to a later one.
    // GetRecNo then differs from n and the result is false, with the cursor left where the skip
    // ended.
    Load(1);
    SkipForward();
  }
  return !Eof_ && GetRecNo() == n;
}

// --- bookmarks
// -------------------------------------------------------------------------------------

std::uint32_t TDataCursor::GetBookmarkSize() const {
  RequireOpen();
  return ActiveIndex_ == NaturalOrder ? 4u : KeySize_;
}

// The caller's buffer must hold GetBookmarkSize() bytes. The content is a record number or a key
// depending on the active index, so a bookmark is usable only in the order it was taken in.
void TDataCursor::GetBookmark(std::uint8_t* out) const {
  const std::uint32_t size = GetBookmarkSize();
  if (CurRecNo_ == 0 || (Bof_ && Eof_)) {
    std::memset(out, 0, size);
  } else if (ActiveIndex_ == NaturalOrder) {
    StoreU32(out, CurRecNo_);
  } else {
    std::memcpy(out, CurrentKey_.data(), size);
  }
}

bool TDataCursor::SetToBookmark(const std::uint8_t* bookmark, bool nearestAllowed) {
  TNavigationBracket bracket(*this);
  if (ActiveIndex_ == NaturalOrder) {
    PositionAtRecord(LoadU32(bookmark));
  } else {
    std::memcpy(KeyWork2_.data(), bookmark, KeySize_);
    PositionAtKey(KeyWork2_.data());
  }
  if (nearestAllowed) return true;
  if (CurRecNo_ == 0 || (Bof_ && Eof_)) return false;
  if (ActiveIndex_ == NaturalOrder) return CurRecNo_ == LoadU32(bookmark);
  return std::memcmp(CurrentKey_.data(), bookmark, KeySize_) == 0;
}

int TDataCursor::CompareBookmarks(const std::uint8_t* a, const std::uint8_t* b) const {
  RequireOpen();
  if (ActiveIndex_ == NaturalOrder) {
    const std::uint32_t x = LoadU32(a), y = LoadU32(b);
    // Comparing instead of subtracting keeps unsigned numbers from wrapping: 1 against 3 gives -1.
    return (x > y) - (x < y);
  }
  return KeyFormat().Compare(a, b, KeySize_);
}

}  // namespace tarnix
