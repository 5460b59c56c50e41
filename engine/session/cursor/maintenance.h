// What the cursor's maintenance operations (verify, repair, optimize, alter, upgrade) report
// while they work, what they hand back, and the options they share. Every hook is optional;
// all are called on the cursor's thread, inside the operation.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnix {

struct TMaintenanceHooks {
  // Percent done, 0 first and 100 last, in steps of at least the session's progress step.
  // Setting abort stops a verify after its current part; a repair or optimize stops only
  // while it has changed nothing yet.
  std::function<void(unsigned percent, bool& abort)> OnProgress;
  // One line per problem found or thing done.
  std::function<void(std::string_view line)> OnLog;
  // A record or value the operation cannot keep, named before anything is changed;
  // clearing proceed stops the operation with the table as it was.
  std::function<void(std::string_view what, bool& proceed)> OnDataLost;
};

// Options of the operations that rewrite the table.
struct TMaintenanceOptions {
  // No backup copies of the old files are kept.
  bool NoBackup = false;
  // Optimize: the records are written in the order of this index ("" the primary index).
  std::string IndexName;
};

// A field of an altered table that takes the values of the old field of the same name
// (compared without regard to case), or none when there is no such field.
inline constexpr std::int16_t AlterSameName = -1;

struct TMaintenanceReport {
  // What the check before the work found (verify: the whole answer).
  std::vector<std::string> Problems;
  // Records or values given up, as the data-lost hook heard them.
  std::vector<std::string> Lost;
  // What the check after the work found: empty for a table made sound.
  std::vector<std::string> Remaining;
  std::uint32_t RecordsKept = 0;
  bool IndexesRebuilt = false;
  // Stopped through a hook before anything changed.
  bool Aborted = false;
};

}  // namespace tarnix
