/*
 * Checks where each lock region lies in the file's offset range, for small and large file support.
 * The regions are counted down from a top offset T, and the tests compare them with worked
 * numbers, then with each other, and finally with the limits of a started engine. Directory,
 * transaction and table regions are stacked from T downwards; records and semaphores form a second
 * stack that also starts at T. The two stacks share offsets, so they would collide if used in the
 * same file.
 */
#include "engine/locks/lock_regions.h"

#include <gtest/gtest.h>

#include <set>

#include "engine/core/data_engine.h"

namespace tarnix {
namespace {

// T is the exclusive end of the top region: the highest byte locked is T - 1. The large value is
// the greatest signed 64-bit number, so offsets also fit a signed file position.
constexpr std::uint64_t kSmallT = 4294967295ULL;
constexpr std::uint64_t kLargeT = 9223372036854775807ULL;

struct RegionCase {
  const char* What;
  bool Large;
  // A plain function pointer is enough because the lambdas in the table capture nothing.
  TLockRange (*Get)(const TLockRegions&);
  TLockRange Expected;
};

TEST(LockRegions, EveryRegionAtItsOffsetForBothSettings) {
  // Slot s starts at T - 65535 - 4096 - s * 65535, so slot 1 is 4294967295 - 135166 = 4294832129.
  // Its transaction byte is at T - 65535 - s, and record n is at T - n, so higher numbers lie at
  // lower offsets. The region for all tables is 4096 * 65535 = 268431360 bytes long, one slot more
  // than the 4095 in use.
  const RegionCase cases[] = {
      {"directory",
       false,
       [](const TLockRegions& r) { return r.Directory(); },
       {kSmallT - 65535, 65535}},
      {"transaction",
       false,
       [](const TLockRegions& r) { return r.Transaction(); },
       {kSmallT - 65535 - 4096, 4096}},
      {"slot 1", false, [](const TLockRegions& r) { return r.Table(1); }, {4294832129ULL, 65535}},
      {"slot 4095",
       false,
       [](const TLockRegions& r) { return r.Table(4095); },
       {kSmallT - 65535 - 4096 - 4095ULL * 65535, 65535}},
      {"trans byte 1",
       false,
       [](const TLockRegions& r) { return r.TableTransByte(1); },
       {kSmallT - 65536, 1}},
      {"trans byte 4095",
       false,
       [](const TLockRegions& r) { return r.TableTransByte(4095); },
       {kSmallT - 65535 - 4095, 1}},
      {"all tables",
       false,
       [](const TLockRegions& r) { return r.AllTables(); },
       {4026466304ULL, 268431360}},
      {"record 1", false, [](const TLockRegions& r) { return r.Record(1); }, {kSmallT - 1, 1}},
      {"record 7", false, [](const TLockRegions& r) { return r.Record(7); }, {kSmallT - 7, 1}},
      {"whole table",
       false,
       [](const TLockRegions& r) { return r.WholeTable(); },
       {kSmallT - 200000000, 200000000}},
      {"semaphore 1",
       false,
       [](const TLockRegions& r) { return r.Semaphore(1); },
       {kSmallT - 200000000 - 1, 1}},
      {"semaphore 1024",
       false,
       [](const TLockRegions& r) { return r.Semaphore(1024); },
       {kSmallT - 200000000 - 1024, 1}},
      {"large directory",
       true,
       [](const TLockRegions& r) { return r.Directory(); },
       {kLargeT - 65535, 65535}},
      {"large slot 1",
       true,
       [](const TLockRegions& r) { return r.Table(1); },
       {kLargeT - 135166, 65535}},
      {"large all tables",
       true,
       [](const TLockRegions& r) { return r.AllTables(); },
       {kLargeT - 65535 - 4096 - 268431360, 268431360}},
      {"large record 7", true, [](const TLockRegions& r) { return r.Record(7); }, {kLargeT - 7, 1}},
      {"large whole table",
       true,
       [](const TLockRegions& r) { return r.WholeTable(); },
       {kLargeT - 1000000000, 1000000000}},
      {"large semaphore 3",
       true,
       [](const TLockRegions& r) { return r.Semaphore(3); },
       {kLargeT - 1000000000 - 3, 1}},
  };
  for (const RegionCase& c : cases) {
    const TLockRange got = c.Get(TLockRegions::ForLargeFileSupport(c.Large));
    EXPECT_EQ(got.Offset, c.Expected.Offset) << c.What;
    EXPECT_EQ(got.Length, c.Expected.Length) << c.What;
  }
}

// Exclusion rests on containment: every slot region and every transaction byte inside
// its enclosing region, neighbouring regions disjoint, nothing past T.
TEST(LockRegions, RegionsNestAndNeverOverlapTheirNeighbours) {
  for (bool large : {false, true}) {
    const TLockRegions r = TLockRegions::ForLargeFileSupport(large);
    // The end is exclusive, so two regions touch without overlapping when the end of one equals
    // the offset of the next.
    const auto end = [](TLockRange x) { return x.Offset + x.Length; };
    EXPECT_EQ(end(r.Directory()), r.MaxLockOffset());
    EXPECT_EQ(end(r.Transaction()), r.Directory().Offset);
    EXPECT_EQ(end(r.Table(1)), r.Transaction().Offset);
    EXPECT_EQ(end(r.AllTables()), r.Transaction().Offset);
    // Not an equality, since slot 4095 starts 65535 bytes above the bottom of the region.
    EXPECT_GE(r.Table(4095).Offset, r.AllTables().Offset);
    // Both ends of the slot range and their neighbours are enough, as the offsets move by a fixed
    // step per slot.
    for (std::uint32_t s : {1u, 2u, 4094u, 4095u}) {
      const TLockRange trans = r.TableTransByte(s);
      // Each table's transaction byte must lie inside the transaction region, so that a lock on
      // the whole region conflicts with every one of them.
      EXPECT_GE(trans.Offset, r.Transaction().Offset) << s;
      EXPECT_LT(trans.Offset, end(r.Transaction())) << s;
      if (s > 1) {
        EXPECT_EQ(end(r.Table(s)), r.Table(s - 1).Offset) << s;
      }
    }
    EXPECT_EQ(end(r.WholeTable()), r.MaxLockOffset());
    // The highest record number falls on the first byte of the whole-table region, so a table lock
    // covers every record. One record more would land on the byte of semaphore 1.
    EXPECT_EQ(r.Record(r.MaxRecordCount()).Offset, r.WholeTable().Offset);
    EXPECT_EQ(end(r.Semaphore(1)), r.WholeTable().Offset);
  }
}

// Numbering starts at 1 because the formula would put semaphore 0 at the start of the whole-table
// region, on the byte of the last record.
TEST(LockRegions, SemaphoreRangeIsOneTo1024) {
  EXPECT_FALSE(TLockRegions::ValidSemaphore(0));
  EXPECT_TRUE(TLockRegions::ValidSemaphore(1));
  EXPECT_TRUE(TLockRegions::ValidSemaphore(1024));
  EXPECT_FALSE(TLockRegions::ValidSemaphore(1025));
}

TEST(LockRegions, ReadPicksStayInsideTheRegionAndVary) {
  std::set<std::uint32_t> seen;
  for (int i = 0; i < 2000; ++i) {
    const std::uint32_t pick = RandomReadPick();
    ASSERT_GE(pick, 1u);
    ASSERT_LE(pick, TLockRegions::MaxReadPick);
    seen.insert(pick);
  }
  // Picks spread evenly over some 65000 values would give about 30 repeats in 2000 draws, so 1900
  // leaves ample room for chance and still catches a generator that keeps returning a few values.
  EXPECT_GT(seen.size(), 1900u);
  const TLockRegions r = TLockRegions::ForLargeFileSupport(false);
  EXPECT_EQ(TLockRegions::ReadByte(r.Table(1).Offset, 1).Offset, r.Table(1).Offset);
  // Picks are 1-based: pick 1 is the region's first byte. The highest pick lands at +65533, inside
  // a slot region whose last byte is at +65534.
  EXPECT_EQ(TLockRegions::ReadByte(r.Table(1).Offset, TLockRegions::MaxReadPick).Offset,
            r.Table(1).Offset + 65533);
}

TEST(LockRegions, EngineLimitsGiveTheSameRegions) {
  for (bool large : {false, true}) {
    // A separate engine object keeps the file size setting away from the shared DataEngine(). The
    // setting is made before Startup and the limits are read after it.
    TDataEngine engine;
    engine.SetLargeFileSupport(large);
    engine.Startup();
    const TLockRegions fromEngine = TLockRegions::FromEngine(engine);
    const TLockRegions expected = TLockRegions::ForLargeFileSupport(large);
    EXPECT_EQ(fromEngine.MaxLockOffset(), expected.MaxLockOffset()) << large;
    EXPECT_EQ(fromEngine.MaxRecordCount(), expected.MaxRecordCount()) << large;
    EXPECT_EQ(engine.LockRegionTop(), expected.Directory().Offset) << large;
    EXPECT_EQ(engine.LockRegionRecords(), expected.WholeTable().Offset) << large;
    engine.Shutdown();
  }
}

}  // namespace
}  // namespace tarnix
