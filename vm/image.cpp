// Saving and loading program images.  (Placeholder.)
#include "vm/machine.h"

namespace kx {

void TKXVM::SaveToStream(std::ostream&) { throw EKXVMError("Cannot write to file"); }
void TKXVM::LoadFromStream(std::istream&, bool) { throw EKXVMError("Cannot load source for virtual machine"); }
void TKXVM::SaveToFile(const std::string& fileName) { throw EKXVMError("Cannot save to \"" + fileName + "\""); }
void TKXVM::LoadFromFile(const std::string& fileName) { throw EKXVMError("Cannot open \"" + fileName + "\""); }

}  // namespace kx
