// Opening libcrypto on first use.
#include "runtime/crypto_lib.h"

#include <dlfcn.h>
#include <openssl/opensslv.h>

namespace kx::runtime {
namespace {

// The headers in use fix the library's binary interface, and with it the
// name it is installed under.
static_assert(OPENSSL_VERSION_MAJOR == 3, "the library name below belongs to OpenSSL 3");
constexpr const char* kLibraryName = "libcrypto.so.3";

const CryptoLib* open() {
  static CryptoLib lib;
  // Never closed: the library keeps its own state for the rest of the process.
  void* handle = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
  if (!handle) return nullptr;
#define KX_CRYPTO_LOOKUP(name)                                                 \
  lib.name = reinterpret_cast<decltype(lib.name)>(dlsym(handle, #name));       \
  if (!lib.name) return nullptr;
  KX_CRYPTO_FUNCTIONS(KX_CRYPTO_LOOKUP)
#undef KX_CRYPTO_LOOKUP
  return &lib;
}

}  // namespace

const CryptoLib* cryptoLib() {
  static const CryptoLib* const lib = open();
  return lib;
}

}  // namespace kx::runtime
