/*
 * Keeps a set of byte ranges that never overlap, ordered by start. Add and Overlaps both find the
 * first range at or after the new start and leave the comparison to OverlapsAt.
 */
#include "engine/locked_ranges.h"

#include <iterator>
#include <limits>

namespace tarnix {

bool TLockedRanges::Valid(std::int64_t start, std::int64_t length) {
  if (start < 0 || length < 1) return false;
  // Subtracting from the maximum avoids overflow in start + length: for start 2^63 - 1, length 1
  // passes (0 <= 0) and length 2 fails (1 <= 0).
  return length - 1 <= std::numeric_limits<std::int64_t>::max() - start;
}

bool TLockedRanges::OverlapsAt(TMap::const_iterator at, std::int64_t start,
                               std::int64_t length) const {
  const std::int64_t end = start + (length - 1);
  // The list never overlaps itself, so only the two neighbours can touch the new range.
  if (at != Items_.end() && at->second.Start <= end) return true;
  if (at != Items_.begin() && std::prev(at)->second.End >= start) return true;
  return false;
}

bool TLockedRanges::Overlaps(std::int64_t start, std::int64_t length) const {
  return OverlapsAt(Items_.lower_bound(start), start, length);
}

bool TLockedRanges::Add(std::int64_t start, std::int64_t length) {
  // Must come first: the end computed below could overflow for an unchecked range.
  if (!Valid(start, length)) return false;
  const auto at = Items_.lower_bound(start);
  if (OverlapsAt(at, start, length)) return false;
  Items_.emplace_hint(at, start, TLockedRange{start, start + (length - 1), length});
  return true;
}

bool TLockedRanges::Remove(std::int64_t start, std::int64_t length, bool exactLength) {
  auto at = Items_.find(start);
  if (at == Items_.end()) return false;
  if (exactLength && at->second.Length != length) return false;
  Items_.erase(at);
  return true;
}

}  // namespace tarnix
