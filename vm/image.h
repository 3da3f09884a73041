// The compiled program format: constants and the pieces of the loader and
// writer that other parts reuse (resource kinds, loading without linking).
//
// Layout, all integers 32-bit signed little-endian, texts zero-terminated:
//   "[KXVM Code]" text, version, CodeSize, DataSize, StringCount,
//   symbol count (0 unless KeepSymbols), ExternalCount, the code bytes,
//   the data (zero runs packed), the strings (runs of empty slots packed),
//   the symbols {Name, Value, TypeName}, the external names, and then
//   resource records {name, kind, size, bytes} up to the end of the stream.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

namespace kx {
class TKXVM;
}

namespace kx::image {

inline constexpr std::string_view kMarker = "[KXVM Code]";

// Kinds of the records of the resource block.
enum ResourceKind : int32_t { kBitmap = 1, kIcon = 2, kMetafile = 3, kJpeg = 4, kWave = 5 };

// The kind under which a file is stored in the resource block, chosen by its
// extension and checked against its content; 0 means it is skipped.
int32_t resourceKindFor(std::string_view fileName, std::string_view content);

// Items 1 to 12 of an image into vm: every check of LoadFromStream, but no
// Link and no change of FileName.  Returns the ResourceOffset the stream
// gives (0 when nothing follows the externals).
int32_t loadUnlinked(TKXVM& vm, std::istream& in);

// The name without its directory.
std::string_view baseName(std::string_view path);
// True when the last path component contains a point.
bool hasExtension(std::string_view path);

}  // namespace kx::image
