// CStream's shared operations and the memory stream.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "classes/cstream.h"

namespace kx::classes {

// Seeks to find the end, then restores the position, so it works for any stream whose seek reports
// positions.
int64_t CStream::size() {
  int64_t here = seek(0, SeekOrigin::Current);
  int64_t end = seek(0, SeekOrigin::End);
  seek(here, SeekOrigin::Begin);
  return end;
}

// A count of 0 never calls read. A short read throws EReadError.
void CStream::readExact(void* buffer, size_t count) {
  if (count != 0 && read(buffer, count) != count) throw EReadError("Stream read error");
}

void CStream::writeExact(const void* buffer, size_t count) {
  if (count != 0 && write(buffer, count) != count) throw EWriteError("Stream write error");
}

namespace {
template <class T>
T readLE(CStream& s) {
  uint8_t b[sizeof(T)] = {};
  // Unlike readExact, a short read raises no error.
  s.read(b, sizeof(T));  // missing bytes stay zero
  T v;
  std::memcpy(&v, b, sizeof(T));  // the host is little-endian, like the format
  return v;
}
template <class T>
void writeLE(CStream& s, T v) {
  s.writeExact(&v, sizeof(T));  // a value only partly written is lost output
}
}  // namespace

uint8_t CStream::readU8() { return readLE<uint8_t>(*this); }
uint16_t CStream::readU16() { return readLE<uint16_t>(*this); }
int32_t CStream::readI32() { return readLE<int32_t>(*this); }
double CStream::readF64() { return readLE<double>(*this); }
void CStream::writeU8(uint8_t v) { writeLE(*this, v); }
void CStream::writeU16(uint16_t v) { writeLE(*this, v); }
void CStream::writeI32(int32_t v) { writeLE(*this, v); }
void CStream::writeF64(double v) { writeLE(*this, v); }

void CStream::writeString(std::string_view s) {
  // The 4-byte length prefix is clipped to kMaxStreamString, and only that many bytes of a longer
  // string are written.
  int32_t len = int32_t(std::min<size_t>(s.size(), kMaxStreamString));
  writeExact(&len, 4);
  writeExact(s.data(), size_t(len));
}

std::string CStream::readString() {
  int32_t len = 0;
  readExact(&len, 4);
  // A negative length read from a damaged stream keeps nothing.
  int32_t keep = std::clamp(len, 0, kMaxStreamString);
  std::string s(size_t(keep), '\0');
  readExact(s.data(), s.size());
  if (len > keep) seek(len - keep, SeekOrigin::Current);
  return s;
}

// A count of 0 copies the whole source from position 0; a negative count copies nothing and
// returns 0. Copying goes in chunks of at most 64 KiB, and any short read or write throws.
int64_t CStream::copyFrom(CStream& source, int64_t count) {
  if (count == 0) {
    source.setPosition(0);
    count = source.size();
  }
  if (count < 0) return 0;
  std::vector<uint8_t> buffer(size_t(std::min<int64_t>(count, 1 << 16)));
  for (int64_t left = count; left > 0;) {
    size_t n = size_t(std::min<int64_t>(left, int64_t(buffer.size())));
    source.readExact(buffer.data(), n);
    writeExact(buffer.data(), n);
    left -= int64_t(n);
  }
  return count;
}

// ---- memory stream ----

size_t CMemoryStream::read(void* buffer, size_t count) {
  // A position at or past the end reads nothing, so the position never moves beyond the data.
  if (pos_ >= int64_t(data_.size())) return 0;
  size_t n = std::min(count, data_.size() - size_t(pos_));
  if (n) std::memcpy(buffer, data_.data() + pos_, n);
  pos_ += int64_t(n);
  return n;
}

size_t CMemoryStream::write(const void* buffer, size_t count) {
  if (count == 0) return 0;
  size_t end = size_t(pos_) + count;
  if (end > size_t(INT32_MAX)) return 0;  // scripts address at most 2 GiB
  if (end > data_.size()) {
    // charge runs with the new length before the vector grows.
    charge(end);
    data_.resize(end);
  }
  std::memcpy(data_.data() + pos_, buffer, count);
  pos_ = int64_t(end);
  return count;
}

int64_t CMemoryStream::seek(int64_t offset, SeekOrigin origin) {
  // Example: with 100 bytes, End and -10 give 90, while Begin and -5 clamp to 0.
  int64_t base = origin == SeekOrigin::Begin ? 0 : origin == SeekOrigin::Current ? pos_ : int64_t(data_.size());
  // Scripts address at most 2 GiB; a seek beyond that (or before 0) is clamped.
  pos_ = std::clamp<int64_t>(base + offset, 0, INT32_MAX);
  return pos_;
}

// Growing is charged before resize; shrinking re-charges only when the new size falls below the
// charged bytes. The position is pulled back inside the new size.
void CMemoryStream::setSize(int64_t size) {
  if (size < 0) throw EWriteError("Stream write error");
  size = std::min<int64_t>(size, INT32_MAX);
  if (size_t(size) > data_.size()) charge(size_t(size));
  data_.resize(size_t(size));
  if (size_t(size) < charge_.bytes()) charge(size_t(size));
  if (pos_ > size) pos_ = size;
}

void CMemoryStream::clear() {
  // Swapping with an empty vector also releases the capacity, which clear() alone would keep.
  std::vector<uint8_t>().swap(data_);
  charge(0);
  pos_ = 0;
}

void CMemoryStream::loadFromFile(const std::string& fileName) {
  // The file stream is freed on both the success path and the error path.
  CFileStream* file = new CFileStream(fileName, file_mode::kOpenRead | file_mode::kShareDenyWrite);
  try {
    loadFromStream(*file);
  } catch (...) {
    freeObject(file);
    throw;
  }
  freeObject(file);
}

void CMemoryStream::loadFromStream(CStream& source) {
  // Loading from itself would reset the source's position and read its own buffer, so only the
  // position is reset.
  if (&source == this) {  // already its own content
    pos_ = 0;
    return;
  }
  source.setPosition(0);
  int64_t n = source.size();
  // Sizes beyond INT32_MAX throw before any allocation.
  if (n > INT32_MAX) throw EReadError("Stream read error");
  HostCharge loading;  // the new content, while the old one is still held
  loading.set(size_t(std::max<int64_t>(n, 0)));
  std::vector<uint8_t> data(loading.bytes());
  source.readExact(data.data(), data.size());
  data_.swap(data);
  charge_.swap(loading);  // the old content's charge goes with loading
  pos_ = 0;
}

}  // namespace kx::classes
