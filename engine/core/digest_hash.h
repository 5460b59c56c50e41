// A hash of an MD5 digest for the unordered containers that hold digests in place of long
// keys: the digest's first bytes, already evenly spread. Pure; any thread.
#pragma once

#include <cstddef>
#include <cstring>

#include "engine/core/md5.h"

namespace tarnix {

struct TDigestHash {
  std::size_t operator()(const TMD5Digest& d) const noexcept {
    std::size_t h;
    std::memcpy(&h, d.data(), sizeof h);
    return h;
  }
};

}  // namespace tarnix
