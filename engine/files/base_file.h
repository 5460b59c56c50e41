// TBaseFile: one object per file name and process, shared by many users through numbered
// handles. Two kinds: TPhysicalFile (one operating-system file) and TMemoryFile (content in
// heap chunks). Objects live in the file registry (engine/files/file_registry.h), which alone
// creates, opens, closes, renames and deletes them.
//
// Results: counts, positions, handle ids (> 0), 0, or a negated engine error code that
// RecordOSError produced; the layer that knows the table name raises the positive code.
//
// Threads: every operation takes the I/O lock. Callers that need a seek and a transfer to
// stay together hold it around both (TIOLock). The range lock guards the list of ranges
// locked through this object.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/os/locked_ranges.h"

namespace tarnix {

using TFileResult = std::int64_t;
using THandleId = std::uint32_t;

enum TSeekOrigin : int { soBeginning = 0, soCurrent = 1, soEnd = 2 };

class TBaseFile {
 public:
  explicit TBaseFile(std::string fileName);
  virtual ~TBaseFile();
  TBaseFile(const TBaseFile&) = delete;
  TBaseFile& operator=(const TBaseFile&) = delete;

  // --- virtual operations, in slot order ---------------------------------------------------
  virtual TFileResult GetSize() = 0;
  // Creates the file anew (an existing one is replaced, or refused with mustBeNew) and adds a
  // handle at position 0.
  virtual TFileResult CreateHandle(bool mustBeNew = false) = 0;
  // Opens the file when no handle is open, else shares it; adds a handle.
  virtual TFileResult OpenHandle() = 0;
  virtual TFileResult CloseHandle(THandleId id) = 0;
  virtual TFileResult RenameFile(std::string_view newName) = 0;
  virtual TFileResult DeleteFile() = 0;
  virtual TFileResult ReadData(THandleId id, void* buffer, std::uint32_t count) = 0;
  // count 0 truncates the file at the current position.
  virtual TFileResult WriteData(THandleId id, const void* buffer, std::uint32_t count) = 0;
  virtual TFileResult FlushData(THandleId id) = 0;
  // An unknown id gives 0.
  virtual TFileResult SeekData(THandleId id, int origin, std::int64_t offset) = 0;
  // Fails at once when any byte of the range is already locked (no waiting: callers retry).
  virtual bool LockRange(std::int64_t length, std::int64_t offset) = 0;
  virtual bool UnlockRange(std::int64_t length, std::int64_t offset) = 0;
  // Locks length adjacent bytes at once, each recorded as a lock of its own (so that each
  // can be unlocked alone, or any run of them together); fails as LockRange does.
  virtual bool LockRun(std::int64_t length, std::int64_t offset) {
    std::lock_guard ranges(RangeLock_);
    return Ranges_.AddRun(offset, length);
  }
  // Unlocks length adjacent bytes that were each locked alone, at once; false (nothing
  // unlocked) unless this object holds every one of them that way.
  virtual bool UnlockRun(std::int64_t length, std::int64_t offset) {
    std::lock_guard ranges(RangeLock_);
    return Ranges_.RemoveRun(offset, length);
  }
  // Unlocks two ranges, each named exactly as it was locked; false when either was not held
  // so (the other is unlocked all the same). A physical file may release both with one call.
  virtual bool UnlockPair(std::int64_t length1, std::int64_t offset1, std::int64_t length2,
                          std::int64_t offset2) {
    const bool first = UnlockRange(length1, offset1);
    return UnlockRange(length2, offset2) && first;
  }

  // The file's first count bytes (at most a page) copied into buffer without a system call
  // where the file is mapped; false when they must be read (the default).
  virtual bool PeekHead(void* /*buffer*/, std::uint32_t /*count*/) { return false; }

  // --- state ---------------------------------------------------------------------------
  void EnterIO() { IOLock_.lock(); }
  void LeaveIO() { IOLock_.unlock(); }

  const std::string& FileName() const { return FileName_; }
  std::uint16_t HandleCount() const { return static_cast<std::uint16_t>(Handles_.size()); }
  bool HasHandle(THandleId id) const;
  THandleId LastHandleId() const { return LastHandleId_; }
  virtual bool InMemory() const = 0;

  bool Exclusive = false;
  bool ReadOnly = false;
  bool ReadOnlyByAttribute = false;
  bool Temporary = false;
  bool Hidden = false;

 protected:
  struct THandle {
    THandleId Id = 0;
    std::int64_t Position = 0;
  };
  // Adds a handle at position 0; 0 when 65535 handles are open already.
  THandleId AddHandle();
  bool RemoveHandle(THandleId id);
  THandle* FindHandle(THandleId id);
  void RemoveAllHandles() { Handles_.clear(); }
  void SetFileName(std::string name) { FileName_ = std::move(name); }
  // base + offset as a position; -1 when that lies before 0 or past the largest position.
  static std::int64_t SeekTarget(std::int64_t base, std::int64_t offset);

  std::recursive_mutex IOLock_;
  std::mutex RangeLock_;
  TLockedRanges Ranges_;  // guarded by RangeLock_

 private:
  friend class TFileRegistry;
  std::string FileName_;
  std::vector<THandle> Handles_;
  THandleId LastHandleId_ = 0;
};

// Holds a base file's I/O lock for a seek-and-transfer pair.
class TIOLock {
 public:
  explicit TIOLock(TBaseFile& file) : File_(file) { File_.EnterIO(); }
  ~TIOLock() { File_.LeaveIO(); }
  TIOLock(const TIOLock&) = delete;
  TIOLock& operator=(const TIOLock&) = delete;

 private:
  TBaseFile& File_;
};

}  // namespace tarnix
