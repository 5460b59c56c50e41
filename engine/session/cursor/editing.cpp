// Beginning an edit, appending, changing and removing records.
//
// Lock protocol of a change: the table's write lock (unless the table is in a transaction),
// then the record's byte lock; both are guards, so every path out of the operation, an
// exception included, lets go of them in reverse order. Under lpPessimistic the record lock
// of an edit is taken when the edit begins and given up by ModifyRecord (when asked) or
// CancelRecord; under lpOptimistic it lives only while the change is written.
#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

#include "engine/core/abort_error.h"
#include "engine/core/data_engine.h"
#include "engine/files/unit_retry.h"
#include "engine/formats/btree/btree.h"
#include "engine/formats/field_values.h"
#include "engine/formats/index_header.h"
#include "engine/formats/index_key.h"
#include "engine/formats/record_image.h"
#include "engine/session/cursor/data_cursor.h"
#include "engine/session/data_session.h"
#include "engine/table/data_table.h"
#include "engine/table/directory/data_directory.h"

namespace tarnix {

namespace {

class TWriteLockGuard {
 public:
  // changed: the table was changed by another process (the caches were dropped).
  TWriteLockGuard(TDataTable& table, bool& changed) : Table_(table) {
    changed = false;
    // Inside the table's own transaction its bytes are held already and the change stays
    // in the cache until the commit.
    if (table.InTransaction()) return;
    // With the transaction byte: a change waits for another object's transaction on the
    // table instead of writing under it.
    changed = table.WriteLockTable(true);
    Held_ = true;
  }
  ~TWriteLockGuard() {
    if (!Held_) return;
    try {
      Table_.WriteUnlockTable();
    } catch (const ETARNIXEngineError&) {
      // The operation's own error, or its success, is what the caller must hear.
    }
  }
  TWriteLockGuard(const TWriteLockGuard&) = delete;
  TWriteLockGuard& operator=(const TWriteLockGuard&) = delete;

 private:
  TDataTable& Table_;
  bool Held_ = false;
};

class TRecordLockGuard {
 public:
  TRecordLockGuard() = default;
  ~TRecordLockGuard() { Release(); }
  TRecordLockGuard(const TRecordLockGuard&) = delete;
  TRecordLockGuard& operator=(const TRecordLockGuard&) = delete;

  // True when the table changed meanwhile.
  bool Lock(TDataTable& table, std::uint32_t record) {
    const bool changed = table.LockRecord(record);
    Table_ = &table;
    Record_ = record;
    return changed;
  }
  void Release() {
    if (Table_ == nullptr) return;
    TDataTable* table = std::exchange(Table_, nullptr);
    try {
      table->UnlockRecord(Record_);
    } catch (const ETARNIXEngineError&) {
      // As above: an unlock failure must not hide the operation's result.
    }
  }

 private:
  TDataTable* Table_ = nullptr;
  std::uint32_t Record_ = 0;
};

// Runs its function when the scope ends, also by an exception.
template <class F>
class TAtScopeEnd {
 public:
  explicit TAtScopeEnd(F f) : F_(std::move(f)) {}
  ~TAtScopeEnd() { F_(); }
  TAtScopeEnd(const TAtScopeEnd&) = delete;
  TAtScopeEnd& operator=(const TAtScopeEnd&) = delete;

 private:
  F F_;
};

bool SameDigest(const std::uint8_t* a, const std::uint8_t* b) {
  return std::memcmp(a + RecordHashOffset, b + RecordHashOffset, RecordHashSize) == 0;
}

// A posted image names the record it was read from: its number (0 in an image built without
// one) and the digest the record had then. Without this a stale image of a record deleted
// meanwhile would land on the record that took its place.
bool IsImageOf(const std::uint8_t* posted, std::uint32_t number, const std::uint8_t* current) {
  const std::int32_t from = NextFreeRecord(posted);
  return RecordStatus(current) != rsFree &&
         (from == 0 || static_cast<std::uint32_t>(from) == number) && SameDigest(posted, current);
}

}  // namespace

void TDataCursor::FireTrigger(TTriggerKind kind, std::span<const std::uint8_t> oldRecord,
                              std::span<std::uint8_t> newRecord, std::uint32_t recordNumber) {
  // Without a trigger the session lookup (a dynamic cast) is spared on every change.
  if (!HooksEnabled_ || !DataEngine().Hooks().HasTrigger()) return;
  DataEngine().Hooks().FireTrigger(kind, Session(), oldRecord, newRecord, recordNumber, this,
                                   &Directory_);
}

template <class Op>
void TDataCursor::RunWithRetry(TErrorEventKind kind, Op&& op) {
  for (;;) {
    try {
      op();
      return;
    } catch (const EAbort&) {
      throw;
    } catch (const std::exception& error) {
      const TDataAction action =
          HooksEnabled_ ? DataEngine().Hooks().RecordError(kind, error) : TDataAction::daFail;
      if (action == TDataAction::daRetry) continue;
      if (action == TDataAction::daAbort) throw EAbort();
      throw;
    }
  }
}

// --- beginning and ending an edit ----------------------------------------------------------------

bool TDataCursor::BeginEdit(std::uint8_t* buffer) {
  if (CurRecNo_ == 0 || Bof_ || Eof_) return false;  // the result code tells the caller
  TDataSession* session = Session();
  const bool pessimistic = session == nullptr || session->LockProtocol() == lpPessimistic;
  if (pessimistic) {
    try {
      if (!HoldsEditLock(CurRecNo_)) {
        if (EditLock_ != 0) ReleaseEditLock();  // an edit of another record was left open
        const bool changed = Table_->LockRecord(CurRecNo_);
        EditLock_ = CurRecNo_;
        if (changed) TakeSnapshot();
      }
      // Another cursor of this table object may have written the record without any header
      // change this cursor could see; the slot itself is the truth. An image read under the
      // table's cover with nothing changed since is that truth already.
      if (!CurrentIsFresh(CurRecNo_)) {
        if (ReadSlot(CurRecNo_, Current_.data())) {
          NoteCurrentRead(CurRecNo_);
        } else {
          FreshRecord_ = 0;
          std::memset(Current_.data(), 0, RecordSize_);
        }
      }
      if (!Exclusive_ && (buffer == nullptr || RecordStatus(Current_.data()) == rsFree ||
                          !SameDigest(buffer, Current_.data()))) {
        Raise(TARNIX_KEYORRECDELETED);
      }
    } catch (...) {
      // A refused edit has no old record: a post that follows must not find one to match.
      std::memset(Old_.data(), 0, RecordSize_);
      try {
        ReleaseEditLock();
      } catch (const ETARNIXEngineError&) {
        // The failure that ended the edit is the error to report.
      }
      throw;
    }
    std::memcpy(Old_.data(), Current_.data(), RecordSize_);
    Editing_ = true;
    return true;
  }
  // The old record is the image the caller read (the pessimistic path above sets it once
  // the slot is locked, or clears it).
  std::memcpy(Old_.data(), Current_.data(), RecordSize_);
  // A lock left by an edit begun before the protocol changed is this cursor's to give up.
  if (EditLock_ != 0) ReleaseEditLock();
  if (!Exclusive_ && (buffer == nullptr || RecordStatus(Old_.data()) == rsFree ||
                      !SameDigest(buffer, Old_.data()))) {
    std::memset(Old_.data(), 0, RecordSize_);
    Raise(TARNIX_KEYORRECDELETED);
  }
  Editing_ = true;
  return false;
}

void TDataCursor::CancelRecord() {
  RequireOpen();
  // Whatever the protocol is now: the edit may have been begun under another one.
  if (EditLock_ != 0) ReleaseEditLock();
  std::memset(Old_.data(), 0, Old_.size());
  DropBlobBuffers();  // the values opened for the abandoned edit go with it
  Editing_ = false;
}

bool TDataCursor::HoldsEditLock(std::uint32_t record) const {
  // The end of a transaction lets go of every lock of the table object, this one included.
  return record != 0 && EditLock_ == record && Table_->RecordLocked(record);
}

void TDataCursor::ReleaseEditLock() {
  const std::uint32_t record = std::exchange(EditLock_, 0);
  if (record != 0 && Table_->RecordLocked(record)) Table_->UnlockRecord(record);
}

void TDataCursor::UnlockRecord(std::uint32_t recordNumber) {
  RequireOpen();
  if (recordNumber == EditLock_) EditLock_ = 0;
  Table_->UnlockRecord(recordNumber);
}

void TDataCursor::LockTable() {
  RequireOpen();
  TNavigationBracket release(*this, false);
  if (Table_->LockTable()) {
    TakeSnapshot();
    RecomputeView();
  }
}

void TDataCursor::UnlockTable() {
  RequireOpen();
  Table_->UnlockTable();
}

void TDataCursor::FlushBuffers() {
  RequireOpen();
  Table_->FlushTable();
  TakeSnapshot();
}

// --- appending
// -------------------------------------------------------------------------------------

void TDataCursor::AppendRecord(std::uint8_t* record, bool refresh, bool keepRecordNumber,
                               bool preserveAutoInc, bool skipKeyCheck, bool computeDigest) {
  RequireOpen();
  if (ReadOnly_) RaiseReadOnly();
  KeepBlobsOf(static_cast<std::uint32_t>(std::max(NextFreeRecord(record), 0)));
  TNavigationBracket release(*this, false);
  std::uint32_t number = 0;
  RunWithRetry(TErrorEventKind::ekInsertError, [&] {
    std::memset(Old_.data(), 0, RecordSize_);
    FireTrigger(TTriggerKind::tkBeforeInsert, Old_, {record, RecordSize_}, 0);
    number =
        DoAppend(record, refresh, keepRecordNumber, preserveAutoInc, skipKeyCheck, computeDigest);
  });
  FireTrigger(TTriggerKind::tkAfterInsert, Old_, {record, RecordSize_}, number);
}

std::uint32_t TDataCursor::DoAppend(std::uint8_t* record, bool refresh, bool keepRecordNumber,
                                    bool preserveAutoInc, bool skipKeyCheck, bool computeDigest) {
  std::uint32_t number = 0;
  TInsertedKey placed;  // the new key's place in the active index
  {
    bool changed;
    TWriteLockGuard writeLock(*Table_, changed);
    if (changed || SnapshotDiffers()) {
      TakeSnapshot();
      RecomputeView();
    }
    // The slot is computed once: the record lock is on the slot the record is written to
    // (under the write lock the free chain cannot move; TakeRecordSlot checks that it did not).
    TDataFile& data = Table_->DataFile();
    const auto slot = static_cast<std::uint32_t>(data.NewRecordSlot());
    TRecordLockGuard recordLock;
    recordLock.Lock(*Table_, slot);

    std::uint8_t* work = Work_.data();
    std::memcpy(work, record, RecordSize_);
    SetRecordStatus(work, rsNew);
    if (!keepRecordNumber) SetNextFreeRecord(work, 0);
    bool autoIncAssigned = false;
    std::int32_t autoInc = data.LastAutoIncValue();
    std::int32_t highestAutoInc = INT32_MIN;  // of values the caller gave
    if (HasAutoInc_) {
      const std::int32_t next = NextCounterValue(autoInc);
      for (const TFieldDesc& f : Fields_) {
        if (f.DataType != dtInteger || f.SubType != stAutoInc) continue;
        if (!preserveAutoInc && !FieldHasValue(work, f)) {
          SetFieldInteger(work, f, next);
          autoIncAssigned = true;
        } else if (std::int32_t v; GetFieldInteger(work, f, v) && v > highestAutoInc) {
          highestAutoInc = v;
        }
      }
      if (autoIncAssigned) autoInc = next;
    }
    if (HasConstraints_) CheckConstraints(work);
    std::int32_t recordId = RecordID(work);
    const bool assignedKey = AssignedRecordIDIsKey(data.LastRecordID());
    if (!PreserveRecordIDs_) {
      recordId = NextCounterValue(data.LastRecordID());
      SetRecordID(work, recordId);
    }
    if (computeDigest) ComputeDigest(work, work + RecordHashOffset);
    // The primary index's search of the check is kept for its insertion below; whatever
    // happens, its pins go with this scope.
    TIndexFile& index = Table_->IndexFile();
    TAtScopeEnd dropKept([&] {
      KeepDescent_ = false;
      index.DropKeptDescent();
    });
    KeepDescent_ = true;
    if (!skipKeyCheck) CheckUniqueKeys(work, nullptr, assignedKey);
    KeepDescent_ = false;

    StoreBlobs(work, nullptr);
    try {
      number =
          RetryUnitChange(data, slot, [&] { return data.TakeRecordSlot(this, work, rsNew, slot); });
    } catch (...) {
      FreeWrittenBlobs();  // no record refers to them
      throw;
    }
    // A counter that wrapped starts again from what it gave out.
    std::int32_t lastAutoInc = autoIncAssigned ? autoInc : data.LastAutoIncValue();
    if (highestAutoInc > lastAutoInc) lastAutoInc = highestAutoInc;
    if (lastAutoInc != data.LastAutoIncValue()) data.SetLastAutoIncValue(lastAutoInc);
    if (HasAutoInc_) {
      if (TDataSession* session = Session()) session->SetLastAutoIncValue(lastAutoInc);
    }
    if (!PreserveRecordIDs_ || recordId > data.LastRecordID()) data.SetLastRecordID(recordId);

    const unsigned count = GetIndexCount();
    for (unsigned s = 0; s < count; ++s) {
      const TKeyFormat& format = index.KeyFormat(s);
      std::uint8_t* key = s == ActiveIndex_ ? KeyWork2_.data() : KeyWork_.data();
      format.BuildKey(work, RecordSize_, key);
      // The ordinal serves only the refresh's placing on the active index.
      const TInsertedKey at =
          TBTree(index, s, this).InsertKey(key, number, refresh && s == ActiveIndex_);
      if (s == ActiveIndex_) placed = at;
    }
    SetNextFreeRecord(work, static_cast<std::int32_t>(number));
    std::memcpy(record, work, RecordSize_);
    DropBlobBuffers();
    WriteThrough();
  }
  ComputeRangeBounds();
  // The bitmaps follow the table whether or not the caller wants to be moved.
  UpdateFiltersForRecord(number, Work_.data(), false);
  if (refresh && placed.Ordinal != 0 && !RangeActive_ && !HasActiveFilter() && !ListedView() &&
      !HasComputed_) {
    // Every record is in the view, so the seek a re-position makes would land on the entry
    // just inserted: take its place from the insertion instead.
    Bof_ = Eof_ = false;
    Leaf_ = {placed.LeafPage, placed.Index, placed.Ordinal, number};
    std::memcpy(CurrentKey_.data(), KeyWork2_.data(), KeySize_);
    HasKey_ = true;
    CurRecNo_ = number;
    CurOrdinal_ = placed.Ordinal;
    std::memcpy(Current_.data(), Work_.data(), RecordSize_);
  } else if (refresh) {
    PositionAtRecord(number);
  } else if (CurRecNo_ != 0) {
    // The new key may have moved the current one's ordinal, its leaf or its list entry.
    Reposition(false);
  }
  return number;
}

// --- changing
// --------------------------------------------------------------------------------------

void TDataCursor::ModifyRecord(std::uint8_t* record, bool unlock, bool skipKeyCheck, bool refresh) {
  RequireOpen();
  if (ReadOnly_) RaiseReadOnly();
  KeepBlobsOf(CurRecNo_);
  TNavigationBracket release(*this, false);
  RunWithRetry(TErrorEventKind::ekUpdateError, [&] {
    FireTrigger(TTriggerKind::tkBeforeUpdate, Old_, {record, RecordSize_}, CurRecNo_);
    DoModify(record, unlock, skipKeyCheck, refresh);
  });
  FireTrigger(TTriggerKind::tkAfterUpdate, Old_, {record, RecordSize_}, CurRecNo_);
}

void TDataCursor::DoModify(std::uint8_t* record, bool unlock, bool skipKeyCheck, bool refresh) {
  const std::uint32_t number = CurRecNo_;
  if (number == 0) Raise(TARNIX_NOCURRREC);
  TDataSession* session = Session();
  const bool optimistic = session != nullptr && session->LockProtocol() == lpOptimistic;
  {
    bool changed;
    TWriteLockGuard writeLock(*Table_, changed);
    if (changed) TakeSnapshot();
    TRecordLockGuard recordLock;
    // Under the table's cover the image the edit or the walk read is still the slot's.
    if (changed || !CurrentIsFresh(number)) {
      FreshRecord_ = 0;
      if (!ReadSlot(number, Current_.data())) Raise(TARNIX_KEYORRECDELETED);
    }
    if (!Exclusive_ && !IsImageOf(record, number, Current_.data())) {
      Raise(TARNIX_KEYORRECDELETED);
    }
    if (optimistic && !Exclusive_) {
      if (RecordStatus(Current_.data()) == rsFree || !SameDigest(Old_.data(), Current_.data())) {
        Raise(TARNIX_KEYORRECDELETED);
      }
    }
    // Nobody may change the record while it is written, whatever the protocol.
    const bool heldByEdit = HoldsEditLock(number);
    if (!heldByEdit) recordLock.Lock(*Table_, number);
    if (RecordStatus(Current_.data()) == rsFree) Raise(TARNIX_KEYORRECDELETED);

    std::uint8_t* work = Work_.data();
    std::memcpy(work, record, RecordSize_);
    SetRecordStatus(work, rsNew);
    SetNextFreeRecord(work, static_cast<std::int32_t>(number));
    if (HasConstraints_) CheckConstraints(work);
    if (!PreserveRecordIDs_) SetRecordID(work, RecordID(Current_.data()));
    ComputeDigest(work, work + RecordHashOffset);
    // The indexes whose source fields the change leaves alone keep their keys: found once
    // for the unique check and the key update below (no index holds a BLOB field, so the
    // BLOB references stored between them change nothing of it).
    TIndexFile& index = Table_->IndexFile();
    const unsigned count = GetIndexCount();
    static_assert(IndexSlotCount <= 32, "a bit per index");
    std::uint32_t keptKeys = 0;
    for (unsigned s = 0; s < count; ++s) {
      if (index.KeyFormat(s).SameSource(Current_.data(), work, RecordSize_)) keptKeys |= 1u << s;
    }
    if (!skipKeyCheck) CheckUniqueKeys(work, Current_.data(), false, &keptKeys);

    TDataFile& data = Table_->DataFile();
    StoreBlobs(work, Current_.data());
    try {
      RetryUnitChange(data, number, [&] { return data.WriteRecordSlot(this, number, work); });
    } catch (...) {
      FreeWrittenBlobs();  // the slot still names the old values
      throw;
    }
    // The slot names the new values from here on, whatever fails later.
    FreeReplacedBlobs(Current_.data(), work);
    if (RecordID(work) > data.LastRecordID()) data.SetLastRecordID(RecordID(work));
    for (unsigned s = 0; s < count; ++s) {
      // A change of fields the index does not hold leaves its key: no key is built.
      if (((keptKeys >> s) & 1u) != 0) continue;
      const TKeyFormat& format = index.KeyFormat(s);
      format.BuildKey(Current_.data(), RecordSize_, KeyWork2_.data());
      format.BuildKey(work, RecordSize_, KeyWork_.data());
      if (std::memcmp(KeyWork_.data(), KeyWork2_.data(), format.KeySize()) == 0) continue;
      TBTree(index, s, this).ReplaceKey(KeyWork2_.data(), KeyWork_.data(), number);
    }
    DropBlobBuffers();
    std::memcpy(record, work, RecordSize_);
    // The new image becomes the current one; the old stays in the work buffer for the
    // filters below.
    Current_.swap(Work_);
    WriteThrough();
    recordLock.Release();
    if (heldByEdit && (optimistic || unlock)) ReleaseEditLock();
    Editing_ = false;
  }
  UpdateFiltersForRecord(number, Current_.data(), false, Work_.data());
  if (refresh) PositionAtRecord(number);
}

// --- removing
// --------------------------------------------------------------------------------------

void TDataCursor::DeleteRecord(std::uint8_t* record, bool refresh) {
  RequireOpen();
  if (ReadOnly_) RaiseReadOnly();
  const std::uint32_t number = CurRecNo_;
  TNavigationBracket release(*this, false);
  RunWithRetry(TErrorEventKind::ekDeleteError, [&] {
    std::memcpy(Old_.data(), Current_.data(), RecordSize_);
    FireTrigger(TTriggerKind::tkBeforeDelete, Old_, {record, RecordSize_}, CurRecNo_);
    DoDelete(record, refresh);
  });
  FireTrigger(TTriggerKind::tkAfterDelete, Old_, {record, RecordSize_}, number);
}

void TDataCursor::DoDelete(std::uint8_t* record, bool refresh) {
  const std::uint32_t number = CurRecNo_;
  if (number == 0 || (Bof_ && Eof_)) Raise(TARNIX_NOCURRREC);
  {
    bool changed;
    TWriteLockGuard writeLock(*Table_, changed);
    if (changed) TakeSnapshot();
    std::uint8_t* work = Work_.data();
    if (!ReadSlot(number, work) || RecordStatus(work) == rsFree) Raise(TARNIX_KEYORRECDELETED);
    if (!Exclusive_ && !IsImageOf(record, number, work)) Raise(TARNIX_KEYORRECDELETED);
    // An edit begun under lpPessimistic holds the lock already; the record goes with it.
    const bool heldByEdit = HoldsEditLock(number);
    TRecordLockGuard recordLock;
    if (!heldByEdit) recordLock.Lock(*Table_, number);

    TIndexFile& index = Table_->IndexFile();
    const unsigned count = GetIndexCount();
    for (unsigned s = 0; s < count; ++s) {
      index.KeyFormat(s).BuildKey(work, RecordSize_, KeyWork_.data());
      TBTree(index, s, this).DeleteKey(KeyWork_.data());
    }
    FreeReplacedBlobs(work, nullptr);
    DropBlobBuffers();
    TDataFile& data = Table_->DataFile();
    RetryUnitChange(data, number, [&] { return data.FreeRecordSlot(this, number); });
    WriteThrough();
    recordLock.Release();
    if (heldByEdit) ReleaseEditLock();
    Editing_ = false;
  }
  // Keep the deleted record's key: the position moves to the key that followed it.
  ComputeRangeBounds();
  UpdateFiltersForRecord(number, nullptr, true);
  // The deleting cursor moves onto the record that followed.
  if (refresh) Reposition(false);
}

}  // namespace tarnix
