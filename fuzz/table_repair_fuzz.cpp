// Damages a small sound table's files and repairs it: the repair never crashes and raises
// only engine errors; when it returns, VERIFY is clean (also in a fresh session), when it
// refuses, the three files are as they were; damage outside the data file loses no record.
// A broken promise aborts, so that the fuzzer reports it.
//
// Input: byte 0, bits 0-1 pick the file (data, index, BLOB; 3: each patch names its file in
// a leading byte), bit 2 asks for FORCEINDEXREBUILD, bit 3 makes the rest of the input the
// picked file whole (3: the data file), bits 4-5 the index page size (1024, 2048, 4096,
// 1024). Otherwise the rest is patches: three bytes of offset (little-endian, modulo the
// file's size), a byte of count (1 to 16) and that many bytes written there.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "tests/engine/repair_damage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 65536) return 0;
  bool force = false;
  std::set<unsigned> hit;
  const tarnix::testing::TTableFiles files =
      tarnix::testing::DamageFromInput(data, size, force, hit);
  const std::string failure = tarnix::testing::TRepairDamage::Check(files, force, hit);
  if (!failure.empty()) {
    std::fprintf(stderr, "repair broke its promise: %s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
