// Record, whole-table and semaphore locks (bytes of the data file) and the table's read and
// write locks (its slot in the lock file).
//
// A record lock is taken under the table's read lock, which the caller's change-detection
// bracket releases afterwards (ReadUnlockTable); between two failed tries the read lock is
// let go so that a writer holding the record can finish. Records unlocked inside a
// transaction stay locked (pending) until it ends, and so does a table lock.
#include <algorithm>
#include <utility>

#include "engine/core/data_engine.h"
#include "engine/locks/lock_retry.h"
#include "engine/locks/table_locks.h"
#include "engine/table/data_table.h"

namespace tarnix {

bool TDataTable::LockRecord(std::uint32_t record) {
  if (TableLocked_ || UnlockPending_) return false;
  if (record == 0 || LockedRecords_.Test(record) || !FileLocks_) Raise(TARNIX_RECLOCKFAILED);
  if (PendingRecords_.Test(record)) {
    // Its byte has stayed locked since it was unlocked inside the transaction.
    PendingRecords_.Clear(record);
    LockedRecords_.Set(record);
    return false;
  }
  if (record > FileLocks_->Regions().MaxRecordCount()) Raise(TARNIX_RECLOCKFAILED);
  if (InTransaction_ && TakeReservedRecord(record)) {
    LockedRecords_.Set(record);
    return false;  // inside the transaction nobody else changes the table
  }
  const bool withReadLock = !StrictChangeDetection();
  bool changed = false;
  bool tookRead = false;
  const bool locked = RetryLock(
      RetryCount(), WaitTime(),
      [&] {
        if (withReadLock && !tookRead && Slot_ != nullptr && !InTransaction_) {
          tookRead = Slot_->ReadLock();
          if (tookRead) changed = CheckForChanges() || changed;
        }
        return FileLocks_->TryLockRecord(record);
      },
      [&] {
        if (tookRead) {
          Slot_->ReadUnlock();
          tookRead = false;
        }
      });
  if (!locked) {
    if (tookRead) Slot_->ReadUnlock();
    Raise(TARNIX_RECLOCKFAILED);
  }
  LockedRecords_.Set(record);
  return changed;
}

void TDataTable::UnlockRecord(std::uint32_t record) {
  if (TableLocked_ || UnlockPending_) return;
  if (LockedRecords_.Test(record)) {
    LockedRecords_.Clear(record);
    if (InTransaction_) {
      PendingRecords_.Set(record);
      return;
    }
    if (!FileLocks_ || !FileLocks_->UnlockRecord(record)) Raise(TARNIX_UNLOCKFAILED);
    return;
  }
  if (PendingRecords_.Test(record) && InTransaction_) return;
  Raise(TARNIX_UNLOCKFAILED);
}

namespace {

// Slots reserved at a time: few for a transaction that appends a handful of records, more
// as it goes on, so that a long run of appends costs a lock call per thousands of records.
constexpr std::uint32_t FirstReserveRun = 16;
constexpr std::uint32_t MaxReserveRun = 4096;

}  // namespace

// Appends inside a transaction take the slots after the end of the data file one by one,
// each locking its byte and keeping it locked until the transaction ends. Those slots cannot
// be in anybody's use (others wait for the transaction before they append, and a slot beyond
// the end has no record to edit), so the bytes of the next few are locked in one call and
// handed out as the slots are taken. What is left is unlocked with the transaction's records.
bool TDataTable::TakeReservedRecord(std::uint32_t record) {
  if (ReservedFirst_ != 0) {
    if (record == ReservedFirst_) {
      if (ReservedFirst_ == ReservedLast_) {
        ReservedFirst_ = ReservedLast_ = 0;
      } else {
        ++ReservedFirst_;
      }
      return true;
    }
    const bool inside = record > ReservedFirst_ && record <= ReservedLast_;
    const bool passed = Data_->NextRecordNumber() > static_cast<std::int32_t>(ReservedFirst_);
    // Another record of the file: the reservation waits for the next append.
    if (!inside && !passed) return false;
    // Reserved slots were taken without their locks: they hold records now, and those must
    // be lockable by others once this transaction lets them go. Start afresh.
    ReleaseReservedRecords();
  }
  if (FileLocks_->Disabled()) return false;
  const auto next = static_cast<std::uint32_t>(Data_->NextRecordNumber());
  if (record != next) return false;  // a slot from the free chain: a record of the file
  const TLockRegions& regions = FileLocks_->Regions();
  if (ReserveRun_ == 0) ReserveRun_ = FirstReserveRun;
  const std::uint32_t count = std::min(ReserveRun_, regions.MaxRecordCount() - record + 1);
  if (count < 2) return false;
  // Record n's byte is B - n: the run's lowest byte is that of its highest slot.
  const TLockRange lowest = regions.Record(record + count - 1);
  if (!Data_->LockByteRun(count, static_cast<std::int64_t>(lowest.Offset))) {
    return false;  // some byte is taken: lock the record alone, with the usual retries
  }
  ReservedFirst_ = record + 1;
  ReservedLast_ = record + count - 1;
  ReserveRun_ = std::min(ReserveRun_ * 2, MaxReserveRun);
  return true;
}

bool TDataTable::ReleaseReservedRecords() {
  const std::uint32_t first = std::exchange(ReservedFirst_, 0);
  const std::uint32_t last = std::exchange(ReservedLast_, 0);
  ReserveRun_ = 0;
  if (first == 0 || !FileLocks_ || FileLocks_->Disabled()) return true;
  const TLockRange lowest = FileLocks_->Regions().Record(last);
  return Data_->UnlockByteRun(last - first + 1, static_cast<std::int64_t>(lowest.Offset));
}

namespace {

// Unlocks the byte of every record in held. Consecutive records have adjacent bytes, each
// locked alone, so a run of them goes in one call. False when any unlock failed.
bool UnlockRecordBytes(TDataFileLocks* locks, TDataFile& data, const TRecordBitmap& held) {
  if (locks == nullptr) return !held.Any();
  if (locks->Disabled()) return true;
  const TLockRegions& regions = locks->Regions();
  bool ok = true;
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  const auto flush = [&] {
    if (first == 0) return;
    // Record n's byte is B - n: the run's lowest byte is that of its highest record.
    const TLockRange lowest = regions.Record(last);
    ok = data.UnlockByteRun(static_cast<std::int64_t>(last - first + 1),
                            static_cast<std::int64_t>(lowest.Offset)) &&
         ok;
  };
  held.ForEach([&](std::uint32_t record) {
    if (first != 0 && record == last + 1) {
      last = record;
      return;
    }
    flush();
    first = last = record;
  });
  flush();
  return ok;
}

}  // namespace

void TDataTable::UnlockAllRecords(bool pendingOnly) {
  bool ok = true;
  if (!pendingOnly) {
    if (InTransaction_) {
      LockedRecords_.ForEach([this](std::uint32_t record) { PendingRecords_.Set(record); });
    } else {
      ok = UnlockRecordBytes(FileLocks_.get(), *Data_, LockedRecords_);
    }
    LockedRecords_.ClearAll();
  }
  if (!InTransaction_) {
    ok = UnlockRecordBytes(FileLocks_.get(), *Data_, PendingRecords_) && ok;
    PendingRecords_.ClearAll();
    ok = ReleaseReservedRecords() && ok;
    if (UnlockPending_) {
      UnlockPending_ = false;
      ok = FileLocks_ && FileLocks_->UnlockTable() && ok;
    }
  }
  if (!ok) Raise(TARNIX_UNLOCKFAILED);
}

bool TDataTable::LockTable() {
  if (TableLocked_ || HoldsRecordLocks() || !FileLocks_) Raise(TARNIX_LOCKED);
  if (!UnlockPending_) {
    if (!RetryLock(RetryCount(), WaitTime(), [&] { return FileLocks_->TryLockTable(); })) {
      Raise(TARNIX_LOCKED);
    }
  }
  UnlockPending_ = false;
  TableLocked_ = true;
  NoteRecordsChanged();
  bool changed = false;
  if (Slot_ != nullptr && !Slot_->ReadLocked() && !Slot_->WriteLocked() && !Slot_->TransLocked() &&
      !InTransaction_) {
    changed = CheckForChanges();
  }
  return changed;
}

bool TDataTable::TryLockTableInTransaction() {
  if (!InTransaction_ || TableLocked_ || UnlockPending_ || HoldsRecordLocks()) return false;
  if (!FileLocks_ || FileLocks_->Disabled() || ReservedFirst_ != 0) return false;
  // The table's own transaction byte is held: nobody changed the table since it was taken.
  if (!FileLocks_->TryLockTable()) return false;
  UnlockPending_ = true;
  NoteRecordsChanged();
  return true;
}

void TDataTable::UnlockTable() {
  if (!TableLocked_ && !UnlockPending_) Raise(TARNIX_UNLOCKFAILED);
  if (InTransaction_) {
    TableLocked_ = false;
    UnlockPending_ = true;
    return;
  }
  TableLocked_ = UnlockPending_ = false;
  if (!FileLocks_ || !FileLocks_->UnlockTable()) Raise(TARNIX_UNLOCKFAILED);
}

bool TDataTable::ReadLockTable() {
  if (Slot_ == nullptr || TableLocked_) return false;
  if (!Slot_->ReadLock()) return false;
  // Inside a transaction the cached headers are the newer ones.
  return !InTransaction_ && CheckForChanges();
}

bool TDataTable::CheckForChangesLocked() {
  if (Slot_ != nullptr && !TableLocked_ && !Slot_->ReadLocked() && !Slot_->WriteLocked() &&
      !Slot_->TransLocked()) {
    return ReadLockTable();
  }
  return CheckForChanges();
}

void TDataTable::ReadUnlockTable() {
  if (Slot_ != nullptr) Slot_->ReadUnlock();
}

bool TDataTable::WriteLockTable(bool withTransLock) {
  if (Slot_ == nullptr) return false;
  const bool already = Slot_->WriteLocked();
  // Under a read byte or the transaction byte nobody could write since the last check.
  const bool checked = Slot_->ReadLocked() || Slot_->TransLocked();
  Slot_->WriteLock(withTransLock && !InTransaction_);
  if (JournalDue_ && !already) {
    // An earlier rollback of ours failed: its journal is still valid.
    JournalDue_ = false;
    if (RecoverHotJournal()) {
      DiscardBuffers(true, true, true);
      return true;
    }
  }
  if (already || checked || TableLocked_ || InTransaction_) return false;
  return CheckForChanges();
}

void TDataTable::WriteUnlockTable() {
  if (Slot_ == nullptr) return;
  // An operation that wrote and did not reach its end failed: its writes are undone before
  // anybody else may look.
  if (Journal_->Active() && !InTransaction_ && !JournalHeld_ && Slot_->WriteLocked()) {
    RollBackFailedWrite();
  }
  // A restricted transaction keeps its transaction byte until it ends.
  Slot_->WriteUnlock(!InTransaction_);
}

bool TDataTable::LockSemaphore(std::uint32_t semaphore) {
  if (semaphore < 1 || semaphore > SemaphoreCount || !FileLocks_) return false;
  if (Semaphores_.test(semaphore - 1)) return true;
  if (!FileLocks_->LockSemaphore(semaphore, RetryCount(), WaitTime())) return false;
  Semaphores_.set(semaphore - 1);
  return true;
}

bool TDataTable::UnlockSemaphore(std::uint32_t semaphore) {
  if (semaphore < 1 || semaphore > SemaphoreCount || !Semaphores_.test(semaphore - 1)) {
    return false;
  }
  Semaphores_.reset(semaphore - 1);
  return FileLocks_ && FileLocks_->UnlockSemaphore(semaphore);
}

}  // namespace tarnix
