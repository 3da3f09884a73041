// Byte streams: the script classes CStream, CMemoryStream and CFileStream,
// and the C++ interface through which lists, number lists and pictures save
// themselves to a stream and load themselves from one.
//
// A stream is a sequence of bytes with a position.  Subclasses provide
// read, write, seek and setSize; everything else (exact reads, the typed
// readers and writers, copying) is built on those four.  Positions and sizes
// are 64-bit here; scripts see their low 32 bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "classes/object_model.h"
#include "vm/host_budget.h"

namespace kx::classes {

// "Stream read error", "Stream write error", and the opening failures of
// file streams ("Cannot open file "%s". %s", "Cannot create file "%s". %s").
KX_DECLARE_EXCEPTION(EStreamError, Exception);
KX_DECLARE_EXCEPTION(EReadError, EStreamError);
KX_DECLARE_EXCEPTION(EWriteError, EStreamError);
KX_DECLARE_EXCEPTION(EFOpenError, EStreamError);
KX_DECLARE_EXCEPTION(EFCreateError, EStreamError);

enum class SeekOrigin : int32_t { Begin = 0, Current = 1, End = 2 };

class CStream : public CObject {
  KX_SCRIPT_CLASS(CStream, CObject)
 public:
  // Reads up to count bytes into buffer; returns how many were read (fewer
  // only at the end of the stream).
  virtual size_t read(void* buffer, size_t count) = 0;
  // Writes up to count bytes; returns how many were written (fewer only
  // when the medium refuses more).
  virtual size_t write(const void* buffer, size_t count) = 0;
  // Moves the position; returns the new one.  A position before the start
  // is clamped to 0; a position past the end is allowed (a later write
  // fills the gap with zeros).
  virtual int64_t seek(int64_t offset, SeekOrigin origin) = 0;
  // Makes the stream exactly size bytes long; the position moves back to
  // the new end if it lay beyond it.  A negative size, or one the medium
  // refuses, raises EWriteError ("Stream write error") and changes nothing.
  virtual void setSize(int64_t size) = 0;
  virtual int64_t size();

  int64_t position() { return seek(0, SeekOrigin::Current); }
  void setPosition(int64_t pos) { seek(pos, SeekOrigin::Begin); }

  // Complete transfers: EReadError ("Stream read error") or EWriteError
  // ("Stream write error") when fewer bytes move.
  void readExact(void* buffer, size_t count);
  void writeExact(const void* buffer, size_t count);

  // Fixed-size values in little-endian order.  The readers return zeros for
  // the bytes missing at the end of the stream; the writers raise EWriteError
  // when the value cannot be stored whole, rather than lose it unnoticed.
  uint8_t readU8();
  uint16_t readU16();
  int32_t readI32();
  double readF64();
  void writeU8(uint8_t v);
  void writeU16(uint16_t v);
  void writeI32(int32_t v);
  void writeF64(double v);

  // Counted strings: a 32-bit length (capped at kMaxStreamString) and that
  // many bytes.  readString skips the bytes of a longer string it cannot
  // keep.
  static constexpr int32_t kMaxStreamString = 16383;
  void writeString(std::string_view s);
  std::string readString();

  // Copies count bytes from source's position; count 0 copies the whole of
  // source from its start.  Returns the number copied.
  int64_t copyFrom(CStream& source, int64_t count);
};

// A growable block of memory.
class CMemoryStream : public CStream {
  KX_SCRIPT_CLASS(CMemoryStream, CStream)
 public:
  CMemoryStream() = default;

  size_t read(void* buffer, size_t count) override;
  size_t write(const void* buffer, size_t count) override;
  int64_t seek(int64_t offset, SeekOrigin origin) override;
  void setSize(int64_t size) override;
  int64_t size() override { return int64_t(data_.size()); }

  void clear();                              // size 0, position 0, memory released
  void loadFromFile(const std::string& fileName);
  void loadFromStream(CStream& source);      // the whole of source, from its start
  const std::vector<uint8_t>& bytes() const noexcept { return data_; }

 private:
  // Makes room in the budget of host memory for size bytes.
  void charge(size_t size) { charge_.set(size); }

  std::vector<uint8_t> data_;
  HostCharge charge_;  // data_'s host memory
  int64_t pos_ = 0;
};

// File modes of CFileStream and of the library's own file opening.
namespace file_mode {
inline constexpr int32_t kCreate = 0xFFFF;        // create or truncate, read/write
inline constexpr int32_t kOpenRead = 0;
inline constexpr int32_t kOpenWrite = 1;
inline constexpr int32_t kOpenReadWrite = 2;
inline constexpr int32_t kShareCompat = 0x00;
inline constexpr int32_t kShareExclusive = 0x10;
inline constexpr int32_t kShareDenyWrite = 0x20;
inline constexpr int32_t kShareDenyRead = 0x30;
inline constexpr int32_t kShareDenyNone = 0x40;
}  // namespace file_mode

// An open file.  Linux has no sharing modes; the sharing bits become
// advisory open-file-description locks (file_stream.cpp), so that openers in
// this and other processes that go through this class honour each other's
// denials.  Compatibility mode denies nothing.
class CFileStream : public CStream {
  KX_SCRIPT_CLASS(CFileStream, CStream)
 public:
  CFileStream(std::string fileName, int32_t mode);

  size_t read(void* buffer, size_t count) override;
  size_t write(const void* buffer, size_t count) override;
  int64_t seek(int64_t offset, SeekOrigin origin) override;
  void setSize(int64_t size) override;
  int64_t size() override;

  const std::string& fileName() const noexcept { return fileName_; }
  int fd() const noexcept { return fd_; }

 protected:
  ~CFileStream() override;

 private:
  std::string fileName_;
  int fd_ = -1;
  int lockFd_ = -1;  // a readable descriptor that holds the sharing locks of a write-only file
};

void registerStreamClasses();  // CStream, CMemoryStream, CFileStream

}  // namespace kx::classes
