// The boundary between the interpreter and native code.
//
// Linking binds each Externals entry to a NativeEntry in one process-wide
// table and stores index + 1 in the entry's EntryPoint cell (0 stays "not
// linked").  An external-call instruction (PROC, FUNC, FFUNC, BFUNC) hands
// the entry a NativeCall: the machine and the value stack pointer.  The
// function reads its arguments from the cells above sp (first argument
// deepest, a result slot, when it has one, pushed last), removes them by
// advancing sp, and returns a NativeResult that the instruction pushes:
// FUNC and BFUNC the low 32 bits, FFUNC the bits of a double, PROC nothing.
#pragma once

#include <cstdint>
#include <string>

#include "vm/address_space.h"

namespace kx {

class TKXVM;

struct NativeCall {
  TKXVM& vm;
  Addr sp;  // machine address of the top cell of the value stack
};

struct NativeResult {
  uint64_t bits = 0;
  static NativeResult ofInt(int32_t v) { return {uint64_t(uint32_t(v))}; }
  static NativeResult ofReal(double v) {
    NativeResult r;
    std::memcpy(&r.bits, &v, sizeof v);
    return r;
  }
};

// How the compiler calls an entry, recorded so declarations can be checked
// against what the native side takes.
enum class CallKind : uint8_t { Proc, Func, FFunc, BFunc, ResultSlot };

using NativeFn = NativeResult (*)(NativeCall& call, const void* data);

struct NativeEntry {
  NativeFn fn = nullptr;
  const void* data = nullptr;  // per-entry state (a module function's call description)
  int32_t cells = 0;           // cells the function removes, result slot included
  CallKind kind = CallKind::Proc;
};

// Adds an entry to the process-wide table and returns its EntryPoint value
// (index + 1).  The table never moves, so running threads may read it while
// another machine links.
uint32_t registerNativeEntry(const NativeEntry& entry);

// The entry behind an EntryPoint value; EAccessViolation for 0 or a value
// that was never handed out (a forged image or an unlinked call).
const NativeEntry& nativeEntry(uint32_t entryPoint);

}  // namespace kx
