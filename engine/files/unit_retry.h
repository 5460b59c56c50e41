// Starting a step again when the table changed under the cache.
//
// A miss that finds the table changed by another process drops every cached unit, and the
// pin it was asked for comes back empty (GetBuffer, PinBuffer): whatever the step read
// before is stale, so it starts again (from the tree's root, from a key it kept, from the
// same slot). Every such step uses the one limit below; a table that changed under each of
// its attempts is taken for damaged, and the file's corruption error (TARNIX_FILECORRUPT,
// TARNIX_INDEXCORRUPT, TARNIX_MEMOCORRUPT by the unit kind) names the unit and the count.
//
// Two forms: RetryUnitChange for a step that is one call returning something false on a
// change (an empty pin, false, 0); TUnitRetry counting the rounds of a longer loop. Neither
// allocates unless it raises. Threads: those of the file.
#pragma once

#include <cstdint>
#include <utility>

#include "engine/files/buffered_file.h"

namespace tarnix {

inline constexpr int UnitRetryLimit = 8;

// The corruption error of file's unit kind: unit changed under UnitRetryLimit attempts.
[[noreturn]] void RaiseRetriesExhausted(const TBufferedFile& file, std::uint32_t unit);

// attempt() until its result converts to true; that result is returned.
template <class F>
auto RetryUnitChange(const TBufferedFile& file, std::uint32_t unit, F&& attempt) {
  for (int round = 1; round < UnitRetryLimit; ++round) {
    auto result = attempt();
    if (result) return result;
  }
  auto result = attempt();
  if (!result) RaiseRetriesExhausted(file, unit);
  return result;
}

// PinBuffer of unit number, again after each change.
inline TBufferPin PinRetrying(TBufferedFile& file, TDataCursor* cursor, std::uint32_t number,
                              bool readAhead = false, TReadDirection direction = rdNone,
                              std::uint32_t indexNumber = 0) {
  return RetryUnitChange(file, number, [&] {
    return file.PinBuffer(cursor, number, readAhead, direction, indexNumber);
  });
}

// The rounds of a loop that starts again on a change:
//   for (TUnitRetry retry(file, root);; retry.Again()) { ... break or continue to retry ... }
class TUnitRetry {
 public:
  TUnitRetry(const TBufferedFile& file, std::uint32_t unit) : File_(file), Unit_(unit) {}
  // Before the next round; raises once UnitRetryLimit rounds were made.
  void Again() {
    if (++Rounds_ >= UnitRetryLimit) RaiseRetriesExhausted(File_, Unit_);
  }
  // The unit the last round stopped at, for the error.
  void At(std::uint32_t unit) { Unit_ = unit; }

 private:
  const TBufferedFile& File_;
  std::uint32_t Unit_;
  int Rounds_ = 0;
};

}  // namespace tarnix
