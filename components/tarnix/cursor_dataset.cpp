/*
 * Implements the dataset protocol on top of an engine cursor. Opening takes over a cursor, builds
 * field definitions from its descriptors, records where plain values lie in the record image and
 * then attaches filters. Each row buffer holds the record image, the calculated fields, and a tail
 * with record number, bookmark flag and bookmark. Field access picks its buffer by dataset state
 * through ActiveBuffer, so edits, keys, filters and old values share the same reading and writing
 * code. Operations that move the cursor on their own have to report it or resynchronise, because
 * the buffered rows and the cursor can stand on different records.
 */
#include "components/tarnix/cursor_dataset.h"

#include <algorithm>
#include <cstring>

#include "components/tarnix/engine_component.h"
#include "engine/core/data_engine.h"
#include "engine/core/little_endian.h"
#include "engine/formats/field_convert.h"
#include "engine/formats/field_text.h"
#include "engine/formats/record_image.h"
#include "sql/filters/expression_filter.h"
#include "sql/statements/result_table.h"

namespace tarnix {

namespace {
constexpr const char* HandleError = "Error creating table handle";
constexpr const char* NotEditMode = "Table is not in edit or insert mode";
constexpr const char* NotInIndex = "Field '%s' is not in the current index";
constexpr const char* CannotModify = "Field '%s' cannot be modified";
// Marks a buffered row whose number has not been counted yet; RecNo replaces it on request.
constexpr std::uint32_t UnknownRecNo = 0xFFFFFFFF;
}  // namespace

TTARNIXDataSet::~TTARNIXDataSet() = default;

// --- opening and closing -----------------------------------------------------------------------

TDataCursor* TTARNIXDataSet::CreateHandle() {
  TDataCursor* cursor = HandedCursor_;
  // The cursor is handed out once. A later Open without a new one gets null here, and InternalOpen
  // raises its error.
  HandedCursor_ = nullptr;
  return cursor;
}

void TTARNIXDataSet::OpenOnCursor(TDataCursor& cursor) {
  // Checked before the cursor is stored, so a call on an open dataset leaves nothing behind for a
  // later Open.
  CheckInactive();
  HandedCursor_ = &cursor;
  try {
    Open();
  } catch (...) {
    // After a failed open the pointer is dropped, or the next Open could pick up a cursor that no
    // longer belongs to it.
    HandedCursor_ = nullptr;
    throw;
  }
}

void TTARNIXDataSet::InternalOpen() {
  Cursor_ = CreateHandle();
  if (!Cursor_) throw EDatabaseError(HandleError);
  // The sizes read here fix the offsets of the calculated fields and the tail in each row buffer,
  // so they must be known before a buffer is used.
  RecordSize_ = Cursor_->GetRecordSize();
  BookmarkSize_ = Cursor_->GetBookmarkSize();
  CanModify_ = !Cursor_->ReadOnly();
}

void TTARNIXDataSet::InternalInitFieldDefs() {
  FieldDefs().Clear();
  // Engine fields are numbered from 1, not 0.
  for (int i = 1; i <= Cursor_->GetFieldCount(); ++i) {
    const TFieldDesc& desc = Cursor_->GetFieldDef(i);
    if (!desc.IsHidden() && !IsAuxiliaryResultField(desc)) AddFieldDefinition(desc);
  }
}

void TTARNIXDataSet::AfterFieldsBound() {
  ReadIndexFields();
  // One entry more than there are fields, so that a field number indexes directly; entry 0 is not
  // filled. A Flag of 0xFFFF means that the field has no direct place.
  Places_.assign(Cursor_->GetFieldCount() + 1u, {});
  for (int i = 1; i <= Cursor_->GetFieldCount(); ++i) {
    const TFieldDesc& desc = Cursor_->GetFieldDef(i);
    // These fields get no direct place and are read through GetFieldData or the BLOB calls, which
    // do the conversion or fetching they need.
    if (desc.IsHidden() || desc.Computed || desc.DataType == dtBlob ||
        IsWideString(desc.DataType, desc.SubType)) {
      continue;
    }
    // Flag is the offset of the byte that tells whether a value is present, and Value is where the
    // value itself starts.
    Places_[i] = {desc.Offset, static_cast<std::uint16_t>(desc.ValueOffset())};
  }
  for (std::size_t f = 0; f < FieldCount(); ++f) {
    TField& field = Fields(f);
    const int number = field.FieldNo();
    if (field.FieldKind() == fkData && number >= 1 &&
        static_cast<std::size_t>(number) < Places_.size() && Places_[number].Flag != 0xFFFF) {
      SetFieldPlace(field, Places_[number].Flag, Places_[number].Value);
    }
  }
  if (AutoDisplayLabels) ApplyDisplayLabels();
  CalcSize_ = CalcFieldsSize();
  OldBuffer_.assign(RecordBufferSize(), 0);
  Cursor_->SetReadAhead(TDataCursor::DefaultReadAhead);
  AfterCursorOpened();
  // A filter set while the dataset was closed could not be attached without a cursor, so it is
  // attached now. The cursor goes to the beginning afterwards, and reading starts in the filtered
  // view.
  if (Filtered()) FilterChanged();
  Cursor_->SetToBegin();
}

void TTARNIXDataSet::ApplyDisplayLabels() {
  for (std::size_t i = 0; i < FieldCount(); ++i) {
    TField& field = Fields(i);
    if (field.FieldKind() != fkData || field.FieldNo() < 1) continue;
    const std::string& text = Cursor_->GetFieldDef(field.FieldNo()).FieldDescription;
    // A field without a description keeps the label it has.
    if (!text.empty()) field.SetDisplayLabel(text);
  }
}

void TTARNIXDataSet::ReadIndexFields() {
  IndexFields_.clear();
  // Natural order leaves the list empty, which SetFieldData takes as permission to set any data
  // field as a key.
  if (!Cursor_ || Cursor_->ActiveIndex() == NaturalOrder) return;
  const TIndexDesc& index = Cursor_->GetIndexDef(Cursor_->ActiveIndex());
  for (unsigned i = 0; i < index.FieldCount(); ++i) IndexFields_.push_back(index.IndexField(i));
}

void TTARNIXDataSet::InternalClose() {
  TextFilter_ = nullptr;
  CallbackFilter_ = nullptr;
  OpenBlobs_.clear();
  Places_.clear();
  OldBuffer_.clear();
  OldBuffer_.shrink_to_fit();
  IndexFields_.clear();
  TDataCursor* cursor = Cursor_;
  // Cleared before the handle is destroyed, so code reached from there finds the dataset without a
  // cursor.
  Cursor_ = nullptr;
  RecordSize_ = 0;
  CalcSize_ = 0;
  BookmarkSize_ = 0;
  if (cursor) {
    // An error while cancelling or releasing is swallowed, because the handle must be destroyed in
    // any case.
    try {
      if (cursor->IsOpen()) {
        cursor->CancelRecord();
        cursor->ReleaseBlobs();
      }
    } catch (...) {
    }
    DestroyHandle();
  }
}

// --- rows --------------------------------------------------------------------------------------

TGetResult TTARNIXDataSet::GetRecord(std::uint8_t* buffer, TGetMode mode, bool check) {
  if (!Cursor_) return grError;
  TErrorCode code;
  try {
    switch (mode) {
      case gmCurrent:
        code = Cursor_->GetCurRecord(buffer, false);
        break;
      case gmNext:
        code = Cursor_->GetNextRecord(buffer);
        break;
      default:
        code = Cursor_->GetPriorRecord(buffer);
        break;
    }
  } catch (const ETARNIXEngineError& error) {
    // Without check, an engine error becomes a plain result code and goes through the switch below
    // like a returned one.
    if (check) throw;
    code = error.ErrorCode;
  }
  switch (code) {
    case 0: {
      // The tail follows the image and the calculated fields. With sizes of 100 and 20, the record
      // number is at 120, the flag at 124 and the bookmark at 128.
      std::uint8_t* tail = buffer + RecordSize_ + CalcSize_;
      // Counting the position costs a change-detection bracket; RecNo asks when needed.
      StoreU32(tail, UnknownRecNo);
      tail[4] = bfCurrent;
      CalculateFields(buffer);
      Cursor_->GetBookmark(tail + 8);
      return grOK;
    }
    case TARNIX_BOF:
      return grBOF;
    case TARNIX_EOF:
      return grEOF;
    default:
      if (check) DataEngine().RaiseError(code, {.TableName = Cursor_->ErrorName()});
      return grError;
  }
}

void TTARNIXDataSet::InternalFirst() {
  Cursor_->SetToBegin();
}
void TTARNIXDataSet::InternalLast() {
  Cursor_->SetToEnd();
}

void TTARNIXDataSet::InternalInitRecord(std::uint8_t* buffer) {
  // Clears the calculated fields and the tail, so nothing of the row that used this buffer before
  // shows through; the cursor then fills the image.
  std::memset(buffer + RecordSize_, 0, RecordBufferSize() - RecordSize_);
  Cursor_->InitRecord(buffer);
}

void TTARNIXDataSet::BeforeNewRecord() {
  HaveCopySource_ = false;
  if (!CopyOnAppend) return;
  // Runs while the old row is still the active one. Only a row that really exists in the table is
  // taken as the source, and its image waits in OldBuffer_ until DoOnNewRecord.
  if (const std::uint8_t* current = ActiveBuffer();
      current && GetBookmarkFlag(current) == bfCurrent) {
    std::memcpy(OldBuffer_.data(), current, RecordSize_);
    HaveCopySource_ = true;
  }
}

void TTARNIXDataSet::DoOnNewRecord() {
  std::uint8_t* buffer = ActiveBuffer();
  if (CopyOnAppend && HaveCopySource_) {
    std::memcpy(buffer, OldBuffer_.data(), RecordSize_);
    // A copied BLOB reference would share the other row's chain; the copy starts blank.
    for (int i = 1; i <= Cursor_->GetFieldCount(); ++i) {
      if (Cursor_->GetFieldDef(i).DataType == dtBlob) Cursor_->SetField(i, buffer, nullptr);
    }
  } else {
    // With nothing to copy, the old values are those of a blank record and not of the row edited
    // last.
    Cursor_->InitRecord(OldBuffer_.data());
  }
  // Called last, so that what the base class does for a new record works on the copied values.
  TTARNIXBaseDataSet::DoOnNewRecord();
}

void TTARNIXDataSet::InternalEdit() {
  std::uint8_t* buffer = ActiveBuffer();
  // The row is read again, so editing starts from what the table holds now and not from what was
  // buffered earlier. On an error the old image stays untouched.
  const TErrorCode code = Cursor_->GetCurRecord(buffer, true);
  if (code != 0) DataEngine().RaiseError(code, {.TableName = Cursor_->ErrorName()});
  std::memcpy(OldBuffer_.data(), buffer, RecordSize_);
}

void TTARNIXDataSet::InternalPost() {
  std::uint8_t* buffer = ActiveBuffer();
  if (State() == dsInsert) {
    Cursor_->AppendRecord(buffer);
  } else {
    Cursor_->ModifyRecord(buffer);
  }
  // Reached only when the write succeeded. If it throws, the BLOBs stay open and listed, and the
  // edit can go on.
  CloseOpenBlobs();
}

bool TTARNIXDataSet::PostedRowInPlace(std::uint8_t* buffer) {
  // AppendRecord writes the stored image (RecordID, digest, slot number at offset 1) back
  // into the buffer and, when the row is in the view, places the cursor on it.
  if (!Cursor_ || Cursor_->Bof() || Cursor_->Eof() ||
      Cursor_->CurrentRecordNumber() != static_cast<std::uint32_t>(NextFreeRecord(buffer))) {
    return false;
  }
  std::uint8_t* tail = buffer + RecordSize_ + CalcSize_;
  StoreU32(tail, UnknownRecNo);
  tail[4] = bfCurrent;
  CalculateFields(buffer);
  Cursor_->GetBookmark(tail + 8);
  return true;
}

void TTARNIXDataSet::InternalCancel() {
  if (State() == dsEdit) Cursor_->CancelRecord();
  Cursor_->ReleaseBlobs();
  // The list must be emptied together with the release. A number left in it would make OpenBlobFor
  // skip opening that BLOB next time.
  OpenBlobs_.clear();
}

void TTARNIXDataSet::InternalDelete() {
  // A pending edit and its BLOBs are given up before the row itself is deleted.
  if (State() == dsEdit) Cursor_->CancelRecord();
  Cursor_->ReleaseBlobs();
  OpenBlobs_.clear();
  Cursor_->DeleteRecord(ActiveBuffer());
}

void TTARNIXDataSet::InternalRefresh() {
  Cursor_->Refresh();
}

void TTARNIXDataSet::InternalSetToRecord(std::uint8_t* buffer) {
  // Nearest: a row another user deleted leaves the cursor at its neighbour.
  Cursor_->SetToBookmark(BookmarkData(buffer), true);
}

void TTARNIXDataSet::InternalGotoBookmark(const std::uint8_t* bookmark) {
  // Here the exact row is demanded, unlike in InternalSetToRecord, so a missing row is an error.
  if (!Cursor_->SetToBookmark(bookmark, false)) throw EDatabaseError(msg::RecordNotFound);
}

TBookmarkFlag TTARNIXDataSet::GetBookmarkFlag(const std::uint8_t* buffer) const {
  return static_cast<TBookmarkFlag>(buffer[RecordSize_ + CalcSize_ + 4]);
}

void TTARNIXDataSet::SetBookmarkFlag(std::uint8_t* buffer, TBookmarkFlag flag) {
  buffer[RecordSize_ + CalcSize_ + 4] = flag;
}

void TTARNIXDataSet::ClearCalcFields(std::uint8_t* buffer) {
  if (CalcSize_ > 0) std::memset(buffer + RecordSize_, 0, CalcSize_);
}

// --- counts and positions ----------------------------------------------------------------------

std::int64_t TTARNIXDataSet::RecordCount() const {
  CheckActive();
  if (!Cursor_) return 0;
  if (DataEngine().FilterRecordCounts()) return Cursor_->GetRecordCount();
  // With filter counts off, a filter that passes 40 of 1000 rows still reports 1000. Only an
  // unfiltered cursor on an index is asked for its own count.
  if (Cursor_->Filtered() || Cursor_->ActiveIndex() == NaturalOrder) {
    return GetRecordCountUnfiltered();
  }
  return Cursor_->GetRecordCount();
}

bool TTARNIXDataSet::IsSequenced() const {
  if (!Cursor_) return false;
  if (!DataEngine().FilterRecordCounts()) return true;
  return !Cursor_->Filtered() && Cursor_->ActiveIndex() != NaturalOrder;
}

void TTARNIXDataSet::FillingRing(bool begin, int count) {
  if (!Cursor_) return;
  // Reading ahead further than the ring holds would fetch rows nobody shows.
  if (begin) {
    // Begin and end come in pairs and must not nest, or the reduced value would be saved. A
    // read-ahead of 50 with a count of 12 runs at 12 during the fill and returns to 50.
    SavedReadAhead_ = Cursor_->ReadAhead();
    Cursor_->SetReadAhead(
        std::min<std::uint32_t>(SavedReadAhead_, static_cast<std::uint32_t>(count)));
  } else if (SavedReadAhead_ != 0) {
    Cursor_->SetReadAhead(SavedReadAhead_);
    SavedReadAhead_ = 0;
  }
}

std::uint32_t TTARNIXDataSet::GetRecordCountUnfiltered() const {
  return Cursor_->GetTableRecordCount();
}

std::int64_t TTARNIXDataSet::RecNo() const {
  CheckActive();
  std::uint8_t* buffer = State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
  if (!buffer) return 0;
  std::uint8_t* position = buffer + RecordSize_ + CalcSize_;
  if (LoadU32(position) == UnknownRecNo) {
    // Counting needs the cursor on the active row, and outside browsing it is not moved for that;
    // the answer is then 0.
    if (State() != dsBrowse) return 0;
    auto* self = const_cast<TTARNIXDataSet*>(this);
    self->UpdateCursorPos();
    // The number is kept in the row's buffer, so asking again for the same row does not count
    // again.
    StoreU32(position, Cursor_->GetRecNo());
  }
  return LoadU32(position);
}

void TTARNIXDataSet::SetRecNo(std::int64_t value) {
  CheckBrowseMode();
  // Values outside the range are ignored. Without the upper test, 4294967297 would be cut to 32
  // bits and go to record 1.
  if (value < 1 || value > UINT32_MAX) return;
  if (Cursor_->SetToRecNo(static_cast<std::uint32_t>(value))) Resync(true, true);
}

int TTARNIXDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) const {
  if (a.empty() || b.empty() || !Cursor_) return TTARNIXBaseDataSet::CompareBookmarks(a, b);
  const int c = Cursor_->CompareBookmarks(a.data(), b.data());
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool TTARNIXDataSet::BookmarkValid(const TBookmark& bookmark) const {
  // The size is tested first because the cursor receives only a bare pointer and cannot tell how
  // long the bookmark is.
  if (!Cursor_ || bookmark.size() != BookmarkSize_) return false;
  auto* self = const_cast<TTARNIXDataSet*>(this);
  const bool valid = Cursor_->SetToBookmark(bookmark.data(), false);
  // The test itself may have moved the cursor, so the dataset is told that its position no longer
  // counts.
  self->CursorPosChanged();
  return valid;
}

// Builds a blank record image holding the wanted values and lets the cursor search for it. A
// number of values that differs from the number of fields finds nothing.
bool TTARNIXDataSet::Locate(std::string_view keyFields, std::span<const TVariant> values,
                            TLocateOptions options) {
  CheckBrowseMode();
  const std::vector<std::string> names = SplitFieldNames(keyFields);
  if (names.empty() || names.size() != values.size()) return false;
  std::vector<int> numbers;
  std::vector<std::uint8_t> image(RecordSize_, 0);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const TField& field = FieldByName(names[i]);
    // Calculated fields have no engine number, so they cannot be searched for.
    if (field.FieldNo() < 1) throw EDatabaseError(FormatText(msg::FieldNotFound, {names[i]}));
    numbers.push_back(field.FieldNo());
    const TVariant& v = values[i];
    if (VarIsNull(v)) {
      Cursor_->SetField(field.FieldNo(), image.data(), nullptr);
      continue;
    }
    std::string text;
    char number[FloatTextMax];
    // Values travel as text and the target field converts them, so the integer 42 also fits a
    // string field as "42". Index 1 is a boolean, 2 an integer and 3 a float; the rest is taken as
    // a string.
    switch (v.index()) {
      case 1:
        text = FormatBoolean(std::get<bool>(v));
        break;
      case 2:
        text.assign(number, FormatInteger(std::get<std::int64_t>(v), number));
        break;
      case 3:
        text.assign(number, FormatFloat(std::get<double>(v), number));
        break;
      default:
        text = std::get<std::string>(v);
        break;
    }
    // Text that the field cannot take matches no row, and the cursor has not moved yet.
    if (!Cursor_->SetFieldText(field.FieldNo(), image.data(), text)) return false;
  }
  const bool found =
      Cursor_->Locate(numbers, image.data(), options.PartialKey, options.CaseInsensitive);
  // Reported even after a failed search, since the cursor may have moved. The buffered rows are
  // rebuilt only on success, so a miss leaves the active row as it was.
  CursorPosChanged();
  if (found) Resync(true, true);
  return found;
}

// --- fields ------------------------------------------------------------------------------------

std::uint8_t* TTARNIXDataSet::ActiveBuffer() const {
  // Every field access depends on this choice. A null result means that the state has no record to
  // offer, and callers must test for it.
  switch (State()) {
    case dsSetKey:
      return KeyBuffer();
    case dsFilter:
      return const_cast<std::uint8_t*>(FilterRecord_);
    case dsOldValue:
      return OldBuffer();
    case dsCurValue:
    case dsInternalCalc:
      return nullptr;
    default:
      return TTARNIXBaseDataSet::ActiveBuffer();
  }
}

bool TTARNIXDataSet::PeekFieldData(const TField& field, const std::uint8_t*& value) const {
  const int number = field.FieldNo();
  if (field.FieldKind() != fkData || number < 1 ||
      static_cast<std::size_t>(number) >= Places_.size() || Places_[number].Flag == 0xFFFF) {
    // False says that there is no direct way and GetFieldData must be used. True with a null value
    // means that the field is blank or there is no row.
    return false;
  }
  // Browsing is what grids and loops do; the other states go through ActiveBuffer.
  const std::uint8_t* buffer = State() == dsBrowse
                                   ? (BufferedRecordCount() > 0 ? Buffer(ActiveRecord()) : nullptr)
                                   : ActiveBuffer();
  if (!buffer) {
    value = nullptr;
    return true;
  }
  const TFieldPlace place = Places_[number];
  // The pointer leads into the row buffer and holds only until that buffer is refilled or changed.
  value = buffer[place.Flag] != 0 ? buffer + place.Value : nullptr;
  return true;
}

bool TTARNIXDataSet::GetFieldData(const TField& field, void* out) const {
  const std::uint8_t* buffer = ActiveBuffer();
  if (!buffer || !Cursor_) return false;
  if (field.FieldKind() == fkData) {
    const int number = field.FieldNo();
    if (number < 1) return false;
    if (field.DataType() == ftWideString) {
      char* text = static_cast<char*>(out);
      std::size_t length = 0;
      char scratch[FieldTextMax];
      // A null out only asks whether there is a value, so the text then goes to the scratch
      // buffer.
      if (!GetFieldText(buffer, Cursor_->GetFieldDef(number), text ? text : scratch, length)) {
        return false;
      }
      // The terminator stays inside the field: with a data size of 21 and a length of 30 it is
      // written at byte 20.
      if (text) text[std::min(length, field.DataSize() - 1)] = 0;
      return true;
    }
    bool blank = true;
    Cursor_->GetField(number, buffer, blank, out);
    return !blank;
  }
  // A calculated field is stored as one presence byte followed by its data.
  const std::uint8_t* value = buffer + RecordSize_ + CalcOffset(field);
  if (value[0] == 0) return false;
  if (out) std::memcpy(out, value + 1, field.DataSize());
  return true;
}

void TTARNIXDataSet::SetFieldData(TField& field, const void* in) {
  const TDataSetState state = State();
  switch (state) {
    case dsEdit:
    case dsInsert:
    case dsSetKey:
    case dsCalcFields:
    case dsFilter:
    case dsNewValue:
    case dsInternalCalc:
      break;
    default:
      throw EDatabaseError(NotEditMode);
  }
  if (state == dsSetKey) {
    const bool inIndex =
        std::find(IndexFields_.begin(), IndexFields_.end(), field.FieldNo()) != IndexFields_.end();
    // A key may be built only from data fields of the active index. Without index fields, any data
    // field is accepted.
    if (field.FieldKind() != fkData || (!IndexFields_.empty() && !inIndex)) {
      throw EDatabaseError(FormatText(NotInIndex, {field.DisplayName()}));
    }
  }
  std::uint8_t* buffer = ActiveBuffer();
  if (!buffer) throw EDatabaseError(NotEditMode);
  if (field.FieldKind() != fkData) {
    std::uint8_t* value = buffer + RecordSize_ + CalcOffset(field);
    value[0] = in ? 1 : 0;
    if (in) {
      std::memcpy(value + 1, in, field.DataSize());
    } else {
      // The old bytes are wiped as well, so a blank field does not carry its former value along.
      std::memset(value + 1, 0, field.DataSize());
    }
    return;
  }
  // While fields are being calculated, only the calculated ones may be written; a stored field is
  // refused.
  if (state == dsCalcFields) throw EDatabaseError(NotEditMode);
  // Read-only protects stored rows. Key and filter states are exempt, so such a field can still be
  // given a search value.
  if (field.ReadOnly() && state != dsSetKey && state != dsFilter) {
    throw EDatabaseError(FormatText(CannotModify, {field.DisplayName()}));
  }
  Cursor_->SetField(field.FieldNo(), buffer, in);
}

void TTARNIXDataSet::OpenBlobFor(const TField& field) const {
  // A BLOB is opened once per edit and noted only after opening worked, so later writes go to the
  // same open BLOB.
  if (std::find(OpenBlobs_.begin(), OpenBlobs_.end(), field.FieldNo()) != OpenBlobs_.end()) return;
  Cursor_->OpenBlob(field.FieldNo(), ActiveBuffer());
  OpenBlobs_.push_back(field.FieldNo());
}

std::size_t TTARNIXDataSet::GetBlobSize(const TField& field) const {
  std::string data;
  // Reads the whole value to measure it, so a caller that needs the data as well should fetch it
  // once and take its size.
  GetBlobData(field, data);
  return data.size();
}

void TTARNIXDataSet::GetBlobData(const TField& field, std::string& out) const {
  out.clear();
  const std::uint8_t* buffer = ActiveBuffer();
  if (!buffer || !Cursor_ || field.FieldNo() < 1) return;
  const int number = field.FieldNo();
  // A BLOB opened by SetBlobData is read as it stands in the edit and is left open. One opened
  // only for this read is closed again by the guard below, even when reading throws.
  const bool kept = std::find(OpenBlobs_.begin(), OpenBlobs_.end(), number) != OpenBlobs_.end();
  if (!kept) Cursor_->OpenBlob(number, buffer);
  struct TClose {
    TDataCursor* Cursor;
    int Number;
    bool Kept;
    ~TClose() {
      if (!Kept) Cursor->CloseBlob(Number);
    }
  } close{Cursor_, number, kept};
  out.resize(Cursor_->GetBlobSize(number));
  Cursor_->ReadBlob(
      number, 0, std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(out.data()), out.size()));
}

void TTARNIXDataSet::SetBlobData(TField& field, std::string_view data) {
  if (State() != dsEdit && State() != dsInsert) throw EDatabaseError(NotEditMode);
  if (field.ReadOnly()) throw EDatabaseError(FormatText(CannotModify, {field.DisplayName()}));
  OpenBlobFor(field);
  // Emptied before writing, or 4 new bytes over 10 old ones would leave 6 old bytes at the end.
  Cursor_->TruncateBlob(field.FieldNo(), 0);
  Cursor_->WriteBlob(field.FieldNo(), 0,
                     std::span<const std::uint8_t>(
                         reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
}

void TTARNIXDataSet::CloseOpenBlobs() {
  for (int number : OpenBlobs_) {
    // The cursor is asked first, since a BLOB in the list need not be open any more.
    if (Cursor_->BlobOpen(number)) Cursor_->CloseBlob(number);
  }
  OpenBlobs_.clear();
}

// --- filters -----------------------------------------------------------------------------------

void TTARNIXDataSet::FilterChanged() {
  if (!Cursor_) return;
  if (TextFilter_) Cursor_->DropFilter(TextFilter_);
  if (CallbackFilter_) Cursor_->DropFilter(CallbackFilter_);
  // Cleared before anything is built, so that an expression that fails to compile leaves no
  // pointer to a dropped filter.
  TextFilter_ = CallbackFilter_ = nullptr;
  if (!Filtered()) return;
  if (!Filter().empty()) {
    TextFilter_ = AddExprFilter(*Cursor_, Filter(), !FilterOptions().NoPartialCompare,
                                FilterOptions().CaseInsensitive);
    Cursor_->ActivateFilter(TextFilter_);
  }
  if (OnFilterRecord()) {
    CallbackFilter_ = Cursor_->AddCallbackFilter(
        [this](const std::uint8_t* record) {
          bool accept = true;
          const std::uint8_t* saved = FilterRecord_;
          // Together with the dsFilter state, this makes field reads inside the handler see the
          // record under test and not the active row.
          FilterRecord_ = record;
          const TDataSetState old = SetTempState(dsFilter);
          struct TBack {
            TTARNIXDataSet& Set;
            TDataSetState State;
            const std::uint8_t* Record;
            // Restores state and record when the handler returns or throws; saving the earlier
            // record lets filter calls nest.
            ~TBack() {
              Set.SetTempState(State);
              Set.FilterRecord_ = Record;
            }
          } back{*this, old, saved};
          OnFilterRecord()(*this, accept);
          return accept;
        },
        TextFilter_ != nullptr);
    Cursor_->ActivateFilter(CallbackFilter_);
  }
}

void TTARNIXDataSet::SaveFilters() {
  SavedFilters_ = {true, Filter(), Filtered(), FilterOptions(), OnFilterRecord()};
}

void TTARNIXDataSet::ClearFilters() {
  // Only the cursor's filters go. The dataset's own filter text, switch and handler stay, and
  // FilterChanged can build the filters again from them.
  if (Cursor_) {
    if (TextFilter_) Cursor_->DropFilter(TextFilter_);
    if (CallbackFilter_) Cursor_->DropFilter(CallbackFilter_);
  }
  TextFilter_ = CallbackFilter_ = nullptr;
}

void TTARNIXDataSet::RestoreFilters() {
  // Does nothing without an earlier SaveFilters, and the cleared flag makes a second call
  // harmless.
  if (!SavedFilters_.Saved) return;
  SavedFilters_.Saved = false;
  FilterChanged();
}

}  // namespace tarnix
