// A compressed copy comes from a backup file that anyone may have damaged: restoring it into
// a memory file must either succeed or fail with the engine's code, never crash, and never
// produce more than its pieces can hold.
#include <cstddef>
#include <cstdint>

#include "engine/core/data_engine.h"
#include "engine/files/engine_file.h"
#include "engine/files/file_copy.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarnix;
  // Not static: they must close while the engine still exists. The memory files stay
  // registered between runs and are created anew each time.
  TEngineFile source("mem/fuzz/copy.dbk", true);
  TEngineFile dest("mem/fuzz/copy.dat", true);
  source.CreateFile();
  if (size > 0) source.WriteBuffer(data, static_cast<std::uint32_t>(size));
  // Every stored piece takes at least 5 bytes and gives at most one piece of the file.
  const std::int64_t limit = static_cast<std::int64_t>(size / 5 + 1) * CopyPieceSize;
  TCopyOptions options;
  options.CompressionLevel = 6;
  for (const bool scan : {false, true}) {
    dest.CreateFile();
    try {
      if (scan) {
        source.ScanCopy(dest, options);
      } else {
        dest.CopyFileFrom(source, options);
      }
      Check(dest.GetFileSize() <= limit);
    } catch (const ETARNIXEngineError& error) {
      Check(error.ErrorCode == TARNIX_UNCOMPRESS);
    }
  }
  return 0;
}
