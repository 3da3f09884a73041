// Fuzz target: any byte sequence compiled with the semantic actions on (code
// emitted into a machine) ends with a result and diagnostics, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "compiler/compiler.h"
#include "vm/machine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static kx::TKXVM vm;
  kx::TKXCompiler compiler;
  compiler.AttachMachine(&vm);
  // The first byte picks the options (never StdLib: the input is the whole program).
  uint16_t options = size ? uint16_t(data[0] & ~kx::kOptLinkStdLib & ~kx::kOptStopAtAddress) : 0;
  compiler.SetOptions(options | kx::kOptWarnings);
  std::string_view source(reinterpret_cast<const char*>(data), size);
  if (size) source.remove_prefix(1);
  bool ok = compiler.CompileText(source, "fuzz.kxs");
  if (ok && compiler.Errors().ErrorCount() != 0) __builtin_trap();
  if (compiler.Errors().ErrorCount() > kx::kMaxErrors + 1) __builtin_trap();
  return 0;
}
