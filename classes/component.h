// CComponent: the base of the components a script can place in a view or
// run beside it (controls, windows, timers, threads).  It adds a Tag for the
// script and the owner the component was inserted into.
#pragma once

#include <cstdint>

#include "classes/object_model.h"

namespace kx::classes {

class CComponent : public CObject {
  KX_SCRIPT_CLASS(CComponent, CObject)

 public:
  int32_t Tag = 0;
};

// Registers CComponent once: with the window classes where the graphical
// library is present (before CView), else with the thread classes.
void registerComponentClass();

}  // namespace kx::classes
