// Opening and closing a cursor, its names, the choice of order and the change-detection
// bracket around every navigation step.
#include <algorithm>

#include "engine/core/data_engine.h"
#include "engine/core/text_utils.h"
#include "engine/formats/index_key.h"
#include "engine/session/cursor/data_cursor.h"
#include "engine/session/data_session.h"
#include "engine/table/data_table.h"
#include "engine/table/directory/data_directory.h"
#include "engine/table/table_names.h"

namespace tarnix {

namespace {

std::string NormalizeTableName(std::string_view name) {
  std::string path = NormalizePath(name);
  std::string_view file = path;
  if (const std::size_t slash = file.rfind('/'); slash != std::string_view::npos) {
    file = file.substr(slash + 1);
  }
  const std::string& extension = DataEngine().TableDataExtension();
  if (HasExtension(file, extension)) file = file.substr(0, file.size() - extension.size());
  return CutText(file, MaxCursorNameLength);
}

}  // namespace

TDataCursor::TDataCursor(TDataDirectory& directory) : Directory_(directory) {}

TDataCursor::~TDataCursor() {
  try {
    CloseCursor();
  } catch (const ETARNIXEngineError&) {
    // A destructor cannot report; the table object has been handed back all the same.
  }
}

void TDataCursor::SetTableName(std::string_view name) {
  if (Open_) Raise(TARNIX_TABLEOPEN);
  TableName_ = NormalizeTableName(name);
  GivenName_ = std::string(name);
}

void TDataCursor::CheckGivenName() const {
  CheckTableName(GivenName_, Directory_.DatabaseName());
}

void TDataCursor::RaiseReadOnly() const {
  // A writer made read-only by its database is refused for want of a usable lock file.
  if (Writer_ && Directory_.ReadOnlyDatabase()) Directory_.CheckWritable(ErrorName());
  Raise(TARNIX_OSEACCES);
}

void TDataCursor::SetDisplayName(std::string_view name) {
  DisplayName_ = NormalizeTableName(name);
}

std::string_view TDataCursor::ErrorName() const {
  return DisplayName_.empty() ? std::string_view(TableName_) : std::string_view(DisplayName_);
}

void TDataCursor::Raise(TErrorCode code, std::string_view field, std::string_view index) const {
  DataEngine().RaiseError(code, {.DatabaseName = Directory_.DatabaseName(),
                                 .TableName = ErrorName(),
                                 .FieldName = field,
                                 .IndexName = index});
}

void TDataCursor::RequireOpen() const {
  // Operations on a closed cursor are caller errors; report them as an unknown table.
  if (!Open_) Raise(TARNIX_OSENOENT);
}

TDataSession* TDataCursor::Session() const {
  if (!SessionKnown_) {
    Session_ = dynamic_cast<TDataSession*>(&Directory_.Session());
    SessionKnown_ = true;
  }
  return Session_;
}

bool TDataCursor::StrictChanges() const {
  return Directory_.Session().StrictChangeDetection();
}

// --- open and close ------------------------------------------------------------------------------

void TDataCursor::OpenCursor() {
  if (Open_) return;
  CheckGivenName();
  Writer_ = !ReadOnly_;
  TDataTable& table = Directory_.OpenTable(TableName_, {.DisplayName = DisplayName_,
                                                        .Writer = Writer_,
                                                        .Temporary = Temporary_,
                                                        .Exclusive = Exclusive_,
                                                        // A statement's result table is
                                                        // no part of its user's changes.
                                                        .JoinTransaction = !Temporary_});
  AttachTable(table);
}

void TDataCursor::AttachTable(TDataTable& table) {
  Table_ = &table;
  Open_ = true;
  try {
    if (table.ReadOnly()) ReadOnly_ = true;
    const TDataFile& data = table.DataFile();
    LocaleId_ = data.LocaleID();
    OrderTable_ = &DataEngine().GetLocaleOrderTable(LocaleId_);
    FieldCount_ = data.FieldCount();
    RecordSize_ = data.RecordSize();
    TakeSnapshot();
    Stamp_ = WriteStampOf(table.DataFileName());
    SeenStamp_ = Stamp_->load();
    Fields_.assign(data.FieldDescs().begin(), data.FieldDescs().end());
    HasConstraints_ = HasDefaults_ = HasAutoInc_ = HasComputed_ = HasBlobs_ = false;
    for (const TFieldDesc& f : Fields_) {
      HasConstraints_ = HasConstraints_ || f.HasConstraints();
      HasDefaults_ = HasDefaults_ || !f.DefaultValue.empty();
      HasAutoInc_ = HasAutoInc_ || (f.DataType == dtInteger && f.SubType == stAutoInc);
      HasComputed_ = HasComputed_ || f.Computed;
      HasBlobs_ = HasBlobs_ || f.DataType == dtBlob;
    }
    Blobs_.clear();
    Blobs_.resize(FieldCount_);
    Current_.assign(RecordSize_, 0);
    Old_.assign(RecordSize_, 0);
    Work_.assign(RecordSize_, 0);
    HashWork_.assign(RecordSize_, 0);
    RangeActive_ = false;
    StartKey_.fill(0);
    EndKey_.fill(0);
    Filtered_ = false;
    Editing_ = false;
    EditLock_ = 0;
    ClearPosition();
    SelectIndex(StartNatural_ ? NaturalOrder : 0);
    TNavigationBracket release(*this, false);
    RecomputeView();
    SetToBegin();
  } catch (...) {
    try {
      CloseCursor();
    } catch (const ETARNIXEngineError&) {
      // The open error is the one to report.
    }
    throw;
  }
}

void TDataCursor::CloseCursor() {
  if (!Open_) return;
  if (EditLock_ != 0) {
    try {
      ReleaseEditLock();  // an edit left open ends with the cursor
    } catch (const ETARNIXEngineError&) {
      // The table object lets go of its record locks when it closes in any case.
    }
  }
  Blobs_.clear();  // unposted values go with the cursor
  Filters_.clear();
  ReleaseSortedKeys();
  RangeActive_ = false;
  StartKey_.fill(0);
  EndKey_.fill(0);
  Current_.clear();
  Old_.clear();
  Work_.clear();
  HashWork_.clear();
  ClearPosition();
  First_ = Last_ = 0;
  FilteredCount_ = 0;
  Filtered_ = false;
  Editing_ = false;
  TDataTable* table = Table_;
  Table_ = nullptr;
  Open_ = false;
  Fields_.clear();
  FieldCount_ = RecordSize_ = 0;
  Stamp_.reset();
  Directory_.CloseTable(*table, true, Writer_);
}

// --- order ---------------------------------------------------------------------------------------

void TDataCursor::SelectIndex(std::uint8_t slot) {
  ActiveIndex_ = slot;
  ReleaseSortedKeys();
  if (slot == NaturalOrder) {
    KeySize_ = 0;
    Filtered_ = true;
  } else {
    KeySize_ = Table_->IndexFile().KeyFormat(slot).KeySize();
    Filtered_ = HasActiveFilter();
  }
}

std::string_view TDataCursor::IndexName() const {
  if (!Open_ || ActiveIndex_ == NaturalOrder) return {};
  return Table_->GetIndexDesc(ActiveIndex_).Name();
}

unsigned TDataCursor::GetIndexCount() const {
  RequireOpen();
  return 1u + Table_->IndexFile().SecondaryIndexCount();
}

const TIndexDesc& TDataCursor::GetIndexDef(unsigned number) const {
  if (!Open_ || number >= GetIndexCount()) Raise(TARNIX_INVALIDINDEXNAME);
  return Table_->GetIndexDesc(number);
}

const TKeyFormat& TDataCursor::KeyFormat() const {
  return Table_->IndexFile().KeyFormat(ActiveIndex_);
}

namespace {

// Where a cursor rests when its order changes: before the first or after the last record
// of the view, or on a record.
enum class TEnd : std::uint8_t { None, Begin, End };

TEnd EndOf(bool bof, bool eof, std::uint32_t record) {
  if (bof || record == 0) return TEnd::Begin;
  return eof ? TEnd::End : TEnd::None;
}

// The ends stay ends, so that the next step starts the new order from its first (last)
// record. False when the cursor was on a record, which is to stay current.
bool KeepEnd(TDataCursor& cursor, TEnd end) {
  if (end == TEnd::Begin) cursor.SetToBegin();
  if (end == TEnd::End) cursor.SetToEnd();
  return end != TEnd::None;
}

}  // namespace

void TDataCursor::SetIndexName(std::string_view name) {
  RequireOpen();
  if (ActiveIndex_ != NaturalOrder && SameText(TrimBlanks(name), TrimBlanks(IndexName()))) return;
  int found = -1;
  const unsigned count = GetIndexCount();
  for (unsigned slot = 0; slot < count; ++slot) {
    if (SameText(TrimBlanks(name), TrimBlanks(Table_->GetIndexDesc(slot).Name()))) {
      found = static_cast<int>(slot);
      break;
    }
  }
  if (found < 0) {
    DataEngine().RaiseError(
        TARNIX_INVALIDINDEXNAME,
        {.DatabaseName = Directory_.DatabaseName(), .TableName = ErrorName(), .IndexName = name});
  }
  TNavigationBracket bracket(*this);
  const TEnd end = EndOf(Bof_, Eof_, CurRecNo_);
  const std::uint32_t record = CurRecNo_;
  RangeActive_ = false;
  StartKey_.fill(0);
  EndKey_.fill(0);
  SelectIndex(static_cast<std::uint8_t>(found));
  RecomputeView();
  if (!KeepEnd(*this, end)) PositionAtRecord(record);
}

void TDataCursor::SetNaturalOrder() {
  RequireOpen();
  TNavigationBracket bracket(*this);
  const TEnd end = EndOf(Bof_, Eof_, CurRecNo_);
  const std::uint32_t record = CurRecNo_;
  RangeActive_ = false;
  SelectIndex(NaturalOrder);
  RecomputeView();
  if (!KeepEnd(*this, end)) PositionAtRecord(record);
}

// --- change detection ----------------------------------------------------------------------------

void TDataCursor::TakeSnapshot() {
  Snapshot_ = {Table_->DataFile().ChangeCount(),
               Table_->IndexFile().IsOpen ? Table_->IndexFile().ChangeCount() : 0,
               Table_->BlobFile().IsOpen ? Table_->BlobFile().ChangeCount() : 0};
}

bool TDataCursor::SnapshotDiffers() const {
  return Snapshot_[0] != Table_->DataFile().ChangeCount() ||
         Snapshot_[1] != (Table_->IndexFile().IsOpen ? Table_->IndexFile().ChangeCount() : 0) ||
         Snapshot_[2] != (Table_->BlobFile().IsOpen ? Table_->BlobFile().ChangeCount() : 0);
}

void TDataCursor::RenewChangeSnapshot() {
  RequireOpen();
  TakeSnapshot();
}

void TDataCursor::ChangeDetectionEntry() {
  if (Exclusive_ || SkipChangeCheck_ || Table_->NoOtherWriters()) return;
  const bool strict = StrictChanges();
  bool changed = false;
  if (strict) {
    changed = Table_->ReadLockTable();
  } else if (const std::uint64_t stamp = Stamp_->load(); stamp != SeenStamp_) {
    // A cursor of another table object on these files wrote: its header is on disk (but
    // another process may be writing now).
    SeenStamp_ = stamp;
    changed = Table_->CheckForChangesLocked();
  }
  if (changed || SnapshotDiffers() || (strict && HasActiveCallbackFilter())) {
    TakeSnapshot();
    RecomputeView();
    Reposition();
  }
}

TNavigationBracket::TNavigationBracket(TDataCursor& cursor, bool detectChanges) : Cursor_(cursor) {
  cursor.RequireOpen();
  if (cursor.BracketDepth_++ > 0 || !detectChanges) return;
  Watch_ = true;
  At_ = cursor.CurRecNo_;
  Bof_ = cursor.Bof_;
  Eof_ = cursor.Eof_;
  try {
    cursor.ChangeDetectionEntry();
  } catch (...) {
    Leave();
    throw;
  }
}

TNavigationBracket::~TNavigationBracket() {
  Leave();
}

void TNavigationBracket::Leave() {
  if (Cursor_.BracketDepth_ == 0 || --Cursor_.BracketDepth_ > 0) return;
  // Without BLOB fields there are no buffers to drop: a step spares the walk over them.
  if (Watch_ && Cursor_.HasBlobs_) Cursor_.DropBlobsIfMoved(At_, Bof_, Eof_);
  TDataTable* table = Cursor_.Table_;
  if (table == nullptr) return;
  const TDataTableLocks* slot = table->LockSlot();
  if (slot == nullptr || !slot->ReadLocked()) return;
  try {
    table->ReadUnlockTable();
  } catch (const ETARNIXEngineError&) {
    // Unlocking cannot be reported from here; the step's own result stands.
  }
}

void TDataCursor::Refresh() {
  TNavigationBracket bracket(*this);
  if (Table_->CheckForChangesLocked() || SnapshotDiffers()) {
    TakeSnapshot();
    RecomputeView();
  }
  Reposition();
}

}  // namespace tarnix
