#include "engine/md5.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace tarnix {

TMD5Digest MD5Digest(const void* data, std::size_t size) {
  TMD5Digest digest{};
  unsigned int length = 0;
  // MD5 cannot fail for in-memory input unless the library itself is broken.
  if (EVP_Digest(data, size, digest.data(), &length, EVP_md5(), nullptr) != 1 ||
      length != digest.size()) {
    throw std::runtime_error("MD5 digest unavailable");
  }
  return digest;
}

}  // namespace tarnix
