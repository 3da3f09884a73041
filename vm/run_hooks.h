// Work done when the outermost run of the interpreter ends.
//
// The library registers its clean-up here (releasing the console a script
// opened, freeing the script objects still alive) so the machine does not
// depend on it.  Hooks run in the order they were added, each once per
// outermost run, also when the run ended with an error; a hook that throws
// does not stop the others.
#pragma once

namespace kx {

using RunEndHook = void (*)();

// Adds a hook; adding the same function twice has no further effect.
void addOutermostRunEndHook(RunEndHook hook);

// Runs every hook (the interpreter calls this).
void runOutermostRunEndHooks() noexcept;

}  // namespace kx
