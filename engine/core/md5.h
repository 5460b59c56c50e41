// MD5 digests (RFC 1321) of record images, signatures and passwords. Any thread may call.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tarnix {

using TMD5Digest = std::array<std::uint8_t, 16>;

TMD5Digest MD5Digest(const void* data, std::size_t size);
inline TMD5Digest MD5Digest(std::string_view text) {
  return MD5Digest(text.data(), text.size());
}

}  // namespace tarnix
