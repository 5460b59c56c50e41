// THeadMapping: the first page of an open file, mapped shared and read-only, so that the
// file's first bytes (a table file's header and its change counter) can be looked at without
// a system call. Linux keeps such a mapping coherent with every process's writes through
// pwrite, so what it shows is what a read would return.
//
// Where it cannot map (the file is shorter than the bytes wanted, the file system refuses,
// every bus-guard slot is taken) Copy says no and the caller reads the file as before; a
// short file is tried again after Retry (a write may have grown it). A file cut below the
// mapped page by someone else would fault on access; the page is guarded
// (engine/os/bus_fault_guard.h), reads zeros instead, and the mapping is broken for good:
// Copy says no from then on, and the read it falls back on reports the damage.
//
// Ownership: owns the mapping (not the descriptor), unmapped by Unmap or destruction, which
// its owner (TOsFile) does before closing the descriptor. Not thread-safe: the owner's
// users are serialised by the physical file's I/O lock.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnix {

class THeadMapping {
 public:
  THeadMapping() = default;
  ~THeadMapping() { Unmap(); }
  THeadMapping(const THeadMapping&) = delete;
  THeadMapping& operator=(const THeadMapping&) = delete;

  // Copies the first count bytes of the file open as fd into buffer, mapping the first page
  // on first use. False (buffer undefined) when they must be read instead.
  bool Copy(int fd, void* buffer, std::size_t count);
  // A file found too short to map is looked at again on the next Copy.
  void Retry();
  // The file was cut to size by its owner: a mapped page past the new end goes.
  void Cut(std::int64_t size);
  void Unmap();
  bool Mapped() const { return State_ == TState::Mapped; }

 private:
  // Broken keeps the zero page mapped until Unmap.
  enum class TState { Untried, Mapped, TooShort, Refused, Broken };

  bool Map(int fd, std::size_t count);

  TState State_ = TState::Untried;
  void* Start_ = nullptr;
  std::size_t Length_ = 0;
  int GuardSlot_ = -1;
};

}  // namespace tarnix
