// TLockedRanges: the byte ranges locked through one base file, kept sorted by start and never
// overlapping. A memory file's locks live only here; a physical file also keeps its
// operating-system locks here so that two users in this process exclude each other (the
// operating system lets one open file description take overlapping locks freely).
//
// A transaction may hold a lock per record, and record bytes lie next to each other. So
// single-byte locks that touch are kept as one entry, a run, which still remembers that each
// byte was locked alone: an unlock of one byte splits the run, and only a run unlock may
// release several of its bytes at once. A lock of several bytes is never merged with
// anything and must be unlocked as it was locked. Insert, find and remove are logarithmic in
// the number of entries; removed entries are kept for reuse, so steady locking allocates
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
  // Inserts the range as one lock; false when it is not valid or overlaps a recorded one.
  bool Add(std::int64_t start, std::int64_t length);
  // Inserts length single-byte locks from start; false (nothing added) as for Add.
  bool AddRun(std::int64_t start, std::int64_t length);
  bool Overlaps(std::int64_t start, std::int64_t length) const;
  // Removes the lock that starts at start; with exactLength its length must match too.
  bool Remove(std::int64_t start, std::int64_t length, bool exactLength);
  // Removes length single-byte locks from start at once; false (nothing removed) unless every
  // byte of the range is held as a lock of its own.
  bool RemoveRun(std::int64_t start, std::int64_t length);
  void Clear();
  // Locks held (a run counts each of its bytes).
  std::size_t Count() const { return Locks_; }

 private:
  struct TEntry {
    std::int64_t End = 0;
    bool Run = false;  // bytes locked one by one
  };
  using TMap = std::pmr::map<std::int64_t, TEntry>;  // start -> entry
  // The entry holding byte, or end().
  TMap::iterator Holding(std::int64_t byte);
  bool OverlapsAt(TMap::const_iterator at, std::int64_t start, std::int64_t length) const;
  // Takes bytes [start, end] out of the run at (they must lie inside it).
  void CutRun(TMap::iterator at, std::int64_t start, std::int64_t end);

  // The pool outlives the map, which is declared after it.
  std::pmr::unsynchronized_pool_resource Pool_;
  TMap Items_{&Pool_};
  std::size_t Locks_ = 0;
};

}  // namespace tarnix
