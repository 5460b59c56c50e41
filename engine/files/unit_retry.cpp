#include "engine/files/unit_retry.h"

#include <string>

namespace tarnix {

namespace {

const char* UnitName(TUnitKind kind) {
  switch (kind) {
    case ukPage:
      return "page ";
    case ukBlock:
      return "block ";
    case ukRecord:
    default:
      return "record ";
  }
}

}  // namespace

void RaiseRetriesExhausted(const TBufferedFile& file, std::uint32_t unit) {
  file.RaiseCorrupt(UnitName(file.Kind()) + std::to_string(unit) +
                    ": the table changed under each of " + std::to_string(UnitRetryLimit) +
                    " attempts");
}

}  // namespace tarnix
