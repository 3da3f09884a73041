// Functions of other native modules, called through libffi.
//
// The external name of such a function is the module name, a line feed and
// the function name, optionally followed by a second line feed and the
// declaration's signature letters ("x", the result's letters, then each
// parameter's; see the compiler's symbol table).  A module is loaded once per
// process and stays loaded.
//
// On a 64-bit host a native function cannot take a 32-bit machine address,
// so the signature decides how each cell is passed:
//   i c b n w o      one cell, a 32-bit integer
//   f                two cells, a double
//   s                one cell, a string reference: passed as a host pointer
//                    to its characters ("" for nil)
//   p                one cell, an address: a host pointer (NULL for nil)
//   a...             by address (var, const records, fixed arrays): a host
//                    pointer; an open array ("a", letter, "i") is two
//                    cells, the host pointer and the highest index
// Results: v nothing (PROC); i c b n w o a 32-bit integer (Char, Byte and
// Word zero-extended, Boolean through BFUNC); f a double (FFUNC); p a host
// pointer turned back into a machine address; s a C text copied into the
// string whose address is the result slot.  Records and unions by value,
// and arrays by value, cannot be passed to a native module.
//
// Signature letters preceded by "r" describe a stdcall external: the caller
// left the cells in the reverse order, the first argument nearest the top
// and the result slot deepest.
//
// Without signature letters every cell is a 32-bit integer: a suffix made of
// decimal digits gives the number of cells, no suffix means no arguments;
// the result is a 32-bit integer.
#pragma once

#include <cstdint>
#include <string_view>

namespace kx {

// Binds "function" or "function\nsignature" of module; returns the
// EntryPoint.  Raises EKXVMError "Cannot load module "%s"" or "Undefined
// external function "%s"" (the function name with its first point replaced
// by an underscore).
uint32_t bindModuleFunction(std::string_view module, std::string_view rest);

// Whether module functions may be bound (they may by default).  Native code
// takes the host pointers it is given on trust, so a module function is the
// one way a program can crash the process; kxvm -sandbox turns binding off,
// and every module name then fails as "Cannot load module "%s"" before
// anything is loaded.  Process-wide, like the loaded modules.
void setModuleFunctionsAllowed(bool allowed);

}  // namespace kx
