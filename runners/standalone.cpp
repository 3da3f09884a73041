// Writing standalone programs from the stub and an image.
#include "runners/standalone.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "vm/embedded_image.h"
#include "vm/errors.h"
#include "vm/replace_file.h"

namespace kx {

void writeStandalone(const std::string& stubPath, std::string_view image, const std::string& target) {
  int fd = ::open(stubPath.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) ::close(fd);
    throw EKXError("Cannot open \"" + stubPath + "\"");
  }
  embedded::Location old;
  // When the stub already carries an image, only the bytes before that image's offset are copied.
  // For example, a 900,000-byte stub whose image starts at 700,000 contributes 700,000 bytes.
  // Otherwise the whole file is copied.
  uint64_t programSize = embedded::locate(fd, old) ? old.offset : uint64_t(st.st_size);

  ReplacingFile file(target);
  if (!file.open()) {
    ::close(fd);
    throw EKXError("Cannot save to \"" + target + "\"");
  }
  std::ostream& out = file.stream();
  char buffer[65536];
  bool readOk = true;
  // Copies in 64 KiB chunks by absolute offset. A read error, or a zero return because the file
  // ended before programSize, stops the copy.
  for (uint64_t at = 0; at < programSize && readOk;) {
    size_t want = size_t(std::min<uint64_t>(sizeof buffer, programSize - at));
    ssize_t got = ::pread(fd, buffer, want, off_t(at));
    if (got <= 0) {
      readOk = false;
      break;
    }
    out.write(buffer, got);
    at += uint64_t(got);
  }
  ::close(fd);
  if (!readOk) throw EKXError("Cannot open \"" + stubPath + "\"");
  out.write(image.data(), std::streamsize(image.size()));
  // The trailer records the program part's size and the image size, and it must come last, after
  // the image.
  std::string trailer = embedded::encodeTrailer(programSize, image.size());
  out.write(trailer.data(), std::streamsize(trailer.size()));
  // A single stream check covers every write before commit, which sets mode 0777.
  if (!out || !file.commit(0777)) throw EKXError("Cannot write to file");
}

std::string defaultStubPath() {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  // If the running program's path is unknown, the bare name is used.
  if (ec) return "kxapp";
  return (self.parent_path() / "kxapp").string();
}

}  // namespace kx
