// The interpreter loop.  (Placeholder.)
#include "vm/machine.h"

namespace kx {

int64_t TKXVM::Execute(int32_t, const void*, int32_t) {
  throw EKXVMError("The interpreter is not available yet");
}

int32_t CallScriptProc(TKXVM* machine, int32_t proc, int32_t* args, int32_t count) {
  if (!machine || !TKXVM::current()) return 0;
  (void)proc, (void)args, (void)count;
  return 0;
}

}  // namespace kx
