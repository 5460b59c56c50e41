// TOsFile: the operating-system layer under physical files. It gives the file semantics the
// engine was designed for on top of POSIX:
//
// - Byte-range locks never wait: a range with any byte locked by another open file
//   description (another process, or another open of this process) fails at once. They are
//   open-file-description locks, so they belong to the open file, not to the process, and a
//   close of some other descriptor never drops them. Locks far beyond the end of the file
//   work up to offset 2^63 - 1.
// - A file opened for reading only cannot hold exclusive locks. Its locks are shared ones:
//   they exclude every writer's lock on the same bytes exactly, so a read-only table still
//   coordinates with the processes that change it; two read-only opens in different
//   processes do not exclude each other, which is harmless because neither writes.
// - Share modes: every open takes the share-mode byte (ShareModeByte), a shared open with a
//   shared lock and an exclusive open with an exclusive one. An exclusive open is therefore
//   refused while any other open exists, in any process, and refuses every later open.
//   An exclusive open that can only read cannot hold an exclusive lock: it takes a shared
//   lock on a second byte (ExclusiveReaderByte) instead, refuses when any open holds either
//   byte, and every other open refuses itself while that byte is held. Two opens racing
//   each other may then both be refused, never both admitted.
// - The read-only attribute is a mode without any write bit (so it holds for root too).
// - A create replaces an existing file only when nobody else has it open; a rename or delete
//   is refused while another open of the file exists.
// - Every descriptor is opened with O_CLOEXEC.
//
// Errors are errno values (0 for success). One object per open file; not thread-safe (the
// physical file guards it with its I/O lock). It owns its descriptor and the mapping of the
// file's first page (CopyHead), which goes with the descriptor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/os/head_mapping.h"

namespace tarnix {

// Why 2^62 and 2^62 + 1 are safe as the share-mode bytes: every lock region of the lock
// file and of the data files lies within the last 1.3 * 10^9 bytes below T, the highest
// lockable offset, and ends at T - 1. With T = 2^32 - 1 (large files off) all regions lie
// below 2^32; with T = 2^63 - 1 they all lie above 2^63 - 2^31. 2^62 sits between the two
// layouts, far past the largest table file (128,000,000,000 bytes), so no region and no data
// byte ever reaches it. Byte-range locks that would cover either byte are refused.
inline constexpr std::int64_t ShareModeByte = std::int64_t{1} << 62;
inline constexpr std::int64_t ExclusiveReaderByte = ShareModeByte + 1;

struct TFileAttributes {
  bool Exists = false;
  bool IsDirectory = false;
  bool ReadOnly = false;  // no write bit in the mode
};

class TOsFile {
 public:
  TOsFile() = default;
  ~TOsFile() { Close(); }
  TOsFile(const TOsFile&) = delete;
  TOsFile& operator=(const TOsFile&) = delete;

  // Opens an existing file with read/write or read access and the share mode. A refusal by
  // another open's share mode is EACCES too; RefusedByShareMode() tells it from the system's.
  int Open(const std::string& path, bool readWrite, bool exclusive, bool sequential);
  bool RefusedByShareMode() const { return RefusedByShareMode_; }
  // Creates the file anew for exclusive read/write use (an existing one is emptied). With
  // mustBeNew an existing file is left alone and refused (EEXIST), in one step with the check.
  int Create(const std::string& path, bool sequential, bool mustBeNew = false);
  void Close();
  bool IsOpen() const { return Fd_ >= 0; }
  bool Writable() const { return Writable_; }
  int Descriptor() const { return Fd_; }

  // Bytes transferred at offset, or -1 with errno set. A read stops early only at the end.
  std::int64_t ReadAt(void* buffer, std::size_t count, std::int64_t offset);
  std::int64_t WriteAt(const void* buffer, std::size_t count, std::int64_t offset);
  int Truncate(std::int64_t size);
  // The first count bytes (at most a page) through a mapping of the file's first page,
  // without a system call once mapped; false when they must be read with ReadAt.
  bool CopyHead(void* buffer, std::size_t count) {
    return Fd_ >= 0 && Head_.Copy(Fd_, buffer, count);
  }
  // The size, or -1 with errno set.
  std::int64_t Size();
  int Sync();

  // Takes the range without waiting: EACCES when any byte is held by another open.
  int Lock(std::int64_t offset, std::int64_t length);
  int Unlock(std::int64_t offset, std::int64_t length);

  // System calls issued for transfers (pread, pwrite), counted for tests.
  std::uint64_t ReadCalls() const { return ReadCalls_; }
  std::uint64_t WriteCalls() const { return WriteCalls_; }

  static TFileAttributes Attributes(const std::string& path);
  // Refuses (EEXIST) to replace an existing target; EACCES while the file is open elsewhere.
  static int Rename(const std::string& from, const std::string& to);
  // As Rename, but an existing file at to is replaced in the same step (neither may be open).
  static int Replace(const std::string& from, const std::string& to);
  // EACCES while the file is open elsewhere or read-only.
  static int Remove(const std::string& path);
  // Whether some open of the file holds one of its share-mode bytes.
  static bool InUse(const std::string& path);

 private:
  int OpenDescriptor(const std::string& path, int flags, bool sequential);
  int TakeShareByte(bool exclusive);

  int Fd_ = -1;
  THeadMapping Head_;  // unmapped before the descriptor closes
  bool Writable_ = false;
  bool RefusedByShareMode_ = false;
  std::uint64_t ReadCalls_ = 0;
  std::uint64_t WriteCalls_ = 0;
};

}  // namespace tarnix
