// Format over an open array of Variants: the bridge between the script's
// argument list and the plain Format of runtime/strfuncs.h.  Shared by the
// Format export and the console's Write and WriteLn.
#pragma once

#include <string>
#include <string_view>

#include "runtime/adapter.h"

namespace kx::runtime {

// Formats format with the Variants of args (code 4 payloads are read as
// zero-terminated texts in machine memory; nil is the empty text).
std::string formatVariants(std::string_view format, OpenArray<Variant> args);

}  // namespace kx::runtime
