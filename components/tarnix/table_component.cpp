/*
 * Implements the dataset over a single table: opening it under a chosen index, key search, ranges,
 * master-detail links and whole-table operations. CreateHandle opens TableCursor_,
 * AfterCursorOpened then reads the index fields and sizes the key buffers, and DestroyHandle
 * undoes both. Searches and ranges are typed into KeyBuffers_ while the state is dsSetKey, then
 * handed to the cursor with a count of leading index fields. Operations on the table as a whole
 * work through a short-lived maintenance cursor held under a database purpose. Changes in the
 * master arrive through TMasterLink and end in MasterChanged, which narrows the cursor to the
 * matching rows.
 */
#include "components/tarnix/table_component.h"

#include <cstring>

#include "components/tarnix/database_component.h"
#include "components/tarnix/engine_component.h"
#include "engine/core/data_engine.h"
#include "engine/core/text_utils.h"
#include "engine/formats/field_text.h"
#include "engine/table/data_table.h"
#include "engine/table/directory/data_directory.h"

namespace tarnix {

namespace {
constexpr const char* MissingTableName = "Missing table name";
constexpr const char* NoIndexForFields = "項目 '%s' のインデックスを持っていません";
}  // namespace

TTARNIXTable::TTARNIXTable() : MasterLink_(*this) {}

TTARNIXTable::~TTARNIXTable() {
  // Closed here, while the table's own hooks still run.
  try {
    Close();
  } catch (...) {
  }
  MasterLink_.SetDataSource(nullptr);
}

std::string_view TTARNIXTable::EngineVersion() const {
  return TARNIXEngineVersion;
}

// --- properties --------------------------------------------------------------------------------

void TTARNIXTable::SetTableName(std::string_view name) {
  // A path is split after its last "/" or ":". For "c:/data/orders" the cut is at 7, so "c:/data/"
  // becomes the database name and "orders" the table name.
  CheckInactive();
  std::string normal = NormalizePath(name);
  if (IsPathName(normal)) {
    std::size_t cut = normal.find_last_of("/:");
    SetDatabaseName(normal.substr(0, cut + 1));
    normal.erase(0, cut + 1);
  }
  TableName_ = normal;
  NamesChanged();
}

// Both definition lists described the former table, so they are marked stale and read again when
// next needed.
void TTARNIXTable::NamesChanged() {
  FieldDefs().SetUpdated(false);
  IndexDefs_.SetUpdated(false);
}

void TTARNIXTable::SetExclusive(bool value) {
  CheckInactive();
  Exclusive_ = value;
}

void TTARNIXTable::SetReadOnly(bool value) {
  CheckInactive();
  ReadOnly_ = value;
}

// The name and the field list share IndexText_, and IndexByFields_ tells which of the two it
// holds, so the property set last wins. The old pair is kept for ReopenForIndex to fall back on.
void TTARNIXTable::SetIndexName(std::string_view name) {
  const std::string oldText = IndexText_;
  const bool oldByFields = IndexByFields_;
  IndexText_ = name;
  IndexByFields_ = false;
  ReopenForIndex(oldText, oldByFields);
}

void TTARNIXTable::SetIndexFieldNames(std::string_view names) {
  const std::string oldText = IndexText_;
  const bool oldByFields = IndexByFields_;
  IndexText_ = names;
  IndexByFields_ = !names.empty();
  ReopenForIndex(oldText, oldByFields);
}

// On a closed table the new text simply waits for the next open. On an open one CheckBrowseMode
// comes first, so that a pending edit is settled before the rows are dropped.
void TTARNIXTable::ReopenForIndex(const std::string& oldText, bool oldByFields) {
  if (!Active()) return;
  // Another index has other bookmarks and so another row layout: the rows are read anew.
  CheckBrowseMode();
  Close();
  try {
    Open();
  } catch (...) {
    // A refused index leaves the table open in the order it had.
    IndexText_ = oldText;
    IndexByFields_ = oldByFields;
    // If this second open fails as well, its error goes to the caller in place of the first one.
    Open();
    throw;
  }
}

void TTARNIXTable::SetMasterSource(TDataSource* source) {
  // A table following its own position would move itself on each move, so it is refused as its own
  // master.
  if (source && source->DataSet() == this) throw EDatabaseError(msg::CircularLink);
  MasterLink_.SetDataSource(source);
  if (Active()) MasterChanged();
}

void TTARNIXTable::SetMasterFields(std::string_view fields) {
  MasterFields_ = fields;
  if (Active()) MasterChanged();
}

bool TTARNIXTable::GetCanModify() const {
  return TTARNIXDBDataSet::GetCanModify() && !ReadOnly_;
}

// --- definitions -------------------------------------------------------------------------------

void TTARNIXTable::UpdateIndexDefs() {
  auto fill = [this](TDataCursor& cursor) {
    IndexDefs_.Clear();
    for (unsigned slot = 0; slot < cursor.GetIndexCount(); ++slot) {
      const TIndexDesc& desc = cursor.GetIndexDef(slot);
      // Unused slots are skipped, so a position in IndexDefs_ need not equal the slot: with slots
      // 0 and 2 in use, the second definition comes from slot 2. Primary therefore goes by the
      // slot number.
      if (desc.IsEmpty()) continue;
      std::string fields, descFields;
      for (unsigned i = 0; i < desc.FieldCount(); ++i) {
        const std::int16_t number = desc.IndexField(i);
        // Numbers above 0 are real columns. The others stand for the hidden record ID or record
        // hash, which have fixed names that DefinitionParams can translate back.
        const std::string name = number > 0 ? cursor.GetFieldDef(number).FieldName
                                 : number == RecordIDFieldNumber ? std::string(RecordIDFieldName)
                                                                 : std::string(RecordHashFieldName);
        fields += (fields.empty() ? "" : ";") + name;
        if (desc.FieldDescending(i)) descFields += (descFields.empty() ? "" : ";") + name;
      }
      TIndexDef& def = IndexDefs_.Add(desc.Name(), fields,
                                      {.Primary = slot == 0,
                                       .Unique = desc.Unique(),
                                       .Descending = desc.Descending(),
                                       .CaseInsensitive = desc.CaseInsensitive()});
      def.DescFields = descFields;
      def.Compression = desc.CompressionCode();
    }
    IndexDefs_.SetUpdated(true);
  };
  if (TDataCursor* cursor = Handle()) {
    fill(*cursor);
    return;
  }
  TPurposeGuard purpose(*this, 1);
  WithMaintenanceCursor(true, false, [&](TDataCursor& cursor) { fill(cursor); });
}

// Field definitions of an open table are left alone. On a closed one hidden fields are passed
// over, so the list holds only the columns a caller can define.
void TTARNIXTable::UpdateFieldDefs() {
  if (Active()) return;
  TPurposeGuard purpose(*this, 1);
  WithMaintenanceCursor(true, false, [&](TDataCursor& cursor) {
    FieldDefs().Clear();
    for (int i = 1; i <= cursor.GetFieldCount(); ++i) {
      const TFieldDesc& desc = cursor.GetFieldDef(i);
      if (!desc.IsHidden()) AddFieldDefinition(desc);
    }
    FieldDefs().SetUpdated(true);
  });
}

// --- opening -----------------------------------------------------------------------------------

std::unique_ptr<TDataCursor> TTARNIXTable::OpenMaintenanceCursor(bool open, bool exclusive) {
  if (TrimBlanks(TableName_).empty()) throw EDatabaseError(MissingTableName);
  auto cursor = std::make_unique<TDataCursor>(Directory());
  cursor->SetTableName(CutText(TableName_, TDataEngine::MaxTextLength));
  cursor->SetExclusive(exclusive);
  cursor->SetReadOnly(ReadOnly_);
  if (open) cursor->OpenCursor();
  return cursor;
}

// Errors on closing are swallowed because it also runs from a destructor, where the work's own
// error may already be on its way.
void TTARNIXTable::CloseMaintenanceCursor(std::unique_ptr<TDataCursor>& cursor) {
  if (!cursor || cursor.get() == Handle()) return;
  try {
    cursor->CloseCursor();
  } catch (...) {
  }
  cursor.reset();
}

void TTARNIXTable::WithMaintenanceCursor(bool open, bool exclusive,
                                         const std::function<void(TDataCursor&)>& work) {
  std::unique_ptr<TDataCursor> cursor = OpenMaintenanceCursor(open, exclusive);
  // Closes the cursor however work ends. Callers declare their purpose guard before calling, so
  // the database is still held while the cursor closes.
  struct TClose {
    TTARNIXTable& Table;
    std::unique_ptr<TDataCursor>& Cursor;
    ~TClose() { Table.CloseMaintenanceCursor(Cursor); }
  } close{*this, cursor};
  work(*cursor);
}

// Turns the chosen order into an index name; empty text gives an empty name. A field list is
// looked up in IndexDefs_, which is refreshed first when stale, and a list that no index matches
// is an error instead of a silent change of order.
std::string TTARNIXTable::ResolveIndexName() {
  if (IndexText_.empty()) return {};
  if (!IndexByFields_) return IndexText_;
  if (!IndexDefs_.Updated()) UpdateIndexDefs();
  const TIndexDef* def = IndexDefs_.FindByFields(IndexText_);
  if (!def) throw EDatabaseError(FormatText(NoIndexForFields, {IndexText_}));
  return def->Name;
}

void TTARNIXTable::SetIndexOnCursor(TDataCursor& cursor) {
  cursor.SetIndexName(ResolveIndexName());
}

TDataCursor* TTARNIXTable::CreateHandle() {
  if (TrimBlanks(TableName_).empty()) throw EDatabaseError(MissingTableName);
  // Marked stale so that a lookup by field names uses the indexes the table has now, not those
  // from an earlier open.
  IndexDefs_.SetUpdated(false);
  auto cursor = std::make_unique<TDataCursor>(Directory());
  cursor->SetTableName(CutText(TableName_, TDataEngine::MaxTextLength));
  cursor->SetExclusive(Exclusive_);
  cursor->SetReadOnly(ReadOnly_);
  cursor->OpenCursor();
  // The cursor may have been opened with another mode than asked for, and GetCanModify answers
  // from this field.
  ReadOnly_ = cursor->ReadOnly();
  TableCursor_ = std::move(cursor);
  try {
    // A wrong index is refused here, before the dataset gets the handle, and the cursor is dropped
    // again so that TableCursor_ stays null after a failed open.
    if (!IndexText_.empty()) SetIndexOnCursor(*TableCursor_);
  } catch (...) {
    TableCursor_.reset();
    throw;
  }
  return TableCursor_.get();
}

// An applied range and the typed keys do not outlast the cursor. It is moved out of TableCursor_
// before closing, so the member is already null while CloseCursor runs.
void TTARNIXTable::DestroyHandle() {
  RangeApplied_ = false;
  for (auto& key : KeyBuffers_) key.clear();
  std::unique_ptr<TDataCursor> cursor = std::move(TableCursor_);
  if (cursor) {
    try {
      cursor->CloseCursor();
    } catch (...) {
    }
  }
}

// The order counts: the index must be set before its fields can be read, and ApplyMasterRange
// needs both those fields and the record size. A zeroed key buffer means that no key has been
// given.
void TTARNIXTable::AfterCursorOpened() {
  SetIndexOnCursor(*TableCursor_);
  ReadIndexFields();
  for (auto& key : KeyBuffers_) key.assign(RecordSize(), 0);
  if (MasterLinkActive()) ApplyMasterRange();
}

// --- master-detail -----------------------------------------------------------------------------

bool TTARNIXTable::MasterLinkActive() const {
  return MasterLink_.Active() && !MasterFields_.empty();
}

// Master fields pair with index fields by position, as far as both lists go: "CustNo;OrderNo"
// against an index of one field links only CustNo. The same image serves as start and end, so only
// rows equal in those leading fields remain.
void TTARNIXTable::ApplyMasterRange() {
  TDataCursor& cursor = *TableCursor_;
  const std::vector<std::string> names = SplitFieldNames(MasterFields_);
  const unsigned count = static_cast<unsigned>(std::min(names.size(), IndexFields().size()));
  if (count == 0) {
    cursor.ResetRange();
    return;
  }
  // An empty master gives null link values: the detail shows the rows without a master.
  std::vector<std::uint8_t> image(RecordSize(), 0);
  for (unsigned i = 0; i < count; ++i) {
    const TField& master = MasterLink_.DataSet()->FieldByName(names[i]);
    const int number = IndexFields()[i];
    if (master.IsNull()) {
      cursor.SetField(number, image.data(), nullptr);
    } else {
      cursor.SetFieldText(number, image.data(), master.AsString());
    }
  }
  cursor.SetRange(image.data(), count, image.data(), count);
}

// Called for each move or change of the master. Nothing happens while either side is typing a key,
// since the values seen then are not those of a row. Without an active link the range is lifted,
// unless the caller applied one of their own.
void TTARNIXTable::MasterChanged() {
  if (!Active() || State() == dsSetKey) return;
  TDataSet* master = MasterLink_.DataSet();
  if (master && master->State() == dsSetKey) return;
  CheckBrowseMode();
  if (MasterLinkActive()) {
    ApplyMasterRange();
  } else if (!RangeApplied_) {
    TableCursor_->ResetRange();
  }
  First();
}

void TTARNIXTable::TMasterLink::ActiveChanged() {
  Table_.MasterChanged();
}
void TTARNIXTable::TMasterLink::RecordChanged(TField* field) {
  // A null field means the whole record changed. Edits to a single master field are ignored, so
  // the detail does not jump while the user types.
  if (field == nullptr) Table_.MasterChanged();
}
void TTARNIXTable::TMasterLink::DataSetChanged() {
  Table_.MasterChanged();
}
void TTARNIXTable::TMasterLink::DataSetScrolled(int) {
  Table_.MasterChanged();
}

// Link values go into the new row before the inherited step, so whatever runs there already finds
// them. A new detail row thus falls inside the range its master set.
void TTARNIXTable::DoOnNewRecord() {
  if (MasterLinkActive()) {
    const std::vector<std::string> names = SplitFieldNames(MasterFields_);
    for (std::size_t i = 0; i < names.size() && i < IndexFields().size(); ++i) {
      const TField& master = MasterLink_.DataSet()->FieldByName(names[i]);
      if (master.IsNull()) {
        TableCursor_->SetField(IndexFields()[i], ActiveBuffer(), nullptr);
      } else {
        TableCursor_->SetFieldText(IndexFields()[i], ActiveBuffer(), master.AsString());
      }
    }
  }
  TTARNIXDBDataSet::DoOnNewRecord();
}

// --- table operations --------------------------------------------------------------------------

void TTARNIXTable::EmptyTable() {
  WithTableCursor(true, true, [](TDataCursor& cursor) { cursor.EmptyTable(); });
}

// Translates FieldDefs and IndexDefs into what the engine needs to create a table. Field numbers
// start at 1 and follow the order of the definitions. An unsupported type or an index on an
// unknown field throws before anything is created.
TTableCreateParams TTARNIXTable::DefinitionParams() {
  TTableCreateParams params;
  for (std::size_t i = 0; i < FieldDefs().Count(); ++i) {
    const TFieldDef& def = FieldDefs()[i];
    TFieldDesc desc;
    desc.FieldNumber = static_cast<std::int16_t>(i + 1);
    desc.FieldName = def.Name;
    EngineTypeOf(def.DataType, desc.DataType, desc.SubType);
    if (desc.DataType == dtNone) {
      throw EDatabaseError(FormatText(msg::FieldTypeMismatch, {def.Name}));
    }
    // For BCD the definition's Size means the number of decimals and goes to Scale. GUID fields
    // get their fixed length whatever Size says.
    if (def.DataType == ftBCD) {
      desc.Scale = static_cast<std::uint8_t>(def.Size());
    } else if (IsSizedType(desc.DataType)) {
      desc.Size = def.DataType == ftGuid ? GuidFieldSize : def.Size();
    }
    desc.Required = def.Required;
    desc.CharCase = def.CharCase;
    desc.Compression = def.Compression;
    desc.DefaultValue = def.DefaultValue;
    desc.MinValue = def.MinValue;
    desc.MaxValue = def.MaxValue;
    desc.FieldDescription = def.Description;
    params.Fields.push_back(std::move(desc));
  }
  auto toDefinition = [this, &params](const TIndexDef& def) {
    TIndexDefinition out;
    out.Name = def.Name;
    out.Descending = def.Options.Descending;
    out.CaseInsensitive = def.Options.CaseInsensitive;
    out.Unique = def.Options.Unique || def.Options.Primary;
    // Codes above 3 fall back to 0, so the cast gets no value from outside 0 to 3.
    out.Compression = static_cast<TKeyCompression>(def.Compression <= 3 ? def.Compression : 0);
    const std::vector<std::string> desc = SplitFieldNames(def.DescFields);
    for (const std::string& name : SplitFieldNames(def.Fields)) {
      // The default primary index, as UpdateIndexDefs reads it, is on the hidden RecordID.
      const TFieldDesc* hidden = FindHiddenFieldDesc(name);
      // The 1 taken off here is added back below, so a hidden field keeps its own number while an
      // ordinary one turns from a list position into a field number: position 0 becomes field 1.
      const int at = hidden != nullptr ? hidden->FieldNumber - 1 : FieldDefs().IndexOf(name);
      if (hidden == nullptr && at < 0) {
        throw EDatabaseError(FormatText(msg::FieldNotFound, {name}));
      }
      TIndexFieldDef field{static_cast<std::int16_t>(at + 1), false};
      // A field is descending when DescFields names it: Fields "A;B" with DescFields "B" gives A
      // ascending and B descending.
      for (const std::string& d : desc) field.Descending |= SameFieldName(d, name);
      out.Fields.push_back(field);
    }
    params.Indexes.push_back(std::move(out));
  };
  const TIndexDef* primary = nullptr;
  for (const TIndexDef& def : IndexDefs_) {
    // If several definitions are marked primary, the last one wins. The others are added as
    // secondary indexes and stay unique.
    if (def.Options.Primary) primary = &def;
  }
  if (primary) {
    toDefinition(*primary);
  } else if (IndexDefs_.Count() > 0) {
    // Secondary indexes need a primary one before them: the default, on the RecordID.
    TIndexDefinition byRecord;
    byRecord.Fields = {{RecordIDFieldNumber, false}};
    byRecord.Unique = true;
    params.Indexes.push_back(std::move(byRecord));
  }
  // The primary index is already in the list and is left out here. It has to come first, matching
  // slot 0 as UpdateIndexDefs reads it.
  for (const TIndexDef& def : IndexDefs_) {
    if (&def != primary) toDefinition(def);
  }
  return params;
}

void TTARNIXTable::CreateTable() {
  CheckInactive();
  // Built before the database is taken, so faulty definitions fail without touching it.
  const TTableCreateParams params = DefinitionParams();
  TPurposeGuard purpose(*this, 4);
  WithMaintenanceCursor(false, true, [&](TDataCursor& cursor) {
    cursor.CreateTable(params);
    FieldDefs().SetUpdated(true);
    // The engine may hold indexes the caller did not list, such as the default primary one added
    // by DefinitionParams, so the definitions are read again on next use.
    IndexDefs_.SetUpdated(false);
  });
}

void TTARNIXTable::DeleteTable() {
  CheckInactive();
  TPurposeGuard purpose(*this, 5);
  WithMaintenanceCursor(false, true, [&](TDataCursor& cursor) { cursor.DeleteTable(); });
}

void TTARNIXTable::RenameTable(std::string_view newName) {
  CheckInactive();
  TPurposeGuard purpose(*this, 6);
  WithMaintenanceCursor(false, true, [&](TDataCursor& cursor) {
    const std::string name = NormalizePath(newName);
    cursor.RenameTable(name);
    // Changed only after the engine has renamed the table, so a failure leaves the component on
    // the old name.
    TableName_ = name;
  });
}

bool TTARNIXTable::Exists() {
  if (Active()) return true;
  if (TrimBlanks(TableName_).empty()) return false;
  TPurposeGuard purpose(*this, 7);
  return Directory().TableExists(TableName_);
}

void TTARNIXTable::LockTable() {
  CheckActive();
  TableCursor_->LockTable();
}

void TTARNIXTable::UnlockTable() {
  CheckActive();
  TableCursor_->UnlockTable();
}

// --- key search and ranges ---------------------------------------------------------------------

std::uint8_t* TTARNIXTable::KeyBuffer() const {
  auto& key = KeyBuffers_[KeyKind_];
  return key.empty() ? nullptr : key.data();
}

// Common start of all key edits. It needs an index, since a key has no meaning in natural order.
// KeyKind_ changes only after CheckBrowseMode, because cancelling an earlier key edit writes to
// the buffer of the old kind.
void TTARNIXTable::BeginKeyEdit(TKeyKind kind, bool clear) {
  CheckBrowseMode();
  if (TableCursor_->ActiveIndex() == NaturalOrder) {
    DataEngine().RaiseError(TARNIX_INVALIDINDEXNAME, {.TableName = TableCursor_->ErrorName()});
  }
  KeyKind_ = kind;
  std::vector<std::uint8_t>& key = KeyBuffers_[kind];
  if (clear) std::fill(key.begin(), key.end(), 0);
  // Saved after the clearing, so Cancel following SetKey leaves an empty key, while after EditKey
  // it brings back the former one.
  SavedKey_ = key;
  SetState(dsSetKey);
  DataEvent(deDataSetChange);
}

// Nothing to copy: the values were written straight into the key buffer. Only cancelling needs
// work, from SavedKey_.
void TTARNIXTable::InternalPostKey() {}

void TTARNIXTable::InternalCancelKey() {
  KeyBuffers_[KeyKind_] = SavedKey_;
}

void TTARNIXTable::SetKey() {
  BeginKeyEdit(kkLookup, true);
}
void TTARNIXTable::EditKey() {
  BeginKeyEdit(kkLookup, false);
}
void TTARNIXTable::SetRangeStart() {
  BeginKeyEdit(kkRangeStart, true);
}
void TTARNIXTable::SetRangeEnd() {
  BeginKeyEdit(kkRangeEnd, true);
}
void TTARNIXTable::EditRangeStart() {
  BeginKeyEdit(kkRangeStart, false);
}
void TTARNIXTable::EditRangeEnd() {
  BeginKeyEdit(kkRangeEnd, false);
}

// Gives the position of the last filled index field, not the number of filled ones. With three
// fields, 5, blank, 7 gives 3, and the blank counts as a null to match; 5, blank, blank gives 1.
// Counting stops at a hidden field, which has no value in the key.
unsigned TTARNIXTable::KeyFieldCount(const std::uint8_t* key) const {
  unsigned count = 0;
  for (unsigned i = 0; i < IndexFields().size(); ++i) {
    const int number = IndexFields()[i];
    if (number < 1) break;
    bool blank = true;
    TableCursor_->GetField(number, key, blank, nullptr);
    if (!blank) count = i + 1;
  }
  return count;
}

// An empty key finds nothing. Otherwise the first count index fields must match exactly, and the
// rows are read anew only on a hit.
bool TTARNIXTable::GotoKey() {
  CheckBrowseMode();
  const std::uint8_t* key = KeyBuffers_[kkLookup].data();
  const unsigned count = KeyFieldCount(key);
  if (count == 0) return false;
  std::vector<int> fields(IndexFields().begin(), IndexFields().begin() + count);
  const bool found = TableCursor_->Locate(fields, key);
  CursorPosChanged();
  if (found) Resync(true, true);
  return found;
}

// Finds the first row at or after the key by setting a temporary range that starts there and has
// no end. With keys 10, 20 and 30, looking for 15 makes 20 the first row. Its bookmark is kept,
// since the range is replaced before the cursor is placed.
bool TTARNIXTable::PositionNearest(const std::uint8_t* key, unsigned count) {
  TDataCursor& cursor = *TableCursor_;
  std::vector<std::uint8_t> row(RecordSize());
  std::vector<std::uint8_t> bookmark(cursor.GetBookmarkSize());
  cursor.SetRange(key, count, nullptr, 0);
  bool found = false;
  struct TRestore {
    TTARNIXTable& Table;
    ~TRestore() {
      try {
        Table.ApplyCursorRange();
      } catch (...) {
      }
    }
  };
  {
    // Leaving this block puts the real range back, also after an error. It must happen before
    // SetToBookmark, so that the row is looked up within the range the user sees.
    TRestore restore{*this};
    cursor.SetToBegin();
    if (cursor.GetNextRecord(row.data()) == 0) {
      cursor.GetBookmark(bookmark.data());
      found = true;
    }
  }
  if (found && cursor.SetToBookmark(bookmark.data(), true)) return true;
  cursor.SetToEnd();
  return false;
}

void TTARNIXTable::GotoNearest() {
  CheckBrowseMode();
  const std::uint8_t* key = KeyBuffers_[kkLookup].data();
  const unsigned count = KeyFieldCount(key);
  if (count == 0) {
    First();
    return;
  }
  const bool found = PositionNearest(key, count);
  CursorPosChanged();
  if (found) {
    Resync(true, true);
  } else {
    Last();
  }
}

// Writes the values through the dataset's fields, so the table must be in dsSetKey for them to
// land in the key buffer. Values beyond the index fields are ignored, and an index field without a
// data field throws.
void TTARNIXTable::FillKey(std::span<const TVariant> values) {
  for (std::size_t i = 0; i < values.size() && i < IndexFields().size(); ++i) {
    const int number = IndexFields()[i];
    TField* field = nullptr;
    for (std::size_t f = 0; f < FieldCount(); ++f) {
      if (Fields(f).FieldNo() == number && Fields(f).FieldKind() == fkData) field = &Fields(f);
    }
    if (!field) throw EDatabaseError(FormatText(msg::FieldNotFound, {std::to_string(number)}));
    field->SetValue(values[i]);
  }
}

bool TTARNIXTable::FindKey(std::span<const TVariant> values) {
  SetKey();
  try {
    FillKey(values);
  } catch (...) {
    // Leaves the key edit, so a value that does not fit cannot strand the table in dsSetKey.
    Cancel();
    throw;
  }
  return GotoKey();
}

void TTARNIXTable::FindNearest(std::span<const TVariant> values) {
  SetKey();
  try {
    FillKey(values);
  } catch (...) {
    Cancel();
    throw;
  }
  GotoNearest();
}

// Puts the cursor in the range that should hold now: the caller's if one is applied, else the
// master's, else none. A range key with no filled field is passed as null and leaves that side
// open, so a start of 10 alone shows everything from 10 on.
void TTARNIXTable::ApplyCursorRange() {
  TDataCursor& cursor = *TableCursor_;
  if (!RangeApplied_) {
    if (MasterLinkActive()) {
      ApplyMasterRange();
    } else {
      cursor.ResetRange();
    }
    return;
  }
  const std::uint8_t* start = KeyBuffers_[kkRangeStart].data();
  const std::uint8_t* end = KeyBuffers_[kkRangeEnd].data();
  const unsigned startCount = KeyFieldCount(start);
  const unsigned endCount = KeyFieldCount(end);
  cursor.SetRange(startCount ? start : nullptr, startCount, endCount ? end : nullptr, endCount);
}

void TTARNIXTable::ApplyRange() {
  CheckBrowseMode();
  // Set before ApplyCursorRange, which reads it to choose between the caller's range and the
  // master's. CancelRange clears it the same way, so a linked table returns to its master's rows.
  RangeApplied_ = true;
  ApplyCursorRange();
  First();
}

void TTARNIXTable::CancelRange() {
  CheckBrowseMode();
  RangeApplied_ = false;
  ApplyCursorRange();
  First();
}

void TTARNIXTable::SetRange(std::span<const TVariant> start, std::span<const TVariant> end) {
  SetRangeStart();
  try {
    FillKey(start);
    // Starting the second key edit ends the first, so the start key is settled before the end key
    // is typed. Fewer values than index fields are allowed and limit only the leading fields.
    SetRangeEnd();
    FillKey(end);
  } catch (...) {
    Cancel();
    throw;
  }
  ApplyRange();
}

}  // namespace tarnix
