#include "engine/os/head_mapping.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "engine/os/bus_fault_guard.h"

namespace tarnix {

bool THeadMapping::Map(int fd, std::size_t count) {
  const long page = sysconf(_SC_PAGESIZE);
  struct stat st {};
  if (page <= 0 || count > static_cast<std::size_t>(page) || fstat(fd, &st) != 0 ||
      !S_ISREG(st.st_mode)) {
    State_ = TState::Refused;
    return false;
  }
  if (st.st_size < static_cast<off_t>(count)) {
    State_ = TState::TooShort;
    return false;
  }
  const auto length = static_cast<std::size_t>(page);
  void* start = mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
  if (start == MAP_FAILED) {
    State_ = TState::Refused;
    return false;
  }
  const int slot = RegisterBusGuard(start, length);
  if (slot < 0) {
    munmap(start, length);
    State_ = TState::Refused;
    return false;
  }
  Start_ = start;
  Length_ = length;
  GuardSlot_ = slot;
  State_ = TState::Mapped;
  return true;
}

bool THeadMapping::Copy(int fd, void* buffer, std::size_t count) {
  if (State_ == TState::Untried && !Map(fd, count)) return false;
  if (State_ != TState::Mapped || count > Length_) return false;
  std::memcpy(buffer, Start_, count);
  // The fault handler runs in this thread: the copy must be done before the mark is read.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (!BusGuardBroken(GuardSlot_)) return true;
  // A fault during the copy left zeros in it; only a read can tell what the file holds now.
  State_ = TState::Broken;
  return false;
}

void THeadMapping::Retry() {
  if (State_ == TState::TooShort) State_ = TState::Untried;
}

void THeadMapping::Cut(std::int64_t size) {
  if (Start_ != nullptr && size < static_cast<std::int64_t>(Length_)) Unmap();
}

void THeadMapping::Unmap() {
  if (Start_ != nullptr) {
    // Out of the guard first: the addresses may be somebody else's once unmapped.
    UnregisterBusGuard(GuardSlot_);
    munmap(Start_, Length_);
  }
  Start_ = nullptr;
  Length_ = 0;
  GuardSlot_ = -1;
  State_ = TState::Untried;
}

}  // namespace tarnix
