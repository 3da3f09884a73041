// Public header of the virtual machine library: the address space, the heap,
// strings, errors and the machine object.
#pragma once

#include "vm/address_space.h"
#include "vm/app_title.h"
#include "vm/errors.h"
#include "vm/heap.h"
#include "vm/machine.h"
#include "vm/native.h"
#include "vm/strings.h"
#include "vm/version.h"
