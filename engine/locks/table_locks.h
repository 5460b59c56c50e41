// TDataTableLocks: one table's slot in the lock file and the table locks taken through it.
// TDataFileLocks: the record, whole-table and semaphore bytes of a table's data file.
//
// Slot s owns a 65535-byte region of the lock file and one transaction byte:
//   read lock   one random byte of the region (new pick per attempt); readers coexist
//   write lock  the whole region; excludes every reader and writer of the table
//   trans lock  the table's transaction byte; the database transaction lock covers it
// The flags stop one slot from taking a lock twice. A write lock asked for while this slot
// holds a read lock locks the region around its own read byte, so the slot does not wait
// on itself while others are still excluded from every byte; a read unlock before the write
// unlock keeps that byte locked until the write lock goes. A write unlock that also lets go
// of the transaction byte releases both in one operating-system call when this process holds
// nothing in between.
//
// Data file bytes (engine/locks/lock_regions.h): record n, the whole table (every record byte),
// semaphores 1..1024. No byte is written; only the lock matters.
//
// Ownership: slots belong to TDataDirectoryLocks; TDataFileLocks links to the data file.
// Threads: one at a time (the table object's users are serialised by the session).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/files/engine_file.h"
#include "engine/locks/lock_regions.h"
#include "engine/locks/lock_retry.h"

namespace tarnix {

class TDataDirectoryLocks;

class TDataTableLocks {
 public:
  TDataTableLocks(TDataDirectoryLocks& owner, std::uint32_t slot, std::string tableName);
  TDataTableLocks(const TDataTableLocks&) = delete;
  TDataTableLocks& operator=(const TDataTableLocks&) = delete;

  std::uint32_t Slot() const { return Slot_; }
  const std::string& TableName() const { return TableName_; }
  bool ReadLocked() const { return ReadLocked_; }
  bool WriteLocked() const { return WriteLocked_; }
  bool TransLocked() const { return TransLocked_; }
  // The byte of the held read lock (0 when none).
  std::uint64_t ReadByte() const { return ReadLocked_ ? ReadByte_ : 0; }

  // Nothing (false) when a read, write or transaction lock is held; else takes a read byte
  // and returns true: the caller then checks for changes. TARNIX_READLOCK.
  bool ReadLock();
  void ReadUnlock();  // TARNIX_READUNLOCK
  // Nothing (false) when write-locked. withTransLock first takes the transaction byte when
  // none is held; true when this call took it (the caller then checks for changes).
  // TARNIX_WRITELOCK, with nothing left locked by this call.
  bool WriteLock(bool withTransLock);
  // One try at the write lock alone, nothing raised: false when another holds a byte of
  // the region. True when it is held afterwards (also when it was already).
  bool TryWriteLock();
  // withTransUnlock also lets go of a transaction byte. TARNIX_WRITEUNLOCK.
  void WriteUnlock(bool withTransUnlock);
  // The transaction byte alone; true when newly taken. TARNIX_TRANSLOCK / TRANSUNLOCK.
  bool TransLock();
  void TransUnlock();

 private:
  friend class TDataDirectoryLocks;
  [[noreturn]] void RaiseTable(TErrorCode code) const;
  bool LockWriteRegion(std::uint32_t attempts, std::uint32_t waitMs);
  bool UnlockWriteRegion();

  TDataDirectoryLocks& Owner_;
  std::uint32_t Slot_;
  std::string TableName_;
  std::uint64_t ReadByte_ = 0;
  bool ReadLocked_ = false;
  bool WriteLocked_ = false;
  bool TransLocked_ = false;
  // Held through this slot itself, not through the directory's all-tables locks.
  bool OwnWrite_ = false;
  bool OwnTrans_ = false;
  // The own read byte the write lock was taken around (0: the whole region).
  std::uint64_t WriteHole_ = 0;
  // That byte was read-unlocked meanwhile and is held for the write lock.
  bool HoleInWrite_ = false;
};

class TDataFileLocks {
 public:
  // disabled: the database has no usable lock file; every lock succeeds at once.
  TDataFileLocks(TEngineFile& dataFile, const TLockRegions& regions, bool disabled = false);

  // One attempt each; false when taken elsewhere (or the number is out of range).
  bool TryLockRecord(std::uint32_t record);
  bool UnlockRecord(std::uint32_t record);
  bool TryLockTable();
  bool UnlockTable();
  // Semaphores 1..1024; any other number is refused without touching the file.
  bool TryLockSemaphore(std::uint32_t semaphore);
  bool UnlockSemaphore(std::uint32_t semaphore);

  // With the session's LockRetryCount and LockWaitTime. betweenTries runs after each failed
  // try, before the wait (the table lets go of its read lock there).
  template <class BetweenTries>
  void LockRecord(std::uint32_t record, std::uint32_t attempts, std::uint32_t waitMs,
                  BetweenTries&& betweenTries) {
    if (!RetryLock(
            attempts, waitMs, [&] { return TryLockRecord(record); }, betweenTries)) {
      DataFile_.RaiseFileError(TARNIX_RECLOCKFAILED);
    }
  }
  void LockRecord(std::uint32_t record, std::uint32_t attempts, std::uint32_t waitMs) {
    LockRecord(record, attempts, waitMs, [] {});
  }
  void LockTable(std::uint32_t attempts, std::uint32_t waitMs);  // TARNIX_LOCKED
  bool LockSemaphore(std::uint32_t semaphore, std::uint32_t attempts, std::uint32_t waitMs);

  const TLockRegions& Regions() const { return Regions_; }
  bool Disabled() const { return Disabled_; }

 private:
  bool Lock(TLockRange range);
  bool Unlock(TLockRange range);

  TEngineFile& DataFile_;
  TLockRegions Regions_;
  bool Disabled_;
};

}  // namespace tarnix
