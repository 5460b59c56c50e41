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
  // Not MD5(), which wipes the whole context afterwards: MD5_Final wipes the buffered input
  // itself, and what stays is the state the digest is. A record change hashes every row.
  MD5_CTX context;
  MD5_Init(&context);
  MD5_Update(&context, data, size);
  MD5_Final(digest.data(), &context);
  return digest;
}

}  // namespace tarnix
