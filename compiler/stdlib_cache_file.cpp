// Reading and writing the on-disk standard-library cache (see the header).
//
// Layout, little-endian:
//   "KXSTDLIB"  u32 format  u32 machine version  u64 build identity
//   u64 key hash  u64 payload length  u64 payload checksum
//   payload:
//     u32 source count, each: text path, u64 size, u64 content hash
//     i32 data size, text globals, text symbols, text image, text data
// where a text is a u32 length and that many bytes.
#include "compiler/stdlib_cache_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string_view>

#include "compiler/compiler.h"
#include "vm/machine.h"
#include "vm/replace_file.h"
#include "vm/version.h"

namespace kx::stdlib_cache {
namespace {

namespace fs = std::filesystem;

constexpr char kMagic[8] = {'K', 'X', 'S', 'T', 'D', 'L', 'I', 'B'};
constexpr uint32_t kFormat = 1;
constexpr size_t kHeaderSize = 8 + 4 + 4 + 8 + 8 + 8 + 8;
// No part of a sound cache comes near this; a larger length is damage.
constexpr uint64_t kMaxPayload = 64u << 20;

uint64_t mix(uint64_t h, uint64_t v) {
  h ^= v;
  h *= 0x100000001b3ull;
  return h ^ (h >> 29);
}

// Identity of the running program: a rebuilt kxvm does not trust the cache
// of the one before it, whose compiler may have emitted other code.
uint64_t buildIdentity() {
  static const uint64_t identity = [] {
    uint64_t h = mix(0xcbf29ce484222325ull, uint64_t(kVmVersion));
    struct stat st;
    std::error_code ec;
    std::string exe = fs::read_symlink("/proc/self/exe", ec).string();
    h = hashBytes(exe.data(), exe.size(), h);
    if (::stat("/proc/self/exe", &st) == 0) {
      h = mix(h, uint64_t(st.st_size));
      h = mix(h, uint64_t(st.st_mtim.tv_sec));
      h = mix(h, uint64_t(st.st_mtim.tv_nsec));
      h = mix(h, uint64_t(st.st_ino));
    }
    return h;
  }();
  return identity;
}

uint64_t keyHash(const Key& key) {
  uint64_t h = mix(0xcbf29ce484222325ull, key.options);
  h = mix(h, uint64_t(key.tabWidth));
  h = mix(h, key.keepSymbols ? 1 : 0);
  h = hashBytes(key.programName.data(), key.programName.size(), mix(h, key.programName.size()));
  h = hashBytes(key.programFile.data(), key.programFile.size(), mix(h, key.programFile.size()));
  h = hashBytes(key.stdlibFile.data(), key.stdlibFile.size(), mix(h, key.stdlibFile.size()));
  h = mix(h, uint32_t(key.programLine));
  return mix(h, uint32_t(key.programColumn));
}

// A file's bytes.  The buffer is not cleared before the file is read into
// it (zeroing it first would cost as much as the reading) and is reused by
// the next file that fits.
struct FileBytes {
  std::unique_ptr<char[]> data;
  size_t size = 0, capacity = 0;
  std::string_view view() const noexcept { return {data.get(), size}; }
};

// The whole of a regular file, read in one piece.
bool readFile(const std::string& path, FileBytes& out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);  // a FIFO must not block
  if (fd < 0) return false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) <= kMaxPayload;
  size_t got = 0;
  if (ok) {
    const size_t want = size_t(st.st_size);
    if (!out.data || want > out.capacity) {
      out.data = std::make_unique_for_overwrite<char[]>(want);
      out.capacity = want;
    }
    while (got < want) {
      ssize_t n = ::read(fd, out.data.get() + got, want - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += size_t(n);
    }
  }
  out.size = got;  // a file that shrank meanwhile fails its checks
  ::close(fd);
  return ok;
}

class Writer {
 public:
  void u32(uint32_t v) { bytes(&v, 4); }
  void u64(uint64_t v) { bytes(&v, 8); }
  void text(std::string_view s) {
    u32(uint32_t(s.size()));
    bytes(s.data(), s.size());
  }
  void bytes(const void* p, size_t n) { out.append(static_cast<const char*>(p), n); }
  std::string out;
};

// Reads from a buffer; every read checks the bytes left, so a length that
// lies stops the reading instead of running past the end.
class Reader {
 public:
  explicit Reader(std::string_view in) : in_(in) {}
  bool u32(uint32_t& v) { return bytes(&v, 4); }
  bool u64(uint64_t& v) { return bytes(&v, 8); }
  // The text stays where it is, in the buffer being read.
  bool text(std::string_view& s) {
    uint32_t n;
    if (!u32(n) || n > in_.size() - pos_) return false;
    s = in_.substr(pos_, n);
    pos_ += n;
    return true;
  }
  bool bytes(void* p, size_t n) {
    if (n > in_.size() - pos_) return false;
    std::memcpy(p, in_.data() + pos_, n);
    pos_ += n;
    return true;
  }
  bool atEnd() const { return pos_ == in_.size(); }

 private:
  std::string_view in_;
  size_t pos_ = 0;
};

}  // namespace

uint64_t hashBytes(const void* data, size_t size, uint64_t seed) {
  // Two words a step, each multiplied in; the mixing of mix() once at the
  // end.  The cache and the sources are hashed at every start, so this loop
  // is a good part of a small program's start-up.
  constexpr uint64_t kPrime = 0x100000001b3ull;
  const auto* p = static_cast<const unsigned char*>(data);
  uint64_t h = seed, g = seed ^ 0x9e3779b97f4a7c15ull;
  size_t i = 0;
  for (; i + 16 <= size; i += 16) {
    uint64_t a, b;
    std::memcpy(&a, p + i, 8);
    std::memcpy(&b, p + i + 8, 8);
    h = (h ^ a) * kPrime;
    g = (g ^ b) * kPrime;
  }
  uint64_t tail[2] = {0, 0};
  std::memcpy(tail, p + i, size - i);
  return mix(mix(mix(h, g), tail[0] ^ (tail[1] * kPrime)), size);
}

std::string defaultDirectory() {
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/') return std::string(xdg) + "/kestrix";
  if (const char* home = std::getenv("HOME"); home && *home == '/') return std::string(home) + "/.cache/kestrix";
  return "";
}

std::string fileFor(const std::string& directory, const Key& key) {
  static const char* hex = "0123456789abcdef";
  uint64_t h = mix(keyHash(key), buildIdentity());
  std::string name = "stdlib-";
  for (int shift = 60; shift >= 0; shift -= 4) name += hex[(h >> shift) & 15];
  return directory + "/" + name + ".cache";
}

bool load(const std::string& file, const Key& key, TStdLibCache& cache) {
  FileBytes whole;
  if (!readFile(file, whole) || whole.size < kHeaderSize) return false;
  const std::string_view all = whole.view();
  Reader header(all.substr(0, kHeaderSize));
  char magic[8];
  uint32_t format, version;
  uint64_t identity, keyed, length, checksum;
  if (!header.bytes(magic, 8) || std::memcmp(magic, kMagic, 8) != 0) return false;
  header.u32(format), header.u32(version), header.u64(identity), header.u64(keyed), header.u64(length),
      header.u64(checksum);
  if (format != kFormat || version != uint32_t(kVmVersion) || identity != buildIdentity() || keyed != keyHash(key))
    return false;
  std::string_view payload = all.substr(kHeaderSize);
  if (length != payload.size() || length > kMaxPayload) return false;
  if (hashBytes(payload.data(), payload.size()) != checksum) return false;

  Reader in(payload);
  uint32_t sources;
  if (!in.u32(sources) || sources > 4096) return false;
  std::string path;
  std::string_view pathText;
  FileBytes content;
  for (uint32_t i = 0; i < sources; ++i) {
    uint64_t size, hash;
    if (!in.text(pathText) || !in.u64(size) || !in.u64(hash)) return false;
    path.assign(pathText);
    if (!readFile(path, content) || content.size != size || hashBytes(content.data.get(), content.size) != hash)
      return false;  // a source changed or went away: compile again
  }
  TStdLibCache read;
  uint32_t dataSize;
  if (!in.u32(dataSize) || !in.text(read.Globals) || !in.text(read.Symbols) || !in.text(read.Image)) return false;
  std::string_view data;
  if (!in.text(data) || !in.atEnd() || data.size() != dataSize || dataSize > uint32_t(TKXVM::MemoryCapacity)) return false;
  read.Data.assign(data.begin(), data.end());
  read.DataSize = int32_t(dataSize);
  read.Bytes = std::move(whole.data);  // the views point into it
  read.Valid = true;
  cache = std::move(read);
  return true;
}

bool save(const std::string& file, const Key& key, const TStdLibCache& cache,
          const std::vector<std::string>& sources) {
  if (!cache.Valid) return false;
  Writer payload;
  payload.u32(uint32_t(sources.size()));
  FileBytes content;
  for (const std::string& path : sources) {
    if (!readFile(path, content)) return false;
    payload.text(path);
    payload.u64(content.size);
    payload.u64(hashBytes(content.data.get(), content.size));
  }
  payload.u32(uint32_t(cache.DataSize));
  payload.text(cache.Globals);
  payload.text(cache.Symbols);
  payload.text(cache.Image);
  payload.text(std::string_view(reinterpret_cast<const char*>(cache.Data.data()), cache.Data.size()));

  Writer header;
  header.bytes(kMagic, 8);
  header.u32(kFormat);
  header.u32(uint32_t(kVmVersion));
  header.u64(buildIdentity());
  header.u64(keyHash(key));
  header.u64(payload.out.size());
  header.u64(hashBytes(payload.out.data(), payload.out.size()));

  std::error_code ec;
  fs::create_directories(fs::path(file).parent_path(), ec);
  ReplacingFile out(file);
  if (!out.open()) return false;
  out.stream().write(header.out.data(), std::streamsize(header.out.size()));
  out.stream().write(payload.out.data(), std::streamsize(payload.out.size()));
  return out.commit(0600);
}

}  // namespace kx::stdlib_cache
