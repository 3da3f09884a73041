// Base64, CRC-32, MD5, password encryption of texts, and mail.
#include <zlib.h>

#include <cstring>

#include "runtime/adapter.h"
#include "runtime/binary_text.h"
#include "runtime/blocks.h"
#include "runtime/crypto_lib.h"
#include "runtime/exports.h"
#include "runtime/mail.h"

namespace kx::runtime {

// The 16 bytes of an MD5 digest, returned through a result slot.
struct TMD5Digest {
  uint8_t Bytes[16];
};
static_assert(sizeof(TMD5Digest) == 16);
template <> struct ResultTraits<TMD5Digest> : RecordResult<TMD5Digest> {};

std::string EncodeBase64(Str text) { return base64Encode(text.view()); }

std::string BinToBase64(TSafePointer block, int32_t count) {
  int32_t n = blockCount(block, count, true);
  return base64Encode(blockText(block, n));
}

std::string DecodeBase64(Str text) { return base64Decode(text.view()); }

// zlib's CRC-32 complements before and after, so chaining passes the
// previous result as the seed and an empty block gives the seed back.
int32_t GetCRC32(TSafePointer block, int32_t count, int32_t seed) {
  int32_t n = blockCount(block, count, true);
  return int32_t(crc32(uLong(uint32_t(seed)), blockBytes(block, n), uInt(n)));
}

bool IsCryptoAPI() { return cryptoAvailable(); }

// All zero when there is nothing to hash or hashing fails.
TMD5Digest GetMD5(TSafePointer block, int32_t count) {
  int32_t n = blockCount(block, count, true);
  TMD5Digest d{};
  if (n == 0 || !cryptoAvailable()) return d;
  const CryptoLib& lib = *cryptoLib();
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (lib.EVP_Digest(blockBytes(block, n), size_t(n), out, &len, lib.EVP_md5(), nullptr) == 1 && len == 16)
    std::memcpy(d.Bytes, out, 16);
  return d;
}

std::string EncryptText(Str text, Str password) { return encryptText(text.view(), password.view()); }
std::string DecryptText(Str text, Str password) { return decryptText(text.view(), password.view()); }

bool SendMailUsingMAPI(Str address, Str subject, Str body, Str attachment) {
  return startMailProgram({address.view(), subject.view(), body.view(), attachment.view()}, false);
}

bool SendMailUsingOutlookObjectModel(Str address, Str subject, Str body, Str attachment) {
  return startMailProgram({address.view(), subject.view(), body.view(), attachment.view()}, true);
}

void registerEncodingExports() {
  KX_EXPORT(EncodeBase64);
  KX_EXPORT(BinToBase64);
  KX_EXPORT(DecodeBase64);
  KX_EXPORT(GetCRC32);
  KX_EXPORT(IsCryptoAPI);
  KX_EXPORT(GetMD5);
  KX_EXPORT(EncryptText);
  KX_EXPORT(DecryptText);
  KX_EXPORT(SendMailUsingMAPI);
  KX_EXPORT(SendMailUsingOutlookObjectModel);
}

}  // namespace kx::runtime
