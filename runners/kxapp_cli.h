// kxapp: the stub of standalone programs.  It runs the image appended to
// its own executable, does nothing when it has none and reports one whose
// trailer is damaged (status 2).
#pragma once

namespace kx::kxapp {

inline constexpr const char* kCaption = "Kestrix Application";

int main(int argc, char** argv);

}  // namespace kx::kxapp
