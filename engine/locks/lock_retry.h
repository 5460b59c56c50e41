// Polling for byte-range locks: the operating system's locks fail at once, so a lock that
// is taken elsewhere is tried again after a short sleep instead of queueing.
#pragma once

#include <chrono>
#include <cstdint>
#include <thread>

namespace tarnix {

// Calls attempt() up to max(1, attempts) times, sleeping waitMs between failed tries and
// calling betweenTries() before each sleep. True as soon as one try succeeds.
template <class Attempt, class BetweenTries>
bool RetryLock(std::uint32_t attempts, std::uint32_t waitMs, Attempt&& attempt,
               BetweenTries&& betweenTries) {
  if (attempts == 0) attempts = 1;
  for (std::uint32_t i = 1;; ++i) {
    if (attempt()) return true;
    if (i >= attempts) return false;
    betweenTries();
    std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
  }
}

template <class Attempt>
bool RetryLock(std::uint32_t attempts, std::uint32_t waitMs, Attempt&& attempt) {
  return RetryLock(attempts, waitMs, attempt, [] {});
}

}  // namespace tarnix
