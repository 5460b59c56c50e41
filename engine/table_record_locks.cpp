// Record, whole-table and semaphore locks (bytes of the data file) and the table's read and
// write locks (its slot in the lock file).
//
// A record lock is taken under the table's read lock, which the caller's change-detection
// bracket releases afterwards (ReadUnlockTable); between two failed tries the read lock is
// let go so that a writer holding the record can finish. Records unlocked inside a
// transaction stay locked (pending) until it ends, and so does a table lock.
#include "engine/data_engine.h"
#include "engine/data_table.h"
#include "engine/lock_retry.h"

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

void TDataTable::UnlockAllRecords(bool pendingOnly) {
  bool ok = true;
  if (!pendingOnly) {
    if (InTransaction_) {
      LockedRecords_.ForEach([this](std::uint32_t record) { PendingRecords_.Set(record); });
    } else {
      LockedRecords_.ForEach(
          [&](std::uint32_t record) { ok = FileLocks_ && FileLocks_->UnlockRecord(record) && ok; });
    }
    LockedRecords_.ClearAll();
  }
  if (!InTransaction_) {
    PendingRecords_.ForEach(
        [&](std::uint32_t record) { ok = FileLocks_ && FileLocks_->UnlockRecord(record) && ok; });
    PendingRecords_.ClearAll();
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
  bool changed = false;
  if (Slot_ != nullptr && !Slot_->ReadLocked() && !Slot_->WriteLocked() && !Slot_->TransLocked() &&
      !InTransaction_) {
    changed = CheckForChanges();
  }
  return changed;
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

void TDataTable::ReadUnlockTable() {
  if (Slot_ != nullptr) Slot_->ReadUnlock();
}

bool TDataTable::WriteLockTable(bool withTransLock) {
  if (Slot_ == nullptr) return false;
  const bool already = Slot_->WriteLocked();
  // Under a read byte or the transaction byte nobody could write since the last check.
  const bool checked = Slot_->ReadLocked() || Slot_->TransLocked();
  Slot_->WriteLock(withTransLock && !InTransaction_);
  if (already || checked || TableLocked_ || InTransaction_) return false;
  return CheckForChanges();
}

void TDataTable::WriteUnlockTable() {
  // A restricted transaction keeps its transaction byte until it ends.
  if (Slot_ != nullptr) Slot_->WriteUnlock(!InTransaction_);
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
