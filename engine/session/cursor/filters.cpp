// Filters: adding, activating, deactivating and dropping them, evaluating each into its
// bitmap, combining the bitmaps with the range into the view, the sorted key list of a small
// view, and keeping all of it current while records change.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <numeric>
#include <utility>

#include "engine/core/data_engine.h"
#include "engine/formats/index_key.h"
#include "engine/formats/record_image.h"
#include "engine/session/cursor/data_cursor.h"
#include "engine/table/data_table.h"
#include "engine/table/directory/data_directory.h"

namespace tarnix {

namespace {

std::uint32_t SlotCount(TDataTable& table) {
  return table.DataFile().PageCount();
}

}  // namespace

bool TDataCursor::HasActiveFilter() const {
  for (const auto& f : Filters_) {
    if (f->Active_) return true;
  }
  return false;
}

bool TDataCursor::HasActiveCallbackFilter() const {
  for (const auto& f : Filters_) {
    if (f->Active_ && f->Kind_ == TFilterKind::fkCallback) return true;
  }
  return false;
}

TFilter* TDataCursor::OwnFilter(TFilter* filter) const {
  for (const auto& f : Filters_) {
    if (f.get() == filter) return filter;
  }
  Raise(TARNIX_NOSUCHFILTER);
}

// --- adding and removing -------------------------------------------------------------------------

namespace {

void InsertFilter(std::vector<std::unique_ptr<TFilter>>& filters, std::unique_ptr<TFilter> f) {
  // Filters that narrow the others' results come after every filter they may build on.
  auto at = filters.end();
  if (!f->Combine()) {
    at = std::find_if(filters.begin(), filters.end(),
                      [](const std::unique_ptr<TFilter>& g) { return g->Combine(); });
  }
  filters.insert(at, std::move(f));
}

}  // namespace

TFilter* TDataCursor::AddExprFilter(std::unique_ptr<TFilterExpression> expression, bool combine) {
  RequireOpen();
  if (Filters_.size() >= MaxFilterCount) Raise(TARNIX_INTERNALLIMIT);
  if (!expression) {
    DataEngine().RaiseError(TARNIX_INVALIDFILTER,
                            {.TableName = ErrorName(), .ErrorMessage = "invalid filter specified"});
  }
  auto filter = std::make_unique<TFilter>();
  filter->Kind_ = TFilterKind::fkExpression;
  filter->Expression_ = std::move(expression);
  filter->Combine_ = combine;
  TFilter* result = filter.get();
  InsertFilter(Filters_, std::move(filter));
  return result;
}

TFilter* TDataCursor::AddCallbackFilter(TFilterCallback callback, bool combine) {
  RequireOpen();
  if (Filters_.size() >= MaxFilterCount) Raise(TARNIX_INTERNALLIMIT);
  if (!callback) {
    DataEngine().RaiseError(TARNIX_INVALIDFILTER,
                            {.TableName = ErrorName(), .ErrorMessage = "invalid filter specified"});
  }
  auto filter = std::make_unique<TFilter>();
  filter->Kind_ = TFilterKind::fkCallback;
  filter->Callback_ = std::move(callback);
  filter->Combine_ = combine;
  TFilter* result = filter.get();
  InsertFilter(Filters_, std::move(filter));
  return result;
}

std::uint8_t TDataCursor::GetFilterOptimizeLevel(TFilter* filter) const {
  return OwnFilter(filter)->OptimizeLevel();
}

void TDataCursor::ActivateFilter(TFilter* filter) {
  if (filter != nullptr) {
    ActivateFilters({filter});
    return;
  }
  std::vector<TFilter*> all;
  all.reserve(Filters_.size());
  for (const auto& f : Filters_) all.push_back(f.get());
  ActivateFilters(all);
}

void TDataCursor::ActivateFilters(const std::vector<TFilter*>& filters) {
  TNavigationBracket bracket(*this);
  for (TFilter* filter : filters) OwnFilter(filter);
  std::vector<bool> before;
  before.reserve(Filters_.size());
  for (const auto& f : Filters_) before.push_back(f->Active_);
  for (const auto& f : Filters_) {
    if (std::find(filters.begin(), filters.end(), f.get()) != filters.end()) f->Active_ = true;
  }
  const auto started = std::chrono::steady_clock::now();
  try {
    ComputeRangeBounds();
    RebuildFilters();
  } catch (...) {
    // The filters stay as they were before the activation.
    for (std::size_t i = 0; i < Filters_.size(); ++i) Filters_[i]->Active_ = before[i];
    Filtered_ = ActiveIndex_ == NaturalOrder || HasActiveFilter();
    CombineView();
    throw;
  }
  ActivationSeconds_ =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  Reposition();
}

// A combining filter was evaluated only over the records its active predecessors passed;
// once one of those goes, its bitmap still holds their narrowing and must be built again.
bool TDataCursor::NarrowedByLeaving(TFilter* filter) const {
  bool leaving = false;
  for (const auto& f : Filters_) {
    if (filter == nullptr || f.get() == filter) {
      leaving = leaving || f->Active_;
    } else if (leaving && f->Active_ && f->Combine_ && f->OptimizeLevel() < 2) {
      return true;
    }
  }
  return false;
}

void TDataCursor::ViewAfterFilterLeft(bool rebuild) {
  Filtered_ = ActiveIndex_ == NaturalOrder || HasActiveFilter();
  if (rebuild) {
    RebuildFilters();
  } else {
    CombineView();
    BuildSortedKeys();
  }
  Reposition();
}

void TDataCursor::DeactivateFilter(TFilter* filter) {
  TNavigationBracket bracket(*this);
  if (filter != nullptr) OwnFilter(filter);
  const bool rebuild = NarrowedByLeaving(filter);
  for (const auto& f : Filters_) {
    if (filter == nullptr || f.get() == filter) f->Active_ = false;
  }
  ViewAfterFilterLeft(rebuild);
}

void TDataCursor::DropFilter(TFilter* filter) {
  TNavigationBracket bracket(*this);
  if (filter != nullptr) OwnFilter(filter);
  const bool rebuild = NarrowedByLeaving(filter);
  std::erase_if(Filters_, [&](const std::unique_ptr<TFilter>& f) {
    return filter == nullptr || f.get() == filter;
  });
  ViewAfterFilterLeft(rebuild);
}

// --- evaluation ----------------------------------------------------------------------------------

bool TDataCursor::PassesFilter(TFilter& filter, const std::uint8_t* record) {
  if (filter.Kind_ == TFilterKind::fkCallback) return filter.Callback_(record);
  return filter.Expression_->Evaluate(*this, record);
}

void TDataCursor::BuildRangeBitmap(TViewBitmap& out) {
  out.Reset(SlotCount(*Table_));
  if (First_ == 0 || Last_ < First_) return;
  TLeafPos pos;
  if (!EntryAtOrdinal(First_, pos)) return;
  for (std::uint64_t ordinal = First_;; ++ordinal) {
    out.Set(pos.Record);
    if (ordinal >= Last_ || !Step(pos, 1)) break;
  }
}

// bits: the records the filter is evaluated over; taken by value, so that a caller done with
// its bitmap hands it over instead of having it copied.
void TDataCursor::EvaluateFilter(TFilter& filter, TViewBitmap bits) {
  bool decided = false;
  if (filter.Kind_ == TFilterKind::fkExpression) {
    TFilterExpression& expression = *filter.Expression_;
    if (!expression.ReferencesFields()) {
      // True keeps every record, but the slots of deleted ones still go in the scan below.
      if (!expression.Evaluate(*this, nullptr)) {
        bits.Reset(bits.Slots());
        decided = true;
      }
    } else if (expression.AnswerFromIndexes(*this, bits) && expression.OptimizeLevel() >= 2) {
      decided = true;
    }
  }
  if (!decided && bits.Count() > 0) {
    std::vector<std::uint8_t> record(RecordSize_);
    const std::uint32_t candidates = bits.Count();
    const std::uint32_t perLock = std::max<std::uint32_t>(
        1, candidates / std::max<std::uint16_t>(1, DataEngine().TableMaxReadLockCount()));
    const TDataTableLocks* slot = Table_->LockSlot();
    const bool strict = StrictChanges();
    std::uint32_t sinceRelease = 0;
    for (std::uint32_t n = bits.Next(0); n != 0; n = bits.Next(n)) {
      // A record deleted meanwhile simply drops out.
      if (!ReadSlot(n, record.data(), 1) || RecordStatus(record.data()) == rsFree ||
          !PassesFilter(filter, record.data())) {
        bits.Clear(n);
      }
      if (++sinceRelease >= perLock) {
        sinceRelease = 0;
        // Writers must not starve behind a long scan; strict detection reads on under a
        // fresh read lock.
        if (slot != nullptr && slot->ReadLocked()) {
          Table_->ReadUnlockTable();
          if (strict) Table_->ReadLockTable();
        }
      }
    }
  }
  filter.Records_ = std::move(bits);
}

void TDataCursor::RebuildFilters() {
  Filtered_ = ActiveIndex_ == NaturalOrder || HasActiveFilter();
  ReleaseSortedKeys();
  const std::uint32_t slots = SlotCount(*Table_);
  const bool range = RangeActive_ && ActiveIndex_ != NaturalOrder;
  if (range && HasActiveFilter()) BuildRangeBitmap(RangeBits_);
  TViewBitmap all;
  for (std::size_t i = 0; i < Filters_.size(); ++i) {
    TFilter& f = *Filters_[i];
    if (!f.Active_) continue;
    TViewBitmap start;
    if (range) {
      start = RangeBits_;
    } else {
      start.Reset(slots, true);
    }
    if (f.Combine_ && f.OptimizeLevel() < 2) {
      for (std::size_t j = 0; j < i; ++j) {
        if (Filters_[j]->Active_) start.IntersectWith(Filters_[j]->Records_);
      }
    }
    EvaluateFilter(f, std::move(start));
  }
  CombineView();
  BuildSortedKeys();
}

void TDataCursor::CombineView() {
  const std::uint32_t slots = SlotCount(*Table_);
  if (!HasActiveFilter()) {
    // Natural order walks every slot, free ones included; the count is the table's.
    if (ActiveIndex_ == NaturalOrder) View_.Reset(slots, true);
    FilteredCount_ = GetTableRecordCount();
    return;
  }
  const bool range = RangeActive_ && ActiveIndex_ != NaturalOrder;
  std::size_t active = 0;
  const TFilter* last = nullptr;
  for (const auto& f : Filters_) {
    if (!f->Active_) continue;
    ++active;
    last = f.get();
  }
  if (!range && active == 1 && last->Records_.Slots() == slots) {
    // The view is that filter's records: one copy instead of a fill and an intersection.
    View_ = last->Records_;
    FilteredCount_ = View_.Count();
    return;
  }
  if (range) {
    View_ = RangeBits_;
  } else {
    View_.Reset(slots, true);
  }
  for (const auto& f : Filters_) {
    if (f->Active_) View_.IntersectWith(f->Records_);
  }
  FilteredCount_ = View_.Count();
}

// --- sorted key list -----------------------------------------------------------------------------

void TDataCursor::ReleaseSortedKeys() {
  SortedKeys_.clear();
  SortedRecords_.clear();
  SortedCount_ = 0;
  SortedPos_ = 0;
  SortedIndex_ = NaturalOrder;
  SortedKeysPending_ = false;
}

void TDataCursor::BuildSortedKeys() {
  ReleaseSortedKeys();
  if (ActiveIndex_ == NaturalOrder || RangeActive_ || !HasActiveFilter()) return;
  const std::uint64_t slots = SlotCount(*Table_);
  if (slots == 0 || FilteredCount_ == 0) return;
  if (std::uint64_t{FilteredCount_} * 100 > DataEngine().TableFilterIndexThreshhold() * slots) {
    return;
  }
  SortedIndex_ = ActiveIndex_;
  SortedKeysPending_ = true;
}

bool TDataCursor::ListedView() {
  if (SortedKeysPending_) MakeSortedKeys();
  return SortedIndex_ == ActiveIndex_ && SortedCount_ > 0;
}

void TDataCursor::MakeSortedKeys() {
  SortedKeysPending_ = false;
  const TKeyFormat& format = KeyFormat();
  std::vector<std::uint8_t> keys;
  std::vector<std::uint32_t> records;
  keys.reserve(std::size_t{FilteredCount_} * KeySize_);
  records.reserve(FilteredCount_);
  for (std::uint32_t n = View_.Next(0); n != 0; n = View_.Next(n)) {
    if (!ReadSlot(n, Work_.data(), 1) || RecordStatus(Work_.data()) == rsFree) continue;
    keys.resize(keys.size() + KeySize_);
    format.BuildKey(Work_.data(), RecordSize_, keys.data() + keys.size() - KeySize_);
    records.push_back(n);
  }
  std::vector<std::size_t> order(records.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return format.Compare(keys.data() + a * KeySize_, keys.data() + b * KeySize_, KeySize_) < 0;
  });
  SortedKeys_.resize(keys.size());
  SortedRecords_.resize(records.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    std::memcpy(SortedKeys_.data() + i * KeySize_, keys.data() + order[i] * KeySize_, KeySize_);
    SortedRecords_[i] = records[order[i]];
  }
  SortedCount_ = records.size();
  // A position taken before the list existed names its entry by key.
  SortedPos_ = HasKey_ && CurRecNo_ != 0 ? SortedFind(CurrentKey_.data()) : 0;
}

std::size_t TDataCursor::SortedFind(const std::uint8_t* key) const {
  const TKeyFormat& format = KeyFormat();
  std::size_t lo = 0, hi = SortedCount_;
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (format.Compare(SortedKey(mid), key, KeySize_) < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

// --- keeping filters current ---------------------------------------------------------------------

void TDataCursor::UpdateFiltersForRecord(std::uint32_t record, const std::uint8_t* image,
                                         bool removed, const std::uint8_t* before) {
  // A changed key may have left or entered the range: its bounds are counted again.
  if (!removed && RangeActive_ && ActiveIndex_ != NaturalOrder) ComputeRangeBounds();
  const bool filters = HasActiveFilter();
  if (!filters) {
    if (ActiveIndex_ == NaturalOrder && !removed) View_.Set(record);
    FilteredCount_ = GetTableRecordCount();
    return;
  }
  // The entry of the record in the sorted list goes; it comes back below when still in view.
  // A list not built yet is made from the view as it is then.
  const bool listed = !SortedKeysPending_ && ListedView();
  if (listed) {
    for (std::size_t i = 0; i < SortedCount_; ++i) {
      if (SortedRecords_[i] != record) continue;
      SortedKeys_.erase(SortedKeys_.begin() + static_cast<std::ptrdiff_t>(i * KeySize_),
                        SortedKeys_.begin() + static_cast<std::ptrdiff_t>((i + 1) * KeySize_));
      SortedRecords_.erase(SortedRecords_.begin() + static_cast<std::ptrdiff_t>(i));
      --SortedCount_;
      if (SortedPos_ > i) --SortedPos_;
      break;
    }
  }
  if (removed) {
    for (const auto& f : Filters_) f->Records_.Clear(record);
    RangeBits_.Clear(record);
    View_.Clear(record);
    FilteredCount_ = View_.Count();
    return;
  }
  bool inRange = true;
  if (RangeActive_ && ActiveIndex_ != NaturalOrder) {
    KeyFormat().BuildKey(image, RecordSize_, KeyWork_.data());
    inRange = InViewByKey(KeyWork_.data());
    if (inRange) {
      RangeBits_.Set(record);
    } else {
      RangeBits_.Clear(record);
    }
  }
  bool inView = inRange;
  const bool ranged = RangeActive_ && ActiveIndex_ != NaturalOrder;
  for (const auto& f : Filters_) {
    if (!f->Active_) continue;
    // A filter whose fields did not change keeps its bit: it was answered for this record
    // (a combining one over what its predecessors passed, which may have changed).
    if (before != nullptr && !ranged && !f->Combine_ && f->Kind_ == TFilterKind::fkExpression &&
        f->Expression_->SameAnswer(before, image)) {
      inView = inView && f->Records_.Test(record);
      continue;
    }
    const bool pass = inRange && (!f->Combine_ || inView) && PassesFilter(*f, image);
    if (pass) {
      f->Records_.Set(record);
    } else {
      f->Records_.Clear(record);
    }
    inView = inView && pass;
  }
  if (inView) {
    View_.Set(record);
  } else {
    View_.Clear(record);
  }
  FilteredCount_ = View_.Count();
  if (listed && inView) {
    KeyFormat().BuildKey(image, RecordSize_, KeyWork_.data());
    const std::size_t at = SortedFind(KeyWork_.data());
    SortedKeys_.insert(SortedKeys_.begin() + static_cast<std::ptrdiff_t>(at * KeySize_),
                       KeyWork_.begin(), KeyWork_.begin() + KeySize_);
    SortedRecords_.insert(SortedRecords_.begin() + static_cast<std::ptrdiff_t>(at), record);
    ++SortedCount_;
    if (at <= SortedPos_) ++SortedPos_;  // still the entry it named
  }
}

}  // namespace tarnix
