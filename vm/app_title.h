// The process-wide application title.  The loader sets it from the program's
// file name; the GUI, when it starts, shows it and follows later changes.
#pragma once

#include <functional>
#include <string>

namespace kx {

std::string applicationTitle();
void setApplicationTitle(const std::string& title);

// Called with every new title (the GUI registers one when it starts).
void setApplicationTitleListener(std::function<void(const std::string&)> listener);

}  // namespace kx
