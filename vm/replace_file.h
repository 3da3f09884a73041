// Writing a file so that readers never see it half written.
//
// The content goes to a temporary file beside the target, which is renamed
// over the target only when everything was written.  A failure leaves an
// existing target untouched and removes the temporary file.
//
// A program's output replaces whatever had the name (a symbolic link
// included) and gets the mode it asks for.  A document saved over an
// existing file keeps that file as the user set it up: through a symbolic
// link the file it names is replaced, and its permission bits (and, where
// allowed, its owner) stay.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <fstream>
#include <string>

namespace kx {

class ReplacingFile {
 public:
  enum class Existing { Replace, Keep };
  explicit ReplacingFile(std::string target, Existing existing = Existing::Replace)
      : target_(std::move(target)), keep_(existing == Existing::Keep) {}
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  // Creates the temporary file; false when the target cannot be written
  // (missing directory, no rights, an existing read-only target).
  bool open();
  std::ostream& stream() { return out_; }

  // Flushes, gives the file mode & ~umask (or, when kept, the existing
  // file's mode) and renames it into place.
  bool commit(mode_t mode);

 private:
  std::string target_;
  bool keep_;
  bool existed_ = false;
  struct stat existing_ {};
  std::string temp_;
  std::ofstream out_;
};

// The process's file-creation mask, read without changing it.
mode_t currentUmask();

}  // namespace kx
