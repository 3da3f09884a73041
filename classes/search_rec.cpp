// CSearchRec: directory search over a mask, and its methods.
#include "classes/search_rec.h"

#include <sys/stat.h>

#include <ctime>

#include "classes/class_builder.h"

namespace kx::classes {

// Trace: mask "a*c" against name "abxc". 'a' matches, the star records m=1 and n=1, then 'c' fails
// against 'b' and against 'x', each time retrying one character further on, and finally matches
// 'c'. The mask is used up, so the result is true. Because "*.*" becomes "*", it also matches
// names without a dot.
bool maskMatches(std::string_view mask, std::string_view name) {
  if (mask == "*.*") mask = "*";
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  // Iterative matching with one backtrack point for the latest star.
  size_t m = 0, n = 0, starM = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (m < mask.size() && mask[m] == '*') {
      starM = m++;
      starN = n;
    } else if (m < mask.size() && (mask[m] == '?' || lower(mask[m]) == lower(name[n]))) {
      ++m;
      ++n;
    } else if (starM != std::string_view::npos) {
      m = starM + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

// The path splits at its last slash: "*.txt" searches "." and "/x*" searches "/". An empty mask,
// or a directory containing NUL, fails before opendir.
bool CSearchRec::findFirst(std::string_view path, int32_t attr) {
  close();
  size_t slash = path.rfind('/');
  directory_ = slash == std::string_view::npos ? "." : slash == 0 ? "/" : std::string(path.substr(0, slash));
  mask_ = std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
  filter_ = attr;
  if (mask_.empty() || directory_.find('\0') != std::string::npos) return false;
  dir_ = ::opendir(directory_.c_str());
  return dir_ && findNext();
}

bool CSearchRec::findNext() {
  if (!dir_) return false;
  while (dirent* e = ::readdir(dir_)) {
    std::string_view entry(e->d_name);
    if (!maskMatches(mask_, entry)) continue;
    struct stat st{};
    std::string full = directory_ == "/" ? "/" + std::string(entry) : directory_ + "/" + std::string(entry);
    // lstat is the fallback for entries that stat cannot follow, so such links are still listed
    // with their own attributes.
    if (::stat(full.c_str(), &st) != 0 && ::lstat(full.c_str(), &st) != 0) continue;
    int32_t attr = 0;
    if (S_ISDIR(st.st_mode)) attr |= file_attr::kDirectory;
    else attr |= file_attr::kArchive;
    if (!(st.st_mode & S_IWUSR)) attr |= file_attr::kReadOnly;
    if (entry.size() > 0 && entry[0] == '.' && entry != "." && entry != "..") attr |= file_attr::kHidden;
    // Directories and hidden entries only when the filter asks for them.
    const int32_t special = file_attr::kDirectory | file_attr::kHidden | file_attr::kSysFile | file_attr::kVolumeId;
    // Example: with filter 0, a directory (0x10) is skipped, while a plain or read-only file
    // passes. With filter 0x10, directories pass but hidden entries are still skipped.
    if ((attr & special & ~filter_) != 0) continue;
    name_ = std::string(entry);
    size_ = S_ISDIR(st.st_mode) ? 0 : int64_t(st.st_size);
    attr_ = attr;
    struct tm local{};
    time_t t = st.st_mtim.tv_sec;
    localtime_r(&t, &local);
    // Adding tm_gmtoff turns the UTC seconds into local seconds before they are scaled to days.
    time_ = double(t + local.tm_gmtoff) / 86400.0 + 25569.0;
    return true;
  }
  // When entries run out, the directory is closed, so further findNext calls return false while
  // the last entry stays readable.
  close();
  return false;
}

void CSearchRec::close() {
  if (dir_) ::closedir(dir_);
  dir_ = nullptr;
}

namespace {
String Name(CSearchRec& r) { return String(r.name()); }
// Keeps only the low 32 bits: a 5 GiB file reports 1073741824.
int32_t Size(CSearchRec& r) { return int32_t(uint32_t(uint64_t(r.size()))); }
int32_t Attr(CSearchRec& r) { return r.attr(); }
double Time(CSearchRec& r) { return r.time(); }
}  // namespace

void registerSearchRecClass() {
  auto c = publishClass<CSearchRec>();
  c.method<&Name>("Name").method<&Size>("Size").method<&Attr>("Attr").method<&Time>("Time");
}

}  // namespace kx::classes
