/*
 * Checks a bitmap of numbers counted from 1 against a std::set that takes the same random changes,
 * then by hand for a full reset, growth and combining. Where a walk finds nothing the bitmap
 * answers 0, so the end of the set is turned into 0 before comparing.
 */
#include "engine/session/cursor/view_bitmap.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <set>

namespace tarnix {
namespace {

// Random sets around the 64-bit word edges against std::set: every walk and count.
TEST(ViewBitmap, MatchesASetAcrossWordEdges) {
  std::mt19937 random(3);
  for (std::uint32_t slots : {1u, 63u, 64u, 65u, 128u, 200u}) {
    TViewBitmap bits;
    bits.Reset(slots);
    std::set<std::uint32_t> model;
    for (int i = 0; i < 300; ++i) {
      const std::uint32_t n = random() % slots + 1;
      if (random() % 3 == 0) {
        bits.Clear(n);
        model.erase(n);
      } else {
        bits.Set(n);
        model.insert(n);
      }
    }
    ASSERT_EQ(bits.Count(), model.size());
    // Starts at 0 and ends one past the last slot, so the walks also get numbers that can't be in
    // the set.
    for (std::uint32_t n = 0; n <= slots + 1; ++n) {
      auto above = model.upper_bound(n);
      EXPECT_EQ(bits.Next(n), above == model.end() ? 0u : *above) << slots << " " << n;
      // The element before lower_bound is the greatest one strictly below n: with 3 and 7 set,
      // Prior(7) is 3 and Prior(3) is 0.
      auto below = model.lower_bound(n);
      EXPECT_EQ(bits.Prior(n), below == model.begin() ? 0u : *std::prev(below))
          << slots << " " << n;
      EXPECT_EQ(bits.Rank(n),
                static_cast<std::uint32_t>(std::distance(model.begin(), model.upper_bound(n))));
    }
    std::uint32_t k = 0;
    for (std::uint32_t n : model) EXPECT_EQ(bits.Nth(++k), n);
    EXPECT_EQ(bits.Nth(k + 1), 0u);
  }
}

TEST(ViewBitmap, FullResetAndCombining) {
  TViewBitmap all, some;
  all.Reset(70, true);
  EXPECT_EQ(all.Count(), 70u);
  EXPECT_EQ(all.Prior(71), 70u);
  EXPECT_FALSE(all.Test(71));
  some.Reset(70);
  some.Set(5);
  some.Set(69);
  all.IntersectWith(some);
  EXPECT_EQ(all.Count(), 2u);
  some.Set(100);  // grows for an appended record
  EXPECT_TRUE(some.Test(100));
  EXPECT_EQ(some.Next(69), 100u);
  all.UniteWith(some);
  EXPECT_EQ(all.Count(), 3u);
}

}  // namespace
}  // namespace tarnix
