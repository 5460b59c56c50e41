/*
 * Converts between the bytes of a lock file and its change count and table names. Decoding stops
 * at the first entry that does not fit, while encoding builds the whole image in memory and fills
 * in the header last.
 */
#include "engine/locks/lock_file.h"

#include <limits>

#include "engine/core/text_utils.h"

namespace tarnix {

std::int32_t NextLockFileChangeCount(std::int32_t value) {
  return value == std::numeric_limits<std::int32_t>::max() ? 1 : value + 1;
}

bool ValidNameListLength(std::int32_t nameListLength) {
  return nameListLength >= 4 && nameListLength <= TLockFileLayout::MaxNameListLength;
}

std::int32_t ReadLockFileInt(std::span<const std::uint8_t, 4> bytes) {
  // Each byte is widened before its shift, so a top byte of 128 or more is not shifted into the
  // sign bit of an int.
  const std::uint32_t value = std::uint32_t{bytes[0]} | (std::uint32_t{bytes[1]} << 8) |
                              (std::uint32_t{bytes[2]} << 16) | (std::uint32_t{bytes[3]} << 24);
  return static_cast<std::int32_t>(value);
}

bool DecodeNameList(std::span<const std::uint8_t> bytes, std::vector<std::string>& names) {
  names.clear();
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (names.size() >= TLockFileLayout::MaxSlots) return false;
    const std::size_t length = bytes[at++];
    // The length byte is already consumed, so at is at most bytes.size() and the subtraction
    // cannot wrap. A length of 0 gives an empty name that still takes a slot.
    if (length > bytes.size() - at) return false;
    names.emplace_back(reinterpret_cast<const char*>(bytes.data() + at), length);
    at += length;
  }
  return true;
}

namespace {

void PutInt(std::vector<std::uint8_t>& out, std::size_t at, std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

}  // namespace

std::vector<std::uint8_t> EncodeLockFile(std::int32_t changeCount,
                                         std::span<const std::string> names) {
  std::vector<std::uint8_t> out(TLockFileLayout::NamesOffset);
  for (const std::string& name : names) {
    const std::size_t length = CutLength(name, TLockFileLayout::MaxNameBytes);
    out.push_back(static_cast<std::uint8_t>(length));
    out.insert(out.end(), name.begin(), name.begin() + static_cast<std::ptrdiff_t>(length));
  }
  PutInt(out, TLockFileLayout::ChangeCountOffset, changeCount);
  // Names AB and C take 3 + 2 bytes, so out holds 13 bytes and the field gets 13 - 8 + 4 = 9.
  PutInt(out, TLockFileLayout::NameListLengthOffset,
         static_cast<std::int32_t>(out.size() - TLockFileLayout::NamesOffset + 4));
  return out;
}

}  // namespace tarnix
