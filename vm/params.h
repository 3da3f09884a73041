// The script's command-line arguments, as ParamCount and ParamStr see them.
//
// The runner stores them once at start-up: entry 0 is what ParamStr(0)
// returns (the program file for kxvm, the first argument of a standalone
// program), the following entries are the script's own arguments.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kx {

void setScriptParams(std::vector<std::string> params);

// Number of arguments after entry 0; never negative.
int32_t scriptParamCount();

// Entry index, or "" when there is none.
std::string scriptParam(int32_t index);

}  // namespace kx
