// Helpers shared by the image, resource and runner tests: building image
// bytes by hand and temporary directories.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kxtest {

inline std::string le32(int32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[size_t(i)] = char((uint32_t(v) >> (8 * i)) & 0xFF);
  return s;
}

inline std::string text(const std::string& s) { return s + std::string(1, '\0'); }
inline const std::string kZero(1, '\0');

// Items 1 to 7 of an image.
inline std::string header(int32_t version, int32_t code, int32_t data, int32_t strings, int32_t symbols,
                          int32_t externals) {
  return text("[KXVM Code]") + le32(version) + le32(code) + le32(data) + le32(strings) + le32(symbols) +
         le32(externals);
}

// A minimal loadable image: code HALT n, nothing else.
inline std::string haltImage(int32_t n, int32_t version = 100) {
  return header(version, 5, 0, 0, 0, 0) + std::string(1, '\0') + le32(n);
}

inline std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

inline void writeAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A fresh directory, removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kxtest.XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    path_ = ::mkdtemp(name.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path_, ec);
  }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace kxtest
