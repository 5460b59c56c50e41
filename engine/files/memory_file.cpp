/*
 * Serves reads, writes, seeks and byte-range locks of a file held wholly in memory. A transfer
 * looks up the caller's handle under the I/O lock, starts at that handle's position, walks the
 * chunks piece by piece and moves the position on. Writes let Grow add chunks before Size_ is
 * raised, so every byte below Size_ has a chunk behind it; a write of zero bytes sets the size
 * instead.
 */
#include "engine/files/memory_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>

#include "engine/core/data_engine.h"

namespace tarnix {

namespace {
TFileResult Fail(int error) {
  return -static_cast<TFileResult>(DataEngine().RecordOSError(error));
}
}  // namespace

// Rounds up to whole chunks and never shrinks: 65,528 bytes need one chunk, 65,529 need two. On
// failure, chunks already added stay as zero-filled spare capacity and Size_ is untouched, so the
// file reads as before.
bool TMemoryFile::Grow(std::int64_t size) {
  // No table file may pass the engine's size limit; a position beyond it is a fault, not a
  // reason to allocate.
  if (size < 0 || static_cast<std::uint64_t>(size) > DataEngine().MaxTableFileSize()) {
    return false;
  }
  try {
    const std::size_t need = static_cast<std::size_t>((size + ChunkSize - 1) / ChunkSize);
    if (Chunks_.size() < need) Chunks_.reserve(need);
    while (Chunks_.size() < need) {
      Chunks_.push_back(std::make_unique<std::uint8_t[]>(ChunkSize));  // zero-filled
    }
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  return true;
}

// Clears from up to but not including to, chunk by chunk: 65,000 to 70,000 clears 528 bytes in
// chunk 0 and 4,472 in chunk 1.
void TMemoryFile::Zero(std::int64_t from, std::int64_t to) {
  to = std::min(to, Capacity());
  while (from < to) {
    const auto chunk = static_cast<std::size_t>(from / ChunkSize);
    const auto at = static_cast<std::uint32_t>(from % ChunkSize);
    const auto n = static_cast<std::uint32_t>(std::min<std::int64_t>(ChunkSize - at, to - from));
    std::memset(Chunks_[chunk].get() + at, 0, n);
    from += n;
  }
}

TFileResult TMemoryFile::GetSize() {
  std::lock_guard io(IOLock_);
  return Size_;
}

// A memory file exists only in the registry, which refuses mustBeNew for one it holds.
TFileResult TMemoryFile::CreateHandle(bool /*mustBeNew*/) {
  std::lock_guard io(IOLock_);
  FreeChunks();
  Size_ = 0;
  const THandleId id = AddHandle();
  return id == 0 ? Fail(EMFILE) : id;
}

TFileResult TMemoryFile::OpenHandle() {
  std::lock_guard io(IOLock_);
  const THandleId id = AddHandle();
  return id == 0 ? Fail(EMFILE) : id;
}

TFileResult TMemoryFile::CloseHandle(THandleId id) {
  std::lock_guard io(IOLock_);
  if (!RemoveHandle(id)) return Fail(EBADF);
  if (HandleCount() == 0) {
    // As a physical file's locks go with its open file: a user that forgot to unlock must
    // not keep the bytes taken while the content stays registered.
    std::lock_guard ranges(RangeLock_);
    Ranges_.Clear();
  }
  return 0;
}

TFileResult TMemoryFile::RenameFile(std::string_view newName) {
  std::lock_guard io(IOLock_);
  SetFileName(std::string(newName));
  return 0;
}

TFileResult TMemoryFile::DeleteFile() {
  return 0;
}

TFileResult TMemoryFile::ReadData(THandleId id, void* buffer, std::uint32_t count) {
  std::lock_guard io(IOLock_);
  THandle* handle = FindHandle(id);
  if (handle == nullptr) {
    Fail(EBADF);
    return -1;
  }
  std::int64_t pos = handle->Position;
  if (pos >= Size_) return 0;
  const std::int64_t total = std::min<std::int64_t>(count, Size_ - pos);
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::int64_t done = 0;
  // In a file long enough, a read of 100 bytes at 65,500 takes 28 from chunk 0 and 72 from chunk
  // 1.
  while (done < total) {
    const auto chunk = static_cast<std::size_t>(pos / ChunkSize);
    const auto at = static_cast<std::uint32_t>(pos % ChunkSize);
    const auto n = static_cast<std::uint32_t>(std::min<std::int64_t>(ChunkSize - at, total - done));
    std::memcpy(out + done, Chunks_[chunk].get() + at, n);
    done += n;
    pos += n;
  }
  handle->Position = pos;
  return total;
}

TFileResult TMemoryFile::WriteData(THandleId id, const void* buffer, std::uint32_t count) {
  std::lock_guard io(IOLock_);
  THandle* handle = FindHandle(id);
  if (handle == nullptr) {
    Fail(EBADF);
    return -1;
  }
  std::int64_t pos = handle->Position;
  // Sets the file's size to the handle's position, cutting or extending it. A cut inside the
  // content keeps the chunks, so clearing the tail is what upholds the rule that bytes past Size_
  // are zero.
  if (count == 0) {
    if (pos == 0) {
      FreeChunks();
    } else if (pos < Size_) {
      Zero(pos, Size_);  // later growth must read zeros there, as from a file
    } else if (!Grow(pos)) {
      Fail(ENOMEM);
      return -1;
    }
    Size_ = pos;
    return 0;
  }
  // The first test keeps pos + count from overflowing. Room for the whole write is made before a
  // byte is copied, so a failed write changes neither content nor position.
  if (pos > std::numeric_limits<std::int64_t>::max() - count || !Grow(pos + count)) {
    Fail(ENOMEM);
    return -1;
  }
  const auto* in = static_cast<const std::uint8_t*>(buffer);
  std::uint32_t done = 0;
  while (done < count) {
    const auto chunk = static_cast<std::size_t>(pos / ChunkSize);
    const auto at = static_cast<std::uint32_t>(pos % ChunkSize);
    const std::uint32_t n = std::min(ChunkSize - at, count - done);
    std::memcpy(Chunks_[chunk].get() + at, in + done, n);
    done += n;
    pos += n;
  }
  handle->Position = pos;
  Size_ = std::max(Size_, pos);
  return count;
}

TFileResult TMemoryFile::FlushData(THandleId /*id*/) {
  return 0;
}

TFileResult TMemoryFile::SeekData(THandleId id, int origin, std::int64_t offset) {
  std::lock_guard io(IOLock_);
  THandle* handle = FindHandle(id);
  if (handle == nullptr) return 0;
  std::int64_t base = 0;
  switch (origin) {
    case soBeginning:
      break;
    case soCurrent:
      base = handle->Position;
      break;
    case soEnd:
      base = Size_;
      break;
    default:
      return Fail(EINVAL);
  }
  // A target past Size_ is not refused here and allocates nothing; a later write there leaves a
  // gap that reads as zeros.
  const std::int64_t target = SeekTarget(base, offset);
  if (target < 0) return Fail(EINVAL);
  handle->Position = target;
  return target;
}

bool TMemoryFile::LockRange(std::int64_t length, std::int64_t offset) {
  std::lock_guard ranges(RangeLock_);
  // The argument orders differ: length comes first in this method, offset first in Ranges_.
  return Ranges_.Add(offset, length);
}

bool TMemoryFile::UnlockRange(std::int64_t length, std::int64_t offset) {
  std::lock_guard ranges(RangeLock_);
  return Ranges_.Remove(offset, length, false);
}

}  // namespace tarnix
