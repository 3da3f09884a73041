// libcrypto, opened the first time a script hashes or encrypts.
//
// Binding libcrypto when the process starts costs more than three thousand
// symbol lookups (it is built for immediate binding) and some 3 ms of every
// run, which nearly no program needs.  So the library is not linked: its
// headers give the types and signatures, and the few functions the runtime
// calls are looked up by name in dlopen's handle on first use.
#pragma once

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace kx::runtime {

// Every libcrypto function the runtime calls.
#define KX_CRYPTO_FUNCTIONS(X) \
  X(OPENSSL_init_crypto)       \
  X(RAND_bytes)                \
  X(EVP_MD_fetch)              \
  X(EVP_MD_free)               \
  X(EVP_CIPHER_fetch)          \
  X(EVP_CIPHER_free)           \
  X(EVP_md5)                   \
  X(EVP_sha1)                  \
  X(EVP_sha256)                \
  X(EVP_aes_256_gcm)           \
  X(EVP_Digest)                \
  X(PKCS5_PBKDF2_HMAC)         \
  X(EVP_CIPHER_CTX_new)        \
  X(EVP_CIPHER_CTX_free)       \
  X(EVP_CIPHER_CTX_ctrl)       \
  X(EVP_EncryptInit_ex)        \
  X(EVP_EncryptUpdate)         \
  X(EVP_EncryptFinal_ex)       \
  X(EVP_DecryptInit_ex)        \
  X(EVP_DecryptUpdate)         \
  X(EVP_DecryptFinal_ex)

struct CryptoLib {
#define KX_CRYPTO_ENTRY(name) decltype(&::name) name;
  KX_CRYPTO_FUNCTIONS(KX_CRYPTO_ENTRY)
#undef KX_CRYPTO_ENTRY
};

// The library's entry points, or nullptr when it cannot be opened or lacks
// one of them.  The first call opens it; later calls from any thread return
// the same table.
const CryptoLib* cryptoLib();

}  // namespace kx::runtime
