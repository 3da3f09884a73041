// Fixture of tests/check_layers.py: a class-library source that only
// reaches down.
#include "classes/registry.h"
#include "runtime/exports.h"
#include "vm/link.h"
#include "local.h"
