/*
 * Keeps the handle list of a shared file and does the checked position arithmetic for seeks. Ids
 * come from a counter that AddHandle only raises, so a closed id is not given out again.
 */
#include "engine/files/base_file.h"

#include <algorithm>
#include <limits>

namespace tarnix {

TBaseFile::TBaseFile(std::string fileName) : FileName_(std::move(fileName)) {
  Handles_.reserve(64);
}

TBaseFile::~TBaseFile() = default;

THandleId TBaseFile::AddHandle() {
  if (Handles_.size() >= std::numeric_limits<std::uint16_t>::max()) return 0;
  if (LastHandleId_ == std::numeric_limits<THandleId>::max()) return 0;
  Handles_.push_back(THandle{++LastHandleId_, 0});
  return LastHandleId_;
}

bool TBaseFile::RemoveHandle(THandleId id) {
  auto it =
      std::find_if(Handles_.begin(), Handles_.end(), [id](const THandle& h) { return h.Id == id; });
  if (it == Handles_.end()) return false;
  Handles_.erase(it);
  return true;
}

// The pointer goes stale once a handle is added or removed, as the vector may move its elements.
TBaseFile::THandle* TBaseFile::FindHandle(THandleId id) {
  for (THandle& handle : Handles_) {
    if (handle.Id == id) return &handle;
  }
  return nullptr;
}

bool TBaseFile::HasHandle(THandleId id) const {
  return std::any_of(Handles_.begin(), Handles_.end(),
                     [id](const THandle& h) { return h.Id == id; });
}

// The upper bound is tested by subtraction, before the sum could overflow. Base 5 with offset -8
// gives -3, hence -1.
std::int64_t TBaseFile::SeekTarget(std::int64_t base, std::int64_t offset) {
  if ((offset > 0 && base > std::numeric_limits<std::int64_t>::max() - offset) ||
      base + offset < 0) {
    return -1;
  }
  return base + offset;
}

}  // namespace tarnix
