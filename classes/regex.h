// CRegEx: regular expressions for scripts (classes/regex.cpp).
#pragma once

namespace kx::classes {

void registerRegExClass();

}  // namespace kx::classes
