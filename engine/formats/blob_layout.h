// Byte layout of the BLOB file: its 512-byte header and the 18-byte header of each block.
// Pure encode/decode over little-endian bytes; nothing is validated here beyond sizes (the
// BLOB file checks the values against its block count). Any thread may call.
//
// Header (512 bytes):
//   Offset  Size  Field
//   0       4     ChangeCount
//   4       4     reserved, 0
//   8       1     FormatVersion        6
//   9       16    SignatureDigest
//   25      4     FirstFreeBlock       head of the free chain, 0 = none
//   29      4     NextBlockNumber      block count + 1
//   33      1     header-changed flag  in memory only, written as 0
//   34      478   reserved, 0
//
// Block n at 512 + (n - 1) * BlobBlockSize, BlobBlockSize in 64..65536:
//   Offset  Size  Field
//   0       4     PrevBlock            previous block of the value, 0 for the first
//   4       4     NextBlock            next block, 0 for the last; free block: next free
//   8       2     UsedBytes            data bytes used in this block
//   10      4     BlobVersion          version of the value the block belongs to
//   14      4     BlobLength           first block: stored length of the value; else 0
//   18      ...   data
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tarnix {

struct TBlobLayout {
  static constexpr std::size_t HeaderSize = 512;
  static constexpr std::size_t BlockHeaderSize = 18;
  static constexpr std::uint32_t MinBlockSize = 64;
  static constexpr std::uint32_t MaxBlockSize = 65536;
  static constexpr std::uint8_t FormatVersion = 6;
  static constexpr std::size_t HeaderChangedOffset = 33;
};

struct TBlobHeader {
  std::uint32_t ChangeCount = 0;
  std::uint8_t FormatVersion = TBlobLayout::FormatVersion;
  std::array<std::uint8_t, 16> SignatureDigest{};
  std::uint32_t FirstFreeBlock = 0;
  std::uint32_t NextBlockNumber = 1;

  static TBlobHeader Decode(std::span<const std::uint8_t, TBlobLayout::HeaderSize> bytes);
  // Writes all 512 bytes; reserved bytes and the in-memory flag become 0.
  void Encode(std::span<std::uint8_t, TBlobLayout::HeaderSize> bytes) const;
  friend bool operator==(const TBlobHeader&, const TBlobHeader&) = default;
};

struct TBlockHeader {
  std::uint32_t PrevBlock = 0;
  std::uint32_t NextBlock = 0;
  std::uint16_t UsedBytes = 0;
  std::uint32_t BlobVersion = 0;
  std::uint32_t BlobLength = 0;

  static TBlockHeader Decode(std::span<const std::uint8_t, TBlobLayout::BlockHeaderSize> bytes);
  void Encode(std::span<std::uint8_t, TBlobLayout::BlockHeaderSize> bytes) const;
  friend bool operator==(const TBlockHeader&, const TBlockHeader&) = default;
};

constexpr bool ValidBlobBlockSize(std::uint32_t size) {
  return size >= TBlobLayout::MinBlockSize && size <= TBlobLayout::MaxBlockSize;
}

// Offset of block n (1-based) for the given block size.
constexpr std::uint64_t BlobBlockOffset(std::uint32_t blockSize, std::uint32_t block) {
  return TBlobLayout::HeaderSize + std::uint64_t{block - 1} * blockSize;
}

}  // namespace tarnix
