// Password encryption of texts.
//
// Current format, Base64 of:
//   "KXC" 0x01 | salt (16) | nonce (12) | ciphertext | tag (16)
// The key is PBKDF2-HMAC-SHA256 of the password over the salt (100000
// rounds, 32 bytes); the cipher is AES-256-GCM with the 4-byte header as
// additional data, so a wrong password or a changed byte is detected.
//
// Older format, still read: the raw RC4 stream over the text, keyed with the
// first 5 bytes of the password's SHA-1 followed by 11 zero bytes (a 40-bit
// key with zero salt, as the older system's provider derived it), Base64.
// It has no header; a text that is not in the current format is read as
// this one.  RC4 is written out here because OpenSSL 3 keeps it only in its
// legacy provider.
//
// libcrypto is opened on first use (runtime/crypto_lib.h); everything below
// that calls it runs only after cryptoAvailable() said yes.
#include <openssl/sha.h>
#include <string.h>

#include <array>
#include <cstring>
#include <memory>

#include "runtime/binary_text.h"
#include "runtime/crypto_lib.h"
#include "runtime/settings_store.h"

namespace kx::runtime {
namespace {

constexpr unsigned char kMagic[4] = {'K', 'X', 'C', 1};
constexpr size_t kSaltBytes = 16, kNonceBytes = 12, kTagBytes = 16, kKeyBytes = 32;
constexpr size_t kOverhead = sizeof kMagic + kSaltBytes + kNonceBytes + kTagBytes;
constexpr int kRounds = 100000;

// The library's table; only called once cryptoAvailable() is true.
const CryptoLib& lib() { return *cryptoLib(); }

// Clears secrets in a way the optimiser cannot drop.
void wipe(void* p, size_t n) { explicit_bzero(p, n); }

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { lib().EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// Wipes key material however the function is left.
struct Key {
  std::array<unsigned char, kKeyBytes> bytes{};
  ~Key() { wipe(bytes.data(), bytes.size()); }
};

bool deriveKey(std::string_view password, const unsigned char* salt, Key& key) {
  return lib().PKCS5_PBKDF2_HMAC(password.data(), int(password.size()), salt, int(kSaltBytes), kRounds,
                                 lib().EVP_sha256(), int(kKeyBytes), key.bytes.data()) == 1;
}

std::string_view passwordOrDefault(std::string_view password, std::string& storage) {
  if (!password.empty()) return password;
  storage = defaultCryptPassword();
  return storage;
}

const unsigned char* u(const char* p) { return reinterpret_cast<const unsigned char*>(p); }
unsigned char* u(char* p) { return reinterpret_cast<unsigned char*>(p); }

// Decrypts the current format; false when the header, password or tag do
// not fit.
bool decryptCurrent(const std::string& raw, std::string_view password, std::string& plain) {
  if (raw.size() < kOverhead || std::memcmp(raw.data(), kMagic, sizeof kMagic) != 0) return false;
  const unsigned char* salt = u(raw.data()) + sizeof kMagic;
  const unsigned char* nonce = salt + kSaltBytes;
  const unsigned char* cipher = nonce + kNonceBytes;
  const size_t cipherBytes = raw.size() - kOverhead;
  const unsigned char* tag = cipher + cipherBytes;
  Key key;
  if (!deriveKey(password, salt, key)) return false;
  CipherCtx ctx(lib().EVP_CIPHER_CTX_new());
  std::string out(cipherBytes, '\0');
  int len = 0, tail = 0;
  if (!ctx || lib().EVP_DecryptInit_ex(ctx.get(), lib().EVP_aes_256_gcm(), nullptr, key.bytes.data(), nonce) != 1 ||
      lib().EVP_DecryptUpdate(ctx.get(), nullptr, &len, kMagic, int(sizeof kMagic)) != 1 ||
      lib().EVP_DecryptUpdate(ctx.get(), u(out.data()), &len, cipher, int(cipherBytes)) != 1 ||
      lib().EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, int(kTagBytes),
                                const_cast<unsigned char*>(tag)) != 1 ||
      lib().EVP_DecryptFinal_ex(ctx.get(), u(out.data()) + len, &tail) != 1) {
    wipe(out.data(), out.size());
    return false;
  }
  plain = std::move(out);
  return true;
}

std::array<unsigned char, 16> legacyKey(std::string_view password) {
  unsigned char digest[SHA_DIGEST_LENGTH];
  std::array<unsigned char, 16> key{};  // 5 key bytes, 11 zero salt bytes
  lib().EVP_Digest(password.data(), password.size(), digest, nullptr, lib().EVP_sha1(), nullptr);
  std::memcpy(key.data(), digest, 5);
  wipe(digest, sizeof digest);
  return key;
}

std::string legacyApply(std::string data, std::string_view password) {
  auto key = legacyKey(password);
  rc4Apply(std::string_view(reinterpret_cast<const char*>(key.data()), key.size()), u(data.data()), data.size());
  wipe(key.data(), key.size());
  return data;
}

}  // namespace

// The password used when a script gives none: the setting
// CurrentUser\Software\Kestrix\Security, value DefaultCryptPassword, with the
// historical built-in password as its default so old texts still decrypt.
std::string defaultCryptPassword() {
  constexpr const char* kDefault = "Qv7-tRm2Lw9xKp4Zs8";
  try {
    auto& store = settings::SettingsStore::forRoot(settings::RootKey::CurrentUser);
    if (auto v = store.readString("Software\\Kestrix\\Security", "DefaultCryptPassword"); v && !v->empty()) return *v;
  } catch (const std::exception&) {
    // An unreadable settings file must not make encryption fail.
  }
  return kDefault;
}

bool cryptoAvailable() {
  static const bool available = [] {
    if (!cryptoLib() || lib().OPENSSL_init_crypto(0, nullptr) != 1) return false;
    bool ok = true;
    for (const char* name : {"MD5", "SHA1", "SHA256"}) {
      EVP_MD* md = lib().EVP_MD_fetch(nullptr, name, nullptr);
      ok = ok && md;
      lib().EVP_MD_free(md);
    }
    EVP_CIPHER* gcm = lib().EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    ok = ok && gcm;
    lib().EVP_CIPHER_free(gcm);
    unsigned char probe[4];
    return ok && lib().RAND_bytes(probe, sizeof probe) == 1;
  }();
  return available;
}

void rc4Apply(std::string_view key, uint8_t* data, size_t n) {
  if (key.empty()) return;
  uint8_t s[256];
  for (int i = 0; i < 256; ++i) s[i] = uint8_t(i);
  for (int i = 0, j = 0; i < 256; ++i) {
    j = (j + s[i] + uint8_t(key[size_t(i) % key.size()])) & 255;
    std::swap(s[i], s[j]);
  }
  for (size_t k = 0, i = 0, j = 0; k < n; ++k) {
    i = (i + 1) & 255;
    j = (j + s[i]) & 255;
    std::swap(s[i], s[j]);
    data[k] ^= s[(s[i] + s[j]) & 255];
  }
  wipe(s, sizeof s);
}

std::string encryptText(std::string_view text, std::string_view password) {
  if (text.empty() || !cryptoAvailable()) return {};
  std::string storage;
  password = passwordOrDefault(password, storage);
  std::string raw(kOverhead + text.size(), '\0');
  unsigned char* p = u(raw.data());
  std::memcpy(p, kMagic, sizeof kMagic);
  unsigned char* salt = p + sizeof kMagic;
  unsigned char* nonce = salt + kSaltBytes;
  unsigned char* cipher = nonce + kNonceBytes;
  unsigned char* tag = cipher + text.size();
  if (lib().RAND_bytes(salt, int(kSaltBytes + kNonceBytes)) != 1) return {};
  Key key;
  if (!deriveKey(password, salt, key)) return {};
  CipherCtx ctx(lib().EVP_CIPHER_CTX_new());
  int len = 0, tail = 0;
  if (!ctx || lib().EVP_EncryptInit_ex(ctx.get(), lib().EVP_aes_256_gcm(), nullptr, key.bytes.data(), nonce) != 1 ||
      lib().EVP_EncryptUpdate(ctx.get(), nullptr, &len, kMagic, int(sizeof kMagic)) != 1 ||
      lib().EVP_EncryptUpdate(ctx.get(), cipher, &len, u(text.data()), int(text.size())) != 1 ||
      lib().EVP_EncryptFinal_ex(ctx.get(), cipher + len, &tail) != 1 ||
      lib().EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, int(kTagBytes), tag) != 1)
    return {};
  return base64Encode(raw);
}

std::string decryptText(std::string_view text, std::string_view password) {
  if (text.empty() || !cryptoAvailable()) return {};
  std::string storage;
  password = passwordOrDefault(password, storage);
  const std::string raw = base64Decode(text);
  if (raw.size() >= kOverhead && std::memcmp(raw.data(), kMagic, sizeof kMagic) == 0) {
    // Current format.  A failed check means a wrong password or a damaged
    // text: report it by the empty result rather than with garbage.
    std::string plain;
    return decryptCurrent(raw, password, plain) ? plain : std::string();
  }
  return legacyApply(raw, password);
}

std::string legacyEncryptText(std::string_view text, std::string_view password) {
  if (text.empty() || !cryptoAvailable()) return {};
  std::string storage;
  return base64Encode(legacyApply(std::string(text), passwordOrDefault(password, storage)));
}

}  // namespace kx::runtime
