// Short strings of the table files: a length byte followed by that many 8-bit characters in
// a fixed area of 1 + max bytes, unused bytes zero. Texts are UTF-8; cutting one to fit
// never splits a character. Plain functions, no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "engine/core/text_utils.h"

namespace tarnix {

// Writes `text` (cut to maxLength bytes, at most 255) into an area of 1 + maxLength bytes.
inline void StoreShortString(std::uint8_t* area, std::size_t maxLength, std::string_view text) {
  std::size_t n = CutLength(text, maxLength < 255 ? maxLength : 255);
  std::memset(area, 0, maxLength + 1);
  area[0] = static_cast<std::uint8_t>(n);
  if (n > 0) std::memcpy(area + 1, text.data(), n);
}

// The text of an area of 1 + maxLength bytes; false when the length byte exceeds maxLength.
inline bool LoadShortString(const std::uint8_t* area, std::size_t maxLength,
                            std::string_view& text) {
  if (area[0] > maxLength) return false;
  text = std::string_view(reinterpret_cast<const char*>(area + 1), area[0]);
  return true;
}

}  // namespace tarnix
