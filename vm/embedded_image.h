// Program images appended to an executable (standalone programs).
//
// A standalone program is a copy of the kxapp stub with an image appended
// and a fixed trailer as the file's last 48 bytes, all little-endian:
//
//   offset  size  field
//        0    16  resource name "S_KXVMCODE", zero-padded
//       16     4  resource type: 10 (raw data)
//       20     4  trailer layout version: 1
//       24     8  offset of the image from the start of the file
//       32     8  size of the image in bytes
//       40     8  magic "KXIMAGE\x1A"
//
// The image lies directly before the trailer.  A file whose last 48 bytes
// carry neither the name nor the magic has no trailer (the stub as built); a
// trailer with either in place but a wrong field, or offsets that do not
// describe the bytes before it, is damaged.
// Readers see the image through RangeBuf, so that positions inside it, such
// as the machine's ResourceOffset, count from the image's first byte.
#pragma once

#include <cstdint>
#include <memory>
#include <streambuf>
#include <string>
#include <string_view>

namespace kx::embedded {

inline constexpr const char* kResourceName = "S_KXVMCODE";
inline constexpr uint32_t kResourceType = 10;
inline constexpr size_t kTrailerSize = 48;

struct Location {
  uint64_t offset = 0;
  uint64_t size = 0;
};

// The trailer for an image of size bytes that starts at offset.
std::string encodeTrailer(uint64_t offset, uint64_t size);

enum class Trailer { None, Damaged, Intact };

// Reads the trailer at the end of the file open on fd; where is set when it
// is intact.  A file that cannot be read, or is no regular file, has none.
Trailer inspect(int fd, Location& where);
// inspect() == Intact.
bool locate(int fd, Location& where);

// The file of the running program: /proc/self/exe, or the fallback (argv[0])
// when that cannot be opened.  Returns a descriptor or -1.
void setExecutableFallback(std::string path);
int openOwnExecutable();

// Read-only, seekable view of bytes [offset, offset + size) of a file.
// Owns fd and closes it.
class RangeBuf : public std::streambuf {
 public:
  RangeBuf(int fd, uint64_t offset, uint64_t size);
  ~RangeBuf() override;
  RangeBuf(const RangeBuf&) = delete;
  RangeBuf& operator=(const RangeBuf&) = delete;
  uint64_t size() const { return size_; }

 protected:
  int_type underflow() override;
  std::streamsize xsgetn(char* s, std::streamsize n) override;
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override;
  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;
  std::streamsize showmanyc() override;

 private:
  uint64_t position() const;  // of gptr(), relative to the range
  int fd_;
  uint64_t offset_, size_;
  uint64_t bufferStart_ = 0;  // range position of eback()
  char buffer_[8192];
};

// Opens the image appended to the running program.  When the trailer is
// intact buf reads exactly the image; otherwise buf stays empty.
Trailer openOwnImage(std::unique_ptr<RangeBuf>& buf);

}  // namespace kx::embedded
