// The login prompt of database connections: a dialog with the password
// masked, or the terminal without a display.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kx::gui {

// Asks for a user name (filled with userName) and a password; false when
// the user cancelled or nobody can be asked.  The password goes nowhere but
// the out parameter.
bool promptLogin(const std::string& title, std::string& userName, std::string& password);

// Reads a password from the terminal fd with echo off, after writing
// prompt; the terminal's settings come back on every path.  nullopt at
// end of input or Ctrl-C.
std::optional<std::string> readPassword(int fd, std::string_view prompt);

}  // namespace kx::gui
