// TDataTable: the one object through which the cursors of one directory object use one
// table. It owns the table's data, index and BLOB files (created with the object, opened on
// demand), its slot in the lock file (a link: the directory's lock object owns the slots),
// the record and semaphore locks its users took, and the table's transaction state. It
// opens, creates, empties, renames, deletes and closes the files, flushes them, and notices
// through the data file's change counter when another process changed the table.
//
// Users: UserCount counts the cursors that use the object; the files stay open while it has
// users, while it is in a transaction, or while its directory keeps tables open (shared
// tables only). A shared table's changes are flushed as each change completes (the cursor
// layer calls FlushTable); an exclusive table keeps them in its cache until it is flushed or
// closed.
//
// Lock order: lock-file directory lock around slot changes (the lock layer), table read lock
// before record bytes, a table's transaction byte before its write lock.
//
// Ownership: the directory owns the table object. Threads: the object's users belong to one
// session and are serialised by it; no locks of its own.
#pragma once

#include <bitset>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/engine_error.h"
#include "engine/formats/blob_file.h"
#include "engine/formats/data_file.h"
#include "engine/formats/field_desc.h"
#include "engine/formats/index_desc.h"
#include "engine/formats/index_file.h"
#include "engine/locks/table_locks.h"
#include "engine/table/journal.h"
#include "engine/table/record_bitmap.h"

namespace tarnix {

class TDataDirectory;

// What CreateTable writes into the new files.
struct TTableCreateParams {
  std::vector<TFieldDesc> Fields;
  // The first is the primary index, every further one a secondary index.
  std::vector<TIndexDefinition> Indexes;
  std::optional<TIndexDefinition> TextIndex;
  std::uint32_t LocaleId = 0;
  std::uint16_t UserMajorVersion = 0;
  std::uint16_t UserMinorVersion = 0;
  std::int32_t LastAutoIncValue = 0;
  std::uint32_t BlobBlockSize = 512;
  std::uint32_t IndexPageSize = 4096;
  std::string Description;
  // Not empty: the table is encrypted with this password.
  std::string Password;
};

class TDataTable final : public TBlobFileOwner {
 public:
  static constexpr std::size_t InitialRecordBits = 8192;
  static constexpr std::uint32_t SemaphoreCount = 1024;

  // readOnly: the database is read-only (its lock file cannot be used).
  TDataTable(TDataDirectory& directory, std::string tableName, std::string displayName,
             bool exclusive, bool temporary, bool readOnly);
  ~TDataTable() override;
  TDataTable(const TDataTable&) = delete;
  TDataTable& operator=(const TDataTable&) = delete;

  // --- life cycle ------------------------------------------------------------------------
  // One more user (unless countUser is false); opens the files when closed. Errors close
  // whatever was opened and leave the user count as it was.
  void OpenTable(bool verify, bool countUser = true);
  // One user less (when leaving); then closes the files unless the object stays open (users,
  // transaction, or kept open while shared). flush false: a temporary table being dropped
  // discards its buffers instead of writing them.
  void CloseTable(bool flush = true, bool leaving = true);
  // Creates the three files (BLOB only with BLOB fields) and leaves them open, exclusive,
  // with one user. Any error deletes the files made so far.
  void CreateTable(const TTableCreateParams& params);
  // Requires: no users (the directory checks). Closes a kept table, deletes its files.
  void DeleteTable();
  // Renames every existing file to the new name (backup: to the backup extensions, removing
  // an older index and BLOB backup first). Requires: no users.
  void RenameTable(std::string_view newName, bool backup = false);
  // Truncates every file to its header and drops the caches. Requires: exclusive use and
  // write access (the caller checks). The headers are written by the next flush.
  void EmptyTable();

  // --- rewriting into new files (rewrite.cpp) -----------------------------------------------
  // Table maintenance writes the table anew beside the old files, as the upgrade copies:
  // BeginRewrite flushes, then points the data, index and BLOB file objects at new files
  // made with params' definition (null: the definitions and table information of the
  // current files, the index file copied whole unless emptyIndex). The old files stay open
  // and untouched; their objects come back with CommitRewrite or AbandonRewrite. Requires:
  // exclusive use and write access (the caller checks).
  void BeginRewrite(const TTableCreateParams* params, bool emptyIndex = true);
  // The new files are complete: they are written out, closed and renamed into place under
  // the journal's swap record (the old ones becoming the backups when keepBackups), then the
  // table opens them. A crash at any moment leaves the old table or the new one; an opener
  // finishes an interrupted swap.
  void CommitRewrite(bool keepBackups);
  // The new files are dropped and the old ones are the table's again.
  void AbandonRewrite();
  bool InRewrite() const { return Rewrite_ != nullptr; }
  // The table's file names with their upgrade and backup names (of the old files while a
  // rewrite runs).
  TTableJournal::TSwapNames RewriteNames() const;

  // --- caches and change detection ---------------------------------------------------------
  // Re-reads the data header; when its change counter moved, drops every cached unit and
  // re-reads the index and BLOB headers. True when another process changed the table.
  bool CheckForChanges() override;
  // The same, looked at under the read lock (taken here unless a lock of this object keeps
  // writers out already; the caller's navigation bracket lets it go). A writer's data header
  // may reach the file before its index and BLOB units, so a header read without the lock
  // can belong to a change still being written, and its counter would hide the rest.
  bool CheckForChangesLocked();
  // Writes index, BLOB and data units and the headers that changed (or are forced). When
  // anything was written, the data header goes out with a new change counter (first when
  // journaled, else last): other processes look at that counter alone, under the read lock.
  // Inside a transaction it only marks forced headers.
  void FlushTable(bool trim = false, bool forceDataHeader = false, bool forceOSFlush = false,
                  bool forceBlobHeader = false, bool forceIndexHeader = false);
  // The data header is to be written with a new change counter at the next flush.
  void MarkChanged();
  void DiscardBuffers(bool trim, bool rereadHeaders, bool rereadIndexDescs);
  // The operating-system flush of every open file.
  void FlushToDisk();

  // --- locks -------------------------------------------------------------------------------
  // True when the table changed (the caches were dropped). TARNIX_RECLOCKFAILED.
  bool LockRecord(std::uint32_t record);
  void UnlockRecord(std::uint32_t record);  // TARNIX_UNLOCKFAILED
  void UnlockAllRecords(bool pendingOnly = false);
  bool LockTable();    // TARNIX_LOCKED
  void UnlockTable();  // TARNIX_UNLOCKFAILED
  // Inside a transaction, when nothing of the table is locked by this object: one try, no
  // wait, at the whole-table lock, held as a table lock unlocked inside the transaction, so
  // the transaction's end (or the next portion commit, or a rollback) lets it go. Meanwhile
  // record locks cost nothing. False when any record byte is held elsewhere (records are
  // then locked one by one) or there is nothing to lock.
  bool TryLockTableInTransaction();
  // True when newly taken and the table changed; false without a slot or while locked.
  bool ReadLockTable();
  void ReadUnlockTable();
  // withTransLock: also the table's transaction byte, so that a change waits for another
  // object's transaction on the table instead of writing under it (a change outside a
  // transaction wants it).
  bool WriteLockTable(bool withTransLock = true);
  void WriteUnlockTable();
  // 1..1024, else false; false also when the semaphore stays taken.
  bool LockSemaphore(std::uint32_t semaphore);
  bool UnlockSemaphore(std::uint32_t semaphore);
  bool RecordLocked(std::uint32_t record) const {
    return LockedRecords_.Test(record) || PendingRecords_.Test(record);
  }
  bool HoldsRecordLocks() const { return LockedRecords_.Any() || PendingRecords_.Any(); }
  // No other table object or process can change a record now: the table is exclusive, or
  // its whole-table lock is held inside this object's transaction. A cursor may then trust
  // an image it read while the currency epoch has not moved.
  bool RecordsCovered() const {
    return Exclusive_ || (InTransaction_ && (TableLocked_ || UnlockPending_) && FileLocks_ &&
                          !FileLocks_->Disabled());
  }
  // Moves with every change of this object's records or caches, and whenever the cover is
  // taken anew (what happened in between is unknown).
  std::uint64_t CurrencyEpoch() const { return CurrencyEpoch_; }
  void NoteRecordsChanged() { ++CurrencyEpoch_; }
  bool SemaphoreHeld(std::uint32_t semaphore) const {
    return semaphore >= 1 && semaphore <= SemaphoreCount && Semaphores_.test(semaphore - 1);
  }

  // --- transactions ------------------------------------------------------------------------
  // restricted: the directory's transaction covers a list of tables, so the table takes its
  // own transaction byte; otherwise the directory holds the database transaction lock.
  void StartTransaction(bool restricted);
  // end false: the table stays in its transaction after its buffers were written.
  void CommitTransaction(bool forceOSFlush, bool end = true);
  // The two halves of a commit, for a directory transaction over several tables: the
  // changes written (under the write lock, kept), then the locks and records let go.
  void WriteTransaction(bool forceOSFlush, bool end);
  void EndCommit(bool end);
  // A WriteTransaction whose directory commit failed: its writes are undone and the table
  // is in its transaction again.
  void UndoWrittenCommit();
  void RollbackTransaction();

  // --- state -------------------------------------------------------------------------------
  TDataDirectory& Directory() const { return Directory_; }
  const std::string& TableName() const { return TableName_; }
  const std::string& NameKey() const { return NameKey_; }
  std::string_view DisplayName() const {
    return DisplayName_.empty() ? std::string_view(TableName_) : std::string_view(DisplayName_);
  }
  void SetDisplayName(std::string_view name);
  std::uint16_t UserCount() const { return UserCount_; }
  std::uint16_t WriterCount() const { return WriterCount_; }
  void AddWriter() { ++WriterCount_; }
  void RemoveWriter() {
    if (WriterCount_ > 0) --WriterCount_;
  }
  bool IsOpen() const { return IsOpen_; }
  bool Exclusive() const { return Exclusive_; }
  bool ReadOnly() const { return ReadOnly_; }
  bool ReadOnlyByAttribute() const { return ReadOnlyByAttribute_; }
  bool TemporaryTable() const { return TemporaryTable_; }
  bool TableLocked() const { return TableLocked_; }
  bool UnlockPending() const { return UnlockPending_; }
  bool IndexRebuilt() const { return IndexRebuilt_; }
  bool InTransaction() const override { return InTransaction_; }
  bool Written() const { return Written_; }
  // Nobody else can change the table: it is exclusive, or no other user can reach it.
  bool NoOtherWriters() const { return Exclusive_ || ReadOnlyByAttribute_; }
  TDataTableLocks* LockSlot() const { return Slot_; }
  // Before a reopen: the request's exclusive and temporary settings (requires: closed).
  void SetOpenMode(bool exclusive, bool temporary);
  void SetDatabaseReadOnly(bool readOnly) { DatabaseReadOnly_ = readOnly; }

  // --- the files, for the cursor layer -------------------------------------------------------
  TDataFile& DataFile() { return *Data_; }
  TIndexFile& IndexFile() { return *Index_; }
  TBlobFile& BlobFile() { return *Blob_; }
  bool HasBlobFields() const { return Data_->IsOpen && Data_->BlobFieldCount() > 0; }
  const TFieldDesc* GetFieldDesc(int number) const { return Data_->GetFieldDesc(number); }
  const TIndexDesc& GetIndexDesc(unsigned slot) const { return Index_->GetIndexDesc(slot); }
  std::int32_t RecordCount() const { return Data_->RecordCount(); }
  // The file names the table uses now (after SetFileNames).
  std::string DataFileName() const { return Data_->FileName; }
  std::string IndexFileName() const { return Index_->FileName; }
  std::string BlobFileName() const { return Blob_->FileName; }

  // --- TBufferedFileOwner ----------------------------------------------------------------------
  std::string_view OwnerTableName() const override { return DisplayName(); }
  bool TableWritten() const override { return Written_; }
  void MarkTableWritten() override { Written_ = true; }
  bool ForceBufferFlush() const override;
  bool RequestReadLock(TDataCursor* cursor) override;
  void BeforeWrite(TBufferedFile& file, std::int64_t offset, std::uint32_t count,
                   const void* bytes) override;
  void AfterWrite(TBufferedFile& file, std::int64_t offset, std::uint32_t count,
                  const void* bytes) override;
  bool SpillDirtyUnits(TBufferedFile& file) override;

  // --- the journal ---------------------------------------------------------------------------
  TTableJournal& Journal() { return *Journal_; }
  // A hot journal (its writer died) is rolled back, under the write lock for a shared table;
  // a table that cannot write raises TARNIX_READERR instead. True when one was rolled back.
  bool RecoverHotJournal();
  // The changes of the operation in progress are undone from the journal and the caches
  // dropped; errors are kept for later (the next write lock tries again).
  void RollBackFailedWrite();
  // While set, FlushTable leaves the journal valid: a directory transaction ends it.
  void SetJournalHeld(bool held) { JournalHeld_ = held; }
  // The journal is still valid although its operation ended: the next write lock looks.
  void SetJournalDue() { JournalDue_ = true; }

 private:
  friend class TDataDirectory;
  // Names and flags of the three files; temporaryOpen: the files go with their last handle.
  void SetFileNames(bool temporaryOpen);
  void OpenIndexOrRebuild();
  void RebuildIndexFile();
  void CloseFiles(bool flush);
  void DeleteJournal();
  void RewriteEmpty();
  void WriteNewFiles(const TTableCreateParams& params);
  void ReopenFiles();
  // Journals what the flush is about to overwrite; true when the data header must go out
  // first (the journal leaves moving the change counter to it).
  bool PrepareJournal();
  void ReleaseSpillLock();
  void ReleaseAllLocks();
  // Writes one file's buffers, header and descriptors; returns whether anything was written.
  bool FlushFile(TBufferedFile& file, bool forceHeader, bool forceOSFlush, bool trim,
                 bool& wroteAnything, bool headerOut = false);
  void CheckIndexPageSize() const;
  std::uint32_t RetryCount() const;
  std::uint32_t WaitTime() const;
  bool StrictChangeDetection() const;
  [[noreturn]] void Raise(TErrorCode code) const;
  void SetTableName(std::string name);
  // True when record's byte is held from a reservation (now as a record lock of its own).
  bool TakeReservedRecord(std::uint32_t record);
  // Unlocks the reserved bytes not taken; false when the unlock failed.
  bool ReleaseReservedRecords();

  TDataDirectory& Directory_;
  std::string TableName_;
  std::string NameKey_;
  std::string DisplayName_;
  std::uint16_t UserCount_ = 0;
  std::uint16_t WriterCount_ = 0;
  bool IsOpen_ = false;
  bool Exclusive_ = false;
  bool ReadOnly_ = false;
  bool ReadOnlyByAttribute_ = false;
  bool DatabaseReadOnly_ = false;
  bool TemporaryTable_ = false;
  bool TableLocked_ = false;
  bool UnlockPending_ = false;
  bool IndexRebuilt_ = false;
  bool InTransaction_ = false;
  bool TransRestricted_ = false;
  // The slot's write lock was taken to write units early inside the transaction; it is
  // held until the transaction's end.
  bool SpillLocked_ = false;
  bool Written_ = false;
  std::uint64_t CurrencyEpoch_ = 0;

  TDataTableLocks* Slot_ = nullptr;
  std::unique_ptr<TDataFileLocks> FileLocks_;
  TRecordBitmap LockedRecords_{InitialRecordBits};
  TRecordBitmap PendingRecords_{InitialRecordBits};
  // Inside a transaction: the slots after the end of the data file whose bytes are locked
  // ahead, in one call, for the appends that follow (locking.cpp). 0: none.
  std::uint32_t ReservedFirst_ = 0;
  std::uint32_t ReservedLast_ = 0;
  std::uint32_t ReserveRun_ = 0;  // slots the next reservation takes; grows with use
  std::bitset<SemaphoreCount> Semaphores_;

  std::unique_ptr<TDataFile> Data_;
  std::unique_ptr<TIndexFile> Index_;
  std::unique_ptr<TBlobFile> Blob_;
  std::unique_ptr<TTableJournal> Journal_;
  bool JournalHeld_ = false;
  bool CommitWritten_ = false;  // WriteTransaction done, EndCommit due
  bool Rewriting_ = false;      // writing new files that no journal covers
  struct TRewrite {
    std::unique_ptr<TDataFile> Data;
    std::unique_ptr<TIndexFile> Index;
    std::unique_ptr<TBlobFile> Blob;
  };
  std::unique_ptr<TRewrite> Rewrite_;  // the old files while their upgrade copies are written
  std::vector<TTableJournal::TRange> JournalRanges_;         // scratch of PrepareJournal
  std::vector<TBufferedFile::TPlannedWrite> PlannedWrites_;  // scratch of PrepareJournal
  // A rollback from the journal failed: the next write lock tries again.
  bool JournalDue_ = false;
};

// Holds a table's read lock for a scope; the release on the way out cannot fail the work
// it brackets, so its error is dropped there.
class TTableReadHold {
 public:
  explicit TTableReadHold(TDataTable& table) : Table_(table) { Table_.ReadLockTable(); }
  ~TTableReadHold() {
    try {
      Table_.ReadUnlockTable();
    } catch (const ETARNIXEngineError&) {
    }
  }
  TTableReadHold(const TTableReadHold&) = delete;
  TTableReadHold& operator=(const TTableReadHold&) = delete;

 private:
  TDataTable& Table_;
};

}  // namespace tarnix
