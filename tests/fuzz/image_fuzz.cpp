// Fuzz target of the image loader: any bytes either load or fail with one
// of the loader's own errors; nothing else may escape, crash or hang, and
// a failed load leaves the machine empty.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "vm/image.h"
#include "vm/module_call.h"
#include "vm/resources.h"
#include "vm/vm.h"

namespace {
const char* const kMessages[] = {
    "This file do not include a code for virtual machine",
    "Out of memory",
    "Cannot load source for virtual machine",
    "Too many symbols",
};

bool expected(const std::string& message) {
  for (const char* m : kMessages)
    if (message == m) return true;
  // Newer images and the linker's own messages; modules are refused (below).
  return message.rfind("This program requires version ", 0) == 0 || message.rfind("Cannot load module \"", 0) == 0 ||
         message.find("xternal") != std::string::npos ||
         message.find("Link") != std::string::npos || message.find("link") != std::string::npos;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An image may name any shared library; loading one would run its code,
  // so the target links with native modules refused, as kxvm -sandbox does.
  static kx::TKXVM* vm = (kx::setModuleFunctionsAllowed(false), new kx::TKXVM);
  std::string bytes(reinterpret_cast<const char*>(data), size);

  // The whole load, linking included: only the loader's and linker's errors.
  std::istringstream in(bytes);
  try {
    vm->LoadFromStream(in, false);
  } catch (const kx::EKXVMError& e) {
    if (!expected(e.what())) {
      std::fprintf(stderr, "unexpected message: %s\n", e.what());
      std::abort();
    }
    if (std::strcmp(e.what(), "Cannot load source for virtual machine") == 0 &&
        (vm->CodeSize | vm->DataSize | vm->StringCount | vm->ExternalCount | vm->SymbolCount) != 0)
      std::abort();
  }

  // Without linking: whatever loads saves, and reads back to the same image.
  // (Symbols of equal names change places on every load, as a twin goes in
  // front of the entry already there, so two round trips restore them.)
  std::istringstream unlinked(bytes);
  int32_t resourceOffset;
  try {
    resourceOffset = kx::image::loadUnlinked(*vm, unlinked);
  } catch (const kx::EKXVMError&) {
    return 0;
  }
  vm->KeepSymbols = true;
  std::ostringstream first;
  vm->SaveToStream(first);
  std::string saved = first.str();
  for (int round = 0; round < 2; ++round) {
    std::istringstream again(saved);
    kx::image::loadUnlinked(*vm, again);
    std::ostringstream out;
    vm->SaveToStream(out);
    saved = out.str();
  }
  if (saved != first.str()) std::abort();
  vm->Clear();

  // The resource block behind the image, read as the library reads it.
  if (resourceOffset > 0) {
    std::istringstream block(bytes);
    block.seekg(resourceOffset);
    kx::ResourceData found;
    kx::findResource(block, size - size_t(resourceOffset), "a.bmp", kx::ResourceUse::Picture, found);
  }
  return 0;
}
