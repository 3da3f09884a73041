// Saving and loading program images (the .kxx format, see vm/image.h).
//
// The loader reads straight into the machine's fixed areas and allocates
// only for the texts it meets, so no count in a file can make it allocate:
// counts are checked against the capacities before anything is read.
#include "vm/image.h"

#include <sys/stat.h>

#include <fstream>
#include <istream>
#include <ostream>
#include <sstream>

#include "vm/app_title.h"
#include "vm/errors.h"
#include "vm/machine.h"
#include "vm/replace_file.h"
#include "vm/version.h"

namespace kx {
namespace image {
namespace {

// Thrown for a short or unreadable stream; LoadFromStream turns every
// failure that is not an EKXVMError into "Cannot load source ...".
struct ShortStream {};

// Reads straight from the stream buffer and counts every byte it takes, so position() gives the
// absolute offset where the resource block starts; any short read throws ShortStream.
class Reader {
 public:
  explicit Reader(std::istream& in) : sb_(in.rdbuf()) {
    if (!sb_) throw ShortStream{};
    std::streamoff start = sb_->pubseekoff(0, std::ios_base::cur, std::ios_base::in);
    // A buffer that cannot report its position returns -1; the count then starts at 0.
    start_ = start < 0 ? 0 : uint64_t(start);
  }

  uint8_t byte() {
    int c = sb_->sbumpc();
    if (c == std::char_traits<char>::eof()) throw ShortStream{};
    ++consumed_;
    return uint8_t(c);
  }

  int32_t int32() {
    uint8_t b[4];
    bytes(b, 4);
    // Assembled byte by byte, so the result does not depend on host byte order: bytes 0x10 0x27 0
    // 0 give 10000.
    return int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
  }

  void bytes(void* dst, size_t n) {
    if (n == 0) return;
    if (sb_->sgetn(static_cast<char*>(dst), std::streamsize(n)) != std::streamsize(n)) throw ShortStream{};
    consumed_ += n;
  }

  // A text up to its zero byte; the end of the stream before it is a failure.
  std::string text() {
    std::string s;
    for (uint8_t c; (c = byte()) != 0;) {
      // A text longer than str::kMaxLength is taken as a damaged stream instead of being grown
      // further.
      if (s.size() >= size_t(str::kMaxLength)) throw ShortStream{};
      s.push_back(char(c));
    }
    return s;
  }

  // The marker: up to its zero byte or the end of the stream, but never
  // longer than the marker itself needs.
  std::string marker() {
    std::string s;
    // At most kMarker.size() + 1 bytes are read, so a file with no zero byte cannot keep the loop
    // going; a string one byte too long can never equal the marker.
    while (s.size() <= kMarker.size()) {
      int c = sb_->sbumpc();
      if (c == std::char_traits<char>::eof() || c == 0) break;
      ++consumed_;
      s.push_back(char(c));
    }
    // Counts the zero byte even when the loop stopped at the end or at the length limit; in those
    // cases either the marker does not match or the next read fails, so this count is never used.
    ++consumed_;
    return s;
  }

  // sgetc only looks at the next byte, so position() stays on the first resource byte.
  bool atEnd() { return sb_->sgetc() == std::char_traits<char>::eof(); }
  uint64_t position() const { return start_ + consumed_; }

 private:
  std::streambuf* sb_;
  uint64_t start_ = 0;
  uint64_t consumed_ = 0;
};

// Individual writes are not checked; check() after each section turns a failed stream into "Cannot
// write to file".
class Writer {
 public:
  explicit Writer(std::ostream& out) : out_(out) {}
  void bytes(const void* p, size_t n) { out_.write(static_cast<const char*>(p), std::streamsize(n)); }
  void byte(uint8_t b) { out_.put(char(b)); }
  void int32(int32_t v) {
    uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    bytes(b, 4);
  }
  // A text cannot hold a zero byte: what precedes the first one is written.
  void text(std::string_view s) {
    // When there is no zero byte, find returns npos and min keeps the whole size.
    bytes(s.data(), std::min(s.size(), s.find('\0')));
    byte(0);
  }
  void check() {
    if (!out_) throw EKXVMError("Cannot write to file");
  }

 private:
  std::ostream& out_;
};

std::string_view textPart(std::string_view s) { return s.substr(0, s.find('\0')); }

// These read without bounds checks; each caller tests the content size first.
uint32_t u16(std::string_view c, size_t at) { return uint8_t(c[at]) | uint32_t(uint8_t(c[at + 1])) << 8; }
uint32_t u32(std::string_view c, size_t at) { return u16(c, at) | u16(c, at + 2) << 16; }

// Needs "BM" and a header size of at least 12 at offset 14; 26 bytes cover every field read.
bool isBitmap(std::string_view c) { return c.size() >= 26 && c[0] == 'B' && c[1] == 'M' && u32(c, 14) >= 12; }

bool isIcon(std::string_view c) {
  // After the 6-byte header, each image needs a 16-byte directory entry: a count of 2 needs 38
  // bytes.
  return c.size() >= 22 && u16(c, 0) == 0 && u16(c, 2) == 1 && u16(c, 4) >= 1 && 6 + 16 * size_t(u16(c, 4)) <= c.size();
}

bool isMetafile(std::string_view c) {
  if (c.size() >= 40 && u32(c, 0) == 0x9AC6CDD7) return true;                               // placeable
  if (c.size() >= 18 && (u16(c, 0) == 1 || u16(c, 0) == 2) && u16(c, 2) == 9) return true;  // plain
  return c.size() >= 88 && u32(c, 0) == 1 && u32(c, 40) == 0x464D4520;                       // enhanced
}

bool isJpeg(std::string_view c) {
  return c.size() >= 4 && uint8_t(c[0]) == 0xFF && uint8_t(c[1]) == 0xD8 && uint8_t(c[2]) == 0xFF;
}

// Only the last dot of the base name counts, and only ASCII is lowered, dot included:
// "dir.x/Pic.JPG" gives ".jpg".
std::string lowerExtension(std::string_view path) {
  std::string_view base = baseName(path);
  size_t dot = base.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string ext(base.substr(dot));
  for (char& ch : ext)
    if (ch >= 'A' && ch <= 'Z') ch = char(ch + 32);
  return ext;
}

// The bytes of a regular file no larger than a record can say; false if it
// cannot be read.
bool readResourceFile(const std::string& name, std::string& content) {
  struct stat st;
  // Directories and devices are rejected before reading, and so is any file whose size cannot fit
  // the record's 32-bit size field.
  if (::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > INT32_MAX) return false;
  std::ifstream in(name, std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  if (in.bad()) return false;
  content = std::move(all).str();
  // Checked again after reading, because the file may have grown since stat.
  return content.size() <= size_t(INT32_MAX);
}

}  // namespace

std::string_view baseName(std::string_view path) {
  // Only '/' separates components.
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Any dot counts, a leading one too: ".profile" has an extension.
bool hasExtension(std::string_view path) { return baseName(path).find('.') != std::string_view::npos; }

int32_t resourceKindFor(std::string_view fileName, std::string_view content) {
  std::string ext = lowerExtension(fileName);
  // Wave files are accepted on their extension alone; the other kinds must also pass a content
  // check.
  if (ext == ".wav") return kWave;
  if (ext == ".bmp") return isBitmap(content) ? kBitmap : 0;
  if (ext == ".ico") return isIcon(content) ? kIcon : 0;
  if (ext == ".wmf" || ext == ".emf") return isMetafile(content) ? kMetafile : 0;
  if (ext == ".jpg" || ext == ".jpeg") return isJpeg(content) ? kJpeg : 0;
  return 0;
}

int32_t loadUnlinked(TKXVM& vm, std::istream& in) {
  // Clearing first leaves the areas zeroed, which the skipped data runs below depend on.
  vm.Clear();
  try {
    Reader r(in);
    if (r.marker() != kMarker) throw EKXVMError("This file do not include a code for virtual machine");
    int32_t version = r.int32();
    // Only images newer than kVmVersion are refused. Version 215 is shown as "2.15".
    if (version > kVmVersion) {
      // Version / 100 with two decimals, by integers: immune to the locale.
      char msg[96];
      std::snprintf(msg, sizeof msg, "This program requires version %d.%02d of virtual machine", version / 100,
                    version % 100);
      throw EKXVMError(msg);
    }
    int32_t codeSize = r.int32(), dataSize = r.int32(), stringCount = r.int32();
    int32_t symbolCount = r.int32(), externalCount = r.int32();
    // The sum is taken in 64 bits so that two large sizes cannot wrap. Exceeding a capacity is
    // reported as "Out of memory"; a negative count is reported as a damaged stream.
    if (int64_t(codeSize) + dataSize > TKXVM::MemoryCapacity || stringCount > TKXVM::StringCapacity ||
        symbolCount > TKXVM::SymbolCapacity || externalCount > TKXVM::ExternalCapacity)
      throw EKXVMError("Out of memory");
    // A negative count cannot be read; it is a damaged stream.
    if (codeSize < 0 || dataSize < 0 || stringCount < 0 || symbolCount < 0 || externalCount < 0) throw ShortStream{};

    vm.CodeSize = codeSize;
    vm.DataSize = dataSize;
    vm.StringCount = stringCount;
    uint8_t* memory = vm.memory();
    r.bytes(memory, size_t(codeSize));

    uint8_t* data = memory + codeSize;
    // A nonzero byte is copied; a zero byte is followed by a run length of zero bytes, which are
    // skipped. For example 05, 00 03000000, 07 gives 5,0,0,0,7. A run that passes dataSize just
    // ends the loop, because writes happen only while at < dataSize.
    for (int64_t at = 0; at < dataSize;) {
      uint8_t b = r.byte();
      if (b != 0) {
        data[at++] = b;
      } else {
        int32_t run = r.int32();
        // A run below 1 would move at backwards or not at all.
        if (run < 1) throw ShortStream{};
        at += run;  // the area is zero already
      }
    }

    Addr* slots = vm.strings();
    // An empty text starts a run of empty slots, which stay zero from Clear.
    for (int64_t at = 0; at < stringCount;) {
      std::string s = r.text();
      if (!s.empty()) {
        slots[at++] = str::make(s);
      } else {
        int32_t run = r.int32();
        if (run < 1) throw ShortStream{};
        at += run;
      }
    }

    for (int32_t i = 0; i < symbolCount; ++i) {
      std::string name = r.text();
      int32_t value = r.int32();
      std::string typeName = r.text();
      vm.AddSymbol(name, value, typeName);
    }

    TKXVMExternalSymbol* externals = vm.externals();
    for (int32_t i = 0; i < externalCount; ++i) {
      std::string name = r.text();
      externals[i] = {str::make(name), 0};
      // ExternalCount grows with each filled entry, so after a failure it never covers an entry
      // that was not written.
      vm.ExternalCount = i + 1;
    }

    // The offset of the resource records, or 0 when none follow or the offset does not fit 32
    // bits.
    if (r.atEnd() || r.position() > uint64_t(INT32_MAX)) return 0;
    return int32_t(r.position());
  } catch (const EKXVMError&) {
    throw;
  } catch (...) {
    // Any failure other than EKXVMError clears the partly loaded machine before it is reported.
    vm.Clear();
    throw EKXVMError("Cannot load source for virtual machine");
  }
}

}  // namespace image

void TKXVM::SaveToStream(std::ostream& stream) {
  try {
    image::Writer w(stream);
    w.text(image::kMarker);
    w.int32(kVmVersion);
    // Without KeepSymbols, a count of 0 is written and the symbol section is empty.
    int32_t symbolCount = KeepSymbols ? SymbolCount : 0;
    for (int32_t v : {CodeSize, DataSize, StringCount, symbolCount, ExternalCount}) w.int32(v);
    w.bytes(memory(), size_t(CodeSize));

    const uint8_t* data = memory() + CodeSize;
    // The inverse of the loader's packing: nonzero bytes are written as they are, and each zero
    // run becomes a zero byte plus its length. 1,0,0,0,2 becomes 01, 00 03000000, 02.
    for (int32_t at = 0; at < DataSize;) {
      int32_t end = at;
      if (data[at] != 0) {
        while (end < DataSize && data[end] != 0) ++end;
        w.bytes(data + at, size_t(end - at));
      } else {
        while (end < DataSize && data[end] == 0) ++end;
        w.byte(0);
        w.int32(end - at);
      }
      at = end;
    }
    w.check();

    const Addr* slots = strings();
    for (int32_t at = 0; at < StringCount;) {
      // A slot's text stops at its first zero byte. A slot that is empty by that rule is packed
      // with its neighbours, because an empty text marks a run for the loader.
      std::string_view s = image::textPart(str::view(slots[at]));
      if (!s.empty()) {
        w.text(s);
        ++at;
        continue;
      }
      // Three empty slots in a row become a zero byte followed by 3.
      int32_t end = at + 1;
      while (end < StringCount && image::textPart(str::view(slots[end])).empty()) ++end;
      w.byte(0);
      w.int32(end - at);
      at = end;
    }
    w.check();

    const TKXVMPublicSymbol* sym = symbols();
    for (int32_t i = 0; i < symbolCount; ++i) {
      w.text(str::view(sym[i].Name));
      w.int32(sym[i].Value);
      w.text(str::view(sym[i].TypeName));
    }
    const TKXVMExternalSymbol* ext = externals();
    for (int32_t i = 0; i < ExternalCount; ++i) w.text(str::view(ext[i].Name));
    w.check();

    if (ResourceFiles) {
      for (const std::string& name : *ResourceFiles) {
        std::string content;
        // Files that cannot be read or that have an unknown kind are skipped without notice.
        if (!image::readResourceFile(name, content)) continue;
        int32_t kind = image::resourceKindFor(name, content);
        if (kind == 0) continue;
        w.text(image::baseName(name));
        w.int32(kind);
        w.int32(int32_t(content.size()));
        w.bytes(content.data(), content.size());
        w.check();
      }
    }
    w.check();
  } catch (const EKXVMError&) {
    throw;
  } catch (...) {
    throw EKXVMError("Cannot write to file");
  }
}

void TKXVM::LoadFromStream(std::istream& stream, bool FromResource) {
  int32_t resourceOffset = image::loadUnlinked(*this, stream);
  // Link runs only after loadUnlinked has succeeded; ResourceOffset is set after Link.
  Link();
  if (FromResource) FileName = "S_KXVMCODE";
  ResourceOffset = resourceOffset;
}

void TKXVM::SaveToFile(const std::string& fileName) {
  std::string target = fileName;
  std::string_view base = image::baseName(target);
  size_t dot = base.rfind('.');
  // Only the base name's last extension is cut, so "dir.v1/prog.src" becomes "dir.v1/prog.kxx".
  if (dot != std::string_view::npos) target.resize(target.size() - (base.size() - dot));
  target += ".kxx";
  ReplacingFile file(target);
  if (!file.open()) throw EKXVMError("Cannot save to \"" + fileName + "\"");
  SaveToStream(file.stream());
  // The target is replaced only by this commit, after SaveToStream has finished.
  if (!file.commit(0666)) throw EKXVMError("Cannot write to file");
}

void TKXVM::LoadFromFile(const std::string& fileName) {
  // ".kxx" is added only when the last component has no dot.
  loadFile(image::hasExtension(fileName) ? fileName : fileName + ".kxx", fileName);
}

void TKXVM::LoadFromPath(const std::string& path) { loadFile(path, path); }

void TKXVM::loadFile(const std::string& name, const std::string& shownName) {
  struct stat st;
  std::ifstream in;
  // A directory or a failed stat leaves the stream unopened and is reported as "Cannot open".
  if (::stat(name.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) in.open(name, std::ios::binary);
  if (!in.is_open()) throw EKXVMError("Cannot open \"" + shownName + "\"");
  LoadFromStream(in, false);
  // Replaces the name that LoadFromStream left, after a load that succeeded.
  FileName = name;
  SavedTitle = applicationTitle();
  std::string title(image::baseName(name));
  // The title runs up to the first dot, without a leading '$': "$demo.kxx" gives "demo".
  title = title.substr(0, title.find('.'));
  if (!title.empty() && title[0] == '$') title.erase(0, 1);
  setApplicationTitle(title);
}

}  // namespace kx
