/*
 * Reports used-up retries as damage to the unit, giving the attempt limit, 8, in the text.
 */
#include "engine/files/unit_retry.h"

#include <string>

namespace tarnix {

void RaiseRetriesExhausted(const TBufferedFile& file, std::uint32_t unit) {
  file.RaiseCorrupt(
      unit, "the table changed under each of " + std::to_string(UnitRetryLimit) + " attempts");
}

}  // namespace tarnix
