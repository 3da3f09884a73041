// Building standalone programs: a copy of the kxapp stub with a program
// image appended behind it (layout in vm/embedded_image.h).  Used by kxvm
// -build and by the IDE's build command.
#pragma once

#include <string>
#include <string_view>

namespace kx {

// Writes target as the stub followed by image and its trailer.  The file is
// written beside target under a temporary name and renamed into place with
// the run bits set, so a failure never leaves a half-written program.  A
// stub that already carries an image contributes only its program part.
// Raises EKXError: "Cannot open "%s"" (the stub), "Cannot save to "%s""
// (the target), "Cannot write to file".
void writeStandalone(const std::string& stubPath, std::string_view image, const std::string& target);

// The stub installed beside the running program ("kxapp" in its directory).
std::string defaultStubPath();

}  // namespace kx
