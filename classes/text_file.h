// CTextFile: a line-oriented text file with formatted reading and writing.
//
// A file opened for reading is read through a buffer; a file opened for
// writing (created, or appended to) collects output in a buffer that every
// writer except WriteLn flushes.  Line breaks on input are CR LF, LF or a
// lone CR; output lines end with the platform's line break (LF).  Failures
// are EInOutError with the message of their I/O code (inOutErrorMessage);
// lines that cannot be written when the file is freed are lost output
// (runtime/io_errors.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "classes/object_model.h"
#include "runtime/io_errors.h"
#include "vm/host_budget.h"

namespace kx::classes {

using runtime::inOutCodeOfErrno;
using runtime::inOutErrorMessage;

class CTextFile : public CObject {
  KX_SCRIPT_CLASS(CTextFile, CObject)
 public:
  static constexpr int32_t kAppend = 65534;
  static constexpr int32_t kRewrite = 65535;

  CTextFile(std::string fileName, int32_t mode);

  char readChar();                 // #26 at the end of the file
  std::string readStr();           // the rest of the line, the break stays
  std::string readLn();            // the rest of the line, then past the break
  int32_t readInt();
  double readFloat();
  bool eof();                      // only blanks, tabs and line breaks left (none consumed)
  bool eoln();                     // after blanks and tabs

  void writeText(std::string_view s, bool flushAfter);
  void writeInt(int32_t v);
  void writeFloat(double v);
  void newLine();
  void flush();

  int32_t mode() const noexcept { return mode_; }
  const std::string& fileName() const noexcept { return fileName_; }

  // The 23-character scientific form of WriteFloat.
  static std::string scientific(double v);

 protected:
  ~CTextFile() override;

 private:
  bool reading() const noexcept { return mode_ != kAppend && mode_ != kRewrite; }
  void requireInput();
  void requireOutput();
  int peek() { return peekAt(0); }  // -1 at the end
  int peekAt(size_t ahead);        // the byte ahead of the position, buffering more
  int next();
  void skip(bool lineBreaks);
  std::string token();
  void skipLineBreak();
  static void append(std::string& s, char c, HostCharge& charge);

  std::string fileName_;
  int32_t mode_;
  int fd_ = -1;
  std::vector<char> buf_;
  size_t at_ = 0;                  // next unread byte of buf_ (reading)
  bool atEnd_ = false;
};

void registerTextFileClass();

}  // namespace kx::classes
