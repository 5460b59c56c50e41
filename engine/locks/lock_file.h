// The per-directory lock file: its byte layout and the list of table names that gives each
// table its slot. Only the name list is ever written; every lock lies far beyond the end of
// the file (engine/locks/lock_regions.h).
//
//   Offset  Size  Field
//   0       4     LockFileChangeCount  int32 LE; +1 at each write of the list, after
//                                      2147483647 comes 1
//   4       4     NameListLength       int32 LE; 4 + bytes of the name list
//   8       ...   name list            per slot, slot 1 first: length byte, name bytes
//
// Names are compared without regard to case; at most 4095 slots. The functions here decode
// and encode that image and check every length before use; any thread may call them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnix {

struct TLockFileLayout {
  static constexpr std::size_t ChangeCountOffset = 0;
  static constexpr std::size_t NameListLengthOffset = 4;
  static constexpr std::size_t NamesOffset = 8;
  static constexpr std::size_t MaxNameBytes = 255;
  static constexpr std::uint32_t MaxSlots = 4095;
  // The largest NameListLength a valid file can hold: 4095 names of 255 bytes.
  static constexpr std::int32_t MaxNameListLength =
      4 + static_cast<std::int32_t>(MaxSlots * (1 + MaxNameBytes));
};

// The change count that follows value (wraps to 1 after the largest int32).
std::int32_t NextLockFileChangeCount(std::int32_t value);

// A NameListLength that a lock file of at most 4095 slots can hold.
bool ValidNameListLength(std::int32_t nameListLength);

std::int32_t ReadLockFileInt(std::span<const std::uint8_t, 4> bytes);

// Splits the name bytes (the NameListLength - 4 bytes at offset 8) into names, slot 1 first.
// False when a name runs past the end or there are more than 4095 names; names then holds
// whatever came before the fault.
bool DecodeNameList(std::span<const std::uint8_t> bytes, std::vector<std::string>& names);

// The whole file image for the given change count and names (each cut to 255 bytes without
// splitting a character).
std::vector<std::uint8_t> EncodeLockFile(std::int32_t changeCount,
                                         std::span<const std::string> names);

}  // namespace tarnix
