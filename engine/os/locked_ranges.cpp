/*
 * Keeps a sorted map from each entry's first byte to its inclusive last byte, with a separate
 * count of locks. Adding looks up the first entry at or after the new start, refuses an overlap
 * and reuses that position as the insertion hint. Removing finds the entry holding a byte, then
 * erases or cuts it. Runs join when added and split when released, so the lock count moves
 * independently of the number of entries.
 */
#include "engine/os/locked_ranges.h"

#include <iterator>
#include <limits>
#include <utility>

namespace tarnix {

namespace {
constexpr std::int64_t MaxByte = std::numeric_limits<std::int64_t>::max();
}  // namespace

bool TLockedRanges::Valid(std::int64_t start, std::int64_t length) {
  if (start < 0 || length < 1) return false;
  // Subtracting avoids overflow in start + length: at start = MaxByte, length 1 passes (0 <= 0)
  // and length 2 fails (1 <= 0).
  return length - 1 <= MaxByte - start;
}

TLockedRanges::TMap::iterator TLockedRanges::Holding(std::int64_t byte) {
  auto at = Items_.upper_bound(byte);
  if (at == Items_.begin()) return Items_.end();
  --at;
  return at->second.End >= byte ? at : Items_.end();
}

// Correct only when at is lower_bound(start) and the range is valid.
bool TLockedRanges::OverlapsAt(TMap::const_iterator at, std::int64_t start,
                               std::int64_t length) const {
  const std::int64_t end = start + (length - 1);
  // The list never overlaps itself, so only the two neighbours can touch the new range.
  if (at != Items_.end() && at->first <= end) return true;
  if (at != Items_.begin() && std::prev(at)->second.End >= start) return true;
  return false;
}

bool TLockedRanges::Overlaps(std::int64_t start, std::int64_t length) const {
  return OverlapsAt(Items_.lower_bound(start), start, length);
}

bool TLockedRanges::Add(std::int64_t start, std::int64_t length) {
  // A lone byte is stored as a run of one, so later neighbours can join it.
  if (length == 1) return AddRun(start, 1);
  if (!Valid(start, length)) return false;
  const auto at = Items_.lower_bound(start);
  if (OverlapsAt(at, start, length)) return false;
  Items_.emplace_hint(at, start, TEntry{start + (length - 1), false});
  ++Locks_;
  return true;
}

bool TLockedRanges::AddRun(std::int64_t start, std::int64_t length) {
  if (!Valid(start, length)) return false;
  const auto next = Items_.lower_bound(start);
  if (OverlapsAt(next, start, length)) return false;
  const std::int64_t end = start + (length - 1);
  // Record locks arrive next to the previous one, mostly just below it: the run they join
  // grows instead of a new entry being made.
  const auto prev = next == Items_.begin() ? Items_.end() : std::prev(next);
  const bool joinPrev = prev != Items_.end() && prev->second.Run && prev->second.End == start - 1;
  // Testing end < MaxByte first keeps end + 1 from overflowing.
  const bool joinNext =
      next != Items_.end() && next->second.Run && end < MaxByte && next->first == end + 1;
  // Adding byte 7 between runs [5,6] and [8,9] leaves the single run [5,9].
  if (joinPrev && joinNext) {
    prev->second.End = next->second.End;
    Items_.erase(next);
  } else if (joinPrev) {
    prev->second.End = end;
  } else if (joinNext) {
    // Map keys are immutable in place, so the node is taken out and rekeyed; its successor must be
    // fetched before extraction.
    const auto after = std::next(next);
    auto node = Items_.extract(next);
    node.key() = start;
    Items_.insert(after, std::move(node));
  } else {
    Items_.emplace_hint(next, start, TEntry{end, true});
  }
  Locks_ += static_cast<std::size_t>(length);
  return true;
}

void TLockedRanges::CutRun(TMap::iterator at, std::int64_t start, std::int64_t end) {
  const std::int64_t runStart = at->first;
  const std::int64_t runEnd = at->second.End;
  if (start == runStart && end == runEnd) {
    Items_.erase(at);
  } else if (start == runStart) {
    const auto after = std::next(at);
    auto node = Items_.extract(at);
    node.key() = end + 1;
    Items_.insert(after, std::move(node));
  } else if (end == runEnd) {
    at->second.End = start - 1;
  } else {
    // Cutting byte 7 from [5,9] leaves [5,6] and a new run [8,9].
    at->second.End = start - 1;
    Items_.emplace_hint(std::next(at), end + 1, TEntry{runEnd, true});
  }
}

bool TLockedRanges::Remove(std::int64_t start, std::int64_t length, bool exactLength) {
  const auto at = Holding(start);
  if (at == Items_.end()) return false;
  if (at->second.Run) {
    // Inside a run the lock that starts at start is its single byte.
    if (exactLength && length != 1) return false;
    CutRun(at, start, start);
  } else {
    if (at->first != start) return false;
    if (exactLength && at->second.End - start + 1 != length) return false;
    Items_.erase(at);
  }
  --Locks_;
  return true;
}

bool TLockedRanges::RemoveRun(std::int64_t start, std::int64_t length) {
  if (!Valid(start, length)) return false;
  const auto at = Holding(start);
  const std::int64_t end = start + (length - 1);
  // Touching runs are always joined, so single-byte locks covering the whole range must lie in one
  // entry.
  if (at == Items_.end() || !at->second.Run || at->second.End < end) return false;
  CutRun(at, start, end);
  Locks_ -= static_cast<std::size_t>(length);
  return true;
}

void TLockedRanges::Clear() {
  Items_.clear();
  Locks_ = 0;
}

}  // namespace tarnix
