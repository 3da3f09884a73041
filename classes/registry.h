// Start-up of the class library.
#pragma once

namespace kx::classes {

// Registers the runtime library's exports and every class of the library,
// installs the method resolver that Link uses and the end-of-run work
// (FreeAllObjects).  The runners call it once before they link; later calls
// do nothing.
void registerClasses();

// Registration functions of the class groups, called in this order by
// registerClasses.  Each registers its classes in the order scripts expect.
void registerObjectClass();  // CObject (classes/cobject_methods.cpp)
void registerAutomationClasses();  // COleObject, COleControl (classes/automation.cpp)

}  // namespace kx::classes
