// TLockedRanges: the byte ranges locked through one base file, kept sorted by start and never
// overlapping. A memory file's locks live only here; a physical file also keeps its
// operating-system locks here so that two users in this process exclude each other (the
// operating system lets one open file description take overlapping locks freely).
//
// A transaction may hold a lock per record, so insert, find and remove are logarithmic in
// the count; removed entries are kept for reuse, so a steady lock/unlock pattern allocates
// nothing.
//
// Not thread-safe: the owning base file guards it with its range lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory_resource>

namespace tarnix {

struct TLockedRange {
  std::int64_t Start = 0;
  std::int64_t End = 0;  // Start + Length - 1
  std::int64_t Length = 0;
};

class TLockedRanges {
 public:
  TLockedRanges() = default;
  TLockedRanges(const TLockedRanges&) = delete;
  TLockedRanges& operator=(const TLockedRanges&) = delete;

  // A range lockable at all: start >= 0, length >= 1, last byte <= 2^63 - 1.
  static bool Valid(std::int64_t start, std::int64_t length);
  // Inserts the range; false when it is not valid or overlaps a recorded one.
  bool Add(std::int64_t start, std::int64_t length);
  bool Overlaps(std::int64_t start, std::int64_t length) const;
  // Removes the range that starts at start; with exactLength its length must match too.
  bool Remove(std::int64_t start, std::int64_t length, bool exactLength);
  void Clear() { Items_.clear(); }
  std::size_t Count() const { return Items_.size(); }

 private:
  using TMap = std::pmr::map<std::int64_t, TLockedRange>;
  // at: the first range starting at or after start.
  bool OverlapsAt(TMap::const_iterator at, std::int64_t start, std::int64_t length) const;

  // Start -> range. The pool outlives the map, which is declared after it.
  std::pmr::unsynchronized_pool_resource Pool_;
  TMap Items_{&Pool_};
};

}  // namespace tarnix
