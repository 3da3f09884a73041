// Fixture of tests/check_layers.py: a machine source that reaches up.
#include "vm/machine.h"
#include "compiler/compiler.h"
#include "../runtime/exports.h"
#include <classes/classes.h>
#include <vector>
#include "tests/unit/temp_dir.h"
#include <QWidget>
