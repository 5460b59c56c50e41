// Memory files: chunk arithmetic, per-handle positions, truncation and range locks.
#include "engine/files/memory_file.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "engine/core/data_engine.h"

namespace tarnix {
namespace {

// Tests an in-memory file that stores its content in chunks of fixed size and is used through
// numbered handles. The tests seek, write and read through a handle and then check size, capacity
// and position, where capacity grows in whole chunks and a write of zero bytes cuts the file at
// the position. Positions belong to the handles, while content and range locks belong to the file:
// the content outlives the last close, the locks do not.
constexpr std::int64_t Chunk = TMemoryFile::ChunkSize;

// Counts up from start and wraps after 255, so Bytes(300, 7) holds 255 at index 248 and 0 at index
// 249.
std::vector<std::uint8_t> Bytes(std::size_t count, std::uint8_t start) {
  std::vector<std::uint8_t> bytes(count);
  std::iota(bytes.begin(), bytes.end(), start);
  return bytes;
}

class MemoryFileTest : public ::testing::Test {
 protected:
  void SetUp() override { Id = static_cast<THandleId>(File.CreateHandle()); }
  TMemoryFile File{"mem/test"};
  THandleId Id = 0;
};

TEST_F(MemoryFileTest, WritesAcrossChunkBoundariesReadBackContiguously) {
  const struct {
    std::int64_t Position;
    std::uint32_t Count;
  } cases[] = {
      {0, 10},        {Chunk - 3, 10},  // crosses one boundary
      {Chunk - 1, 1}, {Chunk, 1},       // last byte of chunk 0, first of chunk 1
      {5, 3 * Chunk},                   // spans four chunks
  };
  for (const auto& c : cases) {
    TMemoryFile file("mem/chunks");
    const auto id = static_cast<THandleId>(file.CreateHandle());
    const auto data = Bytes(c.Count, 7);
    ASSERT_EQ(file.SeekData(id, soBeginning, c.Position), c.Position);
    ASSERT_EQ(file.WriteData(id, data.data(), c.Count), c.Count);
    const std::int64_t end = c.Position + c.Count;
    EXPECT_EQ(file.Size(), end);
    // Rounds the end up to whole chunks: a write of 10 bytes at Chunk - 3 ends at Chunk + 7 and
    // needs two chunks, while one byte at Chunk - 1 ends exactly at Chunk and needs one.
    EXPECT_EQ(file.Capacity(), (end + Chunk - 1) / Chunk * Chunk);
    EXPECT_EQ(file.Capacity() % Chunk, 0);
    EXPECT_EQ(file.SeekData(id, soCurrent, 0), end);
    std::vector<std::uint8_t> back(c.Count);
    file.SeekData(id, soBeginning, c.Position);
    ASSERT_EQ(file.ReadData(id, back.data(), c.Count), c.Count);
    EXPECT_EQ(back, data);
    // The gap in front of the write reads as zeros.
    if (c.Position > 0) {
      std::uint8_t first = 1;
      file.SeekData(id, soBeginning, 0);
      file.ReadData(id, &first, 1);
      EXPECT_EQ(first, 0);
    }
  }
}

TEST_F(MemoryFileTest, ReadsStopAtTheEnd) {
  const auto data = Bytes(100, 1);
  File.WriteData(Id, data.data(), 100);
  std::uint8_t buffer[200];
  const struct {
    std::int64_t Position;
    std::uint32_t Count;
    std::int64_t Expected;
  } cases[] = {{90, 50, 10}, {100, 5, 0}, {500, 5, 0}, {0, 0, 0}};
  // Seeking past the end is allowed and the read there returns 0, not an error; 50 bytes asked for
  // at 90 of 100 give the 10 that remain.
  for (const auto& c : cases) {
    File.SeekData(Id, soBeginning, c.Position);
    EXPECT_EQ(File.ReadData(Id, buffer, c.Count), c.Expected) << c.Position;
  }
}

TEST_F(MemoryFileTest, HandlesKeepTheirOwnPositions) {
  const auto second = static_cast<THandleId>(File.OpenHandle());
  ASSERT_GT(second, Id);
  const auto data = Bytes(50, 0);
  File.WriteData(Id, data.data(), 50);
  EXPECT_EQ(File.SeekData(second, soCurrent, 0), 0);
  std::uint8_t byte = 0xFF;
  File.SeekData(second, soBeginning, 20);
  File.ReadData(second, &byte, 1);
  EXPECT_EQ(byte, 20);
  EXPECT_EQ(File.SeekData(Id, soCurrent, 0), 50);
  EXPECT_EQ(File.SeekData(second, soEnd, -10), 40);
  EXPECT_EQ(File.SeekData(999, soBeginning, 5), 0);  // unknown id
  EXPECT_LT(File.SeekData(Id, soEnd, -51), 0);       // before the start
  EXPECT_EQ(File.SeekData(Id, soCurrent, 0), 50);
  // 50 plus the largest signed 64-bit value does not fit, so the seek must be refused instead of
  // wrapping; like the seek before the start, it leaves the position at 50.
  EXPECT_LT(File.SeekData(Id, soCurrent, std::numeric_limits<std::int64_t>::max()), 0);
  EXPECT_EQ(File.SeekData(Id, soCurrent, 0), 50);
  // Ids are never reused.
  File.CloseHandle(second);
  EXPECT_GT(static_cast<THandleId>(File.OpenHandle()), second);
  EXPECT_EQ(File.HandleCount(), 2);
}

TEST_F(MemoryFileTest, WritingZeroBytesTruncates) {
  const auto data = Bytes(static_cast<std::size_t>(Chunk + 100), 3);
  File.WriteData(Id, data.data(), static_cast<std::uint32_t>(data.size()));
  // Somewhere inside: the size shrinks, the capacity stays.
  File.SeekData(Id, soBeginning, 10);
  EXPECT_EQ(File.WriteData(Id, nullptr, 0), 0);
  EXPECT_EQ(File.Size(), 10);
  EXPECT_EQ(File.Capacity(), 2 * Chunk);
  // Growing again shows zeros where the old bytes were, as a file would.
  File.SeekData(Id, soBeginning, 60);
  std::uint8_t one = 1;
  File.WriteData(Id, &one, 1);
  std::uint8_t back[61];
  File.SeekData(Id, soBeginning, 0);
  ASSERT_EQ(File.ReadData(Id, back, 61), 61);
  EXPECT_EQ(back[9], data[9]);
  // The data counts up from 3, so these indexes held 13 to 62 before the cut. The chunk was kept,
  // so they read as zeros only if the cut or the later growth clears them.
  for (int k = 10; k < 60; ++k) ASSERT_EQ(back[k], 0) << k;
  // At position 0 every chunk goes.
  File.SeekData(Id, soBeginning, 0);
  EXPECT_EQ(File.WriteData(Id, nullptr, 0), 0);
  EXPECT_EQ(File.Size(), 0);
  EXPECT_EQ(File.Capacity(), 0);
}

TEST_F(MemoryFileTest, WriteFarBeyondTheSizeLimitFailsWithoutAllocating) {
  // The position itself is accepted, and adding one byte still fits in 64 bits, so the write fails
  // on the size limit and not on overflow. Size and capacity must both stay 0 afterwards.
  File.SeekData(Id, soBeginning, std::int64_t{1} << 62);
  std::uint8_t byte = 1;
  EXPECT_EQ(File.WriteData(Id, &byte, 1), -1);
  EXPECT_EQ(File.Size(), 0);
  EXPECT_EQ(File.Capacity(), 0);
  EXPECT_EQ(File.SeekData(Id, soEnd, 0), 0);
}

TEST_F(MemoryFileTest, CreateHandleStartsEmpty) {
  const auto data = Bytes(100, 1);
  File.WriteData(Id, data.data(), 100);
  File.CloseHandle(Id);
  // Closing the last handle keeps the content, so it is CreateHandle that must throw away the 100
  // bytes; OpenHandle would still find them.
  const auto id = static_cast<THandleId>(File.CreateHandle());
  EXPECT_EQ(File.GetSize(), 0);
  EXPECT_EQ(File.Capacity(), 0);
  EXPECT_EQ(File.SeekData(id, soCurrent, 0), 0);
}

TEST(MemoryFileLocks, OverlapFailsAdjacencySucceedsUnlockByStart) {
  TMemoryFile file("mem/locks");
  struct TStep {
    bool Lock;
    std::int64_t Length, Offset;
    bool Expected;
  };
  // The steps build on each other, and a refused lock must leave nothing behind. Before the first
  // unlock, 95 to 114 is held by three adjoining locks, plus the highest byte, where offset plus
  // length would exceed a signed 64-bit value. Unlocking at 100 frees only the ten bytes of the
  // lock that starts there, and the length of 999 is ignored.
  const TStep steps[] = {
      {true, 10, 100, true},                                      // 100..109
      {true, 10, 100, false},                                     // same start
      {true, 10, 95, false},                                      // overlaps the front
      {true, 1, 109, false},                                      // last byte
      {true, 5, 110, true},                                       // adjacent after
      {true, 5, 95, true},                                        // adjacent before: 95..99
      {true, 100, 50, false},                                     // covers several
      {true, 0, 500, false},                                      // empty range
      {true, 1, -1, false},                                       // before the file
      {true, 1, std::numeric_limits<std::int64_t>::max(), true},  // highest lockable byte
      {false, 999, 100, true},                                    // by start, length not compared
      {false, 10, 100, false},                                    // gone
      {false, 5, 101, false},                                     // no range starts there
      {true, 10, 100, true},                                      // free again
  };
  for (const TStep& s : steps) {
    const bool result =
        s.Lock ? file.LockRange(s.Length, s.Offset) : file.UnlockRange(s.Length, s.Offset);
    EXPECT_EQ(result, s.Expected) << (s.Lock ? "lock " : "unlock ") << s.Offset << "+" << s.Length;
  }
}

// A user that forgets to unlock must not hold the bytes once nobody has the file open; the
// content stays.
TEST(MemoryFileLocks, LastCloseDropsTheLocksButNotTheContent) {
  TMemoryFile file("mem/forgotten");
  const auto first = static_cast<THandleId>(file.CreateHandle());
  const auto second = static_cast<THandleId>(file.OpenHandle());
  ASSERT_EQ(file.WriteData(first, "abc", 3), 3);
  ASSERT_TRUE(file.LockRange(10, 100));
  ASSERT_EQ(file.CloseHandle(first), 0);
  // LockRange takes no handle, so the lock is not tied to first and does not go with it; while
  // second is open, even the same range is refused.
  EXPECT_FALSE(file.LockRange(10, 100)) << "a handle is still open";
  ASSERT_EQ(file.CloseHandle(second), 0);
  const auto again = static_cast<THandleId>(file.OpenHandle());
  EXPECT_TRUE(file.LockRange(10, 100));
  EXPECT_EQ(file.GetSize(), 3);
  EXPECT_EQ(file.CloseHandle(again), 0);
}

}  // namespace
}  // namespace tarnix
