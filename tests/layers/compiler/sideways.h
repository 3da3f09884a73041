// Fixture of tests/check_layers.py: the compiler does not see the runtime.
#pragma once
#include "runtime/strfuncs.h"
