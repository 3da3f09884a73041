// Public header of the virtual machine library: the address space, the heap,
// strings, errors, the machine object, the instruction set and the
// interpreter's entry points.
#pragma once

#include "vm/address_space.h"
#include "vm/app_title.h"
#include "vm/assembler.h"
#include "vm/collation.h"
#include "vm/errors.h"
#include "vm/heap.h"
#include "vm/interpreter.h"
#include "vm/machine.h"
#include "vm/native.h"
#include "vm/opcodes.h"
#include "vm/run_errors.h"
#include "vm/run_hooks.h"
#include "vm/strings.h"
#include "vm/version.h"
