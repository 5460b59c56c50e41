/*
 * Keeps one B-tree page in memory as equal-sized entries with full keys, and converts it from and
 * to the stored page. Decode checks the bytes and rebuilds the keys, the editing methods work on
 * them, and Encode packs them again. In a compressed leaf each entry carries its p and t, and
 * UsedBytes_ is the sum of StoredSize over the entries. An edit must restore both, also for the
 * entry behind it, whose p depends on the changed key. Init has to set the format before Decode
 * can run.
 */
#include "engine/formats/index_page.h"

#include <algorithm>

#include "engine/core/little_endian.h"

namespace tarnix {

namespace {

// Moves count blocks of n bytes between a strided and a packed layout. While both sides have
// room, a block moves as one fixed-size copy of Chunk bytes instead of a call sized at run
// time; the bytes past n land where the next block, or the caller, writes afterwards.
template <std::size_t Chunk>
unsigned CopyFixedBlocks(std::uint8_t* dst, std::size_t dstStride, const std::uint8_t* dstEnd,
                         const std::uint8_t* src, std::size_t srcStride, const std::uint8_t* srcEnd,
                         unsigned count) {
  // Blocks whose whole chunk fits on both sides, found once so that the loop is bare.
  auto fitting = [count](std::size_t room, std::size_t stride) {
    // With room 100, stride 24 and Chunk 16 this gives 84 / 24 + 1 = 4: the fourth block ends at
    // 72 + 16 = 88, a fifth would end at 112. Too little room is tested first because room - Chunk
    // is unsigned and would wrap.
    return room < Chunk
               ? 0u
               : static_cast<unsigned>(std::min<std::size_t>(count, (room - Chunk) / stride + 1));
  };
  const unsigned n = std::min(fitting(static_cast<std::size_t>(dstEnd - dst), dstStride),
                              fitting(static_cast<std::size_t>(srcEnd - src), srcStride));
  // Ascending order matters: a chunk longer than dstStride spills into the next block's place, and
  // the next copy repairs it.
  for (unsigned i = 0; i < n; ++i) std::memcpy(dst + i * dstStride, src + i * srcStride, Chunk);
  return n;
}

// Blocks too near the end of either buffer for a whole chunk, and all blocks when n is above 32,
// are left to the last loop, which copies exactly n bytes. The buffers must not overlap.
void CopyBlocks(std::uint8_t* dst, std::size_t dstStride, const std::uint8_t* dstEnd,
                const std::uint8_t* src, std::size_t srcStride, const std::uint8_t* srcEnd,
                unsigned n, unsigned count) {
  unsigned done = 0;
  if (n <= 16) {
    done = CopyFixedBlocks<16>(dst, dstStride, dstEnd, src, srcStride, srcEnd, count);
  } else if (n <= 32) {
    done = CopyFixedBlocks<32>(dst, dstStride, dstEnd, src, srcStride, srcEnd, count);
  }
  for (unsigned i = done; i < count; ++i) std::memcpy(dst + i * dstStride, src + i * srcStride, n);
}

}  // namespace

void TPageContent::Init(const TPageFormat& format, TPageType type) {
  Format_ = format;
  Type = type;
  PrevPage = 0;
  NextPage = 0;
  Count_ = 0;
  UsedBytes_ = 0;
  TotalKnown_ = false;
  Data_.clear();
}

// Leaves moving the entries and correcting UsedBytes_ to the caller. Type must be set first, as
// Stride depends on it, and pointers taken from Entry before the call may dangle afterwards.
void TPageContent::Resize(unsigned count) {
  Data_.resize(std::size_t{count} * Stride());
  Count_ = count;
  TotalKnown_ = false;  // entries moved: counted again when next asked
}

// The constants are the 4 pointer bytes plus one byte per stored run length: with K = 9, p = 3, t
// = 2 a FULL entry takes 9 - 5 + 6 = 10 bytes.
unsigned TPageContent::StoredSize(unsigned i) const {
  const unsigned k = Format_.KeySize;
  if (!IsLeaf()) return Format_.BranchEntrySize();
  switch (Format_.Compression) {
    case TKeyCompression::None:
      return k + 4;
    case TKeyCompression::DupByte:
      return k - P(i) + 5;
    case TKeyCompression::TrailByte:
      return k - T(i) + 5;
    case TKeyCompression::Full:
      return k - P(i) - T(i) + 6;
  }
  return k + 4;
}

// UsedBytes_ must already include the entry at the size its present p and t give, because that
// size is subtracted before the new one is added. An index past the last entry is ignored, so
// callers pass i + 1 without a test.
void TPageContent::Recompress(unsigned i) {
  if (!Compressed() || i >= Count_) return;
  const unsigned k = Format_.KeySize;
  const TKeyCompression c = Format_.Compression;
  const unsigned before = StoredSize(i);
  std::uint8_t* e = Entry(i);
  unsigned p = 0, t = 0;
  if (i > 0 && (c == TKeyCompression::DupByte || c == TKeyCompression::Full)) {
    const std::uint8_t* prev = Entry(i - 1);
    while (p < k && p < MaxPrefixRun && prev[p] == e[p]) ++p;
  }
  if (c == TKeyCompression::TrailByte || c == TKeyCompression::Full) {
    unsigned start = c == TKeyCompression::Full ? p : 0;
    unsigned end = k;
    // Keeps the RecordID out of the zero run, except in FULL when p leaves fewer than 5 bytes. For
    // K = 9, p = 3 gives end = 5 and t at most 2; p = 6 gives end = 9 and t at most 3. Encode and
    // Decode repeat this rule, so the three must change together.
    if (!Format_.Unique && (c == TKeyCompression::TrailByte || k - p >= 5)) end = k - 4;
    while (t < MaxPrefixRun && end - t > start && e[end - t - 1] == 0) ++t;
  }
  e[k + 8] = static_cast<std::uint8_t>(p);
  e[k + 9] = static_cast<std::uint8_t>(t);
  UsedBytes_ = UsedBytes_ - before + StoredSize(i);
}

void TPageContent::RecompressAll() {
  if (!Compressed()) return;
  UsedBytes_ = 0;
  const unsigned k = Format_.KeySize;
  for (unsigned i = 0; i < Count_; ++i) {
    // Start every entry from its plain size; Recompress adjusts from there.
    Entry(i)[k + 8] = 0;
    Entry(i)[k + 9] = 0;
    UsedBytes_ += StoredSize(i);
    Recompress(i);
  }
}

void TPageContent::SetKey(unsigned i, const std::uint8_t* key) {
  std::memcpy(Entry(i), key, Format_.KeySize);
  Recompress(i);
  Recompress(i + 1);
}

void TPageContent::Insert(unsigned i, const std::uint8_t* key, std::uint32_t pointer,
                          std::uint32_t count) {
  const unsigned es = Stride();
  const unsigned old = Count_;
  // May reallocate, so Entry(i) is taken only afterwards, and key must not point into this page.
  Resize(old + 1);
  std::uint8_t* e = Entry(i);
  std::memmove(e + es, e, std::size_t{old - i} * es);
  std::memcpy(e, key, Format_.KeySize);
  Store32(e + Format_.KeySize, pointer);
  if (Slim()) return;
  Store32(e + Format_.KeySize + 4, count);
  e[Format_.KeySize + 8] = 0;
  e[Format_.KeySize + 9] = 0;
  if (Compressed()) {
    // p and t are 0 here, so this adds the size that Recompress(i) subtracts again. The entry now
    // at i + 1 still has the p of its former predecessor.
    UsedBytes_ += StoredSize(i);
    Recompress(i);
    Recompress(i + 1);
  }
}

void TPageContent::Remove(unsigned i) {
  const unsigned es = Stride();
  // Must come before the move, which overwrites the p and t this size is computed from.
  if (Compressed()) UsedBytes_ -= StoredSize(i);
  std::uint8_t* e = Entry(i);
  std::memmove(e, e + es, std::size_t{Count_ - i - 1} * es);
  Resize(Count_ - 1);
  Recompress(i);
}

// dest must be another page with the same stride, as the entries are copied as one block. The
// first entry moved gets a new predecessor, and UsedBytes_ changes on both sides, hence the two
// full recompressions.
void TPageContent::MoveTailTo(unsigned from, TPageContent& dest) {
  const unsigned n = Count_ - from;
  const unsigned es = Stride();
  const unsigned base = dest.Count_;
  dest.Resize(base + n);
  std::memcpy(dest.Entry(base), Entry(from), std::size_t{n} * es);
  Resize(from);
  RecompressAll();
  dest.RecompressAll();
}

void TPageContent::MoveHeadTo(unsigned n, TPageContent& dest) {
  const unsigned es = Stride();
  const unsigned base = dest.Count_;
  dest.Resize(base + n);
  std::memcpy(dest.Entry(base), Entry(0), std::size_t{n} * es);
  std::memmove(Entry(0), Entry(n), std::size_t{Count_ - n} * es);
  Resize(Count_ - n);
  RecompressAll();
  dest.RecompressAll();
}

void TPageContent::MoveTailToFront(unsigned from, TPageContent& dest) {
  const unsigned n = Count_ - from;
  const unsigned es = Stride();
  const unsigned old = dest.Count_;
  dest.Resize(old + n);
  std::memmove(dest.Entry(n), dest.Entry(0), std::size_t{old} * es);
  std::memcpy(dest.Entry(0), Entry(from), std::size_t{n} * es);
  Resize(from);
  RecompressAll();
  dest.RecompressAll();
}

// Writes the cached sum although it is const, so even readers must not share a page between
// threads.
std::uint64_t TPageContent::SubtreeCount() const {
  if (IsLeaf()) return Count_;
  if (!TotalKnown_) {
    std::uint64_t sum = 0;
    for (unsigned i = 0; i < Count_; ++i) sum += SubCount(i);
    Total_ = sum;
    TotalKnown_ = true;
  }
  return Total_;
}

std::uint64_t TPageContent::CountBefore(unsigned i) const {
  if (IsLeaf()) return std::min(i, Count_);
  std::uint64_t sum = 0;
  if (i <= Count_ / 2) {
    for (unsigned k = 0; k < i; ++k) sum += SubCount(k);
    return sum;
  }
  // From the far end: descents along the right edge cost nothing then.
  for (unsigned k = i; k < Count_; ++k) sum += SubCount(k);
  // With 10 entries and i = 9 this reads one count, once the total is cached, where counting from
  // the front would read nine.
  return SubtreeCount() - sum;
}

bool TPageContent::Overfull() const {
  if (Compressed()) return UsedBytes_ > Format_.DataSize();
  return Count_ > Capacity();
}

bool TPageContent::Decode(const std::uint8_t* image) {
  const unsigned k = Format_.KeySize;
  const std::uint8_t type = image[0];
  Init(Format_, ptRootLeaf);
  if (type > ptRootLeaf) return false;
  Type = static_cast<TPageType>(type);
  const unsigned count = LoadU16(image + 1);
  PrevPage = LoadU32(image + 3);
  NextPage = LoadU32(image + 7);
  const unsigned used = LoadU16(image + 11);
  if (count == 0) return true;
  if (!Compressed() && count > Capacity()) return false;
  // A stored entry takes at least 5 bytes, a run length and the pointer, so a larger count cannot
  // fit. The test comes before Resize to keep such a count from sizing the storage.
  if (Compressed() && count > Format_.DataSize() / 5) return false;
  Resize(count);
  const std::uint8_t* pos = image + PageHeaderSize;
  const std::uint8_t* const end = image + Format_.PageSize;
  auto fail = [this] {
    Init(Format_, ptRootLeaf);
    return false;
  };
  if (!Compressed()) {
    // count fits the page (checked above): key and pointer of every entry first, then the
    // branch counts and the compression bytes over what those copies spilled.
    if (Slim()) {
      // Stored as held: one copy (an empty page holds no block to copy to).
      if (count != 0) std::memcpy(Data_.data(), pos, std::size_t{count} * (k + 4));
      return true;
    }
    const std::size_t stored = Format_.BranchEntrySize();
    const std::size_t stride = Format_.EntrySize();
    CopyBlocks(Data_.data(), stride, Data_.data() + Data_.size(), pos, stored, end, k + 4, count);
    const bool counts = !Format_.NoKeyStats;
    for (unsigned i = 0; i < count; ++i) {
      std::uint8_t* e = Entry(i);
      // The 0 has to be written: the chunk copy may have left bytes of the next stored entry here.
      Store32(e + k + 4, counts ? LoadU32(pos + i * stored + k + 4) : 0);
      e[k + 8] = e[k + 9] = 0;
    }
    return true;
  }
  for (unsigned i = 0; i < count; ++i) {
    std::uint8_t* e = Entry(i);
    const TKeyCompression c = Format_.Compression;
    unsigned p = 0, t = 0;
    if (pos >= end) return fail();
    if (c == TKeyCompression::DupByte || c == TKeyCompression::Full) p = *pos++;
    if (c == TKeyCompression::TrailByte || c == TKeyCompression::Full) {
      if (pos >= end) return fail();
      t = *pos++;
    }
    // Tested before k - p is formed, which is unsigned and would wrap. The first entry has no
    // predecessor to take a prefix from.
    if (p > MaxPrefixRun || t > MaxPrefixRun || p > k || (i == 0 && p != 0)) return fail();
    // The stored key bytes: [p, regionEnd - t), then the RecordID bytes when they are kept
    // out of the trailing run.
    unsigned regionEnd = k;
    if (!Format_.Unique && (c == TKeyCompression::TrailByte || k - p >= 5)) regionEnd = k - 4;
    if (p + t > regionEnd) return fail();
    const unsigned body = regionEnd - t - p;
    const unsigned tail = regionEnd == k ? 0 : 4;
    if (static_cast<std::size_t>(end - pos) < std::size_t{body} + tail + 4) return fail();
    // Entry i - 1 already holds its full key, which is why entries are decoded in order.
    if (p > 0) std::memcpy(e, Entry(i - 1), p);
    std::memcpy(e + p, pos, body);
    std::memset(e + p + body, 0, t);
    pos += body;
    if (tail) {
      std::memcpy(e + k - 4, pos, 4);
      pos += 4;
    }
    std::memcpy(e + k, pos, 4);
    pos += 4;
    Store32(e + k + 4, 0);
    // Kept as read, even if a longer run were possible, so that the sizes add up to the stored
    // UsedBytes.
    e[k + 8] = static_cast<std::uint8_t>(p);
    e[k + 9] = static_cast<std::uint8_t>(t);
    UsedBytes_ += StoredSize(i);
  }
  if (Compressed() && UsedBytes_ != used) return fail();
  return true;
}

std::uint32_t TPageContent::Encode(std::uint8_t* image, std::uint32_t zeroTo) const {
  const unsigned k = Format_.KeySize;
  image[0] = Type;
  StoreU16(image + 1, static_cast<std::uint16_t>(Count_));
  StoreU32(image + 3, PrevPage);
  StoreU32(image + 7, NextPage);
  StoreU16(image + 11, static_cast<std::uint16_t>(UsedBytes()));
  std::uint8_t* pos = image + PageHeaderSize;
  std::uint8_t* const end = image + Format_.PageSize;
  std::uint8_t* const zeroEnd = image + std::min(zeroTo, Format_.PageSize);
  const auto finish = [&] {
    if (pos < zeroEnd) std::memset(pos, 0, static_cast<std::size_t>(zeroEnd - pos));
    return static_cast<std::uint32_t>(pos - image);
  };
  if (!Compressed()) {
    // Key, pointer and a branch's count lie together in memory as on the page.
    const unsigned stored = IsLeaf() ? k + 4 : Format_.BranchEntrySize();
    if (Slim()) {
      if (Count_ != 0) std::memcpy(pos, Data_.data(), std::size_t{stored} * Count_);
    } else {
      // The last chunk may spill past the last entry, but not past the page; finish zeroes the
      // spill up to zeroEnd.
      CopyBlocks(pos, stored, end, Data_.data(), Format_.EntrySize(), Data_.data() + Data_.size(),
                 stored, Count_);
    }
    pos += std::size_t{stored} * Count_;
    return finish();
  }
  // Nothing here is measured against end, so the page must not be Overfull. The parts are written
  // in the order Decode reads them.
  for (unsigned i = 0; i < Count_; ++i) {
    const std::uint8_t* e = Entry(i);
    const TKeyCompression c = Format_.Compression;
    const unsigned p = e[k + 8], t = e[k + 9];
    if (c == TKeyCompression::DupByte || c == TKeyCompression::Full) *pos++ = e[k + 8];
    if (c == TKeyCompression::TrailByte || c == TKeyCompression::Full) *pos++ = e[k + 9];
    unsigned regionEnd = k;
    if (!Format_.Unique && (c == TKeyCompression::TrailByte || k - p >= 5)) regionEnd = k - 4;
    const unsigned body = regionEnd - t - p;
    std::memcpy(pos, e + p, body);
    pos += body;
    if (regionEnd != k) {
      std::memcpy(pos, e + k - 4, 4);
      pos += 4;
    }
    std::memcpy(pos, e + k, 4);
    pos += 4;
  }
  return finish();
}

}  // namespace tarnix
