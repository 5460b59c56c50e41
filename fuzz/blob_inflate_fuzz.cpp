// Stored compressed BLOB bytes come from disk: inflating them must fail with the engine's
// code, never crash or grow without bound.
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/core/data_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    auto out = tarnix::DataEngine().Hooks().Decompress(std::span(data, size), 1 << 20);
    if (out.size() > (1u << 20)) __builtin_trap();
  } catch (const tarnix::ETARNIXEngineError& e) {
    if (e.ErrorCode != tarnix::TARNIX_UNCOMPRESS) __builtin_trap();
  }
  return 0;
}
