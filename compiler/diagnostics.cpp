// The diagnostics list and the recording rules of one compilation.
#include "compiler/diagnostics.h"

#include "compiler/messages.h"
#include "vm/errors.h"

namespace kx {

// The arguments are passed column before line, the reverse of the Diagnostics methods; they are
// packed into a record in field order.
void TKXErrors::Add(std::string message, std::string fileName, uint8_t kind, int32_t column, int32_t line) {
  AddRecord(TKXErrorRec{kind, std::move(message), std::move(fileName), column, line});
}

void TKXErrors::AddRecord(const TKXErrorRec& record) {
  items_.push_back(record);
  // Any kind other than kWarning counts as an error.
  if (record.Kind == kWarning) ++warnings_;
  else ++errors_;
}

void TKXErrors::Clear() {
  items_.clear();
  errors_ = warnings_ = 0;
}

std::string formatMessage(std::string_view pattern, std::initializer_list<std::string_view> args) {
  std::string out;
  auto next = args.begin();
  for (size_t i = 0; i < pattern.size(); ++i) {
    // Only %s and %d take an argument: surplus placeholders are dropped, surplus arguments are
    // ignored, and a trailing lone '%' is copied. For example, "%s at %d" with {"x", "3"} gives "x
    // at 3".
    if (pattern[i] == '%' && i + 1 < pattern.size() && (pattern[i + 1] == 's' || pattern[i + 1] == 'd')) {
      if (next != args.end()) out += *next++;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

std::string formatDiagnosticLine(const TKXErrorRec& record) {
  // Without a '/', find_last_of returns npos and npos + 1 wraps to 0, so "a.kx" stays whole, while
  // "src/a.kx" becomes "a.kx".
  std::string name = record.FileName.substr(record.FileName.find_last_of('/') + 1);
  // A position is printed only when both line and column are positive, but only the line appears.
  if (record.Line > 0 && record.Column > 0)
    return name + "(" + std::to_string(record.Line) + "): " + record.Message;
  if (!record.FileName.empty()) return name + ": " + record.Message;
  return record.Message;
}

void Diagnostics::checkLimit() {
  if (stopped_) throw EKXCompilerHardError(msg::TooManyErrors);
  // With 50 errors already recorded, the next call records msg::TooManyErrors as a further error
  // instead of its own message. Every later call throws without recording anything.
  if (list_.ErrorCount() >= kMaxErrors) {
    list_.Add(msg::TooManyErrors, "", TKXErrors::kError, 0, 0);
    stopped_ = true;
    throw EKXCompilerHardError(msg::TooManyErrors);
  }
}

void Diagnostics::errorAt(const std::string& message, const std::string& fileName, int32_t line, int32_t column) {
  checkLimit();
  list_.Add(message, fileName, TKXErrors::kError, column, line);
}

void Diagnostics::error(const std::string& message) {
  static const std::string kNoFile;
  if (position_)
    errorAt(message, position_->currentFileName(), position_->tokenLine(), position_->tokenColumn());
  else
    errorAt(message, kNoFile, 0, 0);
}

void Diagnostics::fail(const std::string& message) {
  error(message);
  // If checkLimit throws inside error, the hard error escapes instead of EKXCompilerError.
  throw EKXCompilerError(message);
}

void Diagnostics::hardError(const std::string& message) {
  error(message);
  throw EKXCompilerHardError(message);
}

void Diagnostics::hardErrorWithoutPosition(const std::string& message) {
  errorAt(message, "", 0, 0);
  throw EKXCompilerHardError(message);
}

void Diagnostics::warningAt(const std::string& message, const std::string& fileName, int32_t line, int32_t column) {
  // Warnings are dropped silently, never thrown, when they are off, after the stop, or at 50.
  if (!warnings_ || stopped_ || list_.WarningCount() >= kMaxWarnings) return;
  list_.Add(message, fileName, TKXErrors::kWarning, column, line);
}

void Diagnostics::warning(const std::string& message) {
  if (position_)
    warningAt(message, position_->currentFileName(), position_->tokenLine(), position_->tokenColumn());
  else
    warningAt(message, "", 0, 0);
}

}  // namespace kx
