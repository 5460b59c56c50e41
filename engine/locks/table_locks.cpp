/*
 * Takes and releases the byte ranges that stand for table, record and semaphore locks, and keeps
 * the flags that say what a table slot holds. Table locks go through the owning directory object,
 * data file locks straight to the file. For a slot, the Locked flags say that a lock covers the
 * table, and the Own flags that this slot must release it. A write lock taken over an own read
 * lock leaves a hole at the read byte, which the later unlocks, in either order, have to account
 * for.
 */
#include "engine/locks/table_locks.h"

#include "engine/core/data_engine.h"
#include "engine/locks/directory_locks.h"

namespace tarnix {

TDataTableLocks::TDataTableLocks(TDataDirectoryLocks& owner, std::uint32_t slot,
                                 std::string tableName)
    : Owner_(owner), Slot_(slot), TableName_(std::move(tableName)) {}

[[noreturn]] void TDataTableLocks::RaiseTable(TErrorCode code) const {
  DataEngine().RaiseError(code, {.TableName = TableName_});
}

// ReadByte_ receives the byte that was won, and ReadUnlock and LockWriteRegion later work from it.
// False means that a lock already held covers the read; failure to get a byte raises instead.
bool TDataTableLocks::ReadLock() {
  if (ReadLocked_ || WriteLocked_ || TransLocked_) return false;
  const TDataEngine& engine = DataEngine();
  if (!Owner_.TryLock(Owner_.Regions().Table(Slot_).Offset, engine.TableReadLockRetryCount(),
                      engine.TableReadLockWaitTime(), ReadByte_)) {
    RaiseTable(TARNIX_READLOCK);
  }
  ReadLocked_ = true;
  return true;
}

void TDataTableLocks::ReadUnlock() {
  if (!ReadLocked_) return;
  // Cleared before the unlock, so the slot counts as unlocked even when the unlock fails and
  // raises.
  ReadLocked_ = false;
  // The write lock was taken around this byte: it stays locked as part of it, or a reader
  // elsewhere could take it while this slot writes.
  if (OwnWrite_ && WriteHole_ == ReadByte_) {
    HoleInWrite_ = true;
    return;
  }
  if (!Owner_.UnlockRange(1, ReadByte_)) RaiseTable(TARNIX_READUNLOCK);
}

// The region in one piece, or in the two pieces around this slot's own read byte.
bool TDataTableLocks::LockWriteRegion(std::uint32_t attempts, std::uint32_t waitMs) {
  const TLockRange region = Owner_.Regions().Table(Slot_);
  if (!ReadLocked_) {
    // A hole of 0 tells UnlockWriteRegion to release the region as one range.
    WriteHole_ = 0;
    return Owner_.LockRange(region.Length, region.Offset, attempts, waitMs);
  }
  const std::uint64_t hole = ReadByte_;
  // With a region at 1000 and the read byte at 1010, below is 10 and above is 1000 + 65535 - 1010
  // - 1 = 65524; with the read byte that makes 65535. A read byte at either end leaves one piece
  // empty, which is skipped.
  const std::uint64_t below = hole - region.Offset;
  const std::uint64_t above = region.Offset + region.Length - hole - 1;
  // Both pieces form one attempt, so each is tried just once inside it. The lower piece is given
  // back when the upper one fails; otherwise it would shut out others during the sleep.
  return RetryLock(attempts, waitMs, [&] {
    if (below > 0 && !Owner_.LockRange(below, region.Offset, 1, 0)) return false;
    if (above > 0 && !Owner_.LockRange(above, hole + 1, 1, 0)) {
      if (below > 0) Owner_.UnlockRange(below, region.Offset);
      return false;
    }
    WriteHole_ = hole;
    return true;
  });
}

bool TDataTableLocks::UnlockWriteRegion() {
  const TLockRange region = Owner_.Regions().Table(Slot_);
  if (WriteHole_ == 0) return Owner_.UnlockRange(region.Length, region.Offset);
  const std::uint64_t hole = WriteHole_;
  WriteHole_ = 0;
  const std::uint64_t below = hole - region.Offset;
  const std::uint64_t above = region.Offset + region.Length - hole - 1;
  bool ok = true;
  // The unlock call stands before && ok, so the remaining pieces are released even after one has
  // failed.
  if (below > 0) ok = Owner_.UnlockRange(below, region.Offset) && ok;
  if (above > 0) ok = Owner_.UnlockRange(above, hole + 1) && ok;
  // Without an earlier ReadUnlock the hole still belongs to the read lock and stays locked here.
  if (HoleInWrite_) {
    HoleInWrite_ = false;
    ok = Owner_.UnlockRange(1, hole) && ok;
  }
  return ok;
}

// The transaction byte comes first, then the region. False is no failure: it also comes back when
// the write lock was taken but the transaction byte was already held or not asked for. Failure
// raises.
bool TDataTableLocks::WriteLock(bool withTransLock) {
  if (WriteLocked_) return false;
  const TDataEngine& engine = DataEngine();
  const std::uint32_t attempts = engine.TableWriteLockRetryCount();
  const std::uint32_t waitMs = engine.TableWriteLockWaitTime();
  bool tookTrans = false;
  if (withTransLock && !TransLocked_) {
    const TLockRange trans = Owner_.Regions().TableTransByte(Slot_);
    if (!Owner_.LockRange(trans.Length, trans.Offset, attempts, waitMs)) {
      RaiseTable(TARNIX_WRITELOCK);
    }
    TransLocked_ = OwnTrans_ = tookTrans = true;
  }
  if (!LockWriteRegion(attempts, waitMs)) {
    // Only a byte taken by this call is given back; one held from before stays with its holder.
    if (tookTrans) {
      const TLockRange trans = Owner_.Regions().TableTransByte(Slot_);
      Owner_.UnlockRange(trans.Length, trans.Offset);
      TransLocked_ = OwnTrans_ = false;
    }
    RaiseTable(TARNIX_WRITELOCK);
  }
  WriteLocked_ = OwnWrite_ = true;
  return tookTrans;
}

bool TDataTableLocks::TryWriteLock() {
  if (WriteLocked_) return true;
  if (!LockWriteRegion(1, 0)) return false;
  WriteLocked_ = OwnWrite_ = true;
  return true;
}

void TDataTableLocks::WriteUnlock(bool withTransUnlock) {
  // A region with a hole consists of several ranges, so it takes the longer path below.
  if (WriteLocked_ && OwnWrite_ && withTransUnlock && OwnTrans_ && WriteHole_ == 0) {
    // The usual end of a change: region and transaction byte go together.
    OwnWrite_ = OwnTrans_ = false;
    // The slot stays marked as locked while the directory's all-tables lock still covers it; only
    // its own share ends here.
    WriteLocked_ = Owner_.WriteLockedAll();
    TransLocked_ = Owner_.TransLockedAll();
    if (!Owner_.UnlockPair(Owner_.Regions().Table(Slot_), Owner_.Regions().TableTransByte(Slot_)))
      RaiseTable(TARNIX_WRITEUNLOCK);
    return;
  }
  bool ok = true;
  // A slot marked by the directory's all-tables lock is released with that lock.
  if (WriteLocked_ && OwnWrite_) {
    OwnWrite_ = false;
    WriteLocked_ = Owner_.WriteLockedAll();
    ok = UnlockWriteRegion();
  }
  if (withTransUnlock && OwnTrans_) {
    const TLockRange trans = Owner_.Regions().TableTransByte(Slot_);
    OwnTrans_ = false;
    TransLocked_ = Owner_.TransLockedAll();
    ok = Owner_.UnlockRange(trans.Length, trans.Offset) && ok;
  }
  // Raised only after both releases were tried, so a failed region unlock does not leave the
  // transaction byte locked.
  if (!ok) RaiseTable(TARNIX_WRITEUNLOCK);
}

bool TDataTableLocks::TransLock() {
  if (TransLocked_) return false;
  const TDataEngine& engine = DataEngine();
  const TLockRange trans = Owner_.Regions().TableTransByte(Slot_);
  if (!Owner_.LockRange(trans.Length, trans.Offset, engine.TableTransLockRetryCount(),
                        engine.TableTransLockWaitTime())) {
    DataEngine().RaiseError(TARNIX_TRANSLOCK, {.DatabaseName = Owner_.DatabaseName()});
  }
  TransLocked_ = OwnTrans_ = true;
  return true;
}

void TDataTableLocks::TransUnlock() {
  // Tests OwnTrans_ rather than TransLocked_: a mark that comes from the directory's lock has no
  // byte of this slot to release.
  if (!OwnTrans_) return;
  const TLockRange trans = Owner_.Regions().TableTransByte(Slot_);
  OwnTrans_ = false;
  TransLocked_ = Owner_.TransLockedAll();
  if (!Owner_.UnlockRange(trans.Length, trans.Offset)) {
    DataEngine().RaiseError(TARNIX_TRANSUNLOCK, {.DatabaseName = Owner_.DatabaseName()});
  }
}

// --- data file bytes -------------------------------------------------------------------

TDataFileLocks::TDataFileLocks(TEngineFile& dataFile, const TLockRegions& regions, bool disabled)
    : DataFile_(dataFile), Regions_(regions), Disabled_(disabled) {}

// The casts keep the value for both engine settings, as the larger maximum offset,
// 9223372036854775807, is just the largest int64.
bool TDataFileLocks::Lock(TLockRange range) {
  if (Disabled_) return true;
  return DataFile_.LockBytes(static_cast<std::int64_t>(range.Length),
                             static_cast<std::int64_t>(range.Offset));
}

bool TDataFileLocks::Unlock(TLockRange range) {
  if (Disabled_) return true;
  return DataFile_.UnlockBytes(static_cast<std::int64_t>(range.Length),
                               static_cast<std::int64_t>(range.Offset));
}

bool TDataFileLocks::TryLockRecord(std::uint32_t record) {
  // Record 0 would be byte T itself, and record R + 1 would be the byte of semaphore 1. The check
  // comes before Lock, so a bad number is refused even when locking is disabled.
  if (record == 0 || record > Regions_.MaxRecordCount()) return false;
  return Lock(Regions_.Record(record));
}

bool TDataFileLocks::UnlockRecord(std::uint32_t record) {
  if (record == 0 || record > Regions_.MaxRecordCount()) return false;
  return Unlock(Regions_.Record(record));
}

// Covers T - R to T - 1, the bytes of records R down to 1, so it fails while another holder has
// one record locked. Semaphores lie below that range and are unaffected.
bool TDataFileLocks::TryLockTable() {
  return Lock(Regions_.WholeTable());
}
bool TDataFileLocks::UnlockTable() {
  return Unlock(Regions_.WholeTable());
}

bool TDataFileLocks::TryLockSemaphore(std::uint32_t semaphore) {
  if (!TLockRegions::ValidSemaphore(semaphore)) return false;
  return Lock(Regions_.Semaphore(semaphore));
}

bool TDataFileLocks::UnlockSemaphore(std::uint32_t semaphore) {
  if (!TLockRegions::ValidSemaphore(semaphore)) return false;
  return Unlock(Regions_.Semaphore(semaphore));
}

void TDataFileLocks::LockTable(std::uint32_t attempts, std::uint32_t waitMs) {
  if (!RetryLock(attempts, waitMs, [&] { return TryLockTable(); })) {
    DataFile_.RaiseFileError(TARNIX_LOCKED);
  }
}

bool TDataFileLocks::LockSemaphore(std::uint32_t semaphore, std::uint32_t attempts,
                                   std::uint32_t waitMs) {
  // Checked ahead of the retries, since a bad number would otherwise sleep through all attempts.
  // Unlike LockTable, running out of attempts returns false and raises nothing.
  if (!TLockRegions::ValidSemaphore(semaphore)) return false;
  return RetryLock(attempts, waitMs, [&] { return TryLockSemaphore(semaphore); });
}

}  // namespace tarnix
