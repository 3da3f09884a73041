// The compiler's diagnostics: the list that callers read after a compilation
// (TKXErrors of TKXErrorRec) and the recorder that enforces the limits of one
// compilation (50 errors, then the hard error "Too many errors"; 50 warnings,
// then silence).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kx {

struct TKXErrorRec {
  uint8_t Kind = 0;       // 0 error, 1 warning
  std::string Message;    // placeholders filled
  std::string FileName;   // the file it arose in; may be empty
  int32_t Column = 0;     // 1-based; 0 when there is no position
  int32_t Line = 0;       // 1-based; 0 when there is no position
};

class TKXErrors {
 public:
  static constexpr uint8_t kError = 0;
  static constexpr uint8_t kWarning = 1;

  void Add(std::string message, std::string fileName, uint8_t kind, int32_t column, int32_t line);
  void AddRecord(const TKXErrorRec& record);
  TKXErrorRec Item(int index) const { return items_.at(static_cast<size_t>(index)); }
  const std::vector<TKXErrorRec>& items() const { return items_; }
  void Clear();

  int Count() const { return static_cast<int>(items_.size()); }
  int ErrorCount() const { return errors_; }
  int WarningCount() const { return warnings_; }

 private:
  std::vector<TKXErrorRec> items_;
  int errors_ = 0;
  int warnings_ = 0;
};

inline constexpr int kMaxErrors = 50;
inline constexpr int kMaxWarnings = 50;

// Fills %s and %d placeholders in order, like the message table expects.
std::string formatMessage(std::string_view pattern, std::initializer_list<std::string_view> args);

// One diagnostic as a line of the runner's "Compilation errors:" text:
// "name(line): message", "name: message" or the message alone.
std::string formatDiagnosticLine(const TKXErrorRec& record);

// Where diagnostics are placed: the current file and the current token.
class PositionSource {
 public:
  virtual ~PositionSource() = default;
  virtual const std::string& currentFileName() const = 0;
  virtual int32_t tokenLine() const = 0;
  virtual int32_t tokenColumn() const = 0;
};

// Records the diagnostics of one compilation into a TKXErrors.
class Diagnostics {
 public:
  explicit Diagnostics(TKXErrors& list) : list_(list) {}

  void setPositionSource(const PositionSource* source) { position_ = source; }
  void setWarnings(bool on) { warnings_ = on; }
  bool warnings() const { return warnings_; }
  TKXErrors& list() { return list_; }

  // An error at the current token.  At the limit "Too many errors" is
  // recorded instead (without position) and EKXCompilerHardError raised.
  void error(const std::string& message);
  void errorAt(const std::string& message, const std::string& fileName, int32_t line, int32_t column);
  // Records the error and raises EKXCompilerError: the parser recovers.
  [[noreturn]] void fail(const std::string& message);
  // Records the error and raises EKXCompilerHardError: the compilation ends.
  [[noreturn]] void hardError(const std::string& message);
  [[noreturn]] void hardErrorWithoutPosition(const std::string& message);
  // A warning: kept only when warnings are on and below the limit.
  void warning(const std::string& message);
  void warningAt(const std::string& message, const std::string& fileName, int32_t line, int32_t column);

  // "Too many errors" has been recorded: nothing more is.
  bool stopped() const { return stopped_; }

 private:
  void checkLimit();

  TKXErrors& list_;
  const PositionSource* position_ = nullptr;
  bool warnings_ = false;
  bool stopped_ = false;
};

}  // namespace kx
