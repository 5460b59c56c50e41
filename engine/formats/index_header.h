// TIndexHeader: the 512-byte header image of an index file, with typed access to its fields.
// Plain value; the index file owns one and reads/writes it as a whole. Values read from disk
// are not trusted here: callers range-check what they use (VerifyHeader, the B-tree).
//
//   offset size field
//        0    4 ChangeCount          signed, bumped on every header write
//        4    4 reserved             0
//        8    1 FormatVersion        6
//        9   16 SignatureDigest      engine signature digest at creation
//       25    4 FirstFreePage        head of the free page chain, 0 = none
//       29    4 NextPageNumber       page count + 1
//       33    1 SecondaryIndexCount  0..30
//       34  128 RootPage[32]         root page per index slot, 0 = empty index
//      162  128 AuxRootPage[32]      only [31] used (full-text index)
//      290    1 header-changed flag  in-memory only; ignored when read
//      291  221 reserved             0
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "engine/core/little_endian.h"

namespace tarnix {

inline constexpr unsigned IndexSlotCount = 32;
inline constexpr unsigned MaxSecondaryIndexes = 30;
inline constexpr unsigned TextIndexSlot = 31;

struct TIndexHeader {
  static constexpr unsigned Size = 512;
  static constexpr unsigned OffChangeCount = 0;
  static constexpr unsigned OffFormatVersion = 8;
  static constexpr unsigned OffSignature = 9;
  static constexpr unsigned OffFirstFreePage = 25;
  static constexpr unsigned OffNextPageNumber = 29;
  static constexpr unsigned OffSecondaryCount = 33;
  static constexpr unsigned OffRootPage = 34;
  static constexpr unsigned OffAuxRootPage = 162;
  static constexpr unsigned OffChangedFlag = 290;

  std::array<std::uint8_t, Size> Bytes{};

  void Clear() { Bytes.fill(0); }

  std::int32_t ChangeCount() const { return LoadI32(&Bytes[OffChangeCount]); }
  void SetChangeCount(std::int32_t v) { StoreI32(&Bytes[OffChangeCount], v); }
  std::uint8_t FormatVersion() const { return Bytes[OffFormatVersion]; }
  void SetFormatVersion(std::uint8_t v) { Bytes[OffFormatVersion] = v; }
  const std::uint8_t* SignatureDigest() const { return &Bytes[OffSignature]; }
  void SetSignatureDigest(const std::uint8_t* digest16) {
    std::memcpy(&Bytes[OffSignature], digest16, 16);
  }
  std::uint32_t FirstFreePage() const { return LoadU32(&Bytes[OffFirstFreePage]); }
  void SetFirstFreePage(std::uint32_t v) { StoreU32(&Bytes[OffFirstFreePage], v); }
  std::uint32_t NextPageNumber() const { return LoadU32(&Bytes[OffNextPageNumber]); }
  void SetNextPageNumber(std::uint32_t v) { StoreU32(&Bytes[OffNextPageNumber], v); }
  std::uint8_t SecondaryIndexCount() const { return Bytes[OffSecondaryCount]; }
  void SetSecondaryIndexCount(std::uint8_t v) { Bytes[OffSecondaryCount] = v; }
  std::uint32_t RootPage(unsigned slot) const {
    return LoadU32(&Bytes[OffRootPage + 4 * (slot % IndexSlotCount)]);
  }
  void SetRootPage(unsigned slot, std::uint32_t v) {
    StoreU32(&Bytes[OffRootPage + 4 * (slot % IndexSlotCount)], v);
  }
  std::uint32_t AuxRootPage(unsigned slot) const {
    return LoadU32(&Bytes[OffAuxRootPage + 4 * (slot % IndexSlotCount)]);
  }
  void SetAuxRootPage(unsigned slot, std::uint32_t v) {
    StoreU32(&Bytes[OffAuxRootPage + 4 * (slot % IndexSlotCount)], v);
  }
  bool ChangedFlag() const { return Bytes[OffChangedFlag] != 0; }
  void SetChangedFlag(bool v) { Bytes[OffChangedFlag] = v ? 1 : 0; }
};

}  // namespace tarnix
