// The locked-range list against a plain list searched from end to end: many random adds,
// removals and overlap questions, in both directions of travel that record locks take.
#include "engine/os/locked_ranges.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace tarnix {
namespace {

// The reference for TLockedRanges, kept simple enough to check by eye: one item per lock, never
// merged, and searched in full each time. End is inclusive, so a lock of 5 bytes at 10 is stored
// as {10, 14, 5}.
struct TModel {
  std::vector<TLockedRange> Items;
  // Two ranges overlap when each starts no later than the other ends. A question about 10 to 14
  // meets a lock at 14 but not one at 15. The length must be at least 1, or end falls before
  // start.
  bool Overlaps(std::int64_t start, std::int64_t length) const {
    const std::int64_t end = start + length - 1;
    return std::any_of(Items.begin(), Items.end(),
                       [&](const TLockedRange& r) { return r.Start <= end && start <= r.End; });
  }
  bool Add(std::int64_t start, std::int64_t length) {
    if (!TLockedRanges::Valid(start, length) || Overlaps(start, length)) return false;
    Items.push_back({start, start + length - 1, length});
    return true;
  }
  // Looks for a lock by its first byte, which at most one item can have because Add refuses
  // overlaps. Without exactLength the whole lock goes, whatever length was passed; a start in the
  // middle of a lock finds nothing.
  bool Remove(std::int64_t start, std::int64_t length, bool exactLength) {
    const auto at = std::find_if(Items.begin(), Items.end(),
                                 [&](const TLockedRange& r) { return r.Start == start; });
    if (at == Items.end() || (exactLength && at->Length != length)) return false;
    Items.erase(at);
    return true;
  }
  // All or nothing: one held byte refuses the entire run. On success each byte becomes its own
  // lock, so a run of 4 raises the count by 4 and its bytes can be released singly.
  bool AddRun(std::int64_t start, std::int64_t length) {
    if (!TLockedRanges::Valid(start, length) || Overlaps(start, length)) return false;
    for (std::int64_t b = start; b < start + length; ++b) Items.push_back({b, b, 1});
    return true;
  }
  // Every byte must be a lock of its own.
  bool RemoveRun(std::int64_t start, std::int64_t length) {
    if (!TLockedRanges::Valid(start, length)) return false;
    // The full check comes before any erasing, so a refused run leaves the list unchanged.
    for (std::int64_t b = start; b < start + length; ++b) {
      if (std::none_of(Items.begin(), Items.end(),
                       [&](const TLockedRange& r) { return r.Start == b && r.Length == 1; }))
        return false;
    }
    std::erase_if(Items, [&](const TLockedRange& r) {
      return r.Length == 1 && r.Start >= start && r.Start < start + length;
    });
    return true;
  }
};

TEST(LockedRanges, MatchesPlainListUnderRandomOperations) {
  std::mt19937 random(11);
  TLockedRanges ranges;
  TModel model;
  for (int step = 0; step < 20000; ++step) {
    // The cast comes before the subtraction because random() is unsigned, and 0 - 2 would wrap to
    // a huge number. Starts run from -2 to 297 and lengths from 0 to 5, so the ranges to be
    // refused turn up as well. The model uses TLockedRanges::Valid itself, so agreement there
    // shows that Add applies the rule, not that the rule is right.
    const std::int64_t start = static_cast<std::int64_t>(random() % 300) - 2;
    const std::int64_t length = static_cast<std::int64_t>(random() % 6);
    switch (random() % 3) {
      case 0:
        ASSERT_EQ(ranges.Add(start, length), model.Add(start, length)) << step;
        break;
      case 1: {
        const bool exact = random() % 2 == 0;
        ASSERT_EQ(ranges.Remove(start, length, exact), model.Remove(start, length, exact)) << step;
        break;
      }
      default:
        // Overlaps is asked about proper ranges only; the model gives no meaningful answer for a
        // length of 0.
        if (length >= 1 && start >= 0) {
          ASSERT_EQ(ranges.Overlaps(start, length), model.Overlaps(start, length)) << step;
        }
    }
    // Checked after every step, so a difference is reported at the operation that caused it and
    // not thousands of steps later.
    ASSERT_EQ(ranges.Count(), model.Items.size()) << step;
  }
}

TEST(LockedRanges, ManyAdjacentLocksComeAndGoInEitherOrder) {
  constexpr std::int64_t top = 1'000'000;
  TLockedRanges ranges;
  for (std::int64_t n = 0; n < 50000; ++n) ASSERT_TRUE(ranges.Add(top - n, 1));  // descending
  // The lowest lock is at top - 49999 = 950001, and this range covers it and 950002, so both bytes
  // are taken.
  EXPECT_FALSE(ranges.Add(top - 49999, 2));
  EXPECT_TRUE(ranges.Overlaps(top - 100, 1));
  EXPECT_FALSE(ranges.Overlaps(top + 1, 10));
  for (std::int64_t n = 0; n < 50000; ++n) ASSERT_TRUE(ranges.Remove(top - n, 1, true));
  EXPECT_EQ(ranges.Count(), 0u);
  for (std::int64_t n = 0; n < 1000; ++n) ASSERT_TRUE(ranges.Add(n * 2, 2));  // ascending
  // The locks are now 0-1, 2-3 and so on. An exact removal of one byte at 2 fails because that
  // lock has two; the next call ignores the length and releases bytes 2 and 3 together.
  EXPECT_FALSE(ranges.Remove(2, 1, true));
  EXPECT_TRUE(ranges.Remove(2, 1, false));
  ranges.Clear();
  EXPECT_EQ(ranges.Count(), 0u);
  // The list must be usable again after Clear, with nothing left that blocks a new lock.
  EXPECT_TRUE(ranges.Add(2, 1));
}

// Single-byte locks that touch share one entry; runs come and go whole or in part, and
// nothing may release a byte that was locked as part of a longer range.
TEST(LockedRanges, RunsMatchPlainListUnderRandomOperations) {
  std::mt19937 random(5);
  TLockedRanges ranges;
  TModel model;
  for (int step = 0; step < 20000; ++step) {
    // A narrower span than in the test above, -1 to 118, keeps the list crowded, so that locks
    // often touch and runs are joined, split and cut at either end.
    const std::int64_t start = static_cast<std::int64_t>(random() % 120) - 1;
    const std::int64_t length = static_cast<std::int64_t>(random() % 5);
    switch (random() % 5) {
      case 0:
        ASSERT_EQ(ranges.Add(start, length), model.Add(start, length)) << step;
        break;
      case 1:
        ASSERT_EQ(ranges.AddRun(start, length), model.AddRun(start, length)) << step;
        break;
      case 2: {
        const bool exact = random() % 2 == 0;
        ASSERT_EQ(ranges.Remove(start, length, exact), model.Remove(start, length, exact)) << step;
        break;
      }
      case 3:
        ASSERT_EQ(ranges.RemoveRun(start, length), model.RemoveRun(start, length)) << step;
        break;
      default:
        if (length >= 1 && start >= 0) {
          ASSERT_EQ(ranges.Overlaps(start, length), model.Overlaps(start, length)) << step;
        }
    }
    // Count must give the number of locks, not of stored entries: five touching single-byte locks
    // count as 5 even when they share one entry.
    ASSERT_EQ(ranges.Count(), model.Items.size()) << step;
  }
}

// Each case starts from the same locks: single bytes at 10 to 14, 18 and 19, and one lock over 20
// and 21. A run is released only if each of its bytes is a single-byte lock, so 18 to 20 is
// refused because byte 20 belongs to the longer one.
TEST(LockedRanges, RunUnlockTakesOnlyBytesHeldAlone) {
  struct TCase {
    const char* Name;
    std::int64_t Start, Length;
    bool Removed;
  } const cases[] = {
      {"whole run", 10, 5, true},
      {"head", 10, 2, true},
      {"tail", 13, 2, true},
      {"middle", 11, 3, true},
      {"one byte", 12, 1, true},
      {"past the run's end", 12, 4, false},
      {"into the byte before", 9, 3, false},
      {"a lock of two bytes", 20, 2, false},
      {"a run then a lock of two bytes", 18, 3, false},
      {"nothing held", 30, 2, false},
  };
  for (const TCase& c : cases) {
    TLockedRanges ranges;
    // Record n is locked at a fixed top minus n, so locking records in rising order adds bytes in
    // falling order.
    for (std::int64_t b = 14; b >= 10; --b) ASSERT_TRUE(ranges.Add(b, 1));  // as records come
    ASSERT_TRUE(ranges.Add(18, 1));
    ASSERT_TRUE(ranges.Add(19, 1));
    ASSERT_TRUE(ranges.Add(20, 2));
    EXPECT_EQ(ranges.RemoveRun(c.Start, c.Length), c.Removed) << c.Name;
    // The setup makes 5 + 2 + 1 = 8 locks, the two-byte one counting once. Releasing the middle,
    // 11 to 13, leaves 5.
    const std::size_t left = 8 - (c.Removed ? static_cast<std::size_t>(c.Length) : 0);
    EXPECT_EQ(ranges.Count(), left) << c.Name;
    // What was not released stays locked, one byte at a time.
    for (std::int64_t b = 10; b <= 14; ++b) {
      const bool released = c.Removed && b >= c.Start && b < c.Start + c.Length;
      EXPECT_EQ(ranges.Overlaps(b, 1), !released) << c.Name << " byte " << b;
    }
    // The two-byte lock must come through every case whole: it can't be released as one byte, and
    // it is still there to be released as two.
    EXPECT_FALSE(ranges.Remove(20, 1, true)) << c.Name;
    EXPECT_TRUE(ranges.Remove(20, 2, true)) << c.Name;
  }
}

}  // namespace
}  // namespace tarnix
