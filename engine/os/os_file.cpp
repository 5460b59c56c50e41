#include "engine/os/os_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace tarnix {

namespace {

struct flock RangeLock(short type, std::int64_t offset, std::int64_t length) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = offset;
  lock.l_len = length;
  lock.l_pid = 0;  // required for open-file-description locks
  return lock;
}

int SetLock(int fd, short type, std::int64_t offset, std::int64_t length) {
  struct flock lock = RangeLock(type, offset, length);
  if (fcntl(fd, F_OFD_SETLK, &lock) == 0) return 0;
  const int error = errno;
  // A range held elsewhere is a sharing conflict, which the engine reports as access denied.
  return error == EAGAIN ? EACCES : error;
}

// Whether any lock conflicting with an exclusive one is held on the range by another open.
bool Held(int fd, std::int64_t offset, std::int64_t length) {
  struct flock lock = RangeLock(F_WRLCK, offset, length);
  if (fcntl(fd, F_OFD_GETLK, &lock) != 0) return false;
  return lock.l_type != F_UNLCK;
}

// Repeats a positioned transfer until count bytes moved, end of file or an error (-1).
template <typename TTransfer>
std::int64_t TransferAll(std::size_t count, std::uint64_t& calls, TTransfer transfer) {
  std::size_t done = 0;
  while (done < count) {
    ++calls;
    const ssize_t n = transfer(done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<std::int64_t>(done);
}

}  // namespace

int TOsFile::OpenDescriptor(const std::string& path, int flags, bool sequential) {
  Close();
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  struct stat st {};
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    const int error = S_ISDIR(st.st_mode) ? EACCES : errno;
    ::close(fd);
    return error;
  }
  if (sequential) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  Fd_ = fd;
  Writable_ = (flags & O_ACCMODE) == O_RDWR;
  return 0;
}

int TOsFile::TakeShareByte(bool exclusive) {
  // Each open takes its byte first and then looks for the byte of the opens it conflicts
  // with, so of two racing conflicting opens at least one sees the other.
  if (exclusive && !Writable_) {
    // Cannot hold an exclusive lock: mark itself on its own byte, which every later open
    // checks, and refuse every open that exists.
    const int error = SetLock(Fd_, F_RDLCK, ExclusiveReaderByte, 1);
    if (error != 0) return error;
    if (Held(Fd_, ShareModeByte, 1) || Held(Fd_, ExclusiveReaderByte, 1)) return EACCES;
    return 0;
  }
  const int error = SetLock(Fd_, exclusive ? F_WRLCK : F_RDLCK, ShareModeByte, 1);
  if (error != 0) return error;
  return Held(Fd_, ExclusiveReaderByte, 1) ? EACCES : 0;
}

int TOsFile::Open(const std::string& path, bool readWrite, bool exclusive, bool sequential) {
  RefusedByShareMode_ = false;
  int error = OpenDescriptor(path, readWrite ? O_RDWR : O_RDONLY, sequential);
  if (error != 0) return error;
  error = TakeShareByte(exclusive);
  if (error != 0) {
    Close();
    RefusedByShareMode_ = true;
  }
  return error;
}

int TOsFile::Create(const std::string& path, bool sequential, bool mustBeNew) {
  if (mustBeNew) {
    const int error = OpenDescriptor(path, O_RDWR | O_CREAT | O_EXCL, sequential);
    if (error != 0) return error;
    const int shared = TakeShareByte(true);
    if (shared != 0) Close();
    return shared;
  }
  // Replacing a read-only file is refused, as for any writer.
  const TFileAttributes attributes = Attributes(path);
  if (attributes.Exists && (attributes.ReadOnly || attributes.IsDirectory)) return EACCES;
  // Open without truncating: the content may only go once nobody else holds the file.
  int error = OpenDescriptor(path, O_RDWR | O_CREAT, sequential);
  if (error != 0) return error;
  error = TakeShareByte(true);
  if (error == 0 && Truncate(0) != 0) error = errno;
  if (error != 0) Close();
  return error;
}

void TOsFile::Close() {
  Head_.Unmap();
  if (Fd_ >= 0) {
    ::close(Fd_);  // drops every lock of this open file description
    Fd_ = -1;
  }
  Writable_ = false;
}

std::int64_t TOsFile::ReadAt(void* buffer, std::size_t count, std::int64_t offset) {
  if (Fd_ < 0) {
    errno = EBADF;
    return -1;
  }
  auto* out = static_cast<char*>(buffer);
  return TransferAll(count, ReadCalls_, [&](std::size_t done) {
    return ::pread(Fd_, out + done, count - done, offset + static_cast<off_t>(done));
  });
}

std::int64_t TOsFile::WriteAt(const void* buffer, std::size_t count, std::int64_t offset) {
  if (Fd_ < 0) {
    errno = EBADF;
    return -1;
  }
  const auto* in = static_cast<const char*>(buffer);
  Head_.Retry();  // the file may be long enough to map now
  return TransferAll(count, WriteCalls_, [&](std::size_t done) {
    return ::pwrite(Fd_, in + done, count - done, offset + static_cast<off_t>(done));
  });
}

int TOsFile::Truncate(std::int64_t size) {
  if (Fd_ < 0) return errno = EBADF;
  Head_.Cut(size);
  int result;
  do {
    result = ::ftruncate(Fd_, size);
  } while (result != 0 && errno == EINTR);
  return result == 0 ? 0 : errno;
}

std::int64_t TOsFile::Size() {
  struct stat st {};
  if (Fd_ < 0) {
    errno = EBADF;
    return -1;
  }
  if (fstat(Fd_, &st) != 0) return -1;
  return st.st_size;
}

int TOsFile::Sync() {
  if (Fd_ < 0) return EBADF;
  return ::fdatasync(Fd_) == 0 ? 0 : errno;
}

int TOsFile::Lock(std::int64_t offset, std::int64_t length) {
  if (Fd_ < 0) return EBADF;
  return SetLock(Fd_, Writable_ ? F_WRLCK : F_RDLCK, offset, length);
}

int TOsFile::Unlock(std::int64_t offset, std::int64_t length) {
  if (Fd_ < 0) return EBADF;
  return SetLock(Fd_, F_UNLCK, offset, length);
}

TFileAttributes TOsFile::Attributes(const std::string& path) {
  TFileAttributes result;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return result;
  result.Exists = true;
  result.IsDirectory = S_ISDIR(st.st_mode);
  result.ReadOnly = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  return result;
}

bool TOsFile::InUse(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool held = Held(fd, ShareModeByte, 1) || Held(fd, ExclusiveReaderByte, 1);
  ::close(fd);  // this description holds no lock, so nothing is released
  return held;
}

int TOsFile::Rename(const std::string& from, const std::string& to) {
  if (InUse(from)) return EACCES;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // File systems without the no-replace flag: check, then rename.
  if (Attributes(to).Exists) return EEXIST;
  return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int TOsFile::Replace(const std::string& from, const std::string& to) {
  if (InUse(from) || InUse(to)) return EACCES;
  return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int TOsFile::Remove(const std::string& path) {
  const TFileAttributes attributes = Attributes(path);
  if (!attributes.Exists) return ENOENT;
  if (attributes.IsDirectory || attributes.ReadOnly || InUse(path)) return EACCES;
  return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

}  // namespace tarnix
