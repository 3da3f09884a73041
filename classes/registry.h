// Start-up of the class library.
#pragma once

namespace kx::classes {

// Registers the runtime library's exports and every class of the library,
// installs the method resolver that Link uses and the end-of-run work
// (FreeAllObjects).  The runners call it once before they link; later calls
// do nothing.
void registerClasses();

// The window classes join the registry between the standard classes and the
// regular expressions; the graphical library, which builds them, hands its
// group over before it calls registerClasses.  Console runners have none.
void setWindowClassGroup(void (*registerGroup)());
// Whether the window class group has been registered.
bool windowClassesRegistered();
// The database classes join after the thread classes in the same way; the
// database library hands its group over.
void setDatabaseClassGroup(void (*registerGroup)());

// Registration functions of class groups without a header of their own; the
// table of groups in classes/registry.cpp lists every group.
void registerObjectClass();  // CObject (classes/cobject_methods.cpp)
void registerAutomationClasses();  // COleObject, COleControl (classes/automation.cpp)

}  // namespace kx::classes
