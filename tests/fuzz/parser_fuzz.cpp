// Fuzz target: any byte sequence given to the lexer and the parser ends with
// a result and diagnostics, never a crash, a hang or unbounded memory.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "compiler/syntax_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kx::TKXErrors errors;
  std::string_view source(reinterpret_cast<const char*>(data), size);
  bool ok = kx::syntaxCheckText(source, "fuzz.kxs", errors);
  // A clean result never comes with errors, and the limit always holds.
  if (ok && errors.ErrorCount() != 0) __builtin_trap();
  if (errors.ErrorCount() > kx::kMaxErrors + 1) __builtin_trap();
  return 0;
}
