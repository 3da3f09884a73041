// Names that scripts hand to the operating system or the settings store.
//
// The system reads a name up to its first NUL byte, so a script's text
// holding one would quietly name some other file ('keep'#0'.tmp' would be
// "keep").  Such names are refused where they leave the script's strings.
#pragma once

#include <string_view>

namespace kx {

// True for a name the system can be given as it is: not empty, no NUL.
inline bool isSystemName(std::string_view name) { return !name.empty() && name.find('\0') == name.npos; }

}  // namespace kx
