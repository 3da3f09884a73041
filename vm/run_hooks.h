// Work done when the outermost run of a machine ends.
//
// The libraries above the machine (objects still alive, texts made for
// Variants, the console) register a hook once at start-up; the interpreter
// calls runOutermostRunEndHooks when its run depth drops back to 0.
#pragma once

namespace kx {

// Adds a hook; adding the same function again does nothing.  Hooks run in
// the order they were added.
void addOutermostRunEndHook(void (*hook)());

// Runs every hook.  A hook that throws does not stop the others; the first
// failure is rethrown after all have run.
void runOutermostRunEndHooks();

}  // namespace kx
