// Finding and reading the image appended to a standalone program.
#include "vm/embedded_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace kx::embedded {
namespace {
// The magic fills the trailer's last 8 bytes (offset 40), and inspect compares it byte for byte.
constexpr char kMagic[8] = {'K', 'X', 'I', 'M', 'A', 'G', 'E', '\x1A'};
constexpr uint32_t kLayoutVersion = 1;

// Guards g_fallback, which setExecutableFallback writes and openOwnExecutable reads, possibly from
// different threads.
std::mutex g_mutex;
std::string g_fallback;

// Appends the low bytes of v, least significant first, so put(t, 10, 4) appends 0A 00 00 00.
void put(std::string& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
}
// The reverse of put: it walks from the highest byte down, so the bytes 0A 00 00 00 give 10.
uint64_t get(const unsigned char* p, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// Loops because pread may return fewer bytes than asked. A zero return at end of file or an error
// gives false, even if part of buf was already filled.
bool readAt(int fd, void* buf, size_t n, uint64_t at) {
  auto* p = static_cast<char*>(buf);
  while (n > 0) {
    ssize_t got = ::pread(fd, p, n, off_t(at));
    if (got <= 0) return false;
    p += got, n -= size_t(got), at += uint64_t(got);
  }
  return true;
}
}  // namespace

std::string encodeTrailer(uint64_t offset, uint64_t size) {
  // The fields follow the documented layout: 16-byte padded name, 4-byte type, 4-byte version,
  // 8-byte offset, 8-byte size, 8-byte magic, 48 bytes in total.
  std::string t(kResourceName);
  t.resize(16, '\0');
  put(t, kResourceType, 4);
  put(t, kLayoutVersion, 4);
  put(t, offset, 8);
  put(t, size, 8);
  t.append(kMagic, sizeof kMagic);
  return t;
}

Trailer inspect(int fd, Location& where) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return Trailer::None;
  uint64_t fileSize = uint64_t(st.st_size);
  if (fileSize < kTrailerSize) return Trailer::None;
  unsigned char t[kTrailerSize];
  if (!readAt(fd, t, kTrailerSize, fileSize - kTrailerSize)) return Trailer::None;
  std::string name(kResourceName);
  name.resize(16, '\0');
  bool nameInPlace = std::memcmp(t, name.data(), 16) == 0;
  bool magicInPlace = std::memcmp(t + 40, kMagic, sizeof kMagic) == 0;
  // Either one is enough to tell a program that was built from a bare stub.
  if (!nameInPlace && !magicInPlace) return Trailer::None;
  // Only a trailer with both markers in place and the expected type and version goes on to the
  // offset check.
  if (!nameInPlace || !magicInPlace || get(t + 16, 4) != kResourceType || get(t + 20, 4) != kLayoutVersion)
    return Trailer::Damaged;
  uint64_t offset = get(t + 24, 8), size = get(t + 32, 8);
  uint64_t end = fileSize - kTrailerSize;
  // For example, with fileSize 1000, end is 952, so an image at offset 100 must have size 852.
  // Testing offset > end first keeps end - offset from wrapping.
  if (offset > end || size != end - offset) return Trailer::Damaged;
  where = {offset, size};
  return Trailer::Intact;
}

bool locate(int fd, Location& where) { return inspect(fd, where) == Trailer::Intact; }

void setExecutableFallback(std::string path) {
  std::lock_guard lock(g_mutex);
  g_fallback = std::move(path);
}

int openOwnExecutable() {
  int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) return fd;
  std::lock_guard lock(g_mutex);
  return g_fallback.empty() ? -1 : ::open(g_fallback.c_str(), O_RDONLY | O_CLOEXEC);
}

Trailer openOwnImage(std::unique_ptr<RangeBuf>& buf) {
  int fd = openOwnExecutable();
  if (fd < 0) return Trailer::None;
  Location where;
  Trailer found = inspect(fd, where);
  // On a missing or damaged trailer no RangeBuf takes ownership of fd, so it is closed here.
  if (found != Trailer::Intact) {
    ::close(fd);
    return found;
  }
  buf = std::make_unique<RangeBuf>(fd, where.offset, where.size);
  return found;
}

RangeBuf::RangeBuf(int fd, uint64_t offset, uint64_t size) : fd_(fd), offset_(offset), size_(size) {
  // An empty get area makes the first read call underflow at range position 0.
  setg(buffer_, buffer_, buffer_);
}

RangeBuf::~RangeBuf() {
  if (fd_ >= 0) ::close(fd_);
}

uint64_t RangeBuf::position() const { return bufferStart_ + uint64_t(gptr() - eback()); }

RangeBuf::int_type RangeBuf::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  uint64_t pos = position();
  // Reads stop at the range end even though the file goes on, so the trailer never shows through.
  if (pos >= size_) return traits_type::eof();
  // For example, with size_ 10000 and pos 8192, want is 1808.
  size_t want = size_t(std::min<uint64_t>(sizeof buffer_, size_ - pos));
  ssize_t got = ::pread(fd_, buffer_, want, off_t(offset_ + pos));
  if (got <= 0) return traits_type::eof();
  bufferStart_ = pos;
  setg(buffer_, buffer_, buffer_ + got);
  return traits_type::to_int_type(*gptr());
}

std::streamsize RangeBuf::xsgetn(char* s, std::streamsize n) {
  std::streamsize done = 0;
  while (done < n) {
    std::streamsize buffered = std::min<std::streamsize>(n - done, egptr() - gptr());
    if (buffered > 0) {
      std::memcpy(s + done, gptr(), size_t(buffered));
      gbump(int(buffered));
      done += buffered;
      continue;
    }
    uint64_t pos = position();
    if (pos >= size_) break;
    size_t want = size_t(std::min<uint64_t>(uint64_t(n - done), size_ - pos));
    // Remainders smaller than the buffer fill it through underflow. Larger ones are read straight
    // into s, skipping the copy.
    if (want < sizeof buffer_) {  // small reads go through the buffer
      if (traits_type::eq_int_type(underflow(), traits_type::eof())) break;
      continue;
    }
    ssize_t got = ::pread(fd_, s + done, want, off_t(offset_ + pos));
    if (got <= 0) break;
    done += got;
    // The empty buffer now starts past the bytes just read, so position() stays correct.
    bufferStart_ = pos + uint64_t(got);
    setg(buffer_, buffer_, buffer_);
  }
  return done;
}

std::streamsize RangeBuf::showmanyc() {
  uint64_t pos = position();
  return pos < size_ ? std::streamsize(size_ - pos) : -1;
}

RangeBuf::pos_type RangeBuf::seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) {
  if (!(which & std::ios_base::in)) return pos_type(off_type(-1));
  // For example, with size_ 1000, seekoff(-10, end) seeks to 990.
  int64_t base = dir == std::ios_base::beg ? 0 : dir == std::ios_base::cur ? int64_t(position()) : int64_t(size_);
  return seekpos(pos_type(off_type(base + off)), which);
}

RangeBuf::pos_type RangeBuf::seekpos(pos_type pos, std::ios_base::openmode which) {
  off_type p = off_type(pos);
  // A position equal to size_ is accepted and leaves the stream at its end.
  if (!(which & std::ios_base::in) || p < 0 || uint64_t(p) > size_) return pos_type(off_type(-1));
  bufferStart_ = uint64_t(p);
  // Drops the buffered bytes, so the next read refills the buffer through underflow from the new
  // position.
  setg(buffer_, buffer_, buffer_);
  return pos;
}

}  // namespace kx::embedded
