// The resource reader: by name in the block behind the image, else a file.
#include "vm/resources.h"

#include <sys/stat.h>

#include <fstream>
#include <istream>
#include <memory>
#include <sstream>

#include "vm/embedded_image.h"
#include "vm/machine.h"

namespace kx {
namespace {

// A record name longer than this is taken as damage and ends the search, so a block with no NUL
// byte cannot grow recordName without bound.
constexpr size_t kMaxNameLength = 4096;

// Sounds accept only kind 5 and pictures only kinds 1 to 4, so a record of any other kind is never
// returned.
bool usable(int32_t kind, ResourceUse use) {
  return use == ResourceUse::Sound ? kind == 5 : kind >= 1 && kind <= 4;
}

// Little-endian whatever the host's byte order: the bytes 01 00 00 00 give 1.
bool readInt32(std::istream& in, int32_t& v) {
  unsigned char b[4];
  if (!in.read(reinterpret_cast<char*>(b), 4)) return false;
  v = int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
  return true;
}

// This is the fallback. Only an existing regular file is read, and it is reported as kind 0.
bool readFile(std::string_view name, ResourceData& out) {
  std::string path(name);
  struct stat st;
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  if (in.bad()) return false;
  out.kind = 0;
  out.bytes = std::move(all).str();
  return true;
}

}  // namespace

bool findResource(std::istream& in, uint64_t available, std::string_view name, ResourceUse use,
                  ResourceData& out) {
  // Each record is a NUL-terminated name, then an int32 kind and an int32 size, then size bytes of
  // data. The loop ends only by returning.
  for (;;) {
    std::string recordName;
    for (int c; (c = in.get()) != 0;) {
      if (c == std::char_traits<char>::eof() || recordName.size() >= kMaxNameLength) return false;
      recordName.push_back(char(c));
    }
    if (recordName.empty()) return false;
    int32_t kind, size;
    if (!readInt32(in, kind) || !readInt32(in, size) || size < 0) return false;
    // The name's bytes, its NUL and the two 4-byte fields: a 3-character name uses 12 bytes before
    // its data.
    uint64_t used = recordName.size() + 9;
    // Comparing size with available - used, instead of adding used and size, keeps the sum from
    // overflowing.
    if (used > available || uint64_t(size) > available - used) return false;  // runs past the block
    available -= used + uint64_t(size);
    // Records of size 0, of a kind that does not suit the use, or with another name are passed
    // over.
    if (size > 0 && usable(kind, use) && sameName(recordName, name)) {
      out.kind = kind;
      out.bytes.resize(size_t(size));
      if (!in.read(out.bytes.data(), size)) return false;
      return true;
    }
    // An unwanted record's data is skipped by seeking, not reading.
    if (!in.seekg(size, std::ios_base::cur)) return false;
  }
}

bool loadEmbeddedResource(std::string_view name, ResourceUse use, ResourceData& out) {
  TKXVM* vm = TKXVM::current();
  if (vm && !vm->FileName.empty() && vm->ResourceOffset > 0) {
    std::unique_ptr<std::streambuf> owned;
    std::unique_ptr<std::ifstream> file;
    std::istream* in = nullptr;
    uint64_t total = 0;
    // For this name the block lies in the running image itself. It is read through the range
    // buffer only when that image's trailer is intact, and total becomes the buffer's size.
    if (vm->FileName == embedded::kResourceName) {
      std::unique_ptr<embedded::RangeBuf> buf;
      if (embedded::openOwnImage(buf) == embedded::Trailer::Intact) {
        total = buf->size();
        owned = std::move(buf);
      }
    } else {
      struct stat st;
      if (::stat(vm->FileName.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        file = std::make_unique<std::ifstream>(vm->FileName, std::ios::binary);
        if (*file) in = file.get(), total = uint64_t(st.st_size);
      }
    }
    std::unique_ptr<std::istream> view;
    // view is declared after owned, so it is destroyed first and never outlives the buffer it
    // reads.
    if (owned) view = std::make_unique<std::istream>(owned.get()), in = view.get();
    uint64_t offset = uint64_t(vm->ResourceOffset);
    // An offset past the end gives false without seeking. available is what lies between the
    // offset and the end.
    if (in && offset <= total && in->seekg(std::streamoff(offset)) && findResource(*in, total - offset, name, use, out))
      return true;
  }
  return false;
}

bool loadResource(std::string_view name, ResourceUse use, ResourceData& out) {
  // An embedded record wins. The file of that name is read only when no record matches or the
  // block cannot be read.
  return loadEmbeddedResource(name, use, out) || readFile(name, out);
}

}  // namespace kx
