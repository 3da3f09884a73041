// Entry points of the interpreter beside TKXVM::Execute and CallScriptProc.
#pragma once

#include <cstdint>

namespace kx {

class TKXVM;
class DebugSession;

// Thrown when a budgeted run has executed its allowance of instructions.
// Script handlers never catch it; the run ends as after an error.
struct InstructionBudgetExhausted {};

// Execute with a limit on the number of instructions, for tests and fuzzing
// that run arbitrary code.  The normal run path carries no such count.
int64_t executeWithBudget(TKXVM& vm, int32_t start, const void* args, int32_t argBytes, uint64_t budget);

// executeWithBudget with every instruction run as its own step, none fused
// with its neighbours: the reference the fused sequences are tested against.
int64_t executeUnfused(TKXVM& vm, int32_t start, const void* args, int32_t argBytes, uint64_t budget);

// A run of a debug session (vm/debug.h): unfused, with its breakpoints and
// pause requests; throws DebugRunStopped when a hook stops it.
int64_t executeDebug(TKXVM& vm, DebugSession& session, int32_t start, const void* args, int32_t argBytes);

}  // namespace kx
