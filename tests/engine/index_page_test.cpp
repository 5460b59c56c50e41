/*
 * Checks how an index page becomes its stored bytes and how those bytes become a page again. A
 * test builds a page with Init and Insert, writes it through Encoded into a buffer of the page
 * size, and lets a second page Decode that buffer for comparison. The stored form is a 13-byte
 * header (type, key count, previous page, next page, used bytes) followed by the entries, which
 * leaves 1011 bytes for them in a 1024-byte page. Other tests cover capacity, the count sums of
 * branches and the refusal of inconsistent pages.
 */
#include "engine/formats/index_page.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace tarnix {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr TKeyCompression AllCompressions[] = {TKeyCompression::None, TKeyCompression::DupByte,
                                               TKeyCompression::TrailByte, TKeyCompression::Full};

// keySize counts the whole key: the has-value byte, the value and, in a non-unique index, the
// RecordID. An Integer key there takes 1 + 4 + 4 = 9 bytes.
TPageFormat Format(unsigned keySize, bool unique, TKeyCompression c, unsigned pageSize = 1024,
                   bool noKeyStats = false) {
  return {pageSize, keySize, unique, noKeyStats, c};
}

Bytes Encoded(const TPageContent& page) {
  // The filler is not zero, so a tail that Encode left unwritten would differ from the zero tail
  // the full-page test expects.
  Bytes image(page.Format().PageSize, 0xEE);
  page.Encode(image.data());
  return image;
}

// Two keys of a non-unique Integer index (has-value byte, value, RecordID).
const Bytes KeyA{1, 0x80, 0, 0, 0, 0x80, 0, 0, 1};
const Bytes KeyB{1, 0x80, 0, 1, 0, 0x80, 0, 0, 2};

TEST(IndexPageTest, StoredLeafEntriesPerCompression) {
  struct Case {
    TKeyCompression compression;
    Bytes entries;  // the stored entries after the 13-byte header
  };
  // An entry is one byte for each of p and t that the compression uses, the key without its p
  // shared and t zero bytes, and a 4-byte pointer. KeyB under Full takes 2 + (9 - 3 - 1) + 4 = 11
  // bytes.
  const Case cases[] = {
      {TKeyCompression::None, {1, 0x80, 0, 0, 0, 0x80, 0, 0, 1, 10, 0, 0, 0,
                               1, 0x80, 0, 1, 0, 0x80, 0, 0, 2, 11, 0, 0, 0}},
      // p = 0, then p = 3 (01 80 00 shared).
      {TKeyCompression::DupByte,
       {0, 1, 0x80, 0, 0, 0, 0x80, 0, 0, 1, 10, 0, 0, 0, 3, 1, 0, 0x80, 0, 0, 2, 11, 0, 0, 0}},
      // t counts the zeros before the RecordID: 3, then 1.
      {TKeyCompression::TrailByte,
       {3, 1, 0x80, 0x80, 0, 0, 1, 10, 0, 0, 0, 1, 1, 0x80, 0, 1, 0x80, 0, 0, 2, 11, 0, 0, 0}},
      {TKeyCompression::Full,
       {0, 3, 1, 0x80, 0x80, 0, 0, 1, 10, 0, 0, 0, 3, 1, 1, 0x80, 0, 0, 2, 11, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.compression));
    TPageContent page;
    page.Init(Format(9, false, c.compression), ptRootLeaf);
    // KeyB goes in first and is pushed to index 1 by KeyA, so its p has to be worked out again: 0
    // while it stands alone, 3 behind KeyA.
    page.Insert(0, KeyB.data(), 11, 0);
    page.Insert(0, KeyA.data(), 10, 0);
    page.NextPage = 0x01020304;
    Bytes image = Encoded(page);
    Bytes header{ptRootLeaf, 2, 0, 0, 0, 0, 0, 4, 3, 2, 1};
    // An uncompressed page stores 0 here. The compressed ones store 25, 24 and 23, so the high
    // byte of the field is 0.
    unsigned used = c.compression == TKeyCompression::None ? 0 : c.entries.size();
    header.push_back(static_cast<std::uint8_t>(used));
    header.push_back(0);
    EXPECT_EQ(Bytes(image.begin(), image.begin() + 13), header);
    EXPECT_EQ(Bytes(image.begin() + 13, image.begin() + 13 + c.entries.size()), c.entries);
    EXPECT_EQ(page.UsedBytes(), used);

    TPageContent back;
    back.Init(page.Format(), ptLeaf);
    ASSERT_TRUE(back.Decode(image.data()));
    ASSERT_EQ(back.KeyCount(), 2u);
    EXPECT_EQ(Bytes(back.Key(1), back.Key(1) + 9), KeyB);
    EXPECT_EQ(back.Pointer(1), 11u);
    EXPECT_EQ(back.NextPage, 0x01020304u);
  }
}

TEST(IndexPageTest, DupByteSharesHasValueByteAndLetters) {
  // String(4) keys of ABCD then ABCE: has-value byte and "ABC" are shared.
  TPageContent page;
  page.Init(Format(6, true, TKeyCompression::DupByte), ptRootLeaf);
  const Bytes abcd{1, 'A', 'B', 'C', 'D', 0}, abce{1, 'A', 'B', 'C', 'E', 0};
  page.Insert(0, abcd.data(), 1, 0);
  page.Insert(1, abce.data(), 2, 0);
  EXPECT_EQ(page.P(0), 0);
  EXPECT_EQ(page.P(1), 4);
  // The first entry is the p byte, 6 key bytes and a 4-byte pointer, 11 in all. The second drops
  // its 4 shared bytes and takes 7, so the page uses 18.
  EXPECT_EQ(page.UsedBytes(), (6u + 5) + (6u - 4 + 5));
  // Removing the first entry makes the second one stand alone again.
  page.Remove(0);
  EXPECT_EQ(page.P(0), 0);
  EXPECT_EQ(page.UsedBytes(), 11u);
}

TEST(IndexPageTest, RunsStopAt254AndNeverOverlap) {
  const unsigned k = 600;
  Bytes zeros(k, 0), almost(k, 0);
  almost[0] = 1;
  for (TKeyCompression c :
       {TKeyCompression::TrailByte, TKeyCompression::Full, TKeyCompression::DupByte}) {
    SCOPED_TRACE(static_cast<int>(c));
    TPageContent page;
    page.Init(Format(k, true, c, 4096), ptRootLeaf);
    page.Insert(0, zeros.data(), 1, 0);
    page.Insert(1, almost.data(), 2, 0);
    page.Insert(2, almost.data(), 3, 0);  // equal keys: p would be K
    for (unsigned i = 0; i < 3; ++i) {
      EXPECT_LE(page.P(i), 254);
      EXPECT_LE(page.T(i), 254);
      // p is cut from the front of a key and t from its zeros, so together they may not exceed the
      // key length, or decoding would rebuild a key that is too long.
      EXPECT_LE(page.P(i) + page.T(i), k);
    }
    if (c == TKeyCompression::Full) {
      EXPECT_EQ(page.P(2), 254);
    }
    TPageContent back;
    back.Init(page.Format(), ptLeaf);
    Bytes image = Encoded(page);
    ASSERT_TRUE(back.Decode(image.data()));
    for (unsigned i = 0; i < 3; ++i)
      EXPECT_EQ(Bytes(back.Key(i), back.Key(i) + k), Bytes(page.Key(i), page.Key(i) + k));
  }
}

// Random pages of every kind survive encoding, with UsedBytes equal to the stored bytes.
TEST(IndexPageTest, RandomPagesRoundTrip) {
  std::mt19937 rng(7);
  for (TKeyCompression c : AllCompressions)
    for (bool unique : {true, false})
      for (unsigned k : {5u, 9u, 22u, 300u}) {
        SCOPED_TRACE(testing::Message() << int(c) << unique << k);
        TPageContent page;
        page.Init(Format(k, unique, c, 4096), ptLeaf);
        std::vector<Bytes> keys;
        for (int i = 0; i < 200; ++i) {
          Bytes key(k, 0);
          // Few distinct bytes and many zeros, so that runs occur.
          for (unsigned j = 0; j < k; ++j) key[j] = rng() % 3 == 0 ? rng() % 3 : 0;
          keys.push_back(key);
        }
        // p is measured against the entry before, so sorting the keys puts equal beginnings side
        // by side and gives p something to share.
        std::sort(keys.begin(), keys.end());
        for (const Bytes& key : keys) {
          page.Insert(page.KeyCount(), key.data(), rng(), 0);
          // Insert accepts an entry that no longer fits and Overfull reports it afterwards, so
          // that entry is taken out again before encoding. Uncompressed keys of 300 bytes need 304
          // bytes each, so 13 of them fit in the 4083 bytes after the header.
          if (page.Overfull()) {
            page.Remove(page.KeyCount() - 1);
            break;
          }
        }
        Bytes image = Encoded(page);
        TPageContent back;
        back.Init(page.Format(), ptRootLeaf);
        ASSERT_TRUE(back.Decode(image.data()));
        ASSERT_EQ(back.KeyCount(), page.KeyCount());
        EXPECT_EQ(back.UsedBytes(), page.UsedBytes());
        for (unsigned i = 0; i < page.KeyCount(); ++i) {
          ASSERT_EQ(Bytes(back.Key(i), back.Key(i) + k), Bytes(page.Key(i), page.Key(i) + k));
          ASSERT_EQ(back.Pointer(i), page.Pointer(i));
        }
        unsigned stored = 0;
        for (unsigned i = 0; i < page.KeyCount(); ++i) stored += page.StoredSize(i);
        // An uncompressed page reports 0 used bytes, so the sum of its entry sizes has nothing to
        // match.
        if (c != TKeyCompression::None) {
          EXPECT_EQ(stored, page.UsedBytes());
        }
      }
}

TEST(IndexPageTest, BranchEntriesAndCapacities) {
  const TPageFormat counted = Format(9, false, TKeyCompression::Full, 1024);
  const TPageFormat uncounted = Format(9, false, TKeyCompression::Full, 1024, true);
  // A branch entry is 9 key bytes, a 4-byte pointer and a 4-byte count, 17 in all, so 59 fit.
  // Without stored counts it takes 13 bytes and 77 fit, the same as in a leaf.
  EXPECT_EQ(counted.BranchCapacity(), 1011u / 17);
  EXPECT_EQ(uncounted.BranchCapacity(), 1011u / 13);
  EXPECT_EQ(counted.LeafCapacity(), 1011u / 13);
  for (const TPageFormat& f : {counted, uncounted}) {
    TPageContent page;
    page.Init(f, ptRootBranch);
    page.Insert(0, KeyA.data(), 5, 40);
    page.Insert(1, KeyB.data(), 6, 2);
    EXPECT_EQ(page.SubtreeCount(), 42u);
    Bytes image = Encoded(page);
    Bytes want(KeyA);
    want.insert(want.end(), {5, 0, 0, 0});
    if (!f.NoKeyStats) want.insert(want.end(), {40, 0, 0, 0});
    EXPECT_EQ(Bytes(image.begin() + 13, image.begin() + 13 + want.size()), want);
    EXPECT_EQ(image[11], 0);  // branches are never compressed
    while (page.KeyCount() < f.BranchCapacity()) page.Insert(page.KeyCount(), KeyB.data(), 1, 1);
    EXPECT_FALSE(page.Overfull());
    page.Insert(page.KeyCount(), KeyB.data(), 1, 1);
    EXPECT_TRUE(page.Overfull());
  }
}

// A branch remembers the sum of its counts; every kind of change must keep the sum, and the
// counts before an entry, equal to plain sums of the entries.
TEST(IndexPageTest, BranchCountSumsFollowEveryChange) {
  const TPageFormat f = Format(9, false, TKeyCompression::None, 1024);
  std::mt19937 random(3);
  TPageContent page;
  page.Init(f, ptRootBranch);
  TPageContent other;
  other.Init(f, ptBranch);
  const auto check = [](const TPageContent& p, int step) {
    std::uint64_t sum = 0;
    // The loop runs one past the last entry, because CountBefore(KeyCount()) has to equal the
    // whole sum. Counts of 5 and 7 give 0, 5 and 12.
    for (unsigned i = 0; i <= p.KeyCount(); ++i) {
      ASSERT_EQ(p.CountBefore(i), sum) << "step " << step << " entry " << i;
      if (i < p.KeyCount()) sum += p.SubCount(i);
    }
    ASSERT_EQ(p.SubtreeCount(), sum) << "step " << step;
  };
  for (int step = 0; step < 3000; ++step) {
    const unsigned n = page.KeyCount();
    switch (random() % 7) {
      case 0:
      case 1:
        // Inserts stop at 59 entries, so page still fits its 1024 bytes when the default case
        // encodes it.
        if (n < f.BranchCapacity()) page.Insert(random() % (n + 1), KeyA.data(), 1, random() % 500);
        break;
      case 2:
        if (n > 0) page.SetSubCount(random() % n, random() % 500);
        break;
      case 3:
        if (n > 0) page.Remove(random() % n);
        break;
      case 4:
        // With n above 1 the argument lies between 1 and n - 1 (n = 5 gives 3), so the move leaves
        // entries in page and also takes some out.
        if (n > 1) page.MoveTailTo(n - n / 2, other);
        break;
      case 5:
        if (other.KeyCount() > 0 && n + other.KeyCount() <= f.BranchCapacity())
          other.MoveHeadTo(other.KeyCount(), page);
        break;
      default: {
        Bytes image = Encoded(page);
        TPageContent back;
        back.Init(f, ptRootBranch);
        ASSERT_TRUE(back.Decode(image.data()));
        ASSERT_NO_FATAL_FAILURE(check(back, step));
        // The test goes on with the decoded page, so later changes build on a sum that Decode set
        // up.
        page = back;
      }
    }
    // Both pages are checked because a move changes two sums at once. A fatal failure inside the
    // lambda leaves just the lambda, so the macro is needed to end the test.
    ASSERT_NO_FATAL_FAILURE(check(page, step));
    ASSERT_NO_FATAL_FAILURE(check(other, step));
  }
}

// Uncompressed pages filled to capacity, for key sizes on both sides of the block sizes the
// codec copies with: the stored bytes are exactly the entries one after another (key,
// pointer, a branch's count) and a zero tail, and decoding gives every entry back.
TEST(IndexPageTest, FullUncompressedPagesMatchTheirStoredLayout) {
  std::mt19937 rng(11);
  auto put32 = [](Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  for (unsigned k : {1u, 5u, 9u, 12u, 13u, 20u, 24u, 25u, 28u, 29u, 41u})
    for (TPageType type : {ptLeaf, ptBranch})
      for (bool noKeyStats : {false, true}) {
        if (type == ptLeaf && noKeyStats) continue;
        SCOPED_TRACE(testing::Message() << "k " << k << " type " << int(type) << noKeyStats);
        const TPageFormat f = Format(k, true, TKeyCompression::None, 1024, noKeyStats);
        TPageContent page;
        page.Init(f, type);
        // Bytes 1 and 2 are filled with the key count further down, low byte first. The 7 and the
        // 9 are the low bytes of PrevPage and NextPage.
        Bytes want{static_cast<std::uint8_t>(type), 0, 0, 7, 0, 0, 0, 9, 0, 0, 0, 0, 0};
        page.PrevPage = 7;
        page.NextPage = 9;
        const unsigned capacity = page.Capacity();
        for (unsigned i = 0; i < capacity; ++i) {
          Bytes key(k);
          for (auto& b : key) b = static_cast<std::uint8_t>(rng());
          const std::uint32_t pointer = rng(), count = rng();
          page.Insert(i, key.data(), pointer, count);
          want.insert(want.end(), key.begin(), key.end());
          put32(want, pointer);
          if (type == ptBranch && !noKeyStats) put32(want, count);
        }
        want[1] = static_cast<std::uint8_t>(capacity);
        want[2] = static_cast<std::uint8_t>(capacity >> 8);
        want.resize(f.PageSize, 0);
        const Bytes image = Encoded(page);
        ASSERT_EQ(image, want);

        TPageContent back;
        back.Init(f, ptRootLeaf);
        ASSERT_TRUE(back.Decode(image.data()));
        ASSERT_EQ(back.KeyCount(), capacity);
        EXPECT_EQ(back.Type, type);
        for (unsigned i = 0; i < capacity; ++i) {
          ASSERT_EQ(Bytes(back.Key(i), back.Key(i) + k), Bytes(page.Key(i), page.Key(i) + k));
          ASSERT_EQ(back.Pointer(i), page.Pointer(i));
          // The count passed to Insert is not stored for a leaf, nor for a branch under
          // noKeyStats, so it comes back as 0.
          ASSERT_EQ(back.SubCount(i), type == ptBranch && !noKeyStats ? page.SubCount(i) : 0u);
          ASSERT_EQ(back.P(i), 0);
          ASSERT_EQ(back.T(i), 0);
        }
        EXPECT_EQ(Encoded(back), image);
      }
}

TEST(IndexPageTest, InconsistentStoredPagesAreRefused) {
  const TPageFormat f = Format(9, false, TKeyCompression::Full);
  TPageContent good;
  good.Init(f, ptLeaf);
  good.Insert(0, KeyA.data(), 10, 0);
  good.Insert(1, KeyB.data(), 11, 0);
  const Bytes image = Encoded(good);
  struct Case {
    const char* name;
    void (*mutate)(Bytes&);
  };
  // The good page holds 23 bytes of entries. Entry 0 has p at byte 13 and t at byte 14 and is 12
  // bytes long, so entry 1 begins with its p at byte 25. The first entry must have p = 0, because
  // there is no earlier key to share with.
  const Case cases[] = {
      {"page type", [](Bytes& b) { b[0] = 4; }},
      {"count past the data",
       [](Bytes& b) {
         b[1] = 0xFF;
         b[2] = 0x7F;
       }},
      {"UsedBytes differs", [](Bytes& b) { b[11] = 22; }},
      {"p on the first entry", [](Bytes& b) { b[13] = 1; }},
      {"t past the key", [](Bytes& b) { b[14] = 200; }},
      {"p past the key", [](Bytes& b) { b[25] = 250; }},
      {"entries past the page", [](Bytes& b) { b[1] = 90; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bad = image;
    c.mutate(bad);
    TPageContent page;
    page.Init(f, ptLeaf);
    EXPECT_FALSE(page.Decode(bad.data()));
    EXPECT_EQ(page.KeyCount(), 0u);
  }
  // A leaf of an uncompressed index may not claim more entries than fit.
  TPageContent plain;
  plain.Init(Format(9, false, TKeyCompression::None), ptLeaf);
  Bytes bad = image;
  // 1011 / 13 is 77, so this claims 78 entries, which would need 1014 bytes where 1011 are left.
  bad[1] = 1011 / 13 + 1;
  EXPECT_FALSE(plain.Decode(bad.data()));
}

}  // namespace
}  // namespace tarnix
