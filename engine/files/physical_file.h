// TPhysicalFile: a base file over one operating-system file (engine/os/os_file.h). All handles
// share one open file and one file position, as the engine expects: a caller seeks and then
// reads or writes under the I/O lock. Byte-range locks are the operating system's, held by
// the one open file of this process, plus a record of the ranges locked through this object
// so that two users in the process exclude each other as two processes do. An unlock must
// name a locked range exactly; a run unlock only bytes locked one by one.
//
// Threads: every operation takes the I/O lock; range operations also the range lock.
#pragma once

#include "engine/files/base_file.h"
#include "engine/os/os_file.h"

namespace tarnix {

class TPhysicalFile : public TBaseFile {
 public:
  explicit TPhysicalFile(std::string fileName) : TBaseFile(std::move(fileName)) {}
  ~TPhysicalFile() override = default;

  TFileResult GetSize() override;
  TFileResult CreateHandle(bool mustBeNew = false) override;
  TFileResult OpenHandle() override;
  TFileResult CloseHandle(THandleId id) override;
  TFileResult RenameFile(std::string_view newName) override;
  TFileResult DeleteFile() override;
  TFileResult ReadData(THandleId id, void* buffer, std::uint32_t count) override;
  TFileResult WriteData(THandleId id, const void* buffer, std::uint32_t count) override;
  TFileResult FlushData(THandleId id) override;
  TFileResult SeekData(THandleId id, int origin, std::int64_t offset) override;
  bool LockRange(std::int64_t length, std::int64_t offset) override;
  bool UnlockRange(std::int64_t length, std::int64_t offset) override;
  bool LockRun(std::int64_t length, std::int64_t offset) override;
  bool UnlockRun(std::int64_t length, std::int64_t offset) override;
  bool UnlockPair(std::int64_t length1, std::int64_t offset1, std::int64_t length2,
                  std::int64_t offset2) override;
  // Through a mapping of the first page, made on first use and dropped with the open file.
  bool PeekHead(void* buffer, std::uint32_t count) override;
  bool InMemory() const override { return false; }

  // For tests: transfer system calls issued so far.
  std::uint64_t ReadCalls() const { return File_.ReadCalls(); }
  std::uint64_t WriteCalls() const { return File_.WriteCalls(); }

 private:
  TFileResult Fail(int error);
  void CloseOsFile();

  TOsFile File_;
  std::int64_t Position_ = 0;  // shared by every handle
};

}  // namespace tarnix
