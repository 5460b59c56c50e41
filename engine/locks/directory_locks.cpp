/*
 * Coordinates sessions and processes that share a database directory, using byte-range locks in
 * one lock file and a list of table names stored in it. A table's position in that list is its
 * slot number, so the list is re-read under a directory lock and grows only at its end. Opening
 * creates the file if needed, opens it shared and loads the slots, rebuilding a damaged list when
 * possible. Locks pass through a few primitives that retry, and that succeed without touching the
 * file while locking is off. Flags here and in the slots record what is held, so closing can
 * release it.
 */
#include "engine/locks/directory_locks.h"

#include <chrono>
#include <span>
#include <thread>

#include "engine/core/data_engine.h"
#include "engine/core/engine_error.h"
#include "engine/core/little_endian.h"
#include "engine/core/text_utils.h"
#include "engine/files/file_registry.h"
#include "engine/locks/lock_file.h"
#include "engine/locks/lock_retry.h"
#include "engine/locks/table_locks.h"

namespace tarnix {

namespace {}  // namespace

TDataDirectoryLocks::TDataDirectoryLocks(TLockDirectory& directory)
    : TDataDirectoryLocks(directory, TLockRegions::FromEngine(DataEngine())) {}

TDataDirectoryLocks::TDataDirectoryLocks(TLockDirectory& directory, const TLockRegions& regions)
    : Directory_(directory), Regions_(regions) {
  LockFile_.FileName =
      std::string(directory.LockDirectoryPath()) + DataEngine().StartupLockFileName();
  LockFile_.InMemory = directory.LockInMemory();
  LockFile_.Hidden = true;
}

TDataDirectoryLocks::~TDataDirectoryLocks() {
  CloseLockFile();
}

[[noreturn]] void TDataDirectoryLocks::RaiseDatabase(TErrorCode code) const {
  DataEngine().RaiseError(code, {.DatabaseName = Directory_.LockDatabaseName()});
}

// --- opening ---------------------------------------------------------------------------

void TDataDirectoryLocks::CreateLockFile() {
  TEngineFile created(LockFile_.FileName, LockFile_.InMemory);
  created.Exclusive = true;
  created.Hidden = true;
  // Another process may have found the file missing at the same moment: only one creation
  // wins, the other opens the winner's file instead of emptying its list. The winner's list
  // and the other's slot changes are kept apart by the directory write lock.
  created.CreateNewFile();
  // The region is locked through the new handle and not with DirWriteLock, which works on
  // LockFile_. That file is not open yet, so DirWriteLock would report success with nothing
  // locked.
  const TLockRange region = Regions_.Directory();
  const auto length = static_cast<std::int64_t>(region.Length);
  const auto offset = static_cast<std::int64_t>(region.Offset);
  if (!RetryLock(DirAttempts_, DirWaitMs_, [&] { return created.LockBytes(length, offset); })) {
    RaiseDatabase(TARNIX_LOCKWRITELOCK);
  }
  try {
    // Tested only under the lock: a file with content already has a list, and writing over it
    // could change slot numbers in use. Slots_ then stays empty, which makes OpenLockFile read
    // that list.
    if (created.GetFileSize() == 0) {
      for (std::string& name : Directory_.LockTableNames()) {
        if (Slots_.size() >= TLockFileLayout::MaxSlots) break;
        AddSlot(std::move(name));
      }
      WriteNameList(created);
    }
  } catch (...) {
    created.UnlockBytes(length, offset);
    throw;
  }
  created.UnlockBytes(length, offset);
  created.CloseFile();
}

void TDataDirectoryLocks::OpenLockFile() {
  if (LockFile_.IsOpen) return;
  LockingDisabled_ = false;
  if (!DataEngine().FileRegistry().SharedFileExists(LockFile_.FileName, LockFile_.InMemory)) {
    try {
      CreateLockFile();
    } catch (const ETARNIXEngineError&) {
      // Read-only media and the like: the open below decides whether locking works.
      LockingDisabled_ = true;
      // Slots added before the failure must go. If they stayed, the check for a non-empty Slots_
      // below would skip reading the file, and this object would use numbers that nobody else
      // agreed to.
      Slots_.clear();
      LastChangeCount_ = 0;
    }
  }
  LockFile_.Exclusive = false;
  LockFile_.ReadOnly = false;
  // Retries cover a file that is briefly held exclusively, for instance by its creator: 11
  // attempts 100 ms apart, so about a second before locking is given up.
  const bool opened = RetryLock(OpenAttempts, OpenWaitMs, [&] {
    try {
      LockFile_.OpenFile();
      return true;
    } catch (const ETARNIXEngineError&) {
      return false;
    }
  });
  if (!opened) {
    LockingDisabled_ = true;
    return;
  }
  // Write locks need a writable handle, so a read-only fallback open disables locking too.
  LockingDisabled_ = LockFile_.ReadOnlyByAttribute || LockFile_.ReadOnly;
  // Slots exist here when this call just wrote the list, or when they were kept from before an
  // earlier CloseLockFile. Names added by others since then arrive with the next ReadSlots.
  if (!Slots_.empty()) return;
  try {
    DirReadLock();
    try {
      ReadSlots();
    } catch (...) {
      DirReadUnlock();
      throw;
    }
    DirReadUnlock();
  } catch (const ETARNIXEngineError& error) {
    // Only unreadable or malformed content leads to a rebuild. Other errors, such as a directory
    // read lock that timed out, say nothing about the list and go to the caller.
    const bool damaged =
        error.ErrorCode == TARNIX_HEADERCORRUPT || error.ErrorCode == TARNIX_READERR;
    if (!damaged) throw;
    Slots_.clear();
    LastChangeCount_ = 0;
    // Without locking no slot number is shared with anyone: the list may stay as it is.
    if (LockingDisabled_) return;
    // RebuildLockFile handles its own engine errors, so this rethrows the read error that started
    // the rebuild.
    if (!RebuildLockFile()) throw;
  }
}

// Expects Slots_ to be empty, since the new numbers are counted from its size. Returns false, with
// the slots cleared again, when the exclusive open or the writing fails. The shared handle is
// reopened in both cases.
bool TDataDirectoryLocks::RebuildLockFile() {
  // Only an exclusive open proves that no other process or directory object uses the
  // slots of the damaged list; while one does, its slot numbers must not change.
  LockFile_.CloseFile();
  TEngineFile owned(LockFile_.FileName, LockFile_.InMemory);
  owned.Exclusive = true;
  owned.Hidden = true;
  bool rebuilt = false;
  try {
    owned.OpenFile();
    {
      TEngineIOLock io(owned);
      owned.SeekFile(soBeginning, 0);
      owned.WriteBuffer(nullptr, 0);  // truncates
    }
    for (std::string& name : Directory_.LockTableNames()) {
      if (Slots_.size() >= TLockFileLayout::MaxSlots) break;
      AddSlot(std::move(name));
    }
    WriteNameList(owned);
    rebuilt = true;
  } catch (const ETARNIXEngineError&) {
    Slots_.clear();
    LastChangeCount_ = 0;
  }
  // The exclusive handle has to be closed before the shared open below can succeed.
  owned.CloseFile();
  try {
    LockFile_.OpenFile();
  } catch (const ETARNIXEngineError&) {
    // The return value still tells only whether the list was written; without the shared handle,
    // later locks succeed in memory.
    LockingDisabled_ = true;
  }
  return rebuilt;
}

// Releases what the flags say is held, then resets them. The slots themselves stay, so references
// to them remain valid and their numbers are unchanged when the file is opened again.
void TDataDirectoryLocks::CloseLockFile() {
  if (LockFile_.IsOpen) {
    // Other directory objects of this process may keep the file open, and with it every
    // lock of this one: let go of each explicitly. Failures change nothing here.
    const auto release = [&](std::uint64_t length, std::uint64_t offset) {
      if (Locking())
        LockFile_.UnlockBytes(static_cast<std::int64_t>(length), static_cast<std::int64_t>(offset));
    };
    for (auto& slot : Slots_) {
      if (slot->OwnWrite_) {
        slot->WriteLocked_ = slot->OwnWrite_ = false;
        slot->UnlockWriteRegion();
      }
      // A read lock is one randomly picked byte, so the offset remembered when it was taken is the
      // one to release.
      if (slot->ReadLocked_) release(1, slot->ReadByte_);
      if (slot->OwnTrans_) {
        const TLockRange trans = Regions_.TableTransByte(slot->Slot());
        release(trans.Length, trans.Offset);
      }
    }
    if (DirReadLocked_) release(1, DirReadByte_);
    if (DirWriteLocked_) release(Regions_.Directory().Length, Regions_.Directory().Offset);
    if (AllTransLocked_) release(Regions_.Transaction().Length, Regions_.Transaction().Offset);
    if (AllWriteLocked_) release(Regions_.AllTables().Length, Regions_.AllTables().Offset);
    LockFile_.CloseFile();
  }
  // Also needed when the file was never open: with locking off, lock calls set these flags without
  // any file behind them.
  DirReadLocked_ = DirWriteLocked_ = AllTransLocked_ = AllWriteLocked_ = false;
  for (auto& slot : Slots_) {
    slot->ReadLocked_ = slot->WriteLocked_ = slot->TransLocked_ = false;
    slot->OwnWrite_ = slot->OwnTrans_ = false;
    slot->WriteHole_ = 0;
    slot->HoleInWrite_ = false;
  }
}

// --- primitives --------------------------------------------------------------------------

bool TDataDirectoryLocks::TryLock(std::uint64_t regionStart, std::uint32_t attempts,
                                  std::uint32_t waitMs, std::uint64_t& lockedByte) {
  // The caller still gets a byte inside the region to remember. Releasing it later does nothing,
  // because UnlockRange also returns at once while locking is off.
  if (!Locking()) {
    lockedByte = TLockRegions::ReadByte(regionStart, RandomReadPick()).Offset;
    return true;
  }
  // Readers on different bytes do not disturb each other, and a collision on one byte is usually
  // resolved by the next pick. A writer holds the whole region, so every pick fails until it lets
  // go.
  return RetryLock(attempts, waitMs, [&] {
    const TLockRange byte = TLockRegions::ReadByte(regionStart, RandomReadPick());
    if (!LockFile_.LockBytes(static_cast<std::int64_t>(byte.Length),
                             static_cast<std::int64_t>(byte.Offset))) {
      return false;
    }
    lockedByte = byte.Offset;
    return true;
  });
}

bool TDataDirectoryLocks::LockRange(std::uint64_t length, std::uint64_t offset,
                                    std::uint32_t attempts, std::uint32_t waitMs) {
  if (!Locking()) return true;
  return RetryLock(attempts, waitMs, [&] {
    return LockFile_.LockBytes(static_cast<std::int64_t>(length),
                               static_cast<std::int64_t>(offset));
  });
}

bool TDataDirectoryLocks::UnlockRange(std::uint64_t length, std::uint64_t offset) {
  if (!Locking()) return true;
  return LockFile_.UnlockBytes(static_cast<std::int64_t>(length),
                               static_cast<std::int64_t>(offset));
}

bool TDataDirectoryLocks::UnlockPair(TLockRange first, TLockRange second) {
  if (!Locking()) return true;
  return LockFile_.UnlockBytePair(
      static_cast<std::int64_t>(first.Length), static_cast<std::int64_t>(first.Offset),
      static_cast<std::int64_t>(second.Length), static_cast<std::int64_t>(second.Offset));
}

// --- directory lock --------------------------------------------------------------------

void TDataDirectoryLocks::DirReadLock() {
  // With the write lock held, a read byte would collide with this object's own range.
  // DirReadLocked_ stays false in that case, so the matching DirReadUnlock does nothing and the
  // write lock remains.
  if (DirReadLocked_ || DirWriteLocked_) return;
  if (!TryLock(Regions_.Directory().Offset, DirAttempts_, DirWaitMs_, DirReadByte_)) {
    RaiseDatabase(TARNIX_LOCKREADLOCK);
  }
  DirReadLocked_ = true;
}

void TDataDirectoryLocks::DirReadUnlock() {
  if (!DirReadLocked_) return;
  DirReadLocked_ = false;
  if (!UnlockRange(1, DirReadByte_)) RaiseDatabase(TARNIX_LOCKREADUNLOCK);
}

void TDataDirectoryLocks::DirWriteLock() {
  if (DirWriteLocked_) return;
  const TLockRange region = Regions_.Directory();
  if (!LockRange(region.Length, region.Offset, DirAttempts_, DirWaitMs_)) {
    RaiseDatabase(TARNIX_LOCKWRITELOCK);
  }
  DirWriteLocked_ = true;
}

void TDataDirectoryLocks::DirWriteUnlock() {
  if (!DirWriteLocked_) return;
  // Cleared before the unlock, so a second call after a failed one returns at once. The error path
  // of FindOrAddSlot relies on this.
  DirWriteLocked_ = false;
  const TLockRange region = Regions_.Directory();
  if (!UnlockRange(region.Length, region.Offset)) RaiseDatabase(TARNIX_LOCKWRITEUNLOCK);
}

// --- slots -----------------------------------------------------------------------------

TDataTableLocks& TDataDirectoryLocks::AddSlot(std::string name) {
  // The number follows from the position: with 3 slots present the new one is number 4, stored at
  // index 3. Slots must therefore never be reordered or removed from the middle.
  const auto number = static_cast<std::uint32_t>(Slots_.size() + 1);
  Slots_.push_back(std::make_unique<TDataTableLocks>(*this, number,
                                                     CutText(name, TLockFileLayout::MaxNameBytes)));
  TDataTableLocks& slot = *Slots_.back();
  // A slot added while a database-wide lock is held is covered by it too, so it starts with the
  // same flags as the slots that were there when the lock was taken.
  slot.TransLocked_ = AllTransLocked_;
  slot.WriteLocked_ = AllWriteLocked_;
  return slot;
}

// Call it with the directory lock held, as OpenLockFile and FindOrAddSlot do, so that the head and
// the names belong to the same write. Does nothing while the file is closed.
void TDataDirectoryLocks::ReadSlots() {
  if (!LockFile_.IsOpen) return;
  std::uint8_t head[TLockFileLayout::NamesOffset];
  std::uint32_t got = 0;
  {
    // Held across seek and read so that no other I/O on this file can move the position in
    // between.
    TEngineIOLock io(LockFile_);
    LockFile_.SeekFile(soBeginning, 0);
    got = LockFile_.ReadBuffer(head, sizeof head, true);
  }
  // A file shorter than its fixed part is one whose creator has not written it yet.
  if (got < sizeof head) return;
  const std::int32_t changeCount = LoadI32(head + TLockFileLayout::ChangeCountOffset);
  if (changeCount == LastChangeCount_) return;
  const std::int32_t listLength = LoadI32(head + TLockFileLayout::NameListLengthOffset);
  if (!ValidNameListLength(listLength)) {
    LockFile_.RaiseFileError(TARNIX_HEADERCORRUPT,
                             "lock file: name list length " + std::to_string(listLength));
  }
  // The stored length counts 4 bytes more than the names themselves: a length of 104 means 100
  // bytes to read from NamesOffset.
  ReadScratch_.resize(static_cast<std::size_t>(listLength) - 4);
  if (!ReadScratch_.empty()) {
    TEngineIOLock io(LockFile_);
    LockFile_.SeekFile(soBeginning, TLockFileLayout::NamesOffset);
    LockFile_.ReadBuffer(ReadScratch_.data(), static_cast<std::uint32_t>(ReadScratch_.size()));
  }
  std::vector<std::string> names;
  if (!DecodeNameList(ReadScratch_, names)) {
    LockFile_.RaiseFileError(TARNIX_HEADERCORRUPT, "lock file: the table name list cannot be read");
  }
  // Only names beyond the known slots are added: with 3 slots here and 5 names in the file,
  // indexes 3 and 4 become slots 4 and 5. Known slots are not compared with the file.
  for (std::size_t i = Slots_.size(); i < names.size(); ++i) AddSlot(std::move(names[i]));
  // Recorded last, so a read that raised is tried again by the next call instead of being taken as
  // up to date.
  LastChangeCount_ = changeCount;
}

void TDataDirectoryLocks::WriteNameList(TEngineFile& file) {
  std::vector<std::string> names;
  names.reserve(Slots_.size());
  for (const auto& slot : Slots_) names.push_back(slot->TableName());
  // A changed count is what makes other directory objects read the list again in ReadSlots.
  const std::int32_t changeCount = NextLockFileChangeCount(LastChangeCount_);
  const std::vector<std::uint8_t> image = EncodeLockFile(changeCount, names);
  {
    TEngineIOLock io(file);
    file.SeekFile(soBeginning, 0);
    file.WriteBuffer(image.data(), static_cast<std::uint32_t>(image.size()));
  }
  file.FlushFile();
  // Stays at the old value when writing or flushing raises, as the new list may not have reached
  // the file.
  LastChangeCount_ = changeCount;
}

void TDataDirectoryLocks::WriteSlots() {
  WriteNameList(LockFile_);
}

TDataTableLocks& TDataDirectoryLocks::FindOrAddSlot(std::string_view tableName) {
  const std::string_view wanted = TrimBlanks(tableName);
  // The write lock spans reading, searching and appending. Otherwise two processes could both see
  // the same last slot and give the next number to different tables.
  DirWriteLock();
  try {
    ReadSlots();
    for (const auto& slot : Slots_) {
      if (SameText(TrimBlanks(slot->TableName()), wanted)) {
        DirWriteUnlock();
        return *slot;
      }
    }
    if (Slots_.size() >= TLockFileLayout::MaxSlots) RaiseDatabase(TARNIX_DATABASEFULL);
    TDataTableLocks& slot = AddSlot(std::string(wanted));
    // Without locking the file is not ours to change; the slot lives in memory only.
    if (Locking()) {
      try {
        WriteSlots();
      } catch (...) {
        // A slot that is not in the file must not survive here, because another process could give
        // its number to a different table.
        Slots_.pop_back();
        throw;
      }
    }
    DirWriteUnlock();
    return slot;
  } catch (...) {
    try {
      DirWriteUnlock();
    } catch (const ETARNIXEngineError&) {
      // The first error is the one to report.
    }
    throw;
  }
}

// --- database-wide locks ---------------------------------------------------------------

void TDataDirectoryLocks::TransLockAll() {
  if (AllTransLocked_) return;
  const TDataEngine& engine = DataEngine();
  const TLockRange region = Regions_.Transaction();
  // Waits by the engine's table transaction lock settings, not by the much longer directory lock
  // retry.
  if (!LockRange(region.Length, region.Offset, engine.TableTransLockRetryCount(),
                 engine.TableTransLockWaitTime())) {
    RaiseDatabase(TARNIX_TRANSLOCK);
  }
  AllTransLocked_ = true;
  for (auto& slot : Slots_) slot->TransLocked_ = true;
}

void TDataDirectoryLocks::TransUnlockAll() {
  if (!AllTransLocked_) return;
  AllTransLocked_ = false;
  // Each slot falls back to the transaction lock it holds by itself, so one with OwnTrans_ set
  // still counts as locked.
  for (auto& slot : Slots_) slot->TransLocked_ = slot->OwnTrans_;
  const TLockRange region = Regions_.Transaction();
  if (!UnlockRange(region.Length, region.Offset)) RaiseDatabase(TARNIX_TRANSUNLOCK);
}

void TDataDirectoryLocks::WriteLockAll() {
  if (AllWriteLocked_) return;
  const TDataEngine& engine = DataEngine();
  const TLockRange region = Regions_.AllTables();
  if (!LockRange(region.Length, region.Offset, engine.TableWriteLockRetryCount(),
                 engine.TableWriteLockWaitTime())) {
    RaiseDatabase(TARNIX_TRANSLOCK);
  }
  AllWriteLocked_ = true;
  // Marks the slots as write-locked without setting OwnWrite_, which lets WriteUnlockAll and
  // CloseLockFile tell this cover from a slot's own lock.
  for (auto& slot : Slots_) slot->WriteLocked_ = true;
}

void TDataDirectoryLocks::WriteUnlockAll() {
  if (!AllWriteLocked_) return;
  AllWriteLocked_ = false;
  for (auto& slot : Slots_) slot->WriteLocked_ = slot->OwnWrite_;
  const TLockRange region = Regions_.AllTables();
  if (!UnlockRange(region.Length, region.Offset)) RaiseDatabase(TARNIX_TRANSUNLOCK);
}

}  // namespace tarnix
