// Public header of the runtime function library.
#pragma once

#include "runtime/adapter.h"
#include "runtime/exports.h"
#include "runtime/value_text.h"
#include "runtime/variants.h"
