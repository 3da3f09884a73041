// Fuzz target of the text decoders: Base64, hexadecimal and encrypted
// texts.  Any input decodes without faults and within its bounds, and
// encoding followed by decoding gives the input back.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "runtime/binary_text.h"

using namespace kx::runtime;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // Base64: decoding the encoding of anything gives it back.
  const std::string decoded = base64Decode(text);
  if (base64Decode(base64Encode(text)) != text) std::abort();
  if (decoded.size() > size) std::abort();

  // Hexadecimal: never more bytes than pairs; a round trip is exact.
  std::string out(size / 2 + 1, '\x55');
  size_t n = hexDecode(text, reinterpret_cast<uint8_t*>(out.data()), size);
  if (n > size / 2 || out[size / 2] != '\x55') std::abort();
  std::string back(size, '\0');
  if (hexDecode(hexEncode(text), reinterpret_cast<uint8_t*>(back.data()), size) != size || back != text) std::abort();

  // Encrypted texts: any input is read as one format or the other, without
  // faults.  Inputs that carry the current header cost a key derivation,
  // so only short ones are tried.
  if (size < 256) (void)decryptText(text, "password");
  return 0;
}
