// Reading the pictures and sounds embedded in a program's resource block.
//
// The block follows the image in the file the current machine was loaded
// from (FileName, at ResourceOffset), or in the running standalone program
// when FileName is "S_KXVMCODE".  A request by name takes the first record
// whose name matches without regard to ASCII case, whose size is not 0 and
// whose kind suits the use; when none does, or the block cannot be read, the
// name is read as a file instead.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

namespace kx {

enum class ResourceUse { Picture, Sound };  // kinds 1 to 4, kind 5

struct ResourceData {
  int32_t kind = 0;   // the record's kind; 0 when read from a file of that name
  std::string bytes;  // the picture file or wave file as stored
};

// The named resource of the current machine, or the file of that name.
bool loadResource(std::string_view name, ResourceUse use, ResourceData& out);
// The named resource of the current machine only.
bool loadEmbeddedResource(std::string_view name, ResourceUse use, ResourceData& out);

// Searches a resource block that starts at the current position of in and
// holds at most available bytes.  Damaged records end the search.
bool findResource(std::istream& in, uint64_t available, std::string_view name, ResourceUse use,
                  ResourceData& out);

}  // namespace kx
