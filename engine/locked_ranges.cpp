#include "engine/locked_ranges.h"

#include <algorithm>
#include <limits>

namespace tarnix {

bool TLockedRanges::Valid(std::int64_t start, std::int64_t length) {
  if (start < 0 || length < 1) return false;
  return length - 1 <= std::numeric_limits<std::int64_t>::max() - start;
}

std::size_t TLockedRanges::LowerBound(std::int64_t start) const {
  auto it = std::lower_bound(Items_.begin(), Items_.end(), start,
                             [](const TLockedRange& r, std::int64_t s) { return r.Start < s; });
  return static_cast<std::size_t>(it - Items_.begin());
}

bool TLockedRanges::Overlaps(std::int64_t start, std::int64_t length) const {
  const std::int64_t end = start + (length - 1);
  const std::size_t at = LowerBound(start);
  // The list never overlaps itself, so only the two neighbours can touch the new range.
  if (at < Items_.size() && Items_[at].Start <= end) return true;
  if (at > 0 && Items_[at - 1].End >= start) return true;
  return false;
}

bool TLockedRanges::Add(std::int64_t start, std::int64_t length) {
  if (!Valid(start, length) || Overlaps(start, length)) return false;
  const std::size_t at = LowerBound(start);
  Items_.insert(Items_.begin() + static_cast<std::ptrdiff_t>(at),
                TLockedRange{start, start + (length - 1), length});
  return true;
}

bool TLockedRanges::Remove(std::int64_t start, std::int64_t length, bool exactLength) {
  const std::size_t at = LowerBound(start);
  if (at >= Items_.size() || Items_[at].Start != start) return false;
  if (exactLength && Items_[at].Length != length) return false;
  Items_.erase(Items_.begin() + static_cast<std::ptrdiff_t>(at));
  return true;
}

}  // namespace tarnix
