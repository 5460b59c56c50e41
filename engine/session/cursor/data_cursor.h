// TDataCursor: one user's access to one table. It opens the directory's shared table object
// and adds what is private to its user: the active index (record order), a position in it,
// an optional key range, filters, record buffers and a snapshot of the table's change
// counters. It reads, adds, changes and removes records and empties the table.
//
// Positions: in an index order the cursor keeps the current key and its ordinal in the whole
// index (1-based); in natural order the current record number. BOF/EOF mean before the first
// / after the last record of the view (all records, narrowed by the range and active filters).
//
// Every navigation runs inside a change-detection bracket (TNavigationBracket): changes made
// through other cursors of the table object, or seen in the re-read header under strict
// change detection, make it re-count the view and re-position before the step; the table's
// read lock taken inside the step is released on every path. Every change runs under the
// table's write lock and the record's byte lock, both released (and the active index
// restored) on every path, also on failure.
//
// Seams: expression filters arrive as TFilterExpression objects built by the SQL layer;
// computed field values and BLOB contents are filled by their owners (statement, BLOB
// layer) — the cursor stores BLOB references as the caller gives them.
//
// Ownership: created by its user (dataset, statement); the directory is a link and must
// outlive the cursor; the table object belongs to the directory and is borrowed while open.
// Filters are owned by the cursor. Threads: the session's thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/engine_hooks.h"
#include "engine/core/error_codes.h"
#include "engine/core/safe_object.h"
#include "engine/formats/field_desc.h"
#include "engine/formats/index_desc.h"
#include "engine/session/cursor/maintenance.h"
#include "engine/session/cursor/text_transfer.h"
#include "engine/session/cursor/view_bitmap.h"
#include "engine/table/write_stamps.h"

namespace tarnix {

class TDataDirectory;
class TDataSession;
class TDataTable;
class TKeyFormat;
struct TBlobBuffer;
struct TTableCreateParams;

inline constexpr std::uint8_t NaturalOrder = 255;
inline constexpr std::size_t MaxCursorNameLength = 60;
inline constexpr std::size_t MaxFilterCount = 64;

// Answers pass or fail for one record image of the cursor's table.
using TFilterCallback = std::function<bool(const std::uint8_t* record)>;

// What an expression filter gives the cursor. The SQL layer builds one from filter text
// (parsing, verifying and rewriting it); the cursor owns it once added.
class TFilterExpression {
 public:
  virtual ~TFilterExpression() = default;
  // 0 none, 1 partial, 2 full: how much can be answered from indexes.
  virtual std::uint8_t OptimizeLevel() const { return 0; }
  // Narrows candidates to the records that the index-answerable parts admit; false when
  // nothing could be answered that way (every candidate is then evaluated per record).
  virtual bool AnswerFromIndexes(TDataCursor& /*cursor*/, TViewBitmap& /*candidates*/) {
    return false;
  }
  // Whether the expression refers to fields at all; without, it is evaluated once.
  virtual bool ReferencesFields() const { return true; }
  virtual bool Evaluate(TDataCursor& cursor, const std::uint8_t* record) = 0;
  // Whether a record changed from before to after is sure to give the answer it gave before
  // (the fields the expression reads are unchanged); false says nothing.
  virtual bool SameAnswer(const std::uint8_t* /*before*/, const std::uint8_t* /*after*/) const {
    return false;
  }
};

enum class TFilterKind : std::uint8_t { fkExpression, fkCallback };

class TFilter {
 public:
  TFilterKind Kind() const { return Kind_; }
  bool Active() const { return Active_; }
  bool Combine() const { return Combine_; }
  std::uint8_t OptimizeLevel() const { return Expression_ ? Expression_->OptimizeLevel() : 0; }
  const TViewBitmap& Records() const { return Records_; }

 private:
  friend class TDataCursor;
  TFilterKind Kind_ = TFilterKind::fkCallback;
  TFilterCallback Callback_;
  std::unique_ptr<TFilterExpression> Expression_;
  TViewBitmap Records_;
  bool Active_ = false;
  bool Combine_ = false;
};

class TDataCursor : public TSafeObject {
 public:
  explicit TDataCursor(TDataDirectory& directory);
  ~TDataCursor();  // closes first
  TDataCursor(const TDataCursor&) = delete;
  TDataCursor& operator=(const TDataCursor&) = delete;

  // --- names and open mode ----------------------------------------------------------------
  // The file part, without the data extension, at most 60 characters. TARNIX_TABLEOPEN while open.
  // Opening, creating, deleting and renaming refuse a name given with a path, or one that
  // had to be cut, with TARNIX_INVALIDTABLENAME (engine/table/table_names.h).
  void SetTableName(std::string_view name);
  void SetDisplayName(std::string_view name);
  const std::string& TableName() const { return TableName_; }
  // The name errors show.
  std::string_view ErrorName() const;
  bool Exclusive() const { return Exclusive_; }
  void SetExclusive(bool value) { Exclusive_ = value; }
  bool ReadOnly() const { return ReadOnly_; }
  void SetReadOnly(bool value) { ReadOnly_ = value; }
  // Table maintenance keeps RecordID values and runs without triggers and error events.
  void SetPreserveRecordIDs(bool value) { PreserveRecordIDs_ = value; }
  void SetHooksEnabled(bool value) { HooksEnabled_ = value; }
  // Opened on an SQL source table: starts in natural order.
  void SetStartInNaturalOrder(bool value) { StartNatural_ = value; }
  // A temporary table (SQL results): the temporary-table extensions, and its files go with
  // its last close once it has been opened (not while it is being created).
  bool Temporary() const { return Temporary_; }
  void SetTemporary(bool value) { Temporary_ = value; }
  TDataDirectory& Directory() const { return Directory_; }
  TDataTable* Table() const { return Table_; }

  // --- opening and order --------------------------------------------------------------------
  void OpenCursor();
  void CloseCursor();
  bool IsOpen() const { return Open_; }
  // "" is the primary index. TARNIX_INVALIDINDEXNAME, order unchanged, for an unknown name.
  void SetIndexName(std::string_view name);
  void SetNaturalOrder();
  std::uint8_t ActiveIndex() const { return ActiveIndex_; }
  std::string_view IndexName() const;

  // --- navigation ---------------------------------------------------------------------------
  void SetToBegin();
  void SetToEnd();
  // 0, or TARNIX_EOF / TARNIX_BOF with a zero-filled buffer. buffer may be null.
  TErrorCode GetNextRecord(std::uint8_t* buffer);
  TErrorCode GetPriorRecord(std::uint8_t* buffer);
  // 0, TARNIX_BOF, TARNIX_EOF or TARNIX_NOCURRREC. lockForEdit begins an edit: the buffer
  // must hold the record as the caller read it (its digest is checked).
  TErrorCode GetCurRecord(std::uint8_t* buffer, bool lockForEdit = false);
  bool SetToRecNo(std::uint32_t n);
  std::uint32_t GetRecNo();
  std::uint32_t GetRecordCount();
  std::uint32_t GetTableRecordCount() const;
  bool Bof() const { return Bof_; }
  bool Eof() const { return Eof_; }
  // The number of the current record's slot (0 when none).
  std::uint32_t CurrentRecordNumber() const { return CurRecNo_; }
  const std::uint8_t* CurrentRecord() const { return Current_.data(); }
  void Refresh();
  // The changes made so far count as seen: a later step does not re-count the view for them.
  // A statement takes one after each portion it commits through this cursor.
  void RenewChangeSnapshot();
  // While a statement changes the table through another of its cursors, this one does not
  // check for changes on its steps (its view stays as the statement found it).
  void SetSkipChangeCheck(bool value) { SkipChangeCheck_ = value; }
  bool SkipChangeCheck() const { return SkipChangeCheck_; }

  // --- read-ahead ---------------------------------------------------------------------------
  // Records one read of the data file may fetch in the direction of travel; the dataset
  // sets its own count (and narrows it while it fills its row ring).
  static constexpr std::uint32_t DefaultReadAhead = 512;
  void SetReadAhead(std::uint32_t count) { ReadAhead_ = count == 0 ? 1 : count; }
  std::uint32_t ReadAhead() const { return ReadAhead_; }
  // What the data file's cache asks before a read: 1 without a direction, else the count.
  std::uint32_t ReadAheadCount(int direction) const { return direction == 0 ? 1 : ReadAhead_; }

  // --- bookmarks ----------------------------------------------------------------------------
  std::uint32_t GetBookmarkSize() const;
  void GetBookmark(std::uint8_t* out) const;
  bool SetToBookmark(const std::uint8_t* bookmark, bool nearestAllowed = false);
  int CompareBookmarks(const std::uint8_t* a, const std::uint8_t* b) const;

  // --- fields and indexes -------------------------------------------------------------------
  // value (may be null) receives PhysicalSize bytes (a BLOB its reference); isBlank the
  // inverse of the has-value byte. TARNIX_OUTOFRANGE for an unknown number.
  void GetField(int number, const std::uint8_t* record, bool& isBlank, void* value) const;
  const TFieldDesc& FindField(std::string_view name) const;
  const TFieldDesc& GetFieldDef(int number) const;
  std::uint16_t GetFieldCount() const { return FieldCount_; }
  std::uint16_t GetRecordSize() const { return RecordSize_; }
  std::uint32_t LocaleId() const { return LocaleId_; }
  // Slot 0 primary, 1..GetIndexCount()-1 secondary.
  const TIndexDesc& GetIndexDef(unsigned number) const;
  unsigned GetIndexCount() const;

  // --- editing ------------------------------------------------------------------------------
  void InitRecord(std::uint8_t* record);
  // value null makes the field blank. A string takes zero-terminated text, a BLOB its 8-byte
  // reference, every other type its stored form (PhysicalSize bytes).
  void SetField(int number, std::uint8_t* record, const void* value);
  // The field from its text form (strings as given); false when the text is no value of it.
  bool SetFieldText(int number, std::uint8_t* record, std::string_view text);
  void CancelRecord();
  void AppendRecord(std::uint8_t* record, bool refresh = true, bool keepRecordNumber = false,
                    bool preserveAutoInc = false, bool skipKeyCheck = false,
                    bool computeDigest = true);
  // The fill of a private table in one go (bulk_append.cpp): appends the images (record
  // size each) to the table as AppendRecord(image, false, false, false, true, false) would,
  // one after the other, but writes the record slots straight to the file and builds the
  // index bottom-up. Requires the images in the order of the primary index with RecordID
  // left out (it is given here, ascending). False, with nothing changed, unless the table is
  // empty, held exclusively, temporary, not enciphered, and has the primary index only, no
  // BLOB field, no counter, constraint, computed field, trigger, filter or range.
  bool AppendSortedRecords(std::span<const std::uint8_t* const> images);
  void ModifyRecord(std::uint8_t* record, bool unlock = true, bool skipKeyCheck = false,
                    bool refresh = true);
  void DeleteRecord(std::uint8_t* record, bool refresh = true);
  void UnlockRecord(std::uint32_t recordNumber);
  void LockTable();
  void UnlockTable();
  void FlushBuffers();
  // The MD5 digest of a record image after its prefix, BLOB references zeroed.
  void ComputeDigest(const std::uint8_t* record, std::uint8_t* digest);

  // --- BLOB values of a record ---------------------------------------------------------------
  // A BLOB field's value is read whole into the cursor's buffer for the field, changed there
  // and written when the record is appended or changed; DeleteRecord frees the record's
  // chains, ModifyRecord the chain of a value replaced or made blank. TARNIX_NOTABLOB for a
  // field of another type, TARNIX_INVALIDBLOBHANDLE for one not opened.
  // Reads the value record refers to (again when the reference changed); false when another
  // process rewrote the chain since the record was read: read the record again.
  bool OpenBlob(int number, const std::uint8_t* record);
  // One close per open; the last drops the buffer and its unposted changes.
  void CloseBlob(int number);
  bool BlobOpen(int number) const;
  std::size_t GetBlobSize(int number) const;
  // Bytes copied from offset (0 past the end).
  std::size_t ReadBlob(int number, std::size_t offset, std::span<std::uint8_t> out) const;
  // Writes at offset (at most the current size: TARNIX_INVALIDBLOBOFFSET), growing the value.
  void WriteBlob(int number, std::size_t offset, std::span<const std::uint8_t> data);
  // Cuts the value to length (a longer length: TARNIX_INVALIDBLOBLEN).
  void TruncateBlob(int number, std::size_t length);
  // Drops every open buffer with its unposted changes: the row they were opened for was
  // given up. A buffer belongs to the record it was opened for, at the position the cursor
  // had then; CancelRecord, a move and another record's post drop it as well.
  void ReleaseBlobs();

  // --- table operations -----------------------------------------------------------------------
  void EmptyTable();
  void CreateTable(const TTableCreateParams& params, bool overwrite = false);
  void DeleteTable();
  void RenameTable(std::string_view newName);
  // Exclusive cursor: a new secondary index built from the records already stored (their
  // keys sorted, then inserted in order; a unique index over duplicate values is refused with
  // TARNIX_KEYVIOL and leaves the indexes as they were). progress gets percent done.
  void AddIndex(const TIndexDefinition& def,
                const std::function<void(unsigned percent)>& progress = {});
  // Exclusive cursor: drops a secondary index and writes the index file anew without it.
  void DeleteIndex(std::string_view name);

  // --- maintenance (maintenance_*.cpp) ---------------------------------------------------------
  // The structural check of the table under its read lock; one log line per problem.
  TMaintenanceReport VerifyTable(const TMaintenanceHooks& hooks = {});
  // Exclusive, writable, after committing an open transaction. Keeps every record whose
  // image is sound, cuts broken BLOB values, rebuilds the free chains and counts, and every
  // index when asked (else only the damaged ones). The table is written anew as the upgrade
  // copies and swapped into place at the end, the old files kept as the backups, so a crash
  // leaves the old table or the repaired one. Raises TARNIX_HEADERCORRUPT with the files
  // untouched when the data file's header cannot be trusted.
  TMaintenanceReport RepairTable(bool forceIndexRebuild, const TMaintenanceHooks& hooks = {});
  // Exclusive, writable: rewrites the table without free slots or blocks, the indexes
  // rebuilt from sorted keys; written and swapped into place as repair is, with backups.
  TMaintenanceReport OptimizeTable(const TMaintenanceHooks& hooks = {});
  // The same with options: NoBackup, and the index whose order the records are written in.
  TMaintenanceReport OptimizeTable(const TMaintenanceOptions& options,
                                   const TMaintenanceHooks& hooks = {});
  // Exclusive, writable, after committing an open transaction: the table gets the complete
  // new definition params (fields numbered 1.. in order, indexes with those numbers, the
  // first the primary one, and the table options), as CreateTable takes it. sourceFields
  // gives, per new field, the number of the old field whose values it takes: 0 none (every
  // record gets the field's default or blank), AlterSameName the old field of that name.
  // Values are converted field by field; one that cannot be converted is lost only when the
  // data-lost hook consents, else TARNIX_INVALIDFLDTYPE names the field and the table is as
  // it was; a required field left blank raises TARNIX_REQDERR, a new unique index over equal
  // keys TARNIX_KEYVIOL unless the hook consents to dropping the later records. A definition
  // error raises the code CreateTable would. The new files are built
  // as the upgrade copies and renamed into place at the end, the old ones kept as backups
  // unless options.NoBackup. The cursor stays open on the altered table, in its primary
  // order. sourceFields shorter than params.Fields: the rest take AlterSameName.
  TMaintenanceReport AlterTable(const TTableCreateParams& params,
                                std::span<const std::int16_t> sourceFields = {},
                                const TMaintenanceOptions& options = {},
                                const TMaintenanceHooks& hooks = {});
  // Exclusive, writable: tables of an older format would be converted; the current format
  // is the only one this engine writes, so a current table is left alone with a log line
  // saying so.
  TMaintenanceReport UpgradeTable(const TMaintenanceHooks& hooks = {});
  // Copies the table's files, consistent under its read lock, to newName in directory (""
  // is the cursor's own). TARNIX_TABLEEXISTS when that table is there already.
  void CopyTable(std::string_view newName, std::string_view directory = {});
  // The same, with percent done of the bytes copied through hooks.OnProgress (in steps of the
  // session's progress step); an abort there removes what was copied.
  void CopyTable(std::string_view newName, std::string_view directory,
                 const TMaintenanceHooks& hooks);

  // --- text files (maintenance_export.cpp, maintenance_import.cpp; text_transfer.h) -------------
  // Writes the view in the cursor's order as delimited text and answers the records written
  // (RecordsKept). The file is written beside its name and renamed over it once complete, so
  // a failure or an abort leaves what was there (a link's file takes the new one; a device or
  // pipe is written as it is). Errors: TARNIX_EXPORTERROR saying what,
  // TARNIX_INVALIDFIELDNAME for a column that is no field.
  TMaintenanceReport ExportTable(std::string_view fileName, const TTextTransferOptions& options,
                                 const TMaintenanceHooks& hooks = {});
  TMaintenanceReport ExportTable(std::ostream& out, const TTextTransferOptions& options,
                                 const TMaintenanceHooks& hooks = {});
  // Exclusive, writable, after committing an open transaction: appends one record per line
  // (fields the file leaves out take their defaults), all in one transaction of the table,
  // so a failure or an abort keeps nothing of the file. A line that fails (a value that is
  // no value of its field, a key violation, a required field, a malformed line) raises
  // TARNIX_IMPORTERROR naming the line and what failed. size (0: unknown) scales progress.
  TMaintenanceReport ImportTable(std::string_view fileName, const TTextTransferOptions& options,
                                 const TMaintenanceHooks& hooks = {});
  TMaintenanceReport ImportTable(std::istream& in, std::uint64_t size,
                                 const TTextTransferOptions& options,
                                 const TMaintenanceHooks& hooks = {});

  // --- ranges ---------------------------------------------------------------------------------
  // start/end null: unbounded. keysRaw: they are key images, else record images. A field
  // count of 0 means all key fields.
  void SetRange(const std::uint8_t* start, unsigned startFieldCount, const std::uint8_t* end,
                unsigned endFieldCount, bool keysRaw = false);
  void ResetRange();
  bool RangeActive() const { return RangeActive_; }

  // --- filters --------------------------------------------------------------------------------
  TFilter* AddExprFilter(std::unique_ptr<TFilterExpression> expression, bool combine = false);
  TFilter* AddCallbackFilter(TFilterCallback callback, bool combine = false);
  // null: every filter.
  void ActivateFilter(TFilter* filter = nullptr);
  // Several at once: the view is built once, not once per filter.
  void ActivateFilters(const std::vector<TFilter*>& filters);
  void DeactivateFilter(TFilter* filter = nullptr);
  void DropFilter(TFilter* filter = nullptr);
  std::uint8_t GetFilterOptimizeLevel(TFilter* filter) const;
  bool Filtered() const { return Filtered_; }
  std::size_t FilterCount() const { return Filters_.size(); }
  double LastActivationSeconds() const { return ActivationSeconds_; }
  // The list itself is built on the first navigation that needs it: a count does not.
  bool UsesSortedKeys() const {
    return SortedIndex_ == ActiveIndex_ && (SortedKeysPending_ || SortedCount_ > 0);
  }

  // --- searching ------------------------------------------------------------------------------
  // Values are record images holding the fields; partial: the last one is a text prefix.
  bool Locate(std::span<const int> fields, const std::uint8_t* values, bool partial = false,
              bool caseInsensitive = false);
  // A key image of the active index; nearest: land on the first key not less than it.
  bool Find(const std::uint8_t* key, bool nearest = false);

 private:
  friend class TNavigationBracket;
  friend class TTableRebuild;
  struct TLeafPos {
    std::uint32_t Page = 0;
    unsigned Index = 0;         // 0-based entry on the leaf
    std::uint64_t Ordinal = 0;  // 1-based in the whole index
    std::uint32_t Record = 0;
  };

  // open / close / changes (open.cpp)
  void AttachTable(TDataTable& table);
  void RequireOpen() const;
  // TARNIX_INVALIDTABLENAME unless the name given to SetTableName is a plain table name.
  void CheckGivenName() const;
  // TARNIX_OSEACCES for a change refused because the cursor is read-only.
  [[noreturn]] void RaiseReadOnly() const;
  [[noreturn]] void Raise(TErrorCode code, std::string_view field = {},
                          std::string_view index = {}) const;
  void TakeSnapshot();
  bool SnapshotDiffers() const;
  void ChangeDetectionEntry();
  void SelectIndex(std::uint8_t slot);
  TDataSession* Session() const;
  bool StrictChanges() const;

  // index access (index_walk.cpp)
  const TKeyFormat& KeyFormat() const;
  unsigned KeySize() const { return KeySize_; }
  bool SeekFirstNotLess(const std::uint8_t* key, TLeafPos& pos);
  bool SeekEdge(bool last, TLeafPos& pos);
  bool Step(TLeafPos& pos, int direction);
  // One step along the leaves, copying the key reached. check: the entry at pos must still
  // hold the current key. Stale: pos no longer names it. Changed: reading the neighbour
  // leaf found the table changed, so the link followed may be out of date; pos is as it was
  // and key holds the key at pos, from which StepFromKey steps anew.
  enum class TStepResult : std::uint8_t { Moved, End, Stale, Changed };
  TStepResult StepLeaf(TLeafPos& pos, int direction, std::uint8_t* key, bool check);
  // The step from the entry holding from (which may be gone), found by a fresh descent.
  TStepResult StepFromKey(const std::uint8_t* from, TLeafPos& pos, int direction,
                          std::uint8_t* key);
  bool EntryAtOrdinal(std::uint64_t ordinal, TLeafPos& pos);
  void CopyEntryKey(const TLeafPos& pos, std::uint8_t* key);
  std::uint64_t IndexKeyCount();
  bool KeyExists(unsigned slot, const std::uint8_t* key);
  bool ValidateLeaf(TLeafPos& pos);

  // counting and positioning (counting.cpp)
  void ComputeRangeBounds();
  void RecomputeView();
  // keepGap: when the current key is gone, the position stays in the gap it left, so that
  // the next step either way reaches its neighbour instead of passing over one.
  void Reposition(bool keepGap = true);
  bool InViewByKey(const std::uint8_t* key) const;

  // navigation core (navigation.cpp)
  void GoEdge(bool last);
  void GoFirst() { GoEdge(false); }
  void GoLast() { GoEdge(true); }
  bool MoveBy(int direction);
  void Load(int direction);
  bool RecordInView() const;
  bool SortedOnEntry(std::size_t& at) const;
  void SkipToView(int direction);
  void SkipForward() { SkipToView(1); }
  void SkipBackward() { SkipToView(-1); }
  void SetToEdge(int direction);
  TErrorCode StepRecord(std::uint8_t* buffer, int direction);
  void PositionAtKey(const std::uint8_t* key);
  void PositionAtRecord(std::uint32_t record);
  void LoadFoundOrLast(bool found);
  void ClearPosition();
  TErrorCode CopyCurrent(std::uint8_t* buffer, bool skip);

  // editing helpers (editing.cpp, records.cpp)
  // True when it read the slot (pessimistic protocol): Current_ is the record as locked.
  bool BeginEdit(std::uint8_t* buffer);
  void CheckConstraints(const std::uint8_t* record);
  // skipPrimary: the primary key is a RecordID the engine has just given out, unique by
  // construction (see AssignedRecordIDIsKey). keptKeys (with oldRecord): bit s set when
  // index s's source fields are the same in both images, as the caller found already.
  void CheckUniqueKeys(const std::uint8_t* record, const std::uint8_t* oldRecord,
                       bool skipPrimary = false, const std::uint32_t* keptKeys = nullptr);
  bool AssignedRecordIDIsKey(std::int32_t lastRecordID) const;
  bool HoldsEditLock(std::uint32_t record) const;
  void ReleaseEditLock();
  // The new record's number.
  std::uint32_t DoAppend(std::uint8_t* record, bool refresh, bool keepRecordNumber,
                         bool preserveAutoInc, bool skipKeyCheck, bool computeDigest);
  void DoModify(std::uint8_t* record, bool unlock, bool skipKeyCheck, bool refresh);
  void DoDelete(std::uint8_t* record, bool refresh);
  bool ReadSlot(std::uint32_t record, std::uint8_t* out, int direction = 0);
  // Current_ was just read from record's slot: under the table's cover it stays that slot's
  // image until the table's currency epoch moves, so the edit and the change need not read
  // the slot again.
  void NoteCurrentRead(std::uint32_t record);
  bool CurrentIsFresh(std::uint32_t record) const;
  void WriteThrough();
  void FireTrigger(TTriggerKind kind, std::span<const std::uint8_t> oldRecord,
                   std::span<std::uint8_t> newRecord, std::uint32_t recordNumber);
  template <class Op>
  // op again while the error hook of kind answers retry.
  void RunWithRetry(TErrorEventKind kind, Op&& op);
  void EvaluateComputedFields(std::uint8_t* record);

  // filters (filters.cpp)
  void RebuildFilters();
  bool NarrowedByLeaving(TFilter* filter) const;
  void ViewAfterFilterLeft(bool rebuild);
  void EvaluateFilter(TFilter& filter, TViewBitmap bits);
  bool PassesFilter(TFilter& filter, const std::uint8_t* record);
  void CombineView();
  void BuildSortedKeys();  // plans the list; MakeSortedKeys builds it
  void MakeSortedKeys();
  bool ListedView();  // UsesSortedKeys with the list built
  bool FirstListedByWalk(TLeafPos& pos);
  void SetLeafPosition(const TLeafPos& pos);
  void ReleaseSortedKeys();
  // before: the record's image ahead of a change, when the caller still has it.
  void UpdateFiltersForRecord(std::uint32_t record, const std::uint8_t* image, bool removed,
                              const std::uint8_t* before = nullptr);
  bool HasActiveFilter() const;
  bool HasActiveCallbackFilter() const;
  void BuildRangeBitmap(TViewBitmap& out);
  TFilter* OwnFilter(TFilter* filter) const;
  std::size_t SortedFind(const std::uint8_t* key) const;
  const std::uint8_t* SortedKey(std::size_t i) const { return SortedKeys_.data() + i * KeySize_; }

  // BLOB buffers (blobs.cpp)
  TBlobBuffer& OpenBuffer(int number) const;
  // Under the write lock, before the record is written: the changed values of an open buffer
  // become chains referred to by work (stored: the record as it is in its slot, null for an
  // append). The chains written are listed for FreeWrittenBlobs should the change fail.
  void StoreBlobs(std::uint8_t* work, const std::uint8_t* stored);
  void FreeWrittenBlobs();
  // The chains of stored that work no longer refers to (work null: all of them).
  void FreeReplacedBlobs(const std::uint8_t* stored, const std::uint8_t* work);
  void DropBlobBuffers();
  // index_maintenance.cpp: the sorted keys of every record for one slot, inserted.
  void FillIndexSlot(unsigned slot, const std::function<void(unsigned percent)>& progress,
                     bool checkUnique);
  // Before a post of record `record` (0: a new one): drops the buffers of other records.
  void KeepBlobsOf(std::uint32_t record);
  // At the end of a navigation step: a cursor that left the position (at, bof, eof) drops
  // its buffers, which belonged to the row it stood on.
  void DropBlobsIfMoved(std::uint32_t at, bool bof, bool eof);

  // ranges (ranges.cpp)
  void FillKeyTail(std::uint8_t* key, unsigned fieldCount, bool high) const;

  // table operations (table_operations.cpp): an open directory transaction ends first.
  void CommitTransaction();

  TDataDirectory& Directory_;
  // The directory's session as the engine's session type (null when it is another kind),
  // looked up on the first use: every change asks it for the lock protocol.
  mutable TDataSession* Session_ = nullptr;
  mutable bool SessionKnown_ = false;
  TDataTable* Table_ = nullptr;
  std::string TableName_;
  std::string GivenName_;  // as given to SetTableName; table operations refuse a path
  std::string DisplayName_;
  bool Open_ = false;
  bool Exclusive_ = false;
  bool ReadOnly_ = false;
  bool PreserveRecordIDs_ = false;
  bool HooksEnabled_ = true;
  bool StartNatural_ = false;
  bool Temporary_ = false;
  bool Writer_ = false;
  bool SkipChangeCheck_ = false;

  std::array<std::int32_t, 3> Snapshot_{};
  std::shared_ptr<TWriteStamp> Stamp_;
  std::uint64_t SeenStamp_ = 0;

  std::vector<TFieldDesc> Fields_;
  bool HasConstraints_ = false;
  bool HasDefaults_ = false;
  bool HasAutoInc_ = false;
  bool HasComputed_ = false;
  bool HasBlobs_ = false;
  std::uint16_t RecordSize_ = 0;
  std::uint16_t FieldCount_ = 0;
  std::uint32_t LocaleId_ = 0;
  const std::array<std::uint8_t, 256>* OrderTable_ = nullptr;

  std::uint8_t ActiveIndex_ = 0;
  unsigned KeySize_ = 0;

  // position
  TLeafPos Leaf_;
  bool HasKey_ = false;
  std::array<std::uint8_t, MaxKeySize> CurrentKey_{};
  std::uint32_t CurRecNo_ = 0;
  std::uint64_t CurOrdinal_ = 0;
  std::size_t SortedPos_ = 0;
  bool Bof_ = true;
  bool Eof_ = true;

  // view bounds in the active index
  std::uint64_t First_ = 0;
  std::uint64_t Last_ = 0;

  bool RangeActive_ = false;
  std::array<std::uint8_t, MaxKeySize> StartKey_{};
  std::array<std::uint8_t, MaxKeySize> EndKey_{};

  std::vector<std::unique_ptr<TFilter>> Filters_;
  bool Filtered_ = false;
  TViewBitmap View_;
  TViewBitmap RangeBits_;
  std::uint32_t FilteredCount_ = 0;
  double ActivationSeconds_ = 0;
  std::vector<std::uint8_t> SortedKeys_;
  std::vector<std::uint32_t> SortedRecords_;
  std::size_t SortedCount_ = 0;
  std::uint8_t SortedIndex_ = NaturalOrder;
  bool SortedKeysPending_ = false;  // planned for the view, not yet built
  bool InFilterScan_ = false;

  std::vector<std::uint8_t> Current_;
  // The record and table currency epoch Current_ was read under cover at; 0 for none.
  std::uint32_t FreshRecord_ = 0;
  std::uint64_t FreshEpoch_ = 0;
  std::vector<std::uint8_t> Old_;
  std::vector<std::uint8_t> Work_;
  std::vector<std::uint8_t> HashWork_;
  std::array<std::uint8_t, MaxKeySize> KeyWork_{};
  std::array<std::uint8_t, MaxKeySize> KeyWork2_{};
  bool Editing_ = false;
  // While an append checks its unique keys: the primary index's search is kept for the
  // insertion that follows (editing.cpp, index_walk.cpp).
  bool KeepDescent_ = false;
  // The record whose lock this cursor's edit holds, 0 for none. The table object's lock set
  // is shared by all its cursors, so it cannot tell whose lock a record's is.
  std::uint32_t EditLock_ = 0;
  unsigned BracketDepth_ = 0;
  // By field number - 1; null when the field has no open buffer.
  std::vector<std::unique_ptr<TBlobBuffer>> Blobs_;
  std::vector<std::pair<std::int32_t, std::uint32_t>> WrittenBlobs_;
  std::uint32_t ReadAhead_ = DefaultReadAhead;
};

// Runs one navigation step inside the change-detection bracket; the table read lock taken
// on entry or by cache misses during the step is released when the outermost bracket of the
// cursor ends, also by an exception. Changes (the write lock excludes others) use it
// without detection, only for the release.
class TNavigationBracket {
 public:
  explicit TNavigationBracket(TDataCursor& cursor, bool detectChanges = true);
  ~TNavigationBracket();
  TNavigationBracket(const TNavigationBracket&) = delete;
  TNavigationBracket& operator=(const TNavigationBracket&) = delete;

 private:
  void Leave();

  TDataCursor& Cursor_;
  // Where the outermost navigation bracket found the cursor: BLOB buffers stay with it.
  bool Watch_ = false;
  std::uint32_t At_ = 0;
  bool Bof_ = false;
  bool Eof_ = false;
};

}  // namespace tarnix
