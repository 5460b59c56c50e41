// TMemoryFile: a base file whose content lives in heap chunks of exactly 65,528 bytes
// (zero-filled when allocated), so a growing file never moves its bytes. Byte p lies in
// chunk p / 65,528 at offset p % 65,528. Every handle has its own position. Byte-range locks
// are kept only here (visible inside the process); an unlock names the range by its start.
// Bytes past Size are always zero.
//
// Threads: transfers take the I/O lock; the range list is guarded by the range lock.
#pragma once

#include <memory>
#include <vector>

#include "engine/files/base_file.h"

namespace tarnix {

class TMemoryFile : public TBaseFile {
 public:
  static constexpr std::uint32_t ChunkSize = 65528;

  explicit TMemoryFile(std::string fileName) : TBaseFile(std::move(fileName)) {}
  ~TMemoryFile() override = default;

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
  bool InMemory() const override { return true; }

  std::int64_t Size() const { return Size_; }
  // Allocated bytes: a multiple of ChunkSize.
  std::int64_t Capacity() const { return static_cast<std::int64_t>(Chunks_.size()) * ChunkSize; }

 private:
  // Appends zero-filled chunks until size bytes fit; false when memory runs out.
  bool Grow(std::int64_t size);
  void FreeChunks() { Chunks_.clear(); }
  void Zero(std::int64_t from, std::int64_t to);

  std::vector<std::unique_ptr<std::uint8_t[]>> Chunks_;
  std::int64_t Size_ = 0;
};

}  // namespace tarnix
