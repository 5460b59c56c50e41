// The journal's kept images stand in for reads of the files: a byte they claim must be the
// byte the file holds, whatever mix of reads, writes, truncations and unknown writes came
// before. And the places a growing leaf is written must stay known from one write to the
// next, or every operation reads them back.
#include "engine/table/journal_images.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <vector>

namespace tarnix::test {
namespace {

constexpr std::size_t NoLimit = std::size_t{1} << 30;
constexpr std::uint32_t Chunk = TJournalImages::ChunkSize;

std::vector<std::uint8_t> Filled(std::size_t n, std::uint8_t seed) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 7 + seed);
  return v;
}

TEST(JournalImagesTest, ClaimsOnlyWhatTheFileHolds) {
  // Two files side by side, each a byte vector; every step keeps the store in step with
  // them, as the journal does, and every lookup that succeeds must match.
  constexpr std::size_t Size = 6 * Chunk;
  std::vector<std::vector<std::uint8_t>> files = {Filled(Size, 1), Filled(Size, 2)};
  TJournalImages images;
  std::mt19937 random(7);
  const auto below = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  };
  std::size_t hits = 0;
  for (int step = 0; step < 20000; ++step) {
    const int file = static_cast<int>(below(2));
    std::vector<std::uint8_t>& bytes = files[file];
    const std::size_t offset = below(Size);
    const auto length =
        static_cast<std::uint32_t>(1 + below(std::min<std::size_t>(Size - offset, 3 * Chunk)));
    const std::size_t limit = step % 5 == 0 ? 2 * Chunk : NoLimit;
    switch (below(6)) {
      case 0:  // read from the file
        images.Keep(file, offset, bytes.data() + offset, length, limit);
        break;
      case 1:
      case 2: {  // our own write
        std::vector<std::uint8_t> written = Filled(length, static_cast<std::uint8_t>(step));
        std::copy(written.begin(), written.end(), bytes.begin() + offset);
        images.Written(file, offset, written.data(), length, limit);
        break;
      }
      case 3:  // a write whose bytes are not told
        for (std::size_t i = offset; i < offset + length; ++i) bytes[i] ^= 0x5A;
        images.Drop(file, offset, offset + length);
        break;
      case 4:  // a truncation (the file grows back with zeros)
        if (below(8) == 0) {
          std::fill(bytes.begin() + offset, bytes.end(), 0);
          images.Drop(file, offset, INT64_MAX);
        }
        break;
      default: {
        std::vector<std::uint8_t> out(length, 0xEE);
        if (images.Copy(file, offset, length, INT64_MAX, out.data())) {
          ++hits;
          ASSERT_TRUE(std::equal(out.begin(), out.end(), bytes.begin() + offset))
              << "step " << step << " file " << file << " at " << offset << " length " << length;
        }
      }
    }
    if (step % 997 == 0) images.Clear();
  }
  EXPECT_GT(hits, 100u);  // the check above ran
}

TEST(JournalImagesTest, AGrowingLeafStaysKnown) {
  // A page of 8 chunks read up to its used end, then written a little longer each time:
  // every lookup of the part on disk (zeros past it) is answered without the file.
  constexpr std::int64_t Page = 49 * Chunk;
  std::vector<std::uint8_t> disk(8 * Chunk, 0);
  TJournalImages images;
  std::uint32_t used = 700;
  std::vector<std::uint8_t> head = Filled(used, 3);
  std::copy(head.begin(), head.end(), disk.begin());
  images.Keep(1, Page, disk.data(), used, NoLimit);
  for (int write = 0; write < 20; ++write) {
    std::vector<std::uint8_t> out(used + 150);
    ASSERT_TRUE(images.Copy(1, Page, used + 150, Page + used, out.data())) << "write " << write;
    EXPECT_TRUE(std::equal(out.begin(), out.end(), disk.begin()));
    used += 150;
    std::vector<std::uint8_t> next = Filled(used, static_cast<std::uint8_t>(write));
    std::copy(next.begin(), next.end(), disk.begin());
    images.Written(1, Page, next.data(), used, NoLimit);
  }
  // Another file's places are its own.
  std::vector<std::uint8_t> out(100);
  EXPECT_FALSE(images.Copy(0, Page, 100, INT64_MAX, out.data()));
}

TEST(JournalImagesTest, StaysWithinItsLimit) {
  TJournalImages images;
  const std::vector<std::uint8_t> bytes = Filled(10 * Chunk, 4);
  images.Keep(0, 0, bytes.data(), 10 * Chunk, 4 * Chunk);
  EXPECT_EQ(images.Bytes(), 4u * Chunk);
  std::vector<std::uint8_t> out(Chunk);
  EXPECT_TRUE(images.Copy(0, 3 * Chunk, Chunk, INT64_MAX, out.data()));
  EXPECT_FALSE(images.Copy(0, 4 * Chunk, Chunk, INT64_MAX, out.data()));
  // A write that would extend them adds nothing at the limit either.
  images.Written(0, 3 * Chunk, bytes.data(), 3 * Chunk, 4 * Chunk);
  EXPECT_EQ(images.Bytes(), 4u * Chunk);
  images.Clear();
  EXPECT_EQ(images.Bytes(), 0u);
}

}  // namespace
}  // namespace tarnix::test
