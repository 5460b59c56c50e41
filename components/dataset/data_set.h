// TDataSet: the dataset protocol. A dataset has a state (dsInactive, dsBrowse, dsEdit,
// dsInsert, ...), a current row, field objects, and a ring of row buffers: the rows around
// the current one that its data links show. Subclasses supply the rows through the
// Internal... hooks and GetRecord (current / next / prior, answering ok, before first, after
// last or error) and read and write field values in their row buffers.
//
// Row ring: BufferCount() buffers hold rows (RecordCount_ of them valid), one more is
// scratch for the row being fetched. ActiveRecord() is the current row's buffer; the
// buffer whose row the subclass's cursor stands on is CurrentRecord_ (-1: unknown), and the
// cursor is moved back to a buffer's row through its bookmark before fetching from there.
// The ring has the largest buffer count its data links ask for (1 without links).
//
// Errors: every operation in a state that does not allow it raises EDatabaseError and
// changes nothing. A failed post, edit or delete leaves the state as it was (its error
// event may answer daRetry or daAbort: EAbort).
//
// Ownership: the dataset owns its fields and buffers; data sources, data links and the
// connection are links. Not copyable. The dataset's thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "components/dataset/dataset_types.h"
#include "components/dataset/field.h"
#include "components/dataset/field_defs.h"
#include "engine/core/database_error.h"

namespace tarnix {

class TDataSource;
class TDataLink;

using TBookmark = std::vector<std::uint8_t>;

class TDataSet {
 public:
  using TNotifyEvent = std::function<void(TDataSet&)>;
  using TFilterRecordEvent = std::function<void(TDataSet&, bool& accept)>;
  using TErrorEvent = std::function<void(TDataSet&, EDatabaseError&, TDataAction&)>;

  TDataSet();
  virtual ~TDataSet();
  TDataSet(const TDataSet&) = delete;
  TDataSet& operator=(const TDataSet&) = delete;

  // --- state and opening -------------------------------------------------------------------
  TDataSetState State() const { return State_; }
  bool Active() const { return State_ != dsInactive; }
  void SetActive(bool value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  // The named error unless the dataset is open / closed.
  void CheckActive() const;
  void CheckInactive() const;

  // --- navigation --------------------------------------------------------------------------
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  // Rows actually moved (negative backwards).
  int MoveBy(int distance);
  bool Bof() const { return Bof_; }
  bool Eof() const { return Eof_; }
  bool IsEmpty() const { return RecordCount_ == 0 && State_ != dsInsert; }
  virtual std::int64_t RecordCount() const;
  virtual std::int64_t RecNo() const { return -1; }
  virtual void SetRecNo(std::int64_t /*value*/) {}
  void Refresh();
  // Re-reads the rows around the current one (after the cursor moved under the ring).
  void Resync(bool exact = false, bool center = false);

  // --- editing -----------------------------------------------------------------------------
  void Append() { BeginInsertAppend(true); }
  void Insert() { BeginInsertAppend(false); }
  void Edit();
  void Post();
  void Cancel();
  void Delete();
  // Posts a pending edit or insert (after letting links write theirs).
  void CheckBrowseMode();
  // Asks the data links to write pending edits into the row.
  void UpdateRecord();
  bool Modified() const { return Modified_; }
  bool CanModify() const { return GetCanModify(); }

  // --- bookmarks and search ---------------------------------------------------------------
  TBookmark GetBookmark() const;
  void GotoBookmark(const TBookmark& bookmark);
  virtual int CompareBookmarks(const TBookmark& a, const TBookmark& b) const;
  virtual bool BookmarkValid(const TBookmark& bookmark) const;
  // keyFields ";"-separated; one value per field.
  virtual bool Locate(std::string_view keyFields, std::span<const TVariant> values,
                      TLocateOptions options = {});

  // --- links ---------------------------------------------------------------------------------
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return DisableCount_ > 0; }

  // --- fields --------------------------------------------------------------------------------
  TFieldDefs& FieldDefs() { return FieldDefs_; }
  const TFieldDefs& FieldDefs() const { return FieldDefs_; }
  std::size_t FieldCount() const { return Fields_.size(); }
  TField& Fields(std::size_t i) const { return *Fields_[i]; }
  TField* FindField(std::string_view name) const;
  // "Field '%s' not found" when there is none.
  TField& FieldByName(std::string_view name) const;
  // A persistent field, declared while closed; bound by name at open.
  template <class T, class... Args>
  T& AddField(std::string_view name, Args&&... args) {
    auto field = std::make_unique<T>(std::forward<Args>(args)...);
    T& result = *field;
    AdoptField(std::move(field), name, true);
    return result;
  }
  void AddField(std::unique_ptr<TField> field, std::string_view name);
  // Drops the persistent fields (closed only).
  void ClearFields();
  bool DefaultFields() const { return DefaultFields_; }

  // --- filters -----------------------------------------------------------------------------
  const std::string& Filter() const { return FilterText_; }
  void SetFilter(std::string_view text);
  bool Filtered() const { return Filtered_; }
  void SetFiltered(bool value);
  TFilterOptions FilterOptions() const { return FilterOptions_; }
  void SetFilterOptions(TFilterOptions options);
  bool AutoCalcFields = true;

  // --- events --------------------------------------------------------------------------------
  TNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
  TNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
  TNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
  TNotifyEvent BeforeRefresh, AfterRefresh;
  TNotifyEvent OnNewRecord, OnCalcFields;
  TErrorEvent OnPostError, OnEditError, OnDeleteError;
  void SetOnFilterRecord(TFilterRecordEvent handler);
  const TFilterRecordEvent& OnFilterRecord() const { return OnFilterRecord_; }

  // --- row buffers, for data links and subclasses ------------------------------------------
  int BufferCount() const { return BufferCount_; }
  int BufferedRecordCount() const { return RecordCount_; }
  int ActiveRecord() const { return ActiveRecord_; }
  // The buffer of the row that field reads and writes use now; null when there is none.
  virtual std::uint8_t* ActiveBuffer() const;
  std::uint8_t* Buffer(int index) const { return Buffers_[index].data(); }
  // While browsing: the current row (null when there is none); false in any other state.
  bool BrowseRow(const std::uint8_t*& row) const {
    if (State_ != dsBrowse) return false;
    row = RecordCount_ > 0 ? Buffers_[ActiveRecord_].data() : nullptr;
    return true;
  }

  // --- native field access (used by TField) ----------------------------------------------------
  // false when the value is null; out receives the native form (field.h), may be null.
  virtual bool GetFieldData(const TField& field, void* out) const = 0;
  // Where the field's native form lies in the active row, read in place: false when the
  // dataset cannot say (then GetFieldData copies it); value null when the field is null.
  virtual bool PeekFieldData(const TField& /*field*/, const std::uint8_t*& /*value*/) const {
    return false;
  }
  // in null makes the field null. Raises when the state or the field forbids it.
  virtual void SetFieldData(TField& field, const void* in) = 0;
  // BLOB values of the active row, whole.
  virtual std::size_t GetBlobSize(const TField& field) const;
  virtual void GetBlobData(const TField& field, std::string& out) const;
  virtual void SetBlobData(TField& field, std::string_view data);

 protected:
  // --- hooks of the subclass ----------------------------------------------------------------
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  virtual bool IsCursorOpen() const = 0;
  // Fills FieldDefs() from the data.
  virtual void InternalInitFieldDefs() = 0;
  // Bytes of one row buffer (the record layout of the subclass).
  virtual std::size_t RecordBufferSize() const = 0;
  virtual TGetResult GetRecord(std::uint8_t* buffer, TGetMode mode, bool check) = 0;
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  virtual void InternalInitRecord(std::uint8_t* buffer) = 0;
  virtual void InternalEdit() {}
  virtual void InternalPost() = 0;
  virtual void InternalCancel() {}
  virtual void InternalDelete() = 0;
  virtual void InternalRefresh() {}
  // Post and cancel of the key state (tables).
  virtual void InternalPostKey() {}
  virtual void InternalCancelKey() {}
  virtual void InternalSetToRecord(std::uint8_t* buffer) = 0;
  virtual void InternalGotoBookmark(const std::uint8_t* bookmark) = 0;
  virtual TBookmarkFlag GetBookmarkFlag(const std::uint8_t* buffer) const = 0;
  virtual void SetBookmarkFlag(std::uint8_t* buffer, TBookmarkFlag flag) = 0;
  virtual std::size_t BookmarkSize() const = 0;
  virtual const std::uint8_t* BookmarkData(const std::uint8_t* buffer) const = 0;
  virtual bool GetCanModify() const { return true; }
  // The new row hook: called after InternalInitRecord, before OnNewRecord.
  virtual void DoOnNewRecord();
  virtual void DoBeforeClose();
  // Zeroes the calculated area of a buffer (no calculated area in the base).
  virtual void ClearCalcFields(std::uint8_t* /*buffer*/) {}
  // A filter change while open.
  virtual void FilterChanged() {}
  virtual void FilterCallbackChanged() {}
  // After the fields are bound, before the first row is read.
  virtual void AfterFieldsBound() {}

  // After a posted insert: true when buffer already holds the row as stored and the cursor
  // stands on it (its tail is then filled), so a ring of one row needs no re-read.
  virtual bool PostedRowInPlace(std::uint8_t* /*buffer*/) { return false; }
  // Around filling the ring with up to count rows (begin true, then false, also on errors).
  virtual void FillingRing(bool /*begin*/, int /*count*/) {}
  // Called after BeforeInsert, while the active row is still the one the user saw.
  virtual void BeforeNewRecord() {}
  // Lets fields read a browsed row in place: flag and value offsets in the row buffer.
  static void SetFieldPlace(TField& field, std::uint16_t flagOffset, std::uint16_t valueOffset) {
    field.FlagOffset_ = flagOffset;
    field.ValueOffset_ = valueOffset;
  }
  // Switches the state without telling anyone (filtering, key edits); returns the old one.
  TDataSetState SetTempState(TDataSetState state) {
    const TDataSetState old = State_;
    State_ = state;
    return old;
  }
  // Fills the calculated fields of buffer through OnCalcFields.
  void CalculateFields(std::uint8_t* buffer);
  // Tells the links; info: the field, or the scroll distance.
  void DataEvent(TDataEvent event, std::intptr_t info = 0);
  void SetState(TDataSetState state);
  // Drops all buffered rows.
  void ClearBuffers();
  // Marks the row changed (a field was written).
  void SetModified(bool value) { Modified_ = value; }
  bool HasCalcFields() const { return CalcFieldCount_ > 0; }
  // Bytes the calculated and lookup fields take (null flag + value each).
  std::size_t CalcFieldsSize() const { return CalcFieldsSize_; }
  std::size_t CalcOffset(const TField& field) const { return field.CalcOffset_; }
  // The buffer calculated fields are written into while calculating.
  std::uint8_t* CalcBuffer() const { return CalcBuffer_; }
  // Called by fields after a successful write.
  void FieldChanged(TField& field);
  // Numbers of the field definitions are taken from FieldDefs()[i].FieldNo.
  void BindFields();
  void UnbindFields();

 private:
  friend class TDataSource;
  friend class TDataLink;
  friend class TField;

  void AdoptField(std::unique_ptr<TField> field, std::string_view name, bool persistent);
  void OpenCursor();
  void CloseCursor();
  void BeginInsertAppend(bool append);
  void SetBufferCount(int count);
  void UpdateBufferCount();
  void AddDataSource(TDataSource* source);
  void RemoveDataSource(TDataSource* source);
  void SetCurrentRecord(int index);

 protected:
  // Row ring steps, for subclasses that move their cursor under the ring.
  bool GetNextRecord();
  bool GetPriorRecord();
  void GetNextRecords();
  void GetPriorRecords();
  void CursorPosChanged() { CurrentRecord_ = -1; }
  // Moves the cursor to the active row.
  void UpdateCursorPos();

 private:
  void ActivateBuffers();
  void InitRecord(std::uint8_t* buffer);
  void DoBeforeScroll();
  void DoAfterScroll();
  void Fire(const TNotifyEvent& event) {
    if (event) event(*this);
  }
  template <class Op>
  void WithErrorEvent(const TErrorEvent& event, Op&& op);

  TDataSetState State_ = dsInactive;
  bool Bof_ = true;
  bool Eof_ = true;
  bool Modified_ = false;
  bool InOpen_ = false;
  // Row buffers are handed out from const readers (fields read the active row).
  mutable std::vector<std::vector<std::uint8_t>> Buffers_;
  int BufferCount_ = 0;
  int RecordCount_ = 0;
  int ActiveRecord_ = 0;
  int CurrentRecord_ = -1;
  // Index shift of the buffered rows during one move, for the links' scroll distance.
  int Shift_ = 0;
  int DisableCount_ = 0;
  bool PendingChange_ = false;
  TDataSetState DisabledState_ = dsInactive;
  std::vector<std::unique_ptr<TField>> Fields_;
  bool DefaultFields_ = false;
  mutable std::size_t NextGuess_ = 0;
  TFieldDefs FieldDefs_;
  std::size_t CalcFieldsSize_ = 0;
  int CalcFieldCount_ = 0;
  std::uint8_t* CalcBuffer_ = nullptr;
  std::vector<TDataSource*> DataSources_;
  std::string FilterText_;
  bool Filtered_ = false;
  TFilterOptions FilterOptions_;
  TFilterRecordEvent OnFilterRecord_;
};

}  // namespace tarnix
