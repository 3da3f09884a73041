// Start-up of the class library.
#pragma once

namespace kx::classes {

// Registers the runtime library's exports and every class of the library,
// installs the method resolver that Link uses and the end-of-run work
// (FreeAllObjects).  The runners call it once before they link; later calls
// do nothing.
void registerClasses();

// Registration functions of class groups without a header of their own; the
// table of groups in classes/registry.cpp lists every group.
void registerObjectClass();  // CObject (classes/cobject_methods.cpp)
void registerAutomationClasses();  // COleObject, COleControl (classes/automation.cpp)

}  // namespace kx::classes
