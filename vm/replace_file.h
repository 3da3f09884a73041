// Writing a file so that readers never see it half written.
//
// The content goes to a temporary file beside the target, which is renamed
// over the target only when everything was written.  A failure leaves an
// existing target untouched and removes the temporary file.
#pragma once

#include <sys/types.h>

#include <fstream>
#include <string>

namespace kx {

class ReplacingFile {
 public:
  explicit ReplacingFile(std::string target) : target_(std::move(target)) {}
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  // Creates the temporary file; false when the target cannot be written
  // (missing directory, no rights, an existing read-only target).
  bool open();
  std::ostream& stream() { return out_; }

  // Flushes, gives the file mode & ~umask and renames it into place.
  bool commit(mode_t mode);

 private:
  std::string target_;
  std::string temp_;
  std::ofstream out_;
};

// The process's file-creation mask, read without changing it.
mode_t currentUmask();

}  // namespace kx
