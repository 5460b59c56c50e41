// Feeds arbitrary bytes to the two decoders of this area as file contents: a BLOB file
// (header, chains, free chain, compressed values) and a lock file (change count, name list
// length, names). Every input must end in a value or an engine error, never a crash.
//
// Input: byte 0 selects the kind (even: BLOB file, odd: lock file). For a BLOB file, byte 1
// picks the block size, byte 2 the field's compression, bytes 3..10 two references to read
// (first block, version); the rest is the file. Unless bit 1 of byte 0 is set, the header's
// version and signature are made valid so that the chains are reached.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/core/engine_error.h"
#include "engine/core/little_endian.h"
#include "engine/files/file_registry.h"
#include "engine/formats/blob_file.h"
#include "engine/formats/field_desc.h"
#include "engine/locks/directory_locks.h"
#include "engine/locks/table_locks.h"
#include "fuzz/memory_input.h"
#include "tests/engine/plain_owner.h"

using namespace tarnix;

namespace {

class FuzzDirectory : public TLockDirectory {
 public:
  std::string_view LockDatabaseName() const override { return "Memory"; }
  std::string_view LockDirectoryPath() const override { return "/fuzz/"; }
  bool LockInMemory() const override { return true; }
  std::vector<std::string> LockTableNames() override { return {}; }
};

void PutFreshMemoryFile(const std::string& name, const std::uint8_t* data, std::size_t size) {
  DataEngine().FileRegistry().DeleteSharedFile(name, true);
  fuzz::PutMemoryFile(name, data, size);
}

void FuzzBlob(const std::uint8_t* data, std::size_t size, bool raw) {
  if (size < 11) return;
  static const std::uint32_t kSizes[] = {64, 100, 128, 512, 4096, 65536, 63, 0};
  const std::uint32_t blockSize = kSizes[data[1] % 8];
  TFieldDesc field;
  field.DataType = dtBlob;
  field.Compression = data[2] % 10;
  std::vector<std::uint8_t> file(data + 11, data + size);
  if (!raw) fuzz::StampValidHeader(file);
  PutFreshMemoryFile("/fuzz/fuzz.blb", file.data(), file.size());
  testing::TPlainBlobOwner table("Fuzz");
  TBlobFile blob(table, blockSize);
  blob.FileName = "/fuzz/fuzz.blb";
  blob.InMemory = true;
  try {
    blob.OpenFile();
    blob.VerifyHeader();
    for (int i = 0; i < 2; ++i) {
      TBlobBuffer buffer;
      buffer.Field = &field;
      buffer.FirstBlock = static_cast<std::uint32_t>(LoadU32(data + 3 + 4 * i) %
                                                     (std::uint64_t{blob.PageCount()} + 2));
      buffer.BlobVersion = data[3 + 4 * i] % 4;
      // A memory file grows to whatever block number the header names; keep writes small.
      if (!blob.ReadBlob(buffer) && blob.PageCount() < 4096) {
        buffer.Data.resize(buffer.Data.size() % 2000 + 300, 0x5A);
        blob.WriteBlob(buffer, 100 + i);
        blob.ReadBlob(buffer);
        blob.FreeBlob(buffer, 200 + i);
      }
    }
    blob.FlushBuffers(true);
    blob.Repair(nullptr, true);
  } catch (const ETARNIXEngineError&) {
  }
  blob.CloseFile();
}

void FuzzLockFile(const std::uint8_t* data, std::size_t size) {
  FuzzDirectory directory;
  PutFreshMemoryFile("/fuzz/" + DataEngine().StartupLockFileName(), data + 1, size - 1);
  TDataDirectoryLocks locks(directory);
  try {
    locks.OpenLockFile();
    locks.FindOrAddSlot("List").ReadLock();
    locks.ReadSlots();
  } catch (const ETARNIXEngineError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool started = [] {
    DataEngine().SetTableReadLockRetryCount(1);
    DataEngine().Startup();
    return true;
  }();
  (void)started;
  if (size < 1) return 0;
  if (data[0] & 1) {
    FuzzLockFile(data, size);
  } else {
    FuzzBlob(data, size, (data[0] & 2) != 0);
  }
  return 0;
}
