#include "engine/core/md5.h"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace tarnix {

namespace {

struct TContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct TMethodFree {
  void operator()(EVP_MD* method) const { EVP_MD_free(method); }
};

[[noreturn]] void RaiseUnavailable() {
  throw std::runtime_error("MD5 digest unavailable");
}

// Fetched once: a lookup by name on every record costs more than the digest itself.
const EVP_MD* Method() {
  static const std::unique_ptr<EVP_MD, TMethodFree> method(EVP_MD_fetch(nullptr, "MD5", nullptr));
  if (method == nullptr) RaiseUnavailable();
  return method.get();
}

// One context per thread, reused, so that a digest allocates nothing.
EVP_MD_CTX* Context() {
  thread_local const std::unique_ptr<EVP_MD_CTX, TContextFree> context(EVP_MD_CTX_new());
  if (context == nullptr) RaiseUnavailable();
  return context.get();
}

}  // namespace

TMD5Digest MD5Digest(const void* data, std::size_t size) {
  TMD5Digest digest{};
  unsigned int length = 0;
  EVP_MD_CTX* context = Context();
  // MD5 cannot fail for in-memory input unless the library itself is broken.
  if (EVP_DigestInit_ex2(context, Method(), nullptr) != 1 ||
      EVP_DigestUpdate(context, data, size) != 1 ||
      EVP_DigestFinal_ex(context, digest.data(), &length) != 1 || length != digest.size()) {
    RaiseUnavailable();
  }
  return digest;
}

}  // namespace tarnix
