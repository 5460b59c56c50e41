// TDataDirectoryLocks: the lock file of one directory object and the slots of its tables.
// It opens (and on first use creates) the lock file, keeps the list of table slots in step
// with the file's name list, and takes the directory, transaction and all-tables locks.
// Table locks go through the slots (engine/locks/table_locks.h), which call back into it.
//
// Lock protocol (who takes which bytes, engine/locks/lock_regions.h has where they are):
//   directory read   one random byte of the directory region, around reading the name list
//   directory write  the whole directory region, around adding a slot (read, append, write)
//   database trans   the whole transaction region; excludes every table's transaction byte
//   all tables       the all-tables region; excludes every table's read and write lock
// Order: directory lock around slot changes; table read lock before record bytes; a
// transaction lock before a table write lock. Every byte is an operating-system byte-range
// lock; the base file also keeps them per process, so two directory objects of one process
// exclude each other as two processes do. A failed attempt leaves nothing locked.
//
// When the lock file cannot be created or opened, or opens read-only, LockingDisabled is
// set: every lock then succeeds at once and the directory must treat its database as
// read-only. No error is raised for that.
//
// Ownership: owns the lock file and the slots (stable addresses until destruction). The
// directory is a link. Threads: one at a time (the directory object's session).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/files/engine_file.h"
#include "engine/locks/lock_regions.h"

namespace tarnix {

class TDataTableLocks;

// What the lock layer needs of its directory object; the directory implements it.
class TLockDirectory {
 public:
  virtual ~TLockDirectory() = default;
  // The name errors of the directory and transaction locks show.
  virtual std::string_view LockDatabaseName() const = 0;
  // The directory with its trailing separator.
  virtual std::string_view LockDirectoryPath() const = 0;
  // The "Memory" database: the lock file is a memory file.
  virtual bool LockInMemory() const = 0;
  // The names of the database's tables, in the order listed (slots of a new lock file).
  virtual std::vector<std::string> LockTableNames() = 0;
};

class TDataDirectoryLocks {
 public:
  // Directory locks wait this long for other processes; not an engine setting.
  static constexpr std::uint32_t DirLockAttempts = 32768;
  static constexpr std::uint32_t DirLockWaitMs = 3;
  static constexpr std::uint32_t OpenAttempts = 11;
  static constexpr std::uint32_t OpenWaitMs = 100;

  // Takes the lock regions from the engine's limits (the engine has started).
  explicit TDataDirectoryLocks(TLockDirectory& directory);
  TDataDirectoryLocks(TLockDirectory& directory, const TLockRegions& regions);
  ~TDataDirectoryLocks();
  TDataDirectoryLocks(const TDataDirectoryLocks&) = delete;
  TDataDirectoryLocks& operator=(const TDataDirectoryLocks&) = delete;

  // Creates the lock file when missing (a slot per table), then opens it shared. Never
  // raises for an unusable lock file: LockingDisabled tells. A damaged name list is
  // rebuilt from the directory's tables when nobody else has the file open; while someone
  // does, its TARNIX_READERR or TARNIX_HEADERCORRUPT (naming the file) is raised.
  void OpenLockFile();
  // Closes the file, which releases every lock this object holds.
  void CloseLockFile();
  bool IsOpen() const { return LockFile_.IsOpen; }
  bool LockingDisabled() const { return LockingDisabled_; }
  std::string LockFileName() const { return LockFile_.FileName; }

  void DirReadLock();     // TARNIX_LOCKREADLOCK
  void DirReadUnlock();   // TARNIX_LOCKREADUNLOCK
  void DirWriteLock();    // TARNIX_LOCKWRITELOCK
  void DirWriteUnlock();  // TARNIX_LOCKWRITEUNLOCK

  // Re-reads the name list when the file's change count moved; adds slots for new names.
  void ReadSlots();
  // Writes the change count + 1, the length and every slot's name, and flushes to disk.
  void WriteSlots();
  // The slot of the table, added to the list (and the file) when missing.
  // TARNIX_DATABASEFULL when 4095 slots exist already.
  TDataTableLocks& FindOrAddSlot(std::string_view tableName);

  void TransLockAll();    // TARNIX_TRANSLOCK
  void TransUnlockAll();  // TARNIX_TRANSUNLOCK
  void WriteLockAll();    // TARNIX_TRANSLOCK
  void WriteUnlockAll();  // TARNIX_TRANSUNLOCK

  // One random byte of the 65535-byte region at regionStart, a new pick per attempt.
  // Gives the locked byte, or false. Succeeds at once while locking is off.
  bool TryLock(std::uint64_t regionStart, std::uint32_t attempts, std::uint32_t waitMs,
               std::uint64_t& lockedByte);
  bool LockRange(std::uint64_t length, std::uint64_t offset, std::uint32_t attempts,
                 std::uint32_t waitMs);
  bool UnlockRange(std::uint64_t length, std::uint64_t offset);
  // Both ranges, each as it was locked; one operating-system call when nothing else this
  // process holds in the lock file lies between them.
  bool UnlockPair(TLockRange first, TLockRange second);

  const TLockRegions& Regions() const { return Regions_; }
  std::string_view DatabaseName() const { return Directory_.LockDatabaseName(); }
  std::size_t SlotCount() const { return Slots_.size(); }
  // Slot number 1..SlotCount().
  TDataTableLocks& Slot(std::uint32_t number) { return *Slots_[number - 1]; }
  std::int32_t LastChangeCount() const { return LastChangeCount_; }
  bool TransLockedAll() const { return AllTransLocked_; }
  bool WriteLockedAll() const { return AllWriteLocked_; }

  // Directory locks are fixed at 32768 attempts 3 ms apart; tests shorten the wait.
  void SetDirLockRetry(std::uint32_t attempts, std::uint32_t waitMs) {
    DirAttempts_ = attempts;
    DirWaitMs_ = waitMs;
  }

 private:
  bool Locking() const { return LockFile_.IsOpen && !LockingDisabled_; }
  void CreateLockFile();
  // Writes a fresh name list when the file can be had exclusively; reopens it shared.
  bool RebuildLockFile();
  void WriteNameList(TEngineFile& file);
  TDataTableLocks& AddSlot(std::string name);
  [[noreturn]] void RaiseDatabase(TErrorCode code) const;

  TLockDirectory& Directory_;
  TLockRegions Regions_;
  TEngineFile LockFile_;
  std::vector<std::unique_ptr<TDataTableLocks>> Slots_;
  std::int32_t LastChangeCount_ = 0;
  bool LockingDisabled_ = false;
  bool DirReadLocked_ = false;
  std::uint64_t DirReadByte_ = 0;
  bool DirWriteLocked_ = false;
  bool AllTransLocked_ = false;
  bool AllWriteLocked_ = false;
  std::uint32_t DirAttempts_ = DirLockAttempts;
  std::uint32_t DirWaitMs_ = DirLockWaitMs;
  std::vector<std::uint8_t> ReadScratch_;
};

}  // namespace tarnix
