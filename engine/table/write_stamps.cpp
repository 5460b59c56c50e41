/*
 * Hands out one shared counter per data file from a process-wide map; the map keeps weak
 * references only, so the callers own the counters.
 */
#include "engine/table/write_stamps.h"

#include <map>
#include <mutex>
#include <string>

#include "engine/core/text_utils.h"
#include "engine/files/file_registry.h"

namespace tarnix {

std::shared_ptr<TWriteStamp> WriteStampOf(std::string_view dataFileName) {
  static std::mutex lock;
  static std::map<std::string, std::weak_ptr<TWriteStamp>> stamps;
  const std::string key = PlainUpper(TFileRegistry::CleanName(dataFileName));
  std::lock_guard guard(lock);
  // Stamps of files nobody uses any more are dropped on the way.
  std::erase_if(stamps, [](const auto& entry) { return entry.second.expired(); });
  std::weak_ptr<TWriteStamp>& slot = stamps[key];
  std::shared_ptr<TWriteStamp> stamp = slot.lock();
  if (!stamp) {
    // Starting again at 0 goes unnoticed, as nobody holds the earlier counter any more.
    stamp = std::make_shared<TWriteStamp>(0);
    slot = stamp;
  }
  return stamp;
}

}  // namespace tarnix
