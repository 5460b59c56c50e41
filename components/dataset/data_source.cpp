/*
 * Relays a dataset's events to the links of a data source and keeps each link's window of rows
 * around the dataset's active row. NotifyLinks hands an event to the links first and to the
 * source's own handlers afterwards. Active_ and Editing_ are cached views of the dataset's state
 * that only UpdateState changes, so a new source, dataset or Enabled_ value has to reach it.
 * FirstRecord_ is the window's first row counted in the dataset's ring, and UpdateRange moves it.
 */
#include "components/dataset/data_source.h"

#include <algorithm>

namespace tarnix {

// --- TDataSource -------------------------------------------------------------------------------

TDataSource::~TDataSource() {
  // Links still point here while the dataset is dropped, so active ones hear that they became
  // inactive. Clearing DataSource_ afterwards keeps a link destroyed later from calling RemoveLink
  // on a dead source.
  SetDataSet(nullptr);
  for (TDataLink* link : Links_) link->DataSource_ = nullptr;
}

void TDataSource::SetDataSet(TDataSet* dataSet) {
  if (dataSet == DataSet_) return;
  if (DataSet_) DataSet_->RemoveDataSource(this);
  DataSet_ = dataSet;
  if (DataSet_) DataSet_->AddDataSource(this);
  // Walks a copy, because a link's callback may add or remove links and so invalidate iterators
  // into Links_.
  for (TDataLink* link : std::vector<TDataLink*>(Links_)) link->UpdateState();
  if (State() != LastState_) {
    LastState_ = State();
    if (OnStateChange) OnStateChange(*this);
  }
}

void TDataSource::SetEnabled(bool value) {
  if (Enabled_ == value) return;
  Enabled_ = value;
  for (TDataLink* link : std::vector<TDataLink*>(Links_)) link->UpdateState();
}

void TDataSource::AddLink(TDataLink* link) {
  Links_.push_back(link);
  // The dataset hears of the new window size before UpdateState places the window by the dataset's
  // row count.
  if (DataSet_) DataSet_->UpdateBufferCount();
  link->UpdateState();
}

void TDataSource::RemoveLink(TDataLink* link) {
  std::erase(Links_, link);
  if (DataSet_) DataSet_->UpdateBufferCount();
}

int TDataSource::MaxBufferCount() const {
  // Starting at 1 lets a source without links still ask for one row; links of 1, 10 and 4 rows
  // give 10.
  int count = 1;
  for (const TDataLink* link : Links_) count = std::max(count, link->BufferCount_);
  return count;
}

void TDataSource::NotifyLinks(TDataEvent event, std::intptr_t info) {
  // A disabled source holds back data events, but the two state events still pass so that links
  // can recompute Active_ and Editing_.
  if (!Enabled_ && event != deUpdateState && event != deActiveChange) return;
  for (TDataLink* link : std::vector<TDataLink*>(Links_)) link->DataEvent(event, info);
  switch (event) {
    case deFieldChange:
    case deRecordChange:
      if (OnDataChange) OnDataChange(*this, reinterpret_cast<TField*>(info));
      break;
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange:
      if (OnDataChange) OnDataChange(*this, nullptr);
      break;
    case deUpdateState:
    case deActiveChange:
      if (State() != LastState_) {
        LastState_ = State();
        if (OnStateChange) OnStateChange(*this);
      }
      break;
    case deUpdateRecord:
      if (OnUpdateData) OnUpdateData(*this);
      break;
    default:
      break;
  }
}

// --- TDataLink ---------------------------------------------------------------------------------

TDataLink::~TDataLink() {
  if (DataSource_) DataSource_->RemoveLink(this);
}

void TDataLink::SetDataSource(TDataSource* source) {
  if (source == DataSource_) return;
  if (DataSource_) DataSource_->RemoveLink(this);
  DataSource_ = source;
  if (DataSource_) {
    DataSource_->AddLink(this);
  } else {
    // AddLink runs UpdateState itself; without a source it must be called here, or the link would
    // stay active.
    UpdateState();
  }
}

void TDataLink::SetBufferCount(int count) {
  count = std::max(count, 1);
  if (count == BufferCount_) return;
  BufferCount_ = count;
  if (TDataSet* set = DataSet()) {
    set->UpdateBufferCount();
    // Shrinking can leave the active row outside: with first 0 and active 7, going from 10 rows to
    // 5 moves first to 3.
    if (Active_) UpdateRange(0);
  }
}

int TDataLink::RecordCount() const {
  const TDataSet* set = DataSet();
  if (!Active_ || !set) return 0;
  return std::clamp(set->RecordCount_ - FirstRecord_, 0, BufferCount_);
}

int TDataLink::ActiveRecord() const {
  const TDataSet* set = DataSet();
  if (!Active_ || !set) return 0;
  return set->ActiveRecord_ - FirstRecord_;
}

void TDataLink::SetActiveRecord(int index) {
  TDataSet* set = DataSet();
  if (!Active_ || !set) return;
  // The index counts from the window's first row, so index 3 with first 8 selects ring row 11. No
  // event is sent and the window stays put.
  set->ActiveRecord_ = std::clamp(FirstRecord_ + index, 0, std::max(set->RecordCount_ - 1, 0));
}

bool TDataLink::Edit() {
  if (TDataSet* set = DataSet(); set && Active_ && !ReadOnly && !Editing_) set->Edit();
  // Success is read from Editing_, which turns true only if UpdateState ran during the call and
  // saw an editing state.
  return Editing_;
}

int TDataLink::UpdateRange(int shift) {
  const TDataSet* set = DataSet();
  // Needs a dataset. With 20 rows, a window of 5, first 4, shift -1 and active 8, old is 3; row 8
  // lies just past that window, so first becomes 4 and the result is 1.
  const int old = FirstRecord_ + shift;
  int first = old;
  const int active = set->ActiveRecord_;
  first = std::clamp(first, 0, std::max(set->RecordCount_ - BufferCount_, 0));
  if (active < first) first = active;
  if (active >= first + BufferCount_) first = active - BufferCount_ + 1;
  FirstRecord_ = std::max(first, 0);
  return FirstRecord_ - old;
}

void TDataLink::UpdateState() {
  const TDataSet* set = DataSet();
  const bool active = set && DataSource_->Enabled() && set->Active();
  if (active != Active_) {
    Active_ = active;
    FirstRecord_ = 0;
    // The window is placed before ActiveChanged, so the override already sees valid row positions.
    if (Active_) UpdateRange(0);
    ActiveChanged();
  }
  const bool editing =
      Active_ && !ReadOnly &&
      (set->State() == dsEdit || set->State() == dsInsert || set->State() == dsSetKey);
  if (editing != Editing_) {
    Editing_ = editing;
    EditingChanged();
  }
}

void TDataLink::DataEvent(TDataEvent event, std::intptr_t info) {
  switch (event) {
    // State events come before the Active_ check, since an inactive link needs them to become
    // active.
    case deUpdateState:
    case deActiveChange:
      UpdateState();
      return;
    default:
      break;
  }
  if (!Active_) return;
  switch (event) {
    case deFieldChange:
    case deRecordChange:
      RecordChanged(reinterpret_cast<TField*>(info));
      break;
    case deDataSetChange:
      UpdateRange(0);
      DataSetChanged();
      break;
    case deDataSetScroll:
      DataSetScrolled(UpdateRange(static_cast<int>(info)));
      break;
    case deLayoutChange:
      UpdateRange(0);
      LayoutChanged();
      break;
    case deUpdateRecord:
      UpdateData();
      break;
    case deCheckBrowseMode:
      CheckBrowseMode();
      break;
    default:
      break;
  }
}

}  // namespace tarnix
