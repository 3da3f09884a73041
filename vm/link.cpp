// Binding of external names to native entries.  (Placeholder: binds nothing.)
#include "vm/machine.h"

namespace kx {

void TKXVM::Link() {
  if (ExternalCount > 0) throw EKXVMError("Linking is not available yet");
}

}  // namespace kx
