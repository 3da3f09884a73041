// The graphical library as the runners see it: registration of its exports.
// Nothing here names Qt; the library's Qt stays behind its own sources.
#pragma once

namespace kx::gui {

// Registers every export of the graphical library (the dialogs, the file and
// folder dialogs, sound) after the runtime's and the class library's; the
// graphical runners call it once before they link (later calls do nothing).
void registerExports();

// Makes the application object (a core one without a display), for the
// libraries beside this one that need Qt running: the database library.
void startApplication();

}  // namespace kx::gui
