// An input stream over bytes already in memory.
//
// std::istringstream copies the string it is given; ViewStream reads the
// caller's bytes where they are (they must outlive the stream).  Loaders
// that take a std::istream read a cached table or image through it without
// a second copy.
#pragma once

#include <cstddef>
#include <istream>
#include <streambuf>
#include <string_view>

namespace kx {

class ViewStreamBuf : public std::streambuf {
 public:
  explicit ViewStreamBuf(std::string_view bytes) {
    // The get area is only read: sputbackc of a different character fails.
    char* p = const_cast<char*>(bytes.data());
    setg(p, p, p + bytes.size());
  }

  // Up to n of the bytes not yet read, in place, and moves past them: a
  // loader that decodes from memory takes its part without copying it.
  std::string_view take(size_t n) noexcept {
    size_t left = size_t(egptr() - gptr());
    if (n > left) n = left;
    std::string_view part(gptr(), n);
    setg(eback(), gptr() + n, egptr());
    return part;
  }

 protected:
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override {
    if (!(which & std::ios_base::in)) return pos_type(off_type(-1));
    off_type base = dir == std::ios_base::beg ? 0 : dir == std::ios_base::cur ? gptr() - eback() : egptr() - eback();
    off_type to = base + off;
    if (to < 0 || to > egptr() - eback()) return pos_type(off_type(-1));
    setg(eback(), eback() + to, egptr());
    return pos_type(to);
  }
  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
    return seekoff(off_type(pos), std::ios_base::beg, which);
  }
};

class ViewStream : public std::istream {
 public:
  explicit ViewStream(std::string_view bytes) : std::istream(nullptr), buf_(bytes) { rdbuf(&buf_); }

 private:
  ViewStreamBuf buf_;
};

}  // namespace kx
