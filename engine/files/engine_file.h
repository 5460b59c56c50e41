// TEngineFile: one file of a table object (data, index, BLOB) or a lock file. It knows its
// name and flags, holds one handle of a shared base file from the file registry while open,
// and raises every failure through RaiseError with the name GetFileName gives (a table's
// files answer with the table name).
//
// Owns nothing but its handle; destroying an open engine file closes it. One thread at a
// time (the table or directory layer serialises its users); the base file it shares has its
// own locks.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

#include "engine/core/error_codes.h"
#include "engine/files/base_file.h"
#include "engine/files/file_copy.h"

namespace tarnix {

class TEngineFile {
 public:
  TEngineFile() = default;
  explicit TEngineFile(std::string fileName, bool inMemory = false);
  virtual ~TEngineFile();
  TEngineFile(const TEngineFile&) = delete;
  TEngineFile& operator=(const TEngineFile&) = delete;

  // --- virtual operations, in slot order ---------------------------------------------------
  virtual std::string GetFileName() const { return FileName; }
  virtual void OpenFile();
  virtual void CloseFile();
  virtual void CreateFile();
  // As CreateFile, but refuses a file that exists already (TARNIX_OSEACCES).
  void CreateNewFile();
  virtual void DeleteFile();
  virtual void RenameFile(std::string_view newName);
  // This file (open) to dest (open); compressed when options give a level.
  virtual void CopyFileTo(TEngineFile& dest, const TCopyOptions& options = {});
  // source (open) into this file (open), inflating when options give a level.
  virtual void CopyFileFrom(TEngineFile& source, const TCopyOptions& options = {});
  virtual void CopyToStream(std::ostream& stream, const TCopyOptions& options = {});
  virtual void CopyFromStream(std::istream& stream, const TCopyOptions& options = {});
  // This file into dest; a compressed copy (told by its marker) is inflated, any other
  // content copied as it is.
  virtual void ScanCopy(TEngineFile& dest, const TCopyOptions& options = {});
  // Raises TARNIX_READERR for a short read unless allowShort, which returns the count.
  virtual std::uint32_t ReadBuffer(void* buffer, std::uint32_t count, bool allowShort = false);
  // Raises TARNIX_WRITEERR unless all count bytes were written; 0 truncates here.
  virtual void WriteBuffer(const void* buffer, std::uint32_t count);
  virtual void FlushFile();

  // --- non-virtual -----------------------------------------------------------------------
  std::int64_t SeekFile(int origin, std::int64_t offset);
  // A seek from the beginning and a ReadBuffer or WriteBuffer as one step under the I/O lock.
  std::uint32_t ReadAt(std::int64_t offset, void* buffer, std::uint32_t count,
                       bool allowShort = false);
  void WriteAt(std::int64_t offset, const void* buffer, std::uint32_t count);
  // The size, found by seeking to the end and back to the handle's position.
  std::int64_t GetFileSize();
  // False when no base file is held or the range is taken.
  bool LockBytes(std::int64_t length, std::int64_t offset);
  bool UnlockBytes(std::int64_t length, std::int64_t offset);
  // length adjacent bytes locked at once, each as a lock of its own.
  bool LockByteRun(std::int64_t length, std::int64_t offset);
  // length adjacent bytes each locked alone (LockBytes, LockByteRun), unlocked at once.
  bool UnlockByteRun(std::int64_t length, std::int64_t offset);
  // Two ranges each locked by LockBytes, unlocked together (in one call where possible).
  bool UnlockBytePair(std::int64_t length1, std::int64_t offset1, std::int64_t length2,
                      std::int64_t offset2);
  void EnterIO();
  void LeaveIO();
  // The file's first count bytes without a system call where the file allows (see
  // TBaseFile::PeekHead); false when they must be read.
  bool PeekHead(void* buffer, std::uint32_t count) {
    return BaseFile_ != nullptr && BaseFile_->PeekHead(buffer, count);
  }

  // Raises code with GetFileName() as the table name.
  [[noreturn]] void RaiseFileError(TErrorCode code) const;
  // The same with detail (what disagrees, and where) as the context's message.
  [[noreturn]] void RaiseFileError(TErrorCode code, std::string_view detail) const;
  TBaseFile* BaseFile() const { return BaseFile_; }
  THandleId Handle() const { return Handle_; }

  bool InMemory = false;
  std::string FileName;
  bool Exclusive = false;
  bool ReadOnly = false;  // in: open for reading only; out: the file is open for reading only
  bool ReadOnlyByAttribute = false;
  bool IsOpen = false;
  bool Temporary = false;
  bool Hidden = false;

 private:
  // Holds the handle that a registry open or create returned, or raises its error.
  void Attach(TFileResult result, TBaseFile* file, bool readOnly, bool readOnlyByAttribute);
  void Create(bool mustBeNew);

  TBaseFile* BaseFile_ = nullptr;
  THandleId Handle_ = 0;
};

// Holds an engine file's I/O lock for a seek-and-transfer pair.
class TEngineIOLock {
 public:
  explicit TEngineIOLock(TEngineFile& file) : File_(file) { File_.EnterIO(); }
  ~TEngineIOLock() { File_.LeaveIO(); }
  TEngineIOLock(const TEngineIOLock&) = delete;
  TEngineIOLock& operator=(const TEngineIOLock&) = delete;

 private:
  TEngineFile& File_;
};

}  // namespace tarnix
