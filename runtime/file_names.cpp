// File-name arithmetic and file masks: pure text, no disk access except
// where the current directory or an existing path is asked for.
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runtime/adapter.h"
#include "runtime/exports.h"
#include "runtime/files.h"
#include "vm/system_name.h"

namespace kx::runtime {
namespace {

// Only "/" separates path parts; the exported functions named after the backslash add or remove
// this character.
constexpr char kDelim = '/';

// Position (0-based) of the last character of text that is in set; npos when none.
size_t lastOf(std::string_view text, std::string_view set) { return text.find_last_of(set); }

// A failing current-directory query gives an empty text instead of an exception.
std::string currentDir() {
  std::error_code ec;
  auto p = std::filesystem::current_path(ec);
  return ec ? std::string() : p.string();
}

// A relative name is joined to the current directory and then normalised by text alone, so "." and
// ".." parts go without touching the disk and links are not followed; with cwd "/home/u",
// "../x/./y" becomes "/home/x/y".
std::string expand(std::string_view name) {
  if (name.empty()) return {};
  std::filesystem::path p{std::string(name)};
  if (p.is_relative()) p = std::filesystem::path(currentDir()) / p;
  std::string out = p.lexically_normal().string();
  return out;
}

// The part after the last "/", or the whole name when there is none; "dir/" gives an empty name.
std::string fileNameOf(std::string_view name) {
  size_t i = lastOf(name, "/");
  return std::string(i == std::string_view::npos ? name : name.substr(i + 1));
}

// The final "/" is kept: "/a/b.txt" gives "/a/", and a name without "/" gives an empty path.
std::string filePathOf(std::string_view name) {
  size_t i = lastOf(name, "/");
  return i == std::string_view::npos ? std::string() : std::string(name.substr(0, i + 1));
}

}  // namespace

// The last "." or "/" decides: a "/" or neither means there is no extension, so ext is appended;
// with ".d", "a.b/c" gives "a.b/c.d" and "x.txt" gives "x.d".
String ChangeFileExt(Str name, Str ext) {
  std::string_view n = name.view();
  size_t i = lastOf(n, "./");
  if (i == std::string_view::npos || n[i] != '.') i = n.size();
  return String(std::string(n.substr(0, i)) + std::string(ext.view()));
}

String ExtractFilePath(Str name) { return String(filePathOf(name.view())); }

// Without the final delimiter, except for the root.
String ExtractFileDir(Str name) {
  std::string_view n = name.view();
  size_t i = lastOf(n, "/");
  if (i == std::string_view::npos) return String();
  size_t keep = i + 1;
  // The delimiter is kept when it is first or follows another, so the root survives: "/usr/lib/x"
  // gives "/usr/lib", while "/x" gives "/".
  if (i > 0 && n[i - 1] != kDelim) keep = i;
  return String(n.substr(0, keep));
}

// No drives here; a network share written //server/share is its own "drive".
String ExtractFileDrive(Str name) {
  std::string_view n = name.view();
  // Two delimiters and then a non-delimiter open a share: in "//server/share/dir" the server's
  // delimiter is at 8 and the share's at 14, giving "//server/share"; "//server" and "//server/"
  // give an empty text.
  if (n.size() > 2 && n[0] == kDelim && n[1] == kDelim && n[2] != kDelim) {
    size_t server = n.find(kDelim, 2);
    if (server == std::string_view::npos || server + 1 >= n.size()) return String();
    size_t share = n.find(kDelim, server + 1);
    return String(n.substr(0, share == std::string_view::npos ? n.size() : share));
  }
  return String();
}

String ExtractFileName(Str name) { return String(fileNameOf(name.view())); }

// The same rule as ChangeFileExt; the extension keeps its point, so a name ending in "." gives
// ".".
String ExtractFileExt(Str name) {
  std::string_view n = name.view();
  size_t i = lastOf(n, "./");
  if (i == std::string_view::npos || n[i] != '.') return String();
  return String(n.substr(i));
}

String ExpandFileName(Str name) { return String(expand(name.view())); }

// No mapped network drives: the same as ExpandFileName.
String ExpandUNCFileName(Str name) { return String(expand(name.view())); }

String ExtractRelativePath(Str base, Str dest) {
  // Empty parts are dropped, so doubled or leading delimiters do not count as directories.
  auto split = [](std::string_view dir) {
    std::vector<std::string_view> parts;
    size_t at = 0;
    while (at < dir.size()) {
      size_t next = dir.find(kDelim, at);
      if (next == std::string_view::npos) next = dir.size();
      if (next > at) parts.push_back(dir.substr(at, next - at));
      at = next + 1;
    }
    return parts;
  };
  // Only directories are compared and base's file name is ignored: with base "/a/b/c.txt" and dest
  // "/a/d/e.txt" one part is shared, giving "../d/e.txt".
  std::string basePath = filePathOf(base.view()), destPath = filePathOf(dest.view());
  auto b = split(basePath), d = split(destPath);
  size_t same = 0;
  while (same < b.size() && same < d.size() && b[same] == d[same]) ++same;
  std::string out;
  for (size_t k = same; k < b.size(); ++k) out += "../";
  for (size_t k = same; k < d.size(); ++k) out.append(d[k]).push_back(kDelim);
  out += fileNameOf(dest.view());
  return String(out);
}

// There are no short names: an existing path is its own short form.
String ExtractShortPathName(Str name) {
  std::string full = expand(name.view());
  // The result is empty unless isSystemName accepts the expanded name and access finds it;
  // otherwise the expanded name comes back unchanged.
  if (!isSystemName(full) || access(full.c_str(), F_OK) != 0) return String();
  return String(full);
}

bool IsPathDelimiter(Str text, int32_t index) {
  std::string_view t = text.view();
  // index counts from 1: index 1 tests the first character, and 0, negatives and positions past
  // the end give false.
  return index >= 1 && size_t(index) <= t.size() && t[size_t(index) - 1] == kDelim;
}

String IncludeTrailingBackslash(Str path) {
  std::string p(path.view());
  if (p.empty() || p.back() != kDelim) p.push_back(kDelim);
  return String(p);
}

String ExcludeTrailingBackslash(Str path) {
  std::string_view p = path.view();
  if (!p.empty() && p.back() == kDelim) p.remove_suffix(1);
  return String(p);
}

// No drive letters: drive is NUL; dir is the expanded directory (without
// its final delimiter unless it is the root) and file the name part.
char ProcessPath(Str name, Var<char> drive, Var<String> dir, Var<String> file) {
  // An empty name stands for the current directory.
  std::string full = expand(name.view().empty() ? std::string_view(".") : name.view());
  std::string_view n = name.view();
  std::string filePart = fileNameOf(n);
  // A name ending in "/" has no file part, so the whole expansion is the directory; with cwd
  // "/home/u", "docs/a.txt" gives dir "/home/u/docs" and file "a.txt".
  std::string dirPart = filePart.empty() ? full : filePathOf(full);
  while (dirPart.size() > 1 && dirPart.back() == kDelim) dirPart.pop_back();
  drive.set('\0');
  dir.set(dirPart);
  file.set(filePart);
  return '\0';
}

// ---- Masks -------------------------------------------------------------

namespace {

// UTF-8 is decoded and each code point case-folded so that matching ignores case; positions in the
// result count code points, not bytes.
std::vector<UChar32> foldedCodePoints(std::string_view text) {
  std::vector<UChar32> out;
  out.reserve(text.size());
  int32_t i = 0, n = int32_t(text.size());
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  while (i < n) {
    UChar32 c;
    U8_NEXT(s, i, n, c);
    if (c < 0) c = 0xDC00 + s[i - 1];  // a stray byte stands for itself
    out.push_back(u_foldCase(c, U_FOLD_CASE_DEFAULT));
  }
  return out;
}

[[noreturn]] void badMask(std::string_view mask, size_t position) {
  // position is the index parseMask passes, counted in folded code points rather than bytes.
  throw EMaskException("'" + std::string(mask) + "' is an invalid mask at (" + std::to_string(position) + ")");
}

// Literal compares one folded code point, AnyOne accepts any, and Set tests its inclusive ranges
// and then flips the answer when negate is set; AnyRun is handled by matchFrom and never reaches
// matches.
struct MaskItem {
  enum Kind { Literal, AnyRun, AnyOne, Set } kind;
  explicit MaskItem(Kind k) : kind(k) {}
  UChar32 c = 0;
  bool negate = false;
  std::vector<std::pair<UChar32, UChar32>> ranges;
  bool matches(UChar32 x) const {
    if (kind == AnyOne) return true;
    if (kind == Literal) return x == c;
    bool in = false;
    for (auto [lo, hi] : ranges) in = in || (x >= lo && x <= hi);
    return in != negate;
  }
};

std::vector<MaskItem> parseMask(std::string_view mask) {
  std::vector<UChar32> m = foldedCodePoints(mask);
  std::vector<MaskItem> items;
  for (size_t i = 0; i < m.size(); ++i) {
    UChar32 c = m[i];
    if (c == '*') {
      // Consecutive stars collapse into one AnyRun, which matches the same names and keeps
      // backtracking short.
      if (items.empty() || items.back().kind != MaskItem::AnyRun) items.push_back(MaskItem(MaskItem::AnyRun));
    } else if (c == '?') {
      items.push_back(MaskItem(MaskItem::AnyOne));
    } else if (c == '[') {
      size_t open = i;
      MaskItem set(MaskItem::Set);
      ++i;
      // "!" negates only right after "["; anywhere else it is a member.
      if (i < m.size() && m[i] == '!') set.negate = true, ++i;
      bool closed = false;
      while (i < m.size()) {
        // A "]" as the first member closes the set at once, so "[]" matches nothing and "[!]"
        // matches any character.
        if (m[i] == ']') { closed = true; break; }
        UChar32 lo = m[i];
        if (i + 1 < m.size() && m[i + 1] == '-') {
          // A "-" without an upper bound, as in "[a-]", is an error; a range written high to low
          // matches nothing.
          if (i + 2 >= m.size() || m[i + 2] == ']') badMask(mask, i + 2);
          UChar32 hi = m[i + 2];
          set.ranges.push_back({lo, hi});
          i += 3;
        } else {
          set.ranges.push_back({lo, lo});
          ++i;
        }
      }
      // An unclosed set reports the position of its "[" counted from 1.
      if (!closed) badMask(mask, open + 1);
      items.push_back(std::move(set));
    } else {
      MaskItem lit(MaskItem::Literal);
      lit.c = c;
      items.push_back(std::move(lit));
    }
  }
  return items;
}

// On a mismatch the last star takes one more character and matching resumes just after it: for
// "a*c" against "abc", "a" matches, the star is recorded at i=1, "c" fails on "b", the star takes
// "b" and "c" then matches.
bool matchFrom(const std::vector<MaskItem>& items, size_t k, const std::vector<UChar32>& s, size_t i) {
  // Greedy with backtracking to the last star only: linear in practice.
  size_t starK = SIZE_MAX, starI = 0;
  // Runs until mask and name are both used up; a trailing star with the name exhausted is passed
  // over by the first branch, so "a*" matches "a".
  while (i < s.size() || k < items.size()) {
    if (k < items.size() && items[k].kind == MaskItem::AnyRun) {
      starK = k++;
      starI = i;
      continue;
    }
    if (k < items.size() && i < s.size() && items[k].matches(s[i])) {
      ++k, ++i;
      continue;
    }
    // Once the star has taken every remaining character there is nothing left to try.
    if (starK != SIZE_MAX && starI < s.size()) {
      k = starK + 1;
      i = ++starI;
      continue;
    }
    return false;
  }
  return true;
}

}  // namespace

bool matchesMask(std::string_view name, std::string_view mask) {
  // The mask is parsed again on each call; an empty mask matches only an empty name.
  auto items = parseMask(mask);
  return matchFrom(items, 0, foldedCodePoints(name), 0);
}

bool MatchesMask(Str name, Str mask) { return matchesMask(name.view(), mask.view()); }

void registerFileNameExports() {
  // Each KX_EXPORT uses the C++ function name as the script name.
  KX_EXPORT(ChangeFileExt);
  KX_EXPORT(ExtractFilePath);
  KX_EXPORT(ExtractFileDir);
  KX_EXPORT(ExtractFileDrive);
  KX_EXPORT(ExtractFileName);
  KX_EXPORT(ExtractFileExt);
  KX_EXPORT(ExpandFileName);
  KX_EXPORT(ExpandUNCFileName);
  KX_EXPORT(ExtractRelativePath);
  KX_EXPORT(ExtractShortPathName);
  KX_EXPORT(IsPathDelimiter);
  KX_EXPORT(IncludeTrailingBackslash);
  KX_EXPORT(ExcludeTrailingBackslash);
  KX_EXPORT(ProcessPath);
  KX_EXPORT(MatchesMask);
}

}  // namespace kx::runtime
