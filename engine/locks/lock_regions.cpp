#include "engine/locks/lock_regions.h"

#include <random>

#include "engine/core/data_engine.h"

namespace tarnix {

TLockRegions TLockRegions::FromEngine(const TDataEngine& engine) {
  return TLockRegions(engine.MaxLockOffset(), engine.MaxTableRecordCount());
}

std::uint32_t RandomReadPick() {
  // One generator per thread: sessions of other threads pick without sharing state.
  thread_local std::minstd_rand generator{std::random_device{}()};
  std::uniform_int_distribution<std::uint32_t> pick(1, TLockRegions::MaxReadPick);
  return pick(generator);
}

}  // namespace tarnix
