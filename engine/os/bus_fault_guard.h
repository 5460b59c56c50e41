// Bus-fault guard: a file mapping faults (SIGBUS) when someone cuts the file below a mapped
// page, where a read would just come back short. Ranges registered here are guarded: a fault
// inside one replaces its page with an anonymous zero page and marks the range broken, so
// the access goes on (reading zeros) and its owner, seeing the mark, reads the file instead
// and meets the same error a read would have given.
//
// The handler is process-wide, installed once by the first registration, and chains to the
// handler it found for every fault outside the guarded ranges (or dies by the default
// action when there was none). It only touches atomics and calls mmap and sigaction, which
// are async-signal-safe.
//
// Threads: any thread may register and unregister; a range must be unregistered before its
// pages are unmapped, and nobody may touch them while that happens. Full (BusGuardSlots
// ranges at once): Register refuses, and the caller does without the mapping.
#pragma once

#include <cstddef>

namespace tarnix {

inline constexpr int BusGuardSlots = 1024;

// The slot guarding [start, start + length), -1 when every slot is taken or the handler
// could not be installed.
int RegisterBusGuard(const void* start, std::size_t length);
void UnregisterBusGuard(int slot);
// Whether a fault inside the slot's range replaced a page since it was registered.
bool BusGuardBroken(int slot);

}  // namespace tarnix
