// What a call of an external leaves for the native entry: the argument
// cells the compiler pushes (a method's object cell included) and the call
// instruction it uses.  A consistency check of StdLib compares these with
// the native entry table (NativeEntry cells and CallKind).
#pragma once

#include <cstdint>

#include "compiler/scopes.h"
#include "vm/opcodes.h"

namespace kx {

struct TExternalShape {
  int32_t Cells = 0;   // 4-byte cells the entry removes
  bool ResultSlot = false;  // a result slot address is the last argument (before a method's object)
  Op CallOp = Op::PROC;     // PROC, FUNC, FFUNC or BFUNC when called inside an expression
};

// Bytes that one argument of this parameter takes on the value stack.
int32_t ArgumentBytes(const TValueDesc& param, TKXScopes& scopes);

// The shape of a call of identifier (kind 13 or 14) with all its arguments.
TExternalShape ExternalShape(const TKXIdentifier& identifier, TKXScopes& scopes);

}  // namespace kx
