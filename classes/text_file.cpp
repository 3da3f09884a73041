// CTextFile: opening, buffered reading and writing, and its methods.
#include "classes/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "classes/class_builder.h"
#include "runtime/line_break.h"
#include "vm/strings.h"

namespace kx::classes {

namespace {

constexpr int kNotOpenForInput = 104;
constexpr int kNotOpenForOutput = 105;
constexpr size_t kBufferSize = 4096;

[[noreturn]] void ioError(int code) { throw EInOutError(inOutErrorMessage(code)); }

bool isBlank(int c) { return c == ' ' || c == '\t'; }
bool isBreak(int c) { return c == '\r' || c == '\n'; }

}  // namespace

CTextFile::CTextFile(std::string fileName, int32_t mode) : fileName_(std::move(fileName)), mode_(mode) {
  int flags;
  switch (mode) {
    case 0: case 1: case 2: flags = O_RDONLY; break;
    case kAppend: flags = O_WRONLY | O_CREAT | O_APPEND; break;
    case kRewrite: flags = O_WRONLY | O_CREAT | O_TRUNC; break;
    default: throw EInOutError("");
  }
  if (fileName_.empty() || fileName_.find('\0') != std::string::npos) ioError(2);
  fd_ = ::open(fileName_.c_str(), flags | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    int err = errno;
    // A missing directory on the way is a bad path, not a missing file.
    if (err == ENOENT) {
      std::error_code ec;
      auto parent = std::filesystem::path(fileName_).parent_path();
      if (!parent.empty() && !std::filesystem::is_directory(parent, ec)) ioError(3);
    }
    ioError(inOutCodeOfErrno(err));
  }
  struct stat st{};
  if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {  // a directory opens but cannot be read
    ::close(fd_);
    fd_ = -1;
    ioError(5);
  }
}

// Freeing cannot raise: lines that cannot be written out now are noted as
// lost output, which Free raises and the runner reports at the end.
CTextFile::~CTextFile() {
  std::string lost;
  try {
    if (!reading()) flush();
  } catch (const EInOutError& e) {
    lost = e.what();
  }
  if (fd_ >= 0 && ::close(fd_) != 0 && !reading() && lost.empty() && errno != EINTR)
    lost = inOutErrorMessage(inOutCodeOfErrno(errno));
  if (!lost.empty()) runtime::noteLostOutput("\"" + fileName_ + "\"", lost);
}

void CTextFile::requireInput() {
  if (!reading()) ioError(kNotOpenForInput);
}

void CTextFile::requireOutput() {
  if (reading()) ioError(kNotOpenForOutput);
}

// Reads more of the file behind what is still unread in the buffer, so
// that looking ahead never drops a byte.
int CTextFile::peekAt(size_t ahead) {
  while (at_ + ahead >= buf_.size()) {
    if (atEnd_) return -1;
    buf_.erase(buf_.begin(), buf_.begin() + std::ptrdiff_t(at_));
    at_ = 0;
    size_t kept = buf_.size();
    buf_.resize(kept + kBufferSize);
    ssize_t n;
    do n = ::read(fd_, buf_.data() + kept, kBufferSize);
    while (n < 0 && errno == EINTR);
    int err = errno;
    buf_.resize(kept + size_t(n > 0 ? n : 0));
    if (n < 0) ioError(inOutCodeOfErrno(err));
    if (n == 0) atEnd_ = true;
  }
  return uint8_t(buf_[at_ + ahead]);
}

// Appends to a line or word being read.  A file without line breaks (a
// device) would make it endless: it draws on the budget of host memory and
// stops at the longest string a script can hold.
void CTextFile::append(std::string& s, char c, HostCharge& charge) {
  if (s.size() == charge.bytes()) {
    if (s.size() >= size_t(str::kMaxLength)) throwOutOfMemory();
    charge.set(std::max<size_t>(4096, 2 * s.size()));
  }
  s.push_back(c);
}

int CTextFile::next() {
  int c = peek();
  if (c >= 0) ++at_;
  return c;
}

void CTextFile::skip(bool lineBreaks) {
  for (int c = peek(); c >= 0 && (isBlank(c) || (lineBreaks && isBreak(c))); c = peek()) ++at_;
}

void CTextFile::skipLineBreak() {
  int c = next();
  if (c == '\r' && peek() == '\n') ++at_;
}

char CTextFile::readChar() {
  requireInput();
  int c = next();
  return c < 0 ? char(26) : char(c);
}

std::string CTextFile::readStr() {
  requireInput();
  std::string s;
  HostCharge charge;
  for (int c = peek(); c >= 0 && !isBreak(c); c = peek()) {
    append(s, char(c), charge);
    ++at_;
  }
  return s;
}

std::string CTextFile::readLn() {
  std::string s = readStr();
  skipLineBreak();
  return s;
}

std::string CTextFile::token() {
  requireInput();
  skip(true);
  std::string t;
  HostCharge charge;
  for (int c = peek(); c >= 0 && !isBlank(c) && !isBreak(c); c = peek()) {
    append(t, char(c), charge);
    ++at_;
  }
  return t;
}

int32_t CTextFile::readInt() {
  std::string t = token();
  if (t.empty()) return 0;  // nothing left to read
  const char* p = t.data();
  const char* end = p + t.size();
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int base = 10;
  if (p < end && *p == '$') {
    base = 16;
    ++p;
  }
  uint64_t v = 0;
  auto [rest, ec] = std::from_chars(p, end, v, base);
  if (ec != std::errc() || rest != end || p == end) ioError(106);
  if (base == 10 && v > (negative ? uint64_t(INT32_MAX) + 1 : uint64_t(INT32_MAX))) ioError(106);
  if (base == 16 && v > UINT32_MAX) ioError(106);
  uint32_t bits = uint32_t(v);
  return int32_t(negative ? 0u - bits : bits);
}

double CTextFile::readFloat() {
  std::string t = token();
  if (t.empty()) return 0;
  const char* p = t.data();
  const char* end = p + t.size();
  if (*p == '+') ++p;
  double v = 0;
  auto [rest, ec] = std::from_chars(p, end, v, std::chars_format::general);
  if (ec != std::errc() || rest != end || !std::isfinite(v)) ioError(106);
  return v;
}

// Looks past blanks and line breaks without reading them, so that a loop
// of Eof and ReadLn keeps empty lines and indentation.
bool CTextFile::eof() {
  requireInput();
  size_t ahead = 0;
  int c;
  while ((c = peekAt(ahead)) >= 0 && (isBlank(c) || isBreak(c))) ++ahead;
  return c < 0;
}

bool CTextFile::eoln() {
  requireInput();
  skip(false);
  int c = peek();
  return c < 0 || isBreak(c);
}

void CTextFile::writeText(std::string_view s, bool flushAfter) {
  requireOutput();
  buf_.insert(buf_.end(), s.begin(), s.end());
  if (flushAfter || buf_.size() >= kBufferSize) flush();
}

void CTextFile::writeInt(int32_t v) { writeText(std::to_string(v), true); }

std::string CTextFile::scientific(double v) {
  std::string s;
  if (std::isnan(v)) {
    s = "Nan";
  } else if (std::isinf(v)) {
    s = v < 0 ? "-Inf" : "+Inf";
  } else {
    char digits[40];
    std::snprintf(digits, sizeof digits, "%.14E", std::fabs(v));  // d.ddddddddddddddE+xx
    std::string_view d(digits);
    size_t e = d.find('E');
    int exponent = std::atoi(digits + e + 1);
    char tail[16];
    std::snprintf(tail, sizeof tail, "E%c%04d", exponent < 0 ? '-' : '+', std::abs(exponent));
    s = std::string(v < 0 || std::signbit(v) ? "-" : " ") + std::string(d.substr(0, e)) + tail;
  }
  if (s.size() < 23) s.insert(0, 23 - s.size(), ' ');
  return s;
}

void CTextFile::writeFloat(double v) { writeText(scientific(v), true); }

void CTextFile::newLine() {
  if (reading()) {
    if (mode_ != 0) ioError(kNotOpenForOutput);  // a write on a file opened for reading
    readLn();
    return;
  }
  writeText(runtime::kLineBreak, true);
}

void CTextFile::flush() {
  if (reading() || buf_.empty()) return;
  size_t done = 0;
  while (done < buf_.size()) {
    ssize_t n = ::write(fd_, buf_.data() + done, buf_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {  // reported once: the lines that failed are not written again
      int err = n < 0 ? errno : ENOSPC;
      buf_.clear();
      ioError(inOutCodeOfErrno(err));
    }
    done += size_t(n);
  }
  buf_.clear();
}

// ---- published methods ----
namespace {

using runtime::Str;

CTextFile* Create(Str fileName, int32_t mode, NoObject) { return new CTextFile(std::string(fileName.view()), mode); }
char ReadChar(CTextFile& f) { return f.readChar(); }
String ReadStr(CTextFile& f) { return String(f.readStr()); }
String ReadLn(CTextFile& f) { return String(f.readLn()); }
int32_t ReadInt(CTextFile& f) { return f.readInt(); }
double ReadFloat(CTextFile& f) { return f.readFloat(); }
void WriteChar(char c, CTextFile& f) { f.writeText(std::string_view(&c, 1), true); }
void WriteStr(Str s, CTextFile& f) { f.writeText(s.view(), true); }
void WriteInt(int32_t v, CTextFile& f) { f.writeInt(v); }
void WriteFloat(double v, CTextFile& f) { f.writeFloat(v); }
void WriteLn(Str s, CTextFile& f) {
  f.writeText(s.view(), false);
  f.writeText(runtime::kLineBreak, false);
}
void NewLine(CTextFile& f) { f.newLine(); }
bool Eof(CTextFile& f) { return f.eof(); }
bool Eoln(CTextFile& f) { return f.eoln(); }
void Flush(CTextFile& f) { f.flush(); }

}  // namespace

void registerTextFileClass() {
  auto c = publishClass<CTextFile>();
  c.method<&Create>("__Create");
  c.method<&ReadChar>("ReadChar").method<&ReadStr>("ReadStr").method<&ReadLn>("ReadLn");
  c.method<&ReadInt>("ReadInt").method<&ReadFloat>("ReadFloat");
  c.method<&WriteChar>("WriteChar").method<&WriteStr>("WriteStr").method<&WriteInt>("WriteInt");
  c.method<&WriteFloat>("WriteFloat").method<&WriteLn>("WriteLn").method<&NewLine>("NewLine");
  c.method<&Eof>("Eof").method<&Eoln>("Eoln").method<&Flush>("Flush");
}

}  // namespace kx::classes
