// Codecs between bytes and text: Base64, hexadecimal, and the password
// encryption of texts.  Plain functions on host bytes, shared by the
// exports of the memory and encoding families, the tests and the fuzzers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kx::runtime {

// Base64 (standard alphabet, "=" padding, no line breaks).
std::string base64Encode(std::string_view bytes);

// Decoding is lenient: CR and LF are skipped anywhere; "=" or a character
// outside the alphabet ends the decoding.  The result has as many bytes as
// the text's length announces (groups of four, less one per trailing "=",
// plus the bytes of a final partial group); bytes that decoding did not
// reach stay zero.
std::string base64Decode(std::string_view text);

// Two upper-case digits per byte, high nibble first.
std::string hexEncode(std::string_view bytes);

// Decodes up to n pairs of hexadecimal digits from text into out; stops at
// the first pair holding a character that is not a hexadecimal digit.
// Returns the number of bytes written.
size_t hexDecode(std::string_view text, uint8_t* out, size_t n);

// Password encryption of texts.  encryptText writes the current format
// (PBKDF2-HMAC-SHA256 key, AES-256-GCM, random salt and nonce; Base64);
// decryptText reads it and also the older RC4 texts.  An empty password
// means the default password.  Empty results report failure: an empty
// text, no cryptographic library, a wrong password or damaged text.
std::string encryptText(std::string_view text, std::string_view password);
std::string decryptText(std::string_view text, std::string_view password);

// The older format, kept so that existing texts stay readable: RC4 with a
// 40-bit key (the first 5 bytes of the password's SHA-1, followed by 11 zero
// bytes of salt), Base64.  Writing it is for tests only.
std::string legacyEncryptText(std::string_view text, std::string_view password);

// RC4 keystream applied to data in place.
void rc4Apply(std::string_view key, uint8_t* data, size_t n);

// The password used when a script passes an empty one.
std::string defaultCryptPassword();

// True when the cryptographic library initialised and offers every
// algorithm used here.
bool cryptoAvailable();

}  // namespace kx::runtime
