// Opens arbitrary bytes as an index file and walks every index in it: the full consistency
// walk, finds, inserts and deletes, the free chain and a final write-back. Every input must
// end in the engine's errors, never a crash or a read outside a buffer.
//
// Input: byte 0 picks the page size (bits 0-1: 1024, 2048, 4096, 1024); unless bit 2 is
// set, the header's version and signature are made valid so that the pages are reached.
// The rest is the file, over a table of N Integer, S String(16), B Memo.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/core/engine_error.h"
#include "engine/files/engine_file.h"
#include "engine/files/file_registry.h"
#include "engine/formats/btree/btree.h"
#include "engine/formats/index_file.h"
#include "fuzz/memory_input.h"
#include "tests/engine/index_fixture.h"

using namespace tarnix;

namespace {

const char* const FileName = "/mem/index_fuzz.idx";

void WalkIndex(TIndexFile& file, unsigned slot, const testing::TTestTable& table,
               std::vector<bool>& used) {
  TBTree tree(file, slot);
  tree.CheckTree(used);
  const TKeyFormat& format = file.KeyFormat(slot);
  std::vector<std::uint8_t> key(format.KeySize());
  for (std::int32_t i = 0; i < 6; ++i) {
    std::vector<std::uint8_t> rec = table.NewRecord(1000 + i);
    SetFieldInteger(rec.data(), table.Field(1), i * 37 - 50);
    SetFieldString(rec.data(), table.Field(2), std::string("key") + std::to_string(i));
    format.BuildKey(rec.data(), rec.size(), key.data());
    TKeyPosition pos = tree.FindKey(key.data());
    if (pos.LeafPage != 0) tree.CountBefore(pos.LeafPage, pos.Position);
    if (!pos.Found) {
      tree.InsertKey(key.data(), 1000 + i);
      if (i % 2 == 0) tree.DeleteKey(key.data());
    }
  }
  tree.KeyCount();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static const unsigned pageSizes[] = {1024, 2048, 4096, 1024};
  const unsigned pageSize = pageSizes[data[0] & 3];
  std::vector<std::uint8_t> bytes(data + 1, data + size);
  if (!(data[0] & 4)) fuzz::StampValidHeader(bytes);
  testing::TTestTable table;
  table.Add("N", dtInteger).Add("S", dtString, stNone, 16).Add("B", dtBlob, stMemo).Layout();
  testing::TTestOwner owner;
  try {
    fuzz::PutMemoryFile(FileName, bytes.data(), bytes.size());

    TIndexFile file(owner, FileName, true);
    file.SetTableInfo(pageSize, table.Lookup(), 0);
    file.OpenIndexFile();
    try {
      file.VerifyHeader();
    } catch (const ETARNIXEngineError&) {
    }
    // Pages past the end of the bytes cannot be read anyway; keep the marks small.
    const std::size_t stored = bytes.size() > 25088 ? (bytes.size() - 25088) / pageSize + 1 : 1;
    std::vector<bool> used(std::min<std::size_t>(file.PageCount(), stored + 64) + 1, false);
    const unsigned count = std::min<unsigned>(file.SecondaryIndexCount(), MaxSecondaryIndexes);
    for (unsigned slot = 0; slot <= count; ++slot) {
      try {
        WalkIndex(file, slot, table, used);
      } catch (const ETARNIXEngineError&) {
      }
    }
    try {
      file.CheckFreeChain(nullptr, used);
    } catch (const ETARNIXEngineError&) {
    }
    // Write back only files of a sane size: a forged page count would grow the file.
    if (file.PageCount() <= stored + 64) {
      try {
        file.FlushBuffers(true);
        file.WriteHeader(true);
      } catch (const ETARNIXEngineError&) {
      }
    }
    file.CloseFile();
  } catch (const ETARNIXEngineError&) {
  }
  DataEngine().FileRegistry().DeleteSharedFile(FileName, true);
  return 0;
}
