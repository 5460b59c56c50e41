// Index pages: the compact stored form of a B-tree page and its in-memory form.
//
// Stored page (PageSize bytes, little-endian):
//   offset size field
//        0    1 PageType   0 root branch, 1 branch, 2 leaf, 3 root leaf
//        1    2 KeyCount   entries; 0 in a free page
//        3    4 PrevPage   left neighbour on the level, 0 = none
//        7    4 NextPage   right neighbour; in a free page the next free page
//       11    2 UsedBytes  bytes of the entries of a compressed leaf, else 0
//       13    … entries    packed; the rest of the page is never read
// Stored entries (K = KeySize, n = 32-bit pointer: child page or record number):
//   branch             key(K) · child · subtree key count (left out with NoKeyStats)
//   leaf NONE          key(K) · n
//   leaf DUPBYTE       p · key[p..K) · n          p = bytes shared with the previous key
//   leaf TRAILBYTE     t · key[0..K-t) · n        t = trailing zero bytes of the key
//   leaf FULL          p · t · key[p..K-t) · n
// For a non-unique index the last 4 key bytes (RecordID) are always stored: t counts the
// zeros before them (FULL: when K - p >= 5). p, t <= 254, and t never reaches into p.
//
// In memory an entry of a branch or a compressed leaf is K + 10 bytes: key, pointer, count,
// p, t. An uncompressed leaf keeps only key and pointer, K + 4 bytes as on the page: its
// entries shift on every insertion and its pages are most of the index, so the unused bytes
// would cost copying and memory. The entry block grows with the entry count, so a page may
// hold one entry too many until it is split.
// TPageContent is a value owned by its page buffer; one thread at a time.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/core/little_endian.h"
#include "engine/formats/index_desc.h"

namespace tarnix {

enum TPageType : std::uint8_t { ptRootBranch = 0, ptBranch = 1, ptLeaf = 2, ptRootLeaf = 3 };

inline constexpr unsigned PageHeaderSize = 13;
inline constexpr unsigned MaxPrefixRun = 254;

// The settings a page takes from its index's descriptor, and the capacities they give.
struct TPageFormat {
  unsigned PageSize = 0;
  unsigned KeySize = 0;
  bool Unique = true;
  bool NoKeyStats = false;
  TKeyCompression Compression = TKeyCompression::None;

  static TPageFormat Of(const TIndexDesc& desc, unsigned pageSize) {
    return {pageSize, desc.KeySize(), desc.Unique(), desc.NoKeyStats(), desc.Compression()};
  }
  unsigned DataSize() const { return PageSize - PageHeaderSize; }
  unsigned EntrySize() const { return KeySize + 10; }
  unsigned BranchEntrySize() const { return KeySize + (NoKeyStats ? 4 : 8); }
  unsigned BranchCapacity() const { return DataSize() / BranchEntrySize(); }
  unsigned LeafCapacity() const { return DataSize() / (KeySize + 4); }
  // Usable: a key no larger than a third of the page data, so that a split always works.
  bool Valid() const {
    return PageSize > PageHeaderSize && KeySize >= 1 && KeySize <= MaxKeySize &&
           KeySize <= DataSize() / 3 && (Unique || KeySize >= 5);
  }
};

class TPageContent {
 public:
  void Init(const TPageFormat& format, TPageType type);
  const TPageFormat& Format() const { return Format_; }

  // A page with entries changes between root and non-root of its level, never between leaf
  // and branch: the in-memory entry size depends on it.
  TPageType Type = ptRootLeaf;
  std::uint32_t PrevPage = 0;
  std::uint32_t NextPage = 0;

  bool IsLeaf() const { return Type == ptLeaf || Type == ptRootLeaf; }
  bool IsRoot() const { return Type == ptRootBranch || Type == ptRootLeaf; }
  bool Compressed() const { return IsLeaf() && Format_.Compression != TKeyCompression::None; }
  unsigned KeyCount() const { return Count_; }
  unsigned UsedBytes() const { return Compressed() ? UsedBytes_ : 0; }

  const std::uint8_t* Key(unsigned i) const { return Entry(i); }
  std::uint32_t Pointer(unsigned i) const { return Load32(Entry(i) + Format_.KeySize); }
  // 0 on an uncompressed leaf, which keeps neither counts nor p and t.
  std::uint32_t SubCount(unsigned i) const {
    return Slim() ? 0 : Load32(Entry(i) + Format_.KeySize + 4);
  }
  std::uint8_t P(unsigned i) const { return Slim() ? 0 : Entry(i)[Format_.KeySize + 8]; }
  std::uint8_t T(unsigned i) const { return Slim() ? 0 : Entry(i)[Format_.KeySize + 9]; }
  void SetPointer(unsigned i, std::uint32_t v) { Store32(Entry(i) + Format_.KeySize, v); }
  // Ignored on an uncompressed leaf (a leaf's count is its KeyCount).
  void SetSubCount(unsigned i, std::uint32_t v) {
    if (Slim()) return;
    if (TotalKnown_) Total_ = Total_ - SubCount(i) + v;
    Store32(Entry(i) + Format_.KeySize + 4, v);
  }
  // Replaces entry i's key (its place in the order must stay valid).
  void SetKey(unsigned i, const std::uint8_t* key);

  void Insert(unsigned i, const std::uint8_t* key, std::uint32_t pointer, std::uint32_t count);
  void Remove(unsigned i);
  // Moves entries [from, KeyCount) to the end of dest (dest of the same format and level).
  void MoveTailTo(unsigned from, TPageContent& dest);
  // Moves the first n entries to the end of dest.
  void MoveHeadTo(unsigned n, TPageContent& dest);
  // Moves entries [from, KeyCount) to the front of dest.
  void MoveTailToFront(unsigned from, TPageContent& dest);

  // Sum of the subtree counts (a branch) or KeyCount (a leaf). A branch keeps the sum once
  // counted, until its entries move.
  std::uint64_t SubtreeCount() const;
  // The subtree counts of entries [0, i) (a branch), or i (a leaf).
  std::uint64_t CountBefore(unsigned i) const;
  // A branch above capacity, an uncompressed leaf above capacity, or a compressed leaf whose
  // entries take more than the page data.
  bool Overfull() const;
  unsigned Capacity() const { return IsLeaf() ? Format_.LeafCapacity() : Format_.BranchCapacity(); }
  // Bytes entry i takes in the stored page.
  unsigned StoredSize(unsigned i) const;

  // Reads a stored page; false when its bytes are inconsistent (the content is then empty).
  bool Decode(const std::uint8_t* image);
  // Writes PageSize bytes; the page must not be over capacity. With zeroTo, the bytes past
  // it are left unspecified instead of zero. Returns where the entries end (zeros follow).
  std::uint32_t Encode(std::uint8_t* image, std::uint32_t zeroTo = UINT32_MAX) const;

 private:
  // An uncompressed leaf: entries of key and pointer only.
  bool Slim() const { return IsLeaf() && Format_.Compression == TKeyCompression::None; }
  unsigned Stride() const { return Slim() ? Format_.KeySize + 4 : Format_.EntrySize(); }
  std::uint8_t* Entry(unsigned i) { return Data_.data() + std::size_t{i} * Stride(); }
  const std::uint8_t* Entry(unsigned i) const { return Data_.data() + std::size_t{i} * Stride(); }
  // Little-endian in memory too: Encode copies key and pointer to the page as one block.
  static std::uint32_t Load32(const std::uint8_t* p) { return LoadU32(p); }
  static void Store32(std::uint8_t* p, std::uint32_t v) { StoreU32(p, v); }
  // Recomputes p and t of entry i (when it exists) and keeps UsedBytes in step.
  void Recompress(unsigned i);
  void RecompressAll();
  void Resize(unsigned count);

  TPageFormat Format_;
  unsigned Count_ = 0;
  unsigned UsedBytes_ = 0;
  mutable std::uint64_t Total_ = 0;  // SubtreeCount of a branch, while TotalKnown_
  mutable bool TotalKnown_ = false;
  std::vector<std::uint8_t> Data_;
};

}  // namespace tarnix
