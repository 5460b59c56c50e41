#include "engine/files/physical_file.h"

#include <cerrno>
#include <mutex>

#include "engine/core/data_engine.h"

namespace tarnix {

TFileResult TPhysicalFile::Fail(int error) {
  return -static_cast<TFileResult>(DataEngine().RecordOSError(error));
}

void TPhysicalFile::CloseOsFile() {
  File_.Close();
  std::lock_guard ranges(RangeLock_);
  Ranges_.Clear();  // the operating system dropped them with the open file
}

TFileResult TPhysicalFile::GetSize() {
  std::lock_guard io(IOLock_);
  const std::int64_t size = File_.Size();
  if (size < 0) return Fail(errno);
  Position_ = size;
  return size;
}

TFileResult TPhysicalFile::CreateHandle(bool mustBeNew) {
  std::lock_guard io(IOLock_);
  CloseOsFile();
  RemoveAllHandles();
  const int error = File_.Create(FileName(), true, mustBeNew);
  if (error != 0) return Fail(error);
  ReadOnly = false;
  ReadOnlyByAttribute = false;
  const THandleId id = AddHandle();
  Position_ = 0;
  return id;
}

TFileResult TPhysicalFile::OpenHandle() {
  std::lock_guard io(IOLock_);
  if (HandleCount() == 0) {
    const TFileAttributes attributes = TOsFile::Attributes(FileName());
    if (!attributes.Exists || attributes.IsDirectory) return Fail(ENOENT);
    ReadOnlyByAttribute = attributes.ReadOnly;
    if (attributes.ReadOnly) ReadOnly = true;
    int error = File_.Open(FileName(), !ReadOnly, Exclusive, true);
    // Only the system's refusal to write makes a read-only open; a conflicting open elsewhere
    // is a refusal to wait for, or a racing opener would go on without being able to write.
    if (error != 0 && !ReadOnly && !File_.RefusedByShareMode()) {
      error = File_.Open(FileName(), false, Exclusive, true);
      if (error == 0) ReadOnly = true;
    }
    if (error != 0) return Fail(error);
    Position_ = 0;
  }
  const THandleId id = AddHandle();
  if (id == 0) {
    if (HandleCount() == 0) CloseOsFile();
    return Fail(EMFILE);
  }
  return id;
}

TFileResult TPhysicalFile::CloseHandle(THandleId id) {
  std::lock_guard io(IOLock_);
  if (!RemoveHandle(id)) return Fail(EBADF);
  if (HandleCount() == 0) CloseOsFile();
  return 0;
}

TFileResult TPhysicalFile::RenameFile(std::string_view newName) {
  std::lock_guard io(IOLock_);
  const std::string target(newName);
  const int error = TOsFile::Rename(FileName(), target);
  if (error != 0) return Fail(error);
  SetFileName(target);
  return 0;
}

TFileResult TPhysicalFile::DeleteFile() {
  std::lock_guard io(IOLock_);
  const int error = TOsFile::Remove(FileName());
  return error != 0 ? Fail(error) : 0;
}

TFileResult TPhysicalFile::ReadData(THandleId id, void* buffer, std::uint32_t count) {
  std::lock_guard io(IOLock_);
  if (!HasHandle(id)) {
    Fail(EBADF);
    return -1;
  }
  const std::int64_t n = File_.ReadAt(buffer, count, Position_);
  if (n < 0) {
    Fail(errno);
    return -1;
  }
  Position_ += n;
  return n;
}

TFileResult TPhysicalFile::WriteData(THandleId id, const void* buffer, std::uint32_t count) {
  std::lock_guard io(IOLock_);
  if (!HasHandle(id)) {
    Fail(EBADF);
    return -1;
  }
  if (count == 0) {
    const int error = File_.Truncate(Position_);
    if (error != 0) {
      Fail(error);
      return -1;
    }
    return 0;
  }
  const std::int64_t n = File_.WriteAt(buffer, count, Position_);
  if (n < 0) {
    Fail(errno);
    return -1;
  }
  Position_ += n;
  return n;
}

TFileResult TPhysicalFile::FlushData(THandleId id) {
  std::lock_guard io(IOLock_);
  if (!HasHandle(id)) return Fail(EBADF);
  const int error = File_.Sync();
  return error != 0 ? Fail(error) : 0;
}

TFileResult TPhysicalFile::SeekData(THandleId id, int origin, std::int64_t offset) {
  std::lock_guard io(IOLock_);
  if (!HasHandle(id)) return 0;
  std::int64_t base = 0;
  switch (origin) {
    case soBeginning:
      break;
    case soCurrent:
      base = Position_;
      break;
    case soEnd:
      base = File_.Size();
      if (base < 0) return Fail(errno);
      break;
    default:
      return Fail(EINVAL);
  }
  const std::int64_t target = SeekTarget(base, offset);
  if (target < 0) return Fail(EINVAL);
  Position_ = target;
  return target;
}

bool TPhysicalFile::PeekHead(void* buffer, std::uint32_t count) {
  std::lock_guard io(IOLock_);
  return File_.CopyHead(buffer, count);
}

namespace {
bool CoversShareByte(std::int64_t offset, std::int64_t length) {
  return offset <= ExclusiveReaderByte && ShareModeByte - offset < length;
}
}  // namespace

bool TPhysicalFile::LockRange(std::int64_t length, std::int64_t offset) {
  std::lock_guard io(IOLock_);
  std::lock_guard ranges(RangeLock_);
  if (!File_.IsOpen() || CoversShareByte(offset, length)) return false;
  // Recorded first: the record refuses an overlap in one search, and is undone should the
  // operating system refuse.
  if (!Ranges_.Add(offset, length)) return false;
  if (File_.Lock(offset, length) != 0) {
    Ranges_.Remove(offset, length, true);
    return false;
  }
  return true;
}

bool TPhysicalFile::UnlockRange(std::int64_t length, std::int64_t offset) {
  std::lock_guard io(IOLock_);
  std::lock_guard ranges(RangeLock_);
  if (!File_.IsOpen()) return false;
  // Only a range exactly as locked: a partial unlock would split it in the operating system.
  if (!Ranges_.Remove(offset, length, true)) return false;
  if (File_.Unlock(offset, length) != 0) {
    Ranges_.Add(offset, length);
    return false;
  }
  return true;
}

bool TPhysicalFile::LockRun(std::int64_t length, std::int64_t offset) {
  std::lock_guard io(IOLock_);
  std::lock_guard ranges(RangeLock_);
  if (!File_.IsOpen() || CoversShareByte(offset, length)) return false;
  if (!Ranges_.AddRun(offset, length)) return false;
  if (File_.Lock(offset, length) != 0) {
    Ranges_.RemoveRun(offset, length);
    return false;
  }
  return true;
}

bool TPhysicalFile::UnlockRun(std::int64_t length, std::int64_t offset) {
  std::lock_guard io(IOLock_);
  std::lock_guard ranges(RangeLock_);
  if (!File_.IsOpen()) return false;
  // Each byte of the run was locked alone, so one unlock of them all leaves every other
  // lock of this open file as it was.
  if (!Ranges_.RemoveRun(offset, length)) return false;
  if (File_.Unlock(offset, length) != 0) {
    Ranges_.AddRun(offset, length);
    return false;
  }
  return true;
}

bool TPhysicalFile::UnlockPair(std::int64_t length1, std::int64_t offset1, std::int64_t length2,
                               std::int64_t offset2) {
  {
    std::lock_guard io(IOLock_);
    std::lock_guard ranges(RangeLock_);
    if (!File_.IsOpen()) return false;
    const bool firstLower = offset1 < offset2;
    const std::int64_t lowStart = firstLower ? offset1 : offset2;
    const std::int64_t lowEnd = firstLower ? offset1 + length1 : offset2 + length2;
    const std::int64_t highStart = firstLower ? offset2 : offset1;
    const std::int64_t highEnd = firstLower ? offset2 + length2 : offset1 + length1;
    // Every lock of this open file is recorded here, so when nothing recorded lies between
    // the two, one unlock of the whole span releases exactly these two and nothing else.
    const bool gapFree = lowEnd <= highStart &&
                         (lowEnd == highStart || !Ranges_.Overlaps(lowEnd, highStart - lowEnd));
    if (gapFree && Ranges_.Remove(offset1, length1, true)) {
      if (!Ranges_.Remove(offset2, length2, true)) {
        // The second was not held as named: the first still goes, on its own.
        if (File_.Unlock(offset1, length1) != 0) Ranges_.Add(offset1, length1);
        return false;
      }
      if (File_.Unlock(lowStart, highEnd - lowStart) == 0) return true;
      Ranges_.Add(offset1, length1);
      Ranges_.Add(offset2, length2);
      return false;
    }
  }
  return TBaseFile::UnlockPair(length1, offset1, length2, offset2);
}

}  // namespace tarnix
