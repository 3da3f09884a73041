// Fuzz target: any byte sequence compiled with the semantic actions on (code
// emitted into a machine) ends with a result and diagnostics, never a crash
// and never an internal error: whatever the input, error recovery must
// leave the compiler in a state its actions can work from.
//
// The first byte picks the options.  With LinkStdLib set the program is
// compiled against StdLib (read back from the compiler's cache after the
// first input), so that mutated valid programs reach the actions of real
// calls; without it the input is the whole program.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "compiler/compiler.h"
#include "compiler/messages.h"
#include "vm/machine.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
#ifdef KX_SOURCE_UNITS_DIR
  setenv("KX_UNITS_DIR", KX_SOURCE_UNITS_DIR, 0);
#endif
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static kx::TKXVM vm;
  // One compiler for every input: StdLib stays in its cache.
  static kx::TKXCompiler compiler;
  compiler.AttachMachine(&vm);
  uint16_t options = size ? uint16_t(data[0] & ~kx::kOptStopAtAddress) : 0;
  if (options & kx::kOptLinkStdLib) options |= kx::kOptCacheStdLib;
  compiler.SetOptions(options | kx::kOptWarnings);
  std::string_view source(reinterpret_cast<const char*>(data), size);
  if (size) source.remove_prefix(1);
  bool ok = compiler.CompileText(source, "fuzz.kxs");
  if (ok && compiler.Errors().ErrorCount() != 0) __builtin_trap();
  if (compiler.Errors().ErrorCount() > kx::kMaxErrors + 1) __builtin_trap();
  const std::string_view internal = kx::msg::InternalError;
  for (const kx::TKXErrorRec& e : compiler.Errors().items())
    if (std::string_view(e.Message).substr(0, internal.size()) == internal) __builtin_trap();
  return 0;
}
