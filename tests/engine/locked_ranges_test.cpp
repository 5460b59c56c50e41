// The locked-range list against a plain list searched from end to end: many random adds,
// removals and overlap questions, in both directions of travel that record locks take.
#include "engine/locked_ranges.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace tarnix {
namespace {

struct TModel {
  std::vector<TLockedRange> Items;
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
  bool Remove(std::int64_t start, std::int64_t length, bool exactLength) {
    const auto at = std::find_if(Items.begin(), Items.end(),
                                 [&](const TLockedRange& r) { return r.Start == start; });
    if (at == Items.end() || (exactLength && at->Length != length)) return false;
    Items.erase(at);
    return true;
  }
};

TEST(LockedRanges, MatchesPlainListUnderRandomOperations) {
  std::mt19937 random(11);
  TLockedRanges ranges;
  TModel model;
  for (int step = 0; step < 20000; ++step) {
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
        if (length >= 1 && start >= 0) {
          ASSERT_EQ(ranges.Overlaps(start, length), model.Overlaps(start, length)) << step;
        }
    }
    ASSERT_EQ(ranges.Count(), model.Items.size()) << step;
  }
}

TEST(LockedRanges, ManyAdjacentLocksComeAndGoInEitherOrder) {
  constexpr std::int64_t top = 1'000'000;
  TLockedRanges ranges;
  for (std::int64_t n = 0; n < 50000; ++n) ASSERT_TRUE(ranges.Add(top - n, 1));  // descending
  EXPECT_FALSE(ranges.Add(top - 49999, 2));
  EXPECT_TRUE(ranges.Overlaps(top - 100, 1));
  EXPECT_FALSE(ranges.Overlaps(top + 1, 10));
  for (std::int64_t n = 0; n < 50000; ++n) ASSERT_TRUE(ranges.Remove(top - n, 1, true));
  EXPECT_EQ(ranges.Count(), 0u);
  for (std::int64_t n = 0; n < 1000; ++n) ASSERT_TRUE(ranges.Add(n * 2, 2));  // ascending
  EXPECT_FALSE(ranges.Remove(2, 1, true));
  EXPECT_TRUE(ranges.Remove(2, 1, false));
  ranges.Clear();
  EXPECT_EQ(ranges.Count(), 0u);
  EXPECT_TRUE(ranges.Add(2, 1));
}

}  // namespace
}  // namespace tarnix
