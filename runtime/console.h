// The console of scripts: text output and input on the process's standard
// handles, with positions, colours and the cursor when they are a terminal.
//
// When standard output is a terminal the console drives it with ANSI
// escape sequences (positions are 1-based, the 16-colour attribute of the
// script maps onto the ANSI palette) and reads keys in raw mode.  When it
// is not (a pipe, a file, the IDE's output pane) the console writes plain
// text and reads lines; the functions that only a terminal can honour
// return 0.  Whatever a script changed on the terminal (input mode, cursor
// visibility and shape, colours, window title) is put back when the
// outermost run ends, when the console is closed, at process exit, and on
// SIGINT and SIGTERM.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kx::runtime::console {

// Points the console at other descriptors (tests, embedders); -1 means the
// standard one.  Restores and closes the console first.
void useDescriptors(int in, int out);

// Restores the terminal and forgets the open console (run end, exit).
void release();

// Text attribute to ANSI: the SGR parameters of an attribute (bits 0..3 the
// foreground, 4..7 the background, in the 16-colour palette).
std::string sgrForAttribute(int32_t attribute);

// ---- The terminal layer (console_terminal.cpp) ------------------------------

namespace term {

// Raw input for ReadKey: no line editing, no echo; Ctrl+C still signals.
// Remembers the mode to restore.  False when fd is no terminal.
bool enterRaw(int fd);
void leaveRaw();

// Marks what the script changed, so that restoring undoes exactly that.
enum Change : unsigned { Colours = 1, CursorHidden = 2, CursorShape = 4, TitlePushed = 8 };
void noteChange(unsigned change, int outFd);
void clearChange(unsigned change);

// Writes the sequences that undo every noted change and leaves raw mode.
// Async-signal-safe (no allocation, no locks).
void restore();

// Installs the exit and signal handlers once (only over default ones).
void installHandlers();

}  // namespace term
}  // namespace kx::runtime::console
