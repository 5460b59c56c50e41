// Stand-ins for the buffered-file tests and the cache benchmark: a table-object owner, a
// memory file that fails on demand, and a minimal buffered file whose 512-byte header holds
// only the change counter and the next unit number.
#pragma once

#include <cstring>
#include <memory>
#include <string>

#include "engine/core/data_engine.h"
#include "engine/files/buffered_file.h"
#include "engine/files/file_registry.h"
#include "engine/files/memory_file.h"

namespace tarnix::test {

class TStandInOwner : public TBufferedFileOwner {
 public:
  std::string_view OwnerTableName() const override { return Name; }
  bool InTransaction() const override { return Transaction; }
  bool TableWritten() const override { return Written; }
  void MarkTableWritten() override { Written = true; }
  bool ForceBufferFlush() const override { return ForceFlush; }
  bool RequestReadLock(TDataCursor* /*cursor*/) override {
    ++ReadLockRequests;
    if (!ChangeOnNextMiss) return false;
    ChangeOnNextMiss = false;
    if (File != nullptr) File->DiscardBuffers();
    return true;
  }

  std::string Name = "Cache";
  bool Transaction = false;
  bool Written = false;
  bool ForceFlush = false;
  bool ChangeOnNextMiss = false;
  int ReadLockRequests = 0;
  TBufferedFile* File = nullptr;
};

// Counts transfers and fails them on demand: FailRead fails every read; FailWriteNumber k
// fails the k-th write counted from the last reset (0: none); ShortWrite writes half.
class TFaultyMemoryFile : public TMemoryFile {
 public:
  using TMemoryFile::TMemoryFile;
  TFileResult ReadData(THandleId id, void* buffer, std::uint32_t count) override {
    ++Reads;
    if (FailRead) return -1;
    return TMemoryFile::ReadData(id, buffer, count);
  }
  TFileResult WriteData(THandleId id, const void* buffer, std::uint32_t count) override {
    if (count > 0) ++Writes;
    if (count > 0 && FailWriteNumber != 0 && Writes == FailWriteNumber) {
      return ShortWrite ? TMemoryFile::WriteData(id, buffer, count / 2) : -1;
    }
    return TMemoryFile::WriteData(id, buffer, count);
  }
  void ResetCounts() {
    Reads = 0;
    Writes = 0;
  }
  int Reads = 0;
  int Writes = 0;
  bool FailRead = false;
  int FailWriteNumber = 0;
  bool ShortWrite = false;
};

class TTestBufferedFile : public TBufferedFile {
 public:
  static constexpr std::int64_t HeaderBytes = 512;

  TTestBufferedFile(TBufferedFileOwner& owner, TUnitKind kind, std::uint32_t pageSize)
      : TBufferedFile(owner, kind), PageSize_(pageSize) {}
  ~TTestBufferedFile() override { CloseFile(); }

  void AfterAppend() override {
    ++NextUnit;
    HeaderDirty = true;
  }
  std::uint32_t MaxBuffers() const override {
    return MaxBuffersOverride != 0 ? MaxBuffersOverride : TBufferedFile::MaxBuffers();
  }
  std::uint32_t PageSize() const override { return PageSize_; }
  std::uint32_t BufferDataSize() const override {
    return PageSize_ - UnitTraits(Kind()).HeaderSize;
  }
  std::int64_t DataStart() const override { return HeaderBytes; }
  std::uint32_t PageCount() const override { return NextUnit - 1; }
  std::int32_t ChangeCount() const override { return ChangeCounter; }
  std::uint32_t ReadAheadCount(TDataCursor* /*cursor*/, TReadDirection /*direction*/) override {
    return ReadAheadUnits;
  }
  void ReadHeader() override {
    std::uint8_t header[HeaderBytes] = {};
    TEngineIOLock io(*this);
    SeekFile(soBeginning, 0);
    ReadBuffer(header, sizeof header);
    std::memcpy(&ChangeCounter, header, 4);
    std::memcpy(&NextUnit, header + 4, 4);
  }
  bool WriteHeader(bool force) override {
    if (!HeaderDirty && !force) return false;
    std::uint8_t header[HeaderBytes] = {};
    std::memcpy(header, &ChangeCounter, 4);
    std::memcpy(header + 4, &NextUnit, 4);
    TEngineIOLock io(*this);
    SeekFile(soBeginning, 0);
    WriteBuffer(header, sizeof header);
    HeaderDirty = false;
    return true;
  }
  void MarkHeaderChanged() override { HeaderDirty = true; }
  void EmptyFile() override {
    TBufferedFile::EmptyFile();
    NextUnit = 1;
    HeaderDirty = true;
  }
  void VerifyHeader() override {}
  bool Repair(TDataCursor* /*cursor*/, bool /*reportOnly*/) override { return false; }
  bool HeaderChanged() override { return false; }

  std::uint32_t NextUnit = 1;
  std::int32_t ChangeCounter = 0;
  bool HeaderDirty = false;
  std::uint32_t MaxBuffersOverride = 0;
  std::uint32_t ReadAheadUnits = 1;

 private:
  std::uint32_t PageSize_;
};

// The byte that unit u holds at offset k in the patterns the tests write.
inline std::uint8_t Pattern(std::uint32_t unit, std::uint32_t k, std::uint32_t salt = 0) {
  return static_cast<std::uint8_t>(unit * 31 + k * 7 + salt);
}

// A unique memory-file name per call, so tests never meet each other's files.
inline std::string UniqueMemoryName(const char* stem) {
  static int counter = 0;
  return std::string("mem/") + stem + std::to_string(++counter);
}

}  // namespace tarnix::test
