// Write stamps: one counter per table data file of the process, raised by every cursor after
// it wrote a change through. Cursors of other sessions (other table objects on the same
// files) compare it at each navigation step, so they notice an in-process change without a
// lock or a disk read while nothing changed. Changes of other processes are still noticed
// through the data file's change counter (cache misses, strict change detection).
//
// Any thread may use the stamps; the lookup table has its own lock, the counters are atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

namespace tarnix {

using TWriteStamp = std::atomic<std::uint64_t>;

// The stamp of a data file, by its name (compared as the file registry compares names).
// Shared: every cursor on the file holds it, and it lives as long as any of them.
std::shared_ptr<TWriteStamp> WriteStampOf(std::string_view dataFileName);

}  // namespace tarnix
