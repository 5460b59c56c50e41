#include "engine/core/md5.h"

// The plain MD5 functions hash on a context on the stack: no allocation, no algorithm fetch
// and no library start-up, where the provider interface allocates on every init and loads
// its configuration on the first fetch. They are marked deprecated but stay in libcrypto 3.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/md5.h>

namespace tarnix {

TMD5Digest MD5Digest(const void* data, std::size_t size) {
  static_assert(MD5_DIGEST_LENGTH == std::tuple_size_v<TMD5Digest>);
  TMD5Digest digest{};
  MD5(static_cast<const unsigned char*>(data), size, digest.data());
  return digest;
}

}  // namespace tarnix
