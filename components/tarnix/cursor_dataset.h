// TTARNIXDataSet: a dataset over one engine cursor (TDataCursor). It lays out its row
// buffers as
//   offset      size  content
//   0           R     engine record image (the cursor's record size)
//   R           C     calculated area: per calculated field a null flag (1 = value) + value
//   R + C       4     row position: the cursor's record number when read, 0 for a new row
//   R + C + 4   1     bookmark flag (bfCurrent, bfBOF, bfEOF, bfInserted)
//   R + C + 5   3     reserved, zero
//   R + C + 8   B     the cursor's bookmark of the row
// fetches rows with the cursor's GetCurRecord / GetNextRecord / GetPriorRecord, reads and
// writes fields in the engine image through the cursor, and maps new row, edit (under a
// record lock), post, cancel and delete to cursor calls. Text filters, filter options and
// OnFilterRecord become cursor filters.
//
// The cursor comes from CreateHandle (none here; tables and queries override) or is handed
// in (OpenOnCursor) by whoever owns it; DestroyHandle frees only what CreateHandle's owner
// says it owns. The dataset's thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "components/tarnix/base_dataset.h"
#include "engine/session/cursor/data_cursor.h"

namespace tarnix {

class TTARNIXDataSet : public TTARNIXBaseDataSet {
 public:
  TTARNIXDataSet() = default;
  ~TTARNIXDataSet() override;

  // The open cursor, or null.
  TDataCursor* Handle() const { return Cursor_; }
  // Copies each field's description into its display label at open.
  bool AutoDisplayLabels = false;
  // A new row starts as a copy of the current one.
  bool CopyOnAppend = false;

  std::int64_t RecordCount() const override;
  // Record numbers can drive a scroll bar: the count is the view's, not the table's.
  bool IsSequenced() const;
  std::int64_t RecNo() const override;
  void SetRecNo(std::int64_t value) override;
  int CompareBookmarks(const TBookmark& a, const TBookmark& b) const override;
  bool BookmarkValid(const TBookmark& bookmark) const override;
  bool Locate(std::string_view keyFields, std::span<const TVariant> values,
              TLocateOptions options = {}) override;

  std::uint8_t* ActiveBuffer() const override;
  bool GetFieldData(const TField& field, void* out) const override;
  bool PeekFieldData(const TField& field, const std::uint8_t*& value) const override;
  void SetFieldData(TField& field, const void* in) override;
  std::size_t GetBlobSize(const TField& field) const override;
  void GetBlobData(const TField& field, std::string& out) const override;
  void SetBlobData(TField& field, std::string_view data) override;

 protected:
  // --- hooks of tables and queries -----------------------------------------------------------
  // The cursor to open on; null gives "Error creating table handle". The default answers the
  // cursor handed in by OpenOnCursor.
  virtual TDataCursor* CreateHandle();
  // Frees the cursor if this dataset owns it (the default owns none).
  virtual void DestroyHandle() {}
  // After the fields are bound, before the first row is read (tables set their index).
  virtual void AfterCursorOpened() {}
  virtual std::uint32_t GetRecordCountUnfiltered() const;
  virtual void ApplyDisplayLabels();
  // Filters kept aside during table maintenance.
  virtual void SaveFilters();
  virtual void ClearFilters();
  virtual void RestoreFilters();
  // Opens the dataset on a cursor that belongs to the caller (a statement's result); the
  // dataset never frees it. Used once by the next open.
  void OpenOnCursor(TDataCursor& cursor);

  // --- the dataset protocol ----------------------------------------------------------------
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return Cursor_ != nullptr; }
  void InternalInitFieldDefs() override;
  std::size_t RecordBufferSize() const override {
    return RecordSize_ + CalcSize_ + 8 + BookmarkSize_;
  }
  TGetResult GetRecord(std::uint8_t* buffer, TGetMode mode, bool check) override;
  void InternalFirst() override;
  void InternalLast() override;
  void InternalInitRecord(std::uint8_t* buffer) override;
  void InternalEdit() override;
  void InternalPost() override;
  void InternalCancel() override;
  void InternalDelete() override;
  void InternalRefresh() override;
  void InternalSetToRecord(std::uint8_t* buffer) override;
  void InternalGotoBookmark(const std::uint8_t* bookmark) override;
  TBookmarkFlag GetBookmarkFlag(const std::uint8_t* buffer) const override;
  void SetBookmarkFlag(std::uint8_t* buffer, TBookmarkFlag flag) override;
  std::size_t BookmarkSize() const override { return BookmarkSize_; }
  const std::uint8_t* BookmarkData(const std::uint8_t* buffer) const override {
    return buffer + RecordSize_ + CalcSize_ + 8;
  }
  bool GetCanModify() const override { return Cursor_ != nullptr && CanModify_; }
  void BeforeNewRecord() override;
  void DoOnNewRecord() override;
  void ClearCalcFields(std::uint8_t* buffer) override;
  void FilterChanged() override;
  void FilterCallbackChanged() override { FilterChanged(); }
  void AfterFieldsBound() override;
  void FillingRing(bool begin, int count) override;
  bool PostedRowInPlace(std::uint8_t* buffer) override;

  std::uint16_t RecordSize() const { return RecordSize_; }
  // The buffer field writes go to in the key state (tables); null when none.
  virtual std::uint8_t* KeyBuffer() const { return nullptr; }
  // Field numbers of the current index (for the key state).
  const std::vector<int>& IndexFields() const { return IndexFields_; }
  // Reads the current index's fields from the cursor.
  void ReadIndexFields();
  std::uint8_t* OldBuffer() const { return OldBuffer_.empty() ? nullptr : OldBuffer_.data(); }

 private:
  void CloseOpenBlobs();
  void OpenBlobFor(const TField& field) const;

  TDataCursor* Cursor_ = nullptr;
  TDataCursor* HandedCursor_ = nullptr;
  std::uint16_t RecordSize_ = 0;
  std::size_t CalcSize_ = 0;
  std::size_t BookmarkSize_ = 0;
  bool CanModify_ = false;
  std::uint32_t SavedReadAhead_ = 0;
  mutable std::vector<std::uint8_t> OldBuffer_;
  bool HaveCopySource_ = false;
  std::vector<int> IndexFields_;
  // By field number: where the has-value byte and the value lie in the record image; a
  // has-value offset of 0xFFFF marks fields read through the cursor only (wide, BLOB).
  struct TFieldPlace {
    std::uint16_t Flag = 0xFFFF;
    std::uint16_t Value = 0;
  };
  std::vector<TFieldPlace> Places_;
  // The record image a callback filter is looking at.
  const std::uint8_t* FilterRecord_ = nullptr;
  TFilter* TextFilter_ = nullptr;
  TFilter* CallbackFilter_ = nullptr;
  // BLOB fields opened in the cursor for the active row (field numbers).
  mutable std::vector<int> OpenBlobs_;
  struct TSavedFilters {
    bool Saved = false;
    std::string Text;
    bool Filtered = false;
    TFilterOptions Options;
    TFilterRecordEvent Callback;
  } SavedFilters_;
};

}  // namespace tarnix
