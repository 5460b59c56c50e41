/*
 * Converts the two header structs of the BLOB file to and from little-endian bytes at fixed
 * offsets. Each Decode reads the offsets that the matching Encode writes, so the two must change
 * together. Field values pass through unchecked.
 */
#include "engine/formats/blob_layout.h"

#include <algorithm>

#include "engine/core/little_endian.h"

namespace tarnix {

TBlobHeader TBlobHeader::Decode(std::span<const std::uint8_t, TBlobLayout::HeaderSize> bytes) {
  TBlobHeader header;
  header.ChangeCount = LoadU32(&bytes[0]);
  header.FormatVersion = bytes[8];
  std::copy_n(&bytes[9], 16, header.SignatureDigest.begin());
  header.FirstFreeBlock = LoadU32(&bytes[25]);
  header.NextBlockNumber = LoadU32(&bytes[29]);
  return header;
}

void TBlobHeader::Encode(std::span<std::uint8_t, TBlobLayout::HeaderSize> bytes) const {
  // Bytes 4 to 7 and 33 to 511 belong to no field, so without this fill they would keep whatever
  // the buffer held.
  std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
  StoreU32(&bytes[0], ChangeCount);
  bytes[8] = FormatVersion;
  std::copy(SignatureDigest.begin(), SignatureDigest.end(), &bytes[9]);
  StoreU32(&bytes[25], FirstFreeBlock);
  StoreU32(&bytes[29], NextBlockNumber);
}

TBlockHeader TBlockHeader::Decode(
    std::span<const std::uint8_t, TBlobLayout::BlockHeaderSize> bytes) {
  TBlockHeader header;
  header.PrevBlock = LoadU32(&bytes[0]);
  header.NextBlock = LoadU32(&bytes[4]);
  header.UsedBytes = LoadU16(&bytes[8]);
  header.BlobVersion = LoadU32(&bytes[10]);
  header.BlobLength = LoadU32(&bytes[14]);
  return header;
}

// No clearing is needed here: the fields take 4 + 4 + 2 + 4 + 4 = 18 bytes, the whole span.
void TBlockHeader::Encode(std::span<std::uint8_t, TBlobLayout::BlockHeaderSize> bytes) const {
  StoreU32(&bytes[0], PrevBlock);
  StoreU32(&bytes[4], NextBlock);
  StoreU16(&bytes[8], UsedBytes);
  StoreU32(&bytes[10], BlobVersion);
  StoreU32(&bytes[14], BlobLength);
}

}  // namespace tarnix
