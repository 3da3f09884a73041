// The interpreter loop as the run set-up sees it (internal to vm/).
#pragma once

#include <cstdint>

#include "vm/address_space.h"
#include "vm/run_state.h"

namespace kx {

class TKXVM;
class DebugSession;

// Runs from code offset start with the value stack prepared down to
// initialSp; resultArea is the address of the run's two result cells.
// Returns the run's result or throws the run-time error that ends it.  A
// debug run (debug set) is budgeted and unfused.
int64_t interpretLoop(TKXVM& vm, RunStacks& stacks, Addr initialSp, Addr resultArea, int32_t start, bool budgeted,
                      uint64_t budget, bool fuse = true, DebugSession* debug = nullptr);

}  // namespace kx
