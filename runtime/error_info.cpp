// ErrName, ErrMessage and ErrAddr: the error record of the current machine.
#include "runtime/adapter.h"
#include "runtime/exports.h"

namespace kx::runtime {

String ErrName() {
  TKXVM* vm = TKXVM::current();
  return vm ? String(vm->error().name) : String();
}

String ErrMessage() {
  TKXVM* vm = TKXVM::current();
  return vm ? String(vm->error().message) : String();
}

int32_t ErrAddr() {
  TKXVM* vm = TKXVM::current();
  return vm ? vm->error().address : 0;
}

void registerErrorExports() {
  KX_EXPORT(ErrName);
  KX_EXPORT(ErrMessage);
  KX_EXPORT(ErrAddr);
}

}  // namespace kx::runtime
