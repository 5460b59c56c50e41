/*
 * Shows a window of rows over a cursor that a subclass moves through the Internal hooks and
 * GetRecord. Buffers_ holds the valid rows and then one scratch buffer; a row is read into the
 * scratch and rotated into place. ActiveRecord_ is the row the user stands on, CurrentRecord_ the
 * buffer the cursor stands on, or -1 when unknown, and the two are brought together before the
 * cursor is used. State_ decides what is allowed: navigation first calls CheckBrowseMode, which
 * posts or cancels a pending edit. Results reach the data sources through DataEvent.
 */
#include "components/dataset/data_set.h"

#include <algorithm>
#include <cstring>

#include "components/dataset/data_source.h"
#include "components/dataset/typed_fields.h"
#include "engine/core/abort_error.h"
#include "engine/core/text_utils.h"
#include "engine/formats/field_desc.h"

namespace tarnix {

TDataSet::TDataSet() = default;

TDataSet::~TDataSet() {
  // Subclasses close in their own destructor (their hooks are gone by now); here only the
  // links are let go.
  for (TDataSource* source : std::vector<TDataSource*>(DataSources_)) source->SetDataSet(nullptr);
}

// --- state and opening -------------------------------------------------------------------------

void TDataSet::CheckActive() const {
  if (State_ == dsInactive) throw EDatabaseError(msg::DataSetClosed);
}

void TDataSet::CheckInactive() const {
  if (State_ != dsInactive) throw EDatabaseError(msg::DataSetOpen);
}

void TDataSet::SetActive(bool value) {
  // Requests made while OpenCursor runs are ignored, so a hook cannot open or close the set
  // halfway.
  if (value == Active() || InOpen_) return;
  if (value) {
    Fire(BeforeOpen);
    OpenCursor();
    Fire(AfterOpen);
    return;
  }
  Fire(BeforeClose);
  // Closing discards an unfinished edit or key entry; it does not post it.
  if (State_ == dsEdit || State_ == dsInsert || State_ == dsSetKey) Cancel();
  DoBeforeClose();
  CloseCursor();
  Fire(AfterClose);
}

// If InternalOpen itself throws, only InOpen_ is reset. A failure in a later step also closes the
// cursor, unbinds the fields and drops the buffers before the error goes on.
void TDataSet::OpenCursor() {
  InOpen_ = true;
  try {
    InternalOpen();
    try {
      InternalInitFieldDefs();
      // Fields added beforehand are kept as they are; only a set without any gets one per
      // definition. DefaultFields_ records this, so that UnbindFields removes them again.
      if (Fields_.empty()) {
        for (const TFieldDef& def : FieldDefs_) {
          std::unique_ptr<TField> field = CreateField(def.DataType, def.Size());
          // A definition for which CreateField returns nothing is left out of the fields.
          if (!field) continue;
          field->SetRequired(def.Required && def.DataType != ftAutoInc);
          AdoptField(std::move(field), def.Name, false);
        }
        DefaultFields_ = true;
      }
      BindFields();
      AfterFieldsBound();
      Buffers_.clear();
      // Zero differs from every count UpdateBufferCount can ask for, so SetBufferCount is sure to
      // allocate. This comes after BindFields, which settles the size of the calculated fields.
      BufferCount_ = 0;
      UpdateBufferCount();
      ClearBuffers();
      State_ = dsBrowse;
      GetNextRecords();
      Bof_ = true;
      Eof_ = RecordCount_ == 0;
    } catch (...) {
      State_ = dsInactive;
      try {
        // A second error while closing is swallowed, so the caller sees the one that stopped the
        // opening.
        InternalClose();
      } catch (...) {
      }
      UnbindFields();
      Buffers_.clear();
      RecordCount_ = 0;
      throw;
    }
  } catch (...) {
    InOpen_ = false;
    throw;
  }
  InOpen_ = false;
  DataEvent(deUpdateState);
  DataEvent(deActiveChange);
}

// The set counts as inactive before InternalClose runs, while fields and buffers still exist for
// it. The guard then releases them and tells the links, even if InternalClose throws.
void TDataSet::CloseCursor() {
  State_ = dsInactive;
  ClearBuffers();
  struct TFinish {
    TDataSet& Set;
    ~TFinish() {
      Set.UnbindFields();
      Set.Buffers_.clear();
      Set.BufferCount_ = 0;
      Set.Bof_ = Set.Eof_ = true;
      Set.Modified_ = false;
      Set.DataEvent(deUpdateState);
      Set.DataEvent(deActiveChange);
    }
  } finish{*this};
  InternalClose();
}

void TDataSet::DoBeforeClose() {}

// --- fields ------------------------------------------------------------------------------------

void TDataSet::AdoptField(std::unique_ptr<TField> field, std::string_view name, bool persistent) {
  // Default fields are adopted in the middle of opening, so only persistent ones demand a closed
  // set.
  if (persistent) CheckInactive();
  if (FindField(name)) throw EDatabaseError(FormatText(msg::DuplicateFieldName, {name}));
  field->DataSet_ = this;
  field->SetFieldName(name);
  field->Persistent_ = persistent;
  field->Index_ = static_cast<int>(Fields_.size());
  Fields_.push_back(std::move(field));
}

void TDataSet::AddField(std::unique_ptr<TField> field, std::string_view name) {
  AdoptField(std::move(field), name, true);
}

void TDataSet::ClearFields() {
  CheckInactive();
  Fields_.clear();
  DataEvent(deLayoutChange);
}

namespace {

// Field names are short: a byte loop beats a library call.
inline bool SameBytes(const std::string& a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

}  // namespace

TField* TDataSet::FindField(std::string_view name) const {
  // Rows are mostly read field after field, with names spelled as declared: the field after
  // the last one found is tried first, then the bytes of each, then names folded by case.
  const std::size_t count = Fields_.size();
  if (count > 0) {
    // With three fields, finding the last one leaves NextGuess_ at 3, which wraps to 0: the first
    // field of the next row. The method is const but writes this guess, so even lookups must not
    // run in parallel.
    const std::size_t guess = NextGuess_ < count ? NextGuess_ : 0;
    if (SameBytes(Fields_[guess]->FieldName(), name)) {
      NextGuess_ = guess + 1;
      return Fields_[guess].get();
    }
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (SameBytes(Fields_[i]->FieldName(), name)) {
      NextGuess_ = i + 1;
      return Fields_[i].get();
    }
  }
  // Only this last pass trims blanks and ignores case, and it leaves the guess alone.
  name = TrimBlanks(name);
  for (const auto& field : Fields_) {
    if (SameText(field->FieldName(), name)) return field.get();
  }
  return nullptr;
}

TField& TDataSet::FieldByName(std::string_view name) const {
  if (TField* field = FindField(name)) return *field;
  throw EDatabaseError(FormatText(msg::FieldNotFound, {name}));
}

namespace {

// A field binds to a definition of the same family, so an ftInteger field accepts an ftAutoInc
// column. Types not listed get a number of their own and match only themselves.
int TypeFamily(TFieldType type) {
  switch (type) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftGuid:
      return 1;
    case ftInteger:
    case ftAutoInc:
      return 2;
    case ftBlob:
    case ftMemo:
    case ftGraphic:
      return 3;
    case ftBytes:
    case ftVarBytes:
      return 4;
    default:
      return 100 + type;
  }
}

}  // namespace

void TDataSet::BindFields() {
  CalcFieldsSize_ = 0;
  CalcFieldCount_ = 0;
  for (auto& field : Fields_) {
    // A data field must find its definition by name and takes its number and size from there; a
    // missing name or another type family stops the opening.
    if (field->FieldKind_ == fkData) {
      const TFieldDef* def = FieldDefs_.Find(field->FieldName_);
      if (!def) throw EDatabaseError(FormatText(msg::FieldNotFound, {field->FieldName_}));
      if (TypeFamily(def->DataType) != TypeFamily(field->DataType_)) {
        throw EDatabaseError(FormatText(msg::FieldTypeMismatch, {field->FieldName_}));
      }
      field->FieldNo_ = def->FieldNo;
      field->Size_ = def->Size();
    } else {
      field->FieldNo_ = 0;
      field->CalcOffset_ = CalcFieldsSize_;
      // Calculated fields lie one after another, each with one extra byte. Two with 4 and 21 bytes
      // of data start at 0 and 5 and take 27 bytes together.
      CalcFieldsSize_ += 1 + field->DataSize();
      ++CalcFieldCount_;
    }
    field->Scratch_.assign(field->DataSize() + 1, 0);
  }
}

void TDataSet::UnbindFields() {
  // Default fields go with the cursor, so TField pointers obtained from an open set do not outlive
  // it. Persistent fields stay and only lose their binding.
  if (DefaultFields_) {
    Fields_.clear();
    DefaultFields_ = false;
  }
  for (auto& field : Fields_) {
    field->FieldNo_ = 0;
    field->FlagOffset_ = TField::NoPlace;
  }
  CalcFieldsSize_ = 0;
  CalcFieldCount_ = 0;
}

void TDataSet::FieldChanged(TField& field) {
  // Values set while calculating, filtering or in dsNewValue are no user edits: they neither mark
  // the row as modified nor reach the links.
  if (State_ == dsCalcFields || State_ == dsFilter || State_ == dsNewValue) return;
  Modified_ = true;
  DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(&field));
}

void TDataSet::CalculateFields(std::uint8_t* buffer) {
  if (CalcFieldCount_ == 0) return;
  const TDataSetState saved = State_;
  State_ = dsCalcFields;
  CalcBuffer_ = buffer;
  // Restores the state and drops the buffer pointer even when the OnCalcFields handler throws.
  struct TRestore {
    TDataSet& Set;
    TDataSetState State;
    ~TRestore() {
      Set.State_ = State;
      Set.CalcBuffer_ = nullptr;
    }
  } restore{*this, saved};
  ClearCalcFields(buffer);
  // With AutoCalcFields off, rows read while browsing keep cleared calculated fields; in other
  // states the event still fires.
  if (AutoCalcFields || saved != dsBrowse) Fire(OnCalcFields);
}

// Returns null for an empty or closed set and in the states not listed, so callers must test the
// result.
std::uint8_t* TDataSet::ActiveBuffer() const {
  switch (State_) {
    case dsBrowse:
    case dsEdit:
    case dsInsert:
    case dsNewValue:
      return RecordCount_ > 0 ? Buffers_[ActiveRecord_].data() : nullptr;
    case dsCalcFields:
      return CalcBuffer_;
    default:
      return nullptr;
  }
}

// Fetches the whole value just to measure it, so the cost grows with the blob.
std::size_t TDataSet::GetBlobSize(const TField& field) const {
  std::string data;
  GetBlobData(field, data);
  return data.size();
}

void TDataSet::GetBlobData(const TField& field, std::string& /*out*/) const {
  throw EDatabaseError(FormatText(msg::NoConversion, {field.FieldName(), "BLOB"}));
}

void TDataSet::SetBlobData(TField& field, std::string_view /*data*/) {
  throw EDatabaseError(FormatText(msg::NoConversion, {field.FieldName(), "BLOB"}));
}

// --- filters -----------------------------------------------------------------------------------

void TDataSet::SetFilter(std::string_view text) {
  if (FilterText_ == text) return;
  FilterText_ = text;
  // While filtering is off the text is only stored; it takes effect once SetFiltered turns it on.
  if (Active() && Filtered_) {
    CheckBrowseMode();
    FilterChanged();
    First();
  }
}

void TDataSet::SetFiltered(bool value) {
  if (Filtered_ == value) return;
  // A pending edit is finished before the flag flips, hence still under the old setting.
  if (Active()) CheckBrowseMode();
  Filtered_ = value;
  if (Active()) {
    FilterChanged();
    // Buffered rows may no longer pass the filter, so the window is read again from the start.
    First();
  }
}

void TDataSet::SetFilterOptions(TFilterOptions options) {
  FilterOptions_ = options;
  if (Active() && Filtered_) {
    CheckBrowseMode();
    FilterChanged();
    First();
  }
}

void TDataSet::SetOnFilterRecord(TFilterRecordEvent handler) {
  OnFilterRecord_ = std::move(handler);
  // Unlike the filter text, a handler change is applied to an open set whether or not Filtered_ is
  // on.
  if (Active()) {
    CheckBrowseMode();
    FilterCallbackChanged();
    First();
  }
}

// --- events to the links -----------------------------------------------------------------------

void TDataSet::SetState(TDataSetState state) {
  if (State_ == state) return;
  State_ = state;
  Modified_ = false;
  DataEvent(deUpdateState);
}

void TDataSet::DataEvent(TDataEvent event, std::intptr_t info) {
  // Posting depends on the two exempt events, because links answer them with pending input and
  // checks. The others are dropped while controls are disabled and remembered as a single flag.
  if (DisableCount_ > 0 && event != deUpdateRecord && event != deCheckBrowseMode) {
    PendingChange_ = true;
    return;
  }
  // Walks a copy, since a notified source may detach itself and change the list.
  for (TDataSource* source : std::vector<TDataSource*>(DataSources_)) {
    source->NotifyLinks(event, info);
  }
}

void TDataSet::DisableControls() {
  // Calls nest; only the outermost one records the state that EnableControls compares with.
  if (DisableCount_++ == 0) {
    DisabledState_ = State_;
    PendingChange_ = false;
  }
}

void TDataSet::EnableControls() {
  // Only the last matching call notifies, and a surplus one is ignored. However many events were
  // held back, the links get at most one state event and one deDataSetChange.
  if (DisableCount_ == 0 || --DisableCount_ > 0) return;
  if (State_ != DisabledState_) DataEvent(deUpdateState);
  if (PendingChange_ && Active()) DataEvent(deDataSetChange);
  PendingChange_ = false;
}

void TDataSet::AddDataSource(TDataSource* source) {
  DataSources_.push_back(source);
  UpdateBufferCount();
}

void TDataSet::RemoveDataSource(TDataSource* source) {
  std::erase(DataSources_, source);
  UpdateBufferCount();
}

void TDataSet::UpdateBufferCount() {
  int count = 1;
  // The source wanting the most rows sets the size of the window, which never falls below one.
  for (const TDataSource* source : DataSources_) count = std::max(count, source->MaxBufferCount());
  SetBufferCount(count);
}

// The ring keeps BufferCount_ + 1 buffers; the one after the valid rows is the scratch.
void TDataSet::SetBufferCount(int count) {
  if (count == BufferCount_) return;
  // A closed set only remembers the count; the buffers are allocated during opening, when InOpen_
  // lets the call pass.
  if (State_ == dsInactive && !InOpen_) {
    BufferCount_ = count;
    return;
  }
  if (Buffers_.empty()) {
    BufferCount_ = count;
    Buffers_.assign(count + 1, std::vector<std::uint8_t>(RecordBufferSize()));
    return;
  }
  if (State_ != dsBrowse) CheckBrowseMode();
  if (count > BufferCount_) {
    Buffers_.resize(count + 1, std::vector<std::uint8_t>(RecordBufferSize()));
    BufferCount_ = count;
    // New room is filled with following rows first, then with preceding ones if the data ends too
    // early.
    GetNextRecords();
    GetPriorRecords();
  } else {
    while (RecordCount_ > count) {
      // Shrinking must not lose the active row. Rows after it are dropped from the end; once it is
      // last, the first row goes instead. Going from 5 rows with active 4 to 3 rows rotates twice
      // and leaves active 2.
      if (ActiveRecord_ < RecordCount_ - 1) {
        if (CurrentRecord_ == RecordCount_ - 1) CursorPosChanged();
      } else {
        std::rotate(Buffers_.begin(), Buffers_.begin() + 1, Buffers_.begin() + RecordCount_);
        --ActiveRecord_;
        CurrentRecord_ = CurrentRecord_ > 0 ? CurrentRecord_ - 1 : -1;
      }
      --RecordCount_;
    }
    Buffers_.resize(count + 1);
    BufferCount_ = count;
  }
  DataEvent(deDataSetChange);
}

// --- the row ring ------------------------------------------------------------------------------

void TDataSet::ClearBuffers() {
  // Only the counters are reset; the buffers stay allocated and their old contents no longer
  // count.
  RecordCount_ = 0;
  ActiveRecord_ = 0;
  CurrentRecord_ = -1;
  Bof_ = Eof_ = true;
}

void TDataSet::ActivateBuffers() {
  // Expects the one valid row in buffer 0 with the cursor standing on it.
  RecordCount_ = 1;
  ActiveRecord_ = 0;
  CurrentRecord_ = 0;
  Bof_ = Eof_ = false;
}

void TDataSet::SetCurrentRecord(int index) {
  // The cursor is not moved when it is believed to be there already. Code that moves it in other
  // ways must therefore report CursorPosChanged, or the next read starts from the wrong row.
  if (CurrentRecord_ == index) return;
  std::uint8_t* buffer = Buffers_[index].data();
  // A row flagged bfBOF or bfEOF has no stored position, so the cursor goes to that end of the
  // data.
  switch (GetBookmarkFlag(buffer)) {
    case bfCurrent:
    case bfInserted:
      InternalSetToRecord(buffer);
      break;
    case bfBOF:
      InternalFirst();
      break;
    case bfEOF:
      InternalLast();
      break;
  }
  CurrentRecord_ = index;
}

void TDataSet::UpdateCursorPos() {
  if (RecordCount_ > 0) SetCurrentRecord(ActiveRecord_);
}

bool TDataSet::GetNextRecord() {
  TGetMode mode = gmNext;
  if (RecordCount_ > 0) {
    SetCurrentRecord(RecordCount_ - 1);
    if (State_ == dsInsert && CurrentRecord_ == ActiveRecord_ &&
        GetBookmarkFlag(ActiveBuffer()) == bfCurrent) {
      mode = gmCurrent;
    }
  }
  // Reading into the scratch leaves the valid rows intact on failure; only the cursor position
  // becomes unknown.
  if (GetRecord(Buffers_[RecordCount_].data(), mode, true) != grOK) {
    CursorPosChanged();
    return false;
  }
  if (RecordCount_ == 0) {
    ActivateBuffers();
  } else if (RecordCount_ < BufferCount_) {
    ++RecordCount_;
  } else {
    // Full: the first row leaves, the scratch becomes the last row.
    std::rotate(Buffers_.begin(), Buffers_.begin() + 1, Buffers_.begin() + RecordCount_ + 1);
    // The active index follows its row. With rows A B C, scratch D and B active at 1, the ring
    // becomes B C D with A as scratch, active 0 and Shift_ one lower. If A was active, the index
    // stays 0 and now means B.
    if (ActiveRecord_ > 0) --ActiveRecord_;
    --Shift_;
  }
  CurrentRecord_ = RecordCount_ - 1;
  return true;
}

bool TDataSet::GetPriorRecord() {
  if (RecordCount_ > 0) SetCurrentRecord(0);
  if (GetRecord(Buffers_[RecordCount_].data(), gmPrior, true) != grOK) {
    CursorPosChanged();
    return false;
  }
  if (RecordCount_ == 0) {
    ActivateBuffers();
  } else {
    // The scratch becomes the first row; when full the last row drops into the scratch.
    std::rotate(Buffers_.begin(), Buffers_.begin() + RecordCount_,
                Buffers_.begin() + RecordCount_ + 1);
    if (RecordCount_ < BufferCount_) ++RecordCount_;
    // The active row moves down by one. If it was the last row of a full window it has dropped
    // out, and the index stops at the new last row.
    ActiveRecord_ = std::min(ActiveRecord_ + 1, RecordCount_ - 1);
    ++Shift_;
  }
  CurrentRecord_ = 0;
  return true;
}

void TDataSet::GetNextRecords() {
  if (RecordCount_ >= BufferCount_) return;
  FillingRing(true, BufferCount_);
  // Ends the FillingRing bracket even if a read throws.
  struct TEnd {
    TDataSet& Set;
    ~TEnd() { Set.FillingRing(false, Set.BufferCount_); }
  } end{*this};
  while (RecordCount_ < BufferCount_ && GetNextRecord()) {
  }
}

void TDataSet::GetPriorRecords() {
  if (RecordCount_ >= BufferCount_) return;
  FillingRing(true, BufferCount_);
  struct TEnd {
    TDataSet& Set;
    ~TEnd() { Set.FillingRing(false, Set.BufferCount_); }
  } end{*this};
  while (RecordCount_ < BufferCount_ && GetPriorRecord()) {
  }
}

void TDataSet::Resync(bool exact, bool center) {
  // Rebuilds the window around the cursor. An exact call insists on the row at the cursor and
  // throws if it is gone; otherwise the next and then the prior row stand in, and if neither
  // exists the set is shown as empty.
  std::uint8_t* scratch = Buffers_[RecordCount_].data();
  if (exact) {
    CursorPosChanged();
    if (GetRecord(scratch, gmCurrent, true) != grOK) throw EDatabaseError(msg::RecordNotFound);
  } else if (GetRecord(scratch, gmCurrent, false) != grOK &&
             GetRecord(scratch, gmNext, false) != grOK &&
             GetRecord(scratch, gmPrior, false) != grOK) {
    ClearBuffers();
    DataEvent(deDataSetChange);
    return;
  }
  // The number of rows wanted above the active one, taken before ActivateBuffers resets the index.
  // Centred in a window of 9 that is 4; otherwise the row keeps its place on the screen.
  int count = center ? (BufferCount_ - 1) / 2 : ActiveRecord_;
  std::rotate(Buffers_.begin(), Buffers_.begin() + RecordCount_,
              Buffers_.begin() + RecordCount_ + 1);
  ActivateBuffers();
  struct TNotify {
    TDataSet& Set;
    ~TNotify() { Set.DataEvent(deDataSetChange); }
  } notify{*this};
  while (count > 0 && GetPriorRecord()) --count;
  GetNextRecords();
  // Near the end of the data too few rows follow, so the remaining room is filled from above.
  GetPriorRecords();
}

// --- navigation --------------------------------------------------------------------------------

void TDataSet::DoBeforeScroll() {
  Fire(BeforeScroll);
}
void TDataSet::DoAfterScroll() {
  Fire(AfterScroll);
}

void TDataSet::First() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  struct TFinish {
    TDataSet& Set;
    ~TFinish() {
      Set.Bof_ = true;
      // Eof_ is set only for an empty set, even when all rows fit into the window. The guard runs
      // at the end of the inner block, so links are told before AfterScroll fires.
      Set.Eof_ = Set.RecordCount_ == 0;
      Set.DataEvent(deDataSetChange);
    }
  };
  {
    TFinish finish{*this};
    InternalFirst();
    GetNextRecord();
    GetNextRecords();
  }
  DoAfterScroll();
}

void TDataSet::Last() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  struct TFinish {
    TDataSet& Set;
    ~TFinish() {
      Set.Eof_ = true;
      Set.Bof_ = Set.RecordCount_ == 0;
      Set.DataEvent(deDataSetChange);
    }
  };
  {
    TFinish finish{*this};
    InternalLast();
    // The last row is read first; each further prior row goes in above it and pushes the active
    // index down, so the set stays on the last row.
    GetPriorRecord();
    GetPriorRecords();
  }
  DoAfterScroll();
}

// Returns the signed number of rows really moved, which is smaller than asked when an end is
// reached.
int TDataSet::MoveBy(int distance) {
  CheckBrowseMode();
  int result = 0;
  if ((distance > 0 && Eof_) || (distance < 0 && Bof_) || distance == 0) return 0;
  DoBeforeScroll();
  Bof_ = Eof_ = false;
  const int oldCount = RecordCount_;
  Shift_ = 0;
  struct TNotify {
    TDataSet& Set;
    int OldCount;
    ~TNotify() {
      // A changed row count needs a full redraw, otherwise the links can scroll by Shift_. In a
      // full window of 10 with the last row active, MoveBy(2) returns 2 and sends a shift of -2.
      if (Set.RecordCount_ != OldCount) {
        Set.DataEvent(deDataSetChange);
      } else {
        Set.DataEvent(deDataSetScroll, Set.Shift_);
      }
    }
  };
  {
    TNotify notify{*this, oldCount};
    while (distance > 0) {
      if (ActiveRecord_ < RecordCount_ - 1) {
        ++ActiveRecord_;
      } else if (GetNextRecord()) {
        ActiveRecord_ = RecordCount_ - 1;
      } else {
        // Standing on the last row is not yet Eof_; it takes a failed step beyond it.
        Eof_ = true;
        break;
      }
      --distance;
      ++result;
    }
    while (distance < 0) {
      if (ActiveRecord_ > 0) {
        --ActiveRecord_;
      } else if (GetPriorRecord()) {
        ActiveRecord_ = 0;
      } else {
        Bof_ = true;
        break;
      }
      ++distance;
      --result;
    }
  }
  DoAfterScroll();
  return result;
}

std::int64_t TDataSet::RecordCount() const {
  // This base cannot tell how many rows there are and answers -1 for an open set.
  CheckActive();
  return -1;
}

void TDataSet::Refresh() {
  CheckBrowseMode();
  Fire(BeforeRefresh);
  // Puts the cursor on the active row, so that Resync comes back to where the user was.
  UpdateCursorPos();
  InternalRefresh();
  Resync();
  Fire(AfterRefresh);
}

// --- editing -----------------------------------------------------------------------------------

template <class Op>
void TDataSet::WithErrorEvent(const TErrorEvent& event, Op&& op) {
  // Without a handler the error passes on. With one, any action other than daFail or daAbort runs
  // the operation again, so op must be fit for repeating. Other exception types bypass the
  // handler.
  for (;;) {
    try {
      op();
      return;
    } catch (EDatabaseError& error) {
      if (!event) throw;
      TDataAction action = TDataAction::daFail;
      event(*this, error, action);
      if (action == TDataAction::daFail) throw;
      if (action == TDataAction::daAbort) throw EAbort();
    }
  }
}

void TDataSet::InitRecord(std::uint8_t* buffer) {
  InternalInitRecord(buffer);
  ClearCalcFields(buffer);
  SetBookmarkFlag(buffer, bfInserted);
}

void TDataSet::DoOnNewRecord() {
  Fire(OnNewRecord);
}

void TDataSet::BeginInsertAppend(bool append) {
  CheckBrowseMode();
  if (!CanModify()) throw EDatabaseError(msg::DataSetReadOnly);
  Fire(BeforeInsert);
  BeforeNewRecord();
  DoBeforeScroll();
  std::uint8_t* buffer;
  if (append) {
    // An appended row starts alone in the window. Its bfEOF flag later sends the cursor to the
    // end, from where GetPriorRecords fills in the rows above.
    ClearBuffers();
    buffer = Buffers_[0].data();
    InitRecord(buffer);
    SetBookmarkFlag(buffer, bfEOF);
    RecordCount_ = 1;
    ActiveRecord_ = 0;
    Bof_ = Eof_ = false;
  } else {
    UpdateCursorPos();
    if (RecordCount_ == 0) {
      RecordCount_ = 1;
      ActiveRecord_ = 0;
      Bof_ = Eof_ = false;
    } else {
      // Turns the scratch into the new row at the active place and pushes the rest down: A B C
      // with B active becomes A, new, B, C. In a full window the last row drops into the scratch.
      std::rotate(Buffers_.begin() + ActiveRecord_, Buffers_.begin() + RecordCount_,
                  Buffers_.begin() + RecordCount_ + 1);
      if (RecordCount_ < BufferCount_) ++RecordCount_;
    }
    // The rotation has shifted the buffers, so CurrentRecord_ no longer names the row under the
    // cursor.
    CursorPosChanged();
    buffer = Buffers_[ActiveRecord_].data();
    InitRecord(buffer);
  }
  State_ = dsInsert;
  Modified_ = false;
  try {
    if (append) GetPriorRecords();
    DoOnNewRecord();
  } catch (...) {
    // If reading or OnNewRecord fails, the new row is withdrawn and the window read again before
    // the error goes on.
    State_ = dsBrowse;
    Modified_ = false;
    try {
      InternalCancel();
      Resync();
    } catch (...) {
    }
    DataEvent(deUpdateState);
    throw;
  }
  DataEvent(deUpdateState);
  DataEvent(deDataSetChange);
  Fire(AfterInsert);
  DoAfterScroll();
}

void TDataSet::Edit() {
  if (State_ == dsEdit || State_ == dsInsert) return;
  CheckActive();
  if (!CanModify()) throw EDatabaseError(msg::DataSetReadOnly);
  // There is no row to edit in an empty set, so editing starts a new one.
  if (RecordCount_ == 0) {
    Append();
    return;
  }
  CheckBrowseMode();
  Fire(BeforeEdit);
  WithErrorEvent(OnEditError, [&] {
    UpdateCursorPos();
    InternalEdit();
  });
  SetState(dsEdit);
  DataEvent(deRecordChange);
  Fire(AfterEdit);
}

void TDataSet::UpdateRecord() {
  if (State_ == dsBrowse || State_ == dsInactive) return;
  DataEvent(deUpdateRecord);
}

void TDataSet::Post() {
  CheckActive();
  // Links write their pending input into the fields first, so that the checks below see it.
  UpdateRecord();
  if (State_ == dsSetKey) {
    InternalPostKey();
    SetState(dsBrowse);
    return;
  }
  if (State_ != dsEdit && State_ != dsInsert) throw EDatabaseError(msg::NotEditing);
  DataEvent(deCheckBrowseMode);
  Fire(BeforePost);
  // Runs after BeforePost, which gives a handler the chance to fill in missing values. Read-only,
  // calculated and auto-increment fields are exempt.
  for (const auto& field : Fields_) {
    if (field->Required() && !field->ReadOnly() && field->FieldKind() == fkData &&
        field->DataType() != ftAutoInc && field->IsNull()) {
      throw EDatabaseError(FormatText(msg::FieldRequired, {field->DisplayName()}));
    }
  }
  const bool inserted = State_ == dsInsert;
  WithErrorEvent(OnPostError, [&] {
    // An edit must hit its own row, so the cursor is moved back there; an inserted row has no
    // stored position to go to.
    if (State_ == dsEdit) UpdateCursorPos();
    InternalPost();
  });
  SetState(dsBrowse);
  // Spares the reads of Resync when rows are added one after another with a one-row window.
  if (inserted && BufferCount_ == 1 && RecordCount_ == 1 && PostedRowInPlace(Buffers_[0].data())) {
    // The one buffered row is the row just stored, and the cursor stands on it.
    ActiveRecord_ = 0;
    CurrentRecord_ = 0;
    Bof_ = Eof_ = false;
    DataEvent(deDataSetChange);
  } else {
    Resync();
  }
  Fire(AfterPost);
}

void TDataSet::Cancel() {
  if (State_ == dsSetKey) {
    InternalCancelKey();
    SetState(dsBrowse);
    return;
  }
  if (State_ != dsEdit && State_ != dsInsert) return;
  DataEvent(deCheckBrowseMode);
  Fire(BeforeCancel);
  const bool inserted = State_ == dsInsert;
  // The set returns to browsing even if InternalCancel throws.
  struct TBack {
    TDataSet& Set;
    ~TBack() {
      Set.State_ = dsBrowse;
      Set.Modified_ = false;
      Set.DataEvent(deUpdateState);
    }
  };
  {
    TBack back{*this};
    if (!inserted || GetBookmarkFlag(ActiveBuffer()) == bfEOF) UpdateCursorPos();
    InternalCancel();
  }
  Resync();
  Fire(AfterCancel);
}

void TDataSet::Delete() {
  CheckActive();
  // A row not yet stored is cancelled, without any delete events.
  if (State_ == dsInsert || State_ == dsSetKey) {
    Cancel();
    return;
  }
  if (RecordCount_ == 0) throw EDatabaseError(msg::DataSetEmpty);
  DataEvent(deCheckBrowseMode);
  Fire(BeforeDelete);
  DoBeforeScroll();
  WithErrorEvent(OnDeleteError, [&] {
    UpdateCursorPos();
    InternalDelete();
  });
  SetState(dsBrowse);
  // The inexact search takes the row now at the cursor, or the next one; after deleting the last
  // row it falls back to the prior one.
  Resync();
  Fire(AfterDelete);
  DoAfterScroll();
}

void TDataSet::CheckBrowseMode() {
  CheckActive();
  DataEvent(deCheckBrowseMode);
  switch (State_) {
    case dsEdit:
    case dsInsert:
      // Must precede the test of Modified_, because input written by the links may be the first
      // change. A row left unchanged is cancelled, so nothing is stored for it.
      UpdateRecord();
      if (Modified_) {
        Post();
      } else {
        Cancel();
      }
      break;
    case dsSetKey:
      Post();
      break;
    default:
      break;
  }
}

// --- bookmarks and search ----------------------------------------------------------------------

TBookmark TDataSet::GetBookmark() const {
  CheckActive();
  const std::uint8_t* buffer = ActiveBuffer();
  // Rows not yet stored have no position, so they yield an empty bookmark, which GotoBookmark
  // ignores.
  if (!buffer || GetBookmarkFlag(buffer) != bfCurrent) return {};
  const std::uint8_t* data = BookmarkData(buffer);
  return TBookmark(data, data + BookmarkSize());
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  if (bookmark.empty()) return;
  CheckBrowseMode();
  if (bookmark.size() != BookmarkSize()) throw EDatabaseError(msg::InvalidBookmark);
  DoBeforeScroll();
  InternalGotoBookmark(bookmark.data());
  // The exact search throws if the bookmarked row no longer exists, where an inexact one would
  // settle on a neighbour.
  Resync(true, true);
  DoAfterScroll();
}

int TDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) const {
  // An empty bookmark sorts before any other and two empty ones are equal. Otherwise the bytes of
  // the shorter length decide, which need not follow the order of the rows.
  if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? -1 : 1);
  const int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool TDataSet::BookmarkValid(const TBookmark& bookmark) const {
  return !bookmark.empty();
}

bool TDataSet::Locate(std::string_view, std::span<const TVariant>, TLocateOptions) {
  // Even without a search of its own, this base finishes a pending edit first and then reports
  // that nothing was found.
  CheckBrowseMode();
  return false;
}

}  // namespace tarnix
