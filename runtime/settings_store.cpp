// The settings store: file format, locking and the tree operations.
//
// File format (text, one record a line, fields separated by tabs):
//   kestrix-settings 1
//   [PATH]<TAB>LASTWRITE          a key (the root is [])
//   [^DEPTH<TAB>NAME<TAB>LASTWRITE a subkey of the key DEPTH levels below
//                                 the root on the path of the key before it
//   KIND<TAB>NAME<TAB>DATA        a value of the key above it
// KIND is sz, expand, int, int64, bin or multi.  Texts (paths, names,
// string data) escape '%', tabs, line breaks and other control bytes as
// %XX; binary data is hex; integers are decimal.  Every key is listed, its
// values follow it, subkeys come after their parent.  A key is written with
// its whole path while that is short, and as a subkey of its parent beyond,
// so that the file grows with the names, not with the square of the depth.
// The NAME of a subkey record also escapes ']': such a record never holds
// "]<TAB>", and readers that know only whole paths skip it with its values.
#include "runtime/settings_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>
#include <utility>

#include "vm/read_whole_file.h"

namespace kx::settings {
namespace {

// Folds ASCII letters only; bytes of 0x80 and above compare unchanged, so non-ASCII names are
// matched case-sensitively.
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

int64_t nowSeconds() { return int64_t(std::time(nullptr)); }

const char kHex[] = "0123456789ABCDEF";

// Writes %XX with upper-case hex for control bytes, DEL and '%', and passes every other byte
// through, UTF-8 included. Because '%' is escaped too, unescape can invert the result: "50%"
// becomes "50%25".
std::string escape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    auto c = uint8_t(ch);
    if (c < 0x20 || c == 0x7F || c == '%') {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Decodes %XX with hex digits of either case; a '%' that is not followed by two hex digits is kept
// as a literal.
std::string unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    int hi, lo;
    if (s[i] == '%' && i + 2 < s.size() && (hi = hexDigit(s[i + 1])) >= 0 && (lo = hexDigit(s[i + 2])) >= 0) {
      out.push_back(char(hi * 16 + lo));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

std::string toHex(std::string_view s) {
  std::string out;
  out.reserve(s.size() * 2);
  for (char ch : s) {
    out.push_back(kHex[uint8_t(ch) >> 4]);
    out.push_back(kHex[uint8_t(ch) & 15]);
  }
  return out;
}

// Text of odd length, or with a byte that is not a hex digit, gives nullopt; empty text gives
// empty binary data.
std::optional<std::string> fromHex(std::string_view s) {
  if (s.size() % 2) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < s.size(); i += 2) {
    int hi = hexDigit(s[i]), lo = hexDigit(s[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(char(hi * 16 + lo));
  }
  return out;
}

// These words are the KIND field of value records; a kind outside the enum is written as "bin".
const char* kindWord(ValueKind k) {
  switch (k) {
    case ValueKind::String: return "sz";
    case ValueKind::ExpandString: return "expand";
    case ValueKind::Integer: return "int";
    case ValueKind::Binary: return "bin";
    case ValueKind::MultiString: return "multi";
    case ValueKind::Integer64: return "int64";
  }
  return "bin";
}

// An unknown word gives nullopt, and parse then skips the line.
std::optional<ValueKind> kindOfWord(std::string_view w) {
  for (ValueKind k : {ValueKind::String, ValueKind::ExpandString, ValueKind::Integer, ValueKind::Binary,
                      ValueKind::MultiString, ValueKind::Integer64})
    if (w == kindWord(k)) return k;
  return std::nullopt;
}

template <class T>
std::optional<T> parseNumber(std::string_view s) {
  T v{};
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

std::string dataText(const Value& v) {
  switch (v.kind) {
    // An integer value whose data has the wrong size is written as 0, because asInteger gives
    // nullopt for it.
    case ValueKind::Integer: return std::to_string(v.asInteger().value_or(0));
    case ValueKind::Integer64: return std::to_string(v.asInteger64().value_or(0));
    case ValueKind::Binary: return toHex(v.data);
    default: return escape(v.data);
  }
}

std::optional<Value> valueOfText(ValueKind kind, std::string_view text) {
  switch (kind) {
    case ValueKind::Integer: {
      auto n = parseNumber<int32_t>(text);
      if (!n) return std::nullopt;
      return Value::integer(*n);
    }
    case ValueKind::Integer64: {
      auto n = parseNumber<int64_t>(text);
      if (!n) return std::nullopt;
      return Value::integer64(*n);
    }
    case ValueKind::Binary: {
      auto bytes = fromHex(text);
      if (!bytes) return std::nullopt;
      return Value::binary(*bytes);
    }
    // Strings and multi-strings are unescaped as they are; the NUL separators of a multi-string
    // travel through the file as %00.
    default: return Value{kind, unescape(text)};
  }
}

// Keys whose escaped path is longer are written as subkeys of their parent.
constexpr size_t kLongestWrittenPath = 256;

// Also escapes ']' as %5D, so a subkey record never contains "]\t", the marker parse uses to
// recognise whole-path records; unescape turns %5D back into ']'.
std::string escapeSubKeyName(std::string_view name) {
  std::string out;
  for (char c : escape(name))
    if (c == ']') out += "%5D";
    else out.push_back(c);
  return out;
}

void serializeValues(const Key& key, std::string& out) {
  for (const auto& [name, value] : key.values) {
    out += kindWord(value.kind);
    out += '\t';
    out += escape(name);
    out += '\t';
    out += dataText(value);
    out += '\n';
  }
}

// Used by parse to drop bad key records. A backslash would split the name into two levels, and an
// empty name would vanish in splitPath.
bool validKeyName(std::string_view name) {
  return !name.empty() && name.size() <= kMaxKeyNameLength && name.find('\\') == std::string_view::npos;
}

// The names of a key path, or SettingsError when it passes the limits.
std::vector<std::string> checkedPath(std::string_view path) {
  // splitPath drops empty names, so a path written with doubled or trailing backslashes counts
  // only its real levels.
  auto names = splitPath(path);
  if (names.size() > kMaxKeyDepth)
    throw SettingsError("Key path too deep (more than " + std::to_string(kMaxKeyDepth) + " levels)");
  for (const auto& n : names)
    if (n.size() > kMaxKeyNameLength)
      throw SettingsError("Key name too long (more than " + std::to_string(kMaxKeyNameLength) + " bytes)");
  return names;
}

void checkValueName(std::string_view name) {
  if (name.size() > kMaxValueNameLength)
    throw SettingsError("Value name too long (more than " + std::to_string(kMaxValueNameLength) + " bytes)");
}

// Levels of keys below key (0 for a key without subkeys).
size_t heightOf(const Key& key) {
  size_t height = 0;
  // Walks the tree with an explicit stack, so a deep tree cannot overflow the call stack.
  std::vector<std::pair<const Key*, size_t>> pending{{&key, 0}};
  while (!pending.empty()) {
    auto [k, level] = pending.back();
    pending.pop_back();
    height = std::max(height, level);
    for (const auto& [name, sub] : k->subKeys) pending.emplace_back(&sub, level + 1);
  }
  return height;
}

// Refuses to place a subtree of the given height at path.
void checkPlacement(std::string_view path, const Key& subtree) {
  // A subtree of height 2 placed at a 3-level path reaches 5 levels; that sum must not exceed
  // kMaxKeyDepth.
  if (checkedPath(path).size() + heightOf(subtree) > kMaxKeyDepth)
    throw SettingsError("Key path too deep (more than " + std::to_string(kMaxKeyDepth) + " levels)");
}

// A file descriptor closed on scope exit.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

std::string readWholeFile(const std::filesystem::path& file, bool& exists) {
  Fd f{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
  // Only ENOENT counts as an absent file, which reads as empty text; every other failure to open
  // throws.
  exists = f.fd >= 0;
  if (!exists) {
    if (errno == ENOENT) return {};
    throw SettingsError("Cannot read settings file " + file.string() + ": " + std::strerror(errno));
  }
  std::string text;
  if (!readToEnd(f.fd, text))  // a device or pipe put in the file's place only up to a limit
    throw SettingsError("Cannot read settings file " + file.string() + ": " + std::strerror(errno));
  return text;
}

// Repeats the write until all data is out; EINTR retries, and a write that returns 0 is reported
// as ENOSPC.
void writeAll(int fd, std::string_view data, const std::filesystem::path& file) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw SettingsError("Cannot write settings file " + file.string() + ": " + std::strerror(n < 0 ? errno : ENOSPC));
    done += size_t(n);
  }
}

}  // namespace

// ---- values ----

Value Value::integer(int32_t v) {
  // Stores the four bytes in host byte order; asInteger copies them back the same way.
  Value r{ValueKind::Integer, std::string(4, '\0')};
  std::memcpy(r.data.data(), &v, 4);
  return r;
}

Value Value::integer64(int64_t v) {
  Value r{ValueKind::Integer64, std::string(8, '\0')};
  std::memcpy(r.data.data(), &v, 8);
  return r;
}

// Each item is followed by a NUL, so {"a", ""} gives "a\0\0" and an empty list gives empty data.
Value Value::multiString(const std::vector<std::string>& items) {
  Value r{ValueKind::MultiString, {}};
  for (const auto& s : items) {
    r.data += s;
    r.data.push_back('\0');
  }
  return r;
}

std::optional<int32_t> Value::asInteger() const {
  // Data of any size other than 4 bytes gives nullopt, as does any other kind.
  if (kind != ValueKind::Integer || data.size() != 4) return std::nullopt;
  int32_t v;
  std::memcpy(&v, data.data(), 4);
  return v;
}

std::optional<int64_t> Value::asInteger64() const {
  // A 32-bit integer value is widened, so asInteger64 accepts both integer kinds.
  if (kind == ValueKind::Integer) return asInteger();
  if (kind != ValueKind::Integer64 || data.size() != 8) return std::nullopt;
  int64_t v;
  std::memcpy(&v, data.data(), 8);
  return v;
}

std::optional<std::string> Value::asString() const {
  if (kind != ValueKind::String && kind != ValueKind::ExpandString) return std::nullopt;
  return data;
}

// Splits at each NUL and keeps a final piece that has no terminator; "a\0\0" gives back {"a", ""},
// so it round-trips with multiString.
std::vector<std::string> Value::asMultiString() const {
  std::vector<std::string> items;
  if (kind != ValueKind::MultiString) return items;
  size_t start = 0;
  for (size_t i = 0; i < data.size(); ++i)
    if (data[i] == '\0') {
      items.emplace_back(data, start, i - start);
      start = i + 1;
    }
  if (start < data.size()) items.emplace_back(data, start);
  return items;
}

bool isRootKey(uint32_t handle) {
  return handle == 0x80000000u || handle == 0x80000001u || handle == 0x80000002u || handle == 0x80000003u ||
         handle == 0x80000005u;
}

// Compares case-insensitively for ASCII letters and orders a prefix before the longer name, so
// "KEY" and "key" are the same map entry, and "ab" sorts before "abc".
bool NameLess::operator()(std::string_view a, std::string_view b) const noexcept {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    char x = lowerAscii(a[i]), y = lowerAscii(b[i]);
    if (x != y) return uint8_t(x) < uint8_t(y);
  }
  return a.size() < b.size();
}

// Empty names are dropped: "\\a\\\\b\\" gives {"a", "b"}, and an empty path gives no names, which
// stands for the root.
std::vector<std::string> splitPath(std::string_view path) {
  std::vector<std::string> names;
  size_t start = 0;
  for (size_t i = 0; i <= path.size(); ++i)
    if (i == path.size() || path[i] == '\\') {
      if (i > start) names.emplace_back(path.substr(start, i - start));
      start = i + 1;
    }
  return names;
}

// An empty path returns the root itself.
const Key* findKey(const Key& root, std::string_view path) {
  const Key* key = &root;
  for (const auto& name : splitPath(path)) {
    auto it = key->subKeys.find(name);
    if (it == key->subKeys.end()) return nullptr;
    key = &it->second;
  }
  return key;
}

// The const_cast is sound because the root passed in is itself mutable.
Key* findKey(Key& root, std::string_view path) { return const_cast<Key*>(findKey(std::as_const(root), path)); }

// Copies level by level with an explicit stack, so deep trees do not recurse. The source map is
// visited in order, so each insert with a hint at end() is cheap.
Key::Key(const Key& other) : values(other.values), lastWrite(other.lastWrite) {
  std::vector<std::pair<Key*, const Key*>> pending{{this, &other}};
  while (!pending.empty()) {
    auto [to, from] = pending.back();
    pending.pop_back();
    for (const auto& [name, sub] : from->subKeys) {
      Key& copy = to->subKeys.emplace_hint(to->subKeys.end(), name, Key())->second;
      copy.values = sub.values;
      copy.lastWrite = sub.lastWrite;
      if (!sub.subKeys.empty()) pending.emplace_back(&copy, &sub);
    }
  }
}

Key& Key::operator=(const Key& other) {
  if (this != &other) *this = Key(other);
  return *this;
}

Key::~Key() {
  // The subkey maps are detached level by level, so each key destroyed
  // here has no subkeys left and nothing nests.
  if (subKeys.empty()) return;
  std::vector<std::map<std::string, Key, NameLess>> pending;
  // Detaching the map first leaves this key empty before the loop destroys the levels one at a
  // time.
  pending.push_back(std::exchange(subKeys, {}));
  while (!pending.empty()) {
    auto level = std::move(pending.back());
    pending.pop_back();
    for (auto& [name, key] : level)
      if (!key.subKeys.empty()) pending.push_back(std::exchange(key.subKeys, {}));
  }
}

// checkedPath throws before any key is created. When now is 0, the parents' lastWrite stays
// unchanged and the new keys get 0.
Key& makeKey(Key& root, std::string_view path, int64_t now) {
  Key* key = &root;
  for (const auto& name : checkedPath(path)) {
    auto it = key->subKeys.find(name);
    if (it == key->subKeys.end()) {
      // Only a parent that gains a new subkey gets the new time; parents that already had the
      // subkey keep theirs.
      if (now) key->lastWrite = now;  // a new subkey changes its parent
      it = key->subKeys.emplace(name, Key{}).first;
      it->second.lastWrite = now;
    }
    key = &it->second;
  }
  return *key;
}

// XDG_CONFIG_HOME is used only when it is an absolute path; otherwise HOME/.config, or
// /tmp/.config when HOME is unset or empty, followed by kestrix/settings.
std::filesystem::path settingsDirectory() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  std::filesystem::path base;
  if (xdg && *xdg == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = std::filesystem::path(home && *home ? home : "/tmp") / ".config";
  }
  return base / "kestrix" / "settings";
}

// ---- text form ----

std::string SettingsStore::serialize(const Key& root) {
  // The root record "[]" always comes first, followed by the root's own values.
  std::string out = "kestrix-settings 1\n[]\t" + std::to_string(root.lastWrite) + "\n";
  serializeValues(root, out);
  // Depth first, each key right after its parent; pathEnds[d] is the length
  // of the escaped path of the key at depth d on the current path.
  struct Visit {
    const Key* key;
    const std::string* name;
    size_t depth;
  };
  std::vector<Visit> pending;
  // Children are pushed in reverse, so the smallest name is popped first and the file keeps the
  // map's order.
  for (auto it = root.subKeys.rbegin(); it != root.subKeys.rend(); ++it) pending.push_back({&it->second, &it->first, 1});
  std::string path;
  std::vector<size_t> pathEnds{0};
  while (!pending.empty()) {
    auto [key, name, depth] = pending.back();
    pending.pop_back();
    // Keeping depth entries leaves the parent's path end at back(). Key "A" at depth 1 makes path
    // "A" with pathEnds {0, 1}; its child "B" cuts the path back to 1 and appends, giving "A\\B".
    pathEnds.resize(depth);
    path.resize(pathEnds.back());
    // Once a path is longer than the limit it is no longer extended, so it stays over the limit
    // for every descendant, and they all get subkey records.
    if (path.size() <= kLongestWrittenPath) {  // past that the path is never written again
      if (depth > 1) path += '\\';
      path += escape(*name);
    }
    pathEnds.push_back(path.size());
    if (path.size() <= kLongestWrittenPath) {
      out += '[';
      out += path;
      out += "]\t";
    } else {
      // The number written is depth - 1, which is the index of the parent in parse's chain; the
      // root is 0.
      out += "[^";
      out += std::to_string(depth - 1);
      out += '\t';
      out += escapeSubKeyName(*name);
      out += '\t';
    }
    out += std::to_string(key->lastWrite);
    out += '\n';
    serializeValues(*key, out);
    for (auto it = key->subKeys.rbegin(); it != key->subKeys.rend(); ++it)
      pending.push_back({&it->second, &it->first, depth + 1});
  }
  return out;
}

// Parsing is lenient: malformed lines are skipped, including the header line, which has no two
// tabs. A bad key record clears chain and leaves current null, so its values and its subkey
// records are dropped.
Key SettingsStore::parse(std::string_view text) {
  Key root;
  Key* current = &root;
  std::vector<Key*> chain{&root};  // the keys on the path of the current one; empty after a bad key
  // Finds or creates the child of chain[depth], then cuts chain to depth + 1 entries and appends
  // the child, so chain always ends at the current key.
  auto enter = [&](size_t depth, std::string name) {
    Key* parent = chain[depth];
    auto it = parent->subKeys.find(name);
    if (it == parent->subKeys.end()) it = parent->subKeys.emplace(std::move(name), Key()).first;
    chain.resize(depth + 1);
    chain.push_back(&it->second);
  };
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (line.empty()) continue;
    if (line[0] == '[') {
      current = nullptr;
      std::string_view time;
      size_t close = line.rfind("]\t");
      if (close != std::string_view::npos) {
        auto names = splitPath(unescape(line.substr(1, close - 1)));
        chain.assign(1, &root);
        // A whole-path record restarts from the root; if its path is repeated, it merges into the
        // key already built, and a later time replaces the earlier one.
        if (names.size() > kMaxKeyDepth || !std::all_of(names.begin(), names.end(), validKeyName)) {
          chain.clear();
          continue;
        }
        for (auto& n : names) enter(chain.size() - 1, std::move(n));
        time = line.substr(close + 2);
      } else if (line.size() > 1 && line[1] == '^') {
        size_t t1 = line.find('\t'), t2 = t1 == std::string_view::npos ? t1 : line.find('\t', t1 + 1);
        auto depth = parseNumber<size_t>(line.substr(2, t1 - 2));
        // After a bad key, chain is empty, so every subkey record that follows fails the size test
        // until the next good whole-path record. A depth of kMaxKeyDepth or more would put the new
        // key past the limit.
        if (t2 == std::string_view::npos || !depth || *depth >= chain.size() || *depth >= kMaxKeyDepth) {
          chain.clear();
          continue;
        }
        std::string name = unescape(line.substr(t1 + 1, t2 - t1 - 1));
        if (!validKeyName(name)) {
          chain.clear();
          continue;
        }
        enter(*depth, std::move(name));
        time = line.substr(t2 + 1);
      } else {
        chain.clear();
        continue;
      }
      current = chain.back();
      // A missing or malformed time reads as 0.
      current->lastWrite = parseNumber<int64_t>(time).value_or(0);
      continue;
    }
    size_t t1 = line.find('\t');
    size_t t2 = t1 == std::string_view::npos ? t1 : line.find('\t', t1 + 1);
    // A value line needs two tabs and a current key; values under a dropped key are ignored.
    if (!current || t2 == std::string_view::npos) continue;
    auto kind = kindOfWord(line.substr(0, t1));
    if (!kind) continue;
    auto value = valueOfText(*kind, line.substr(t2 + 1));
    std::string name = unescape(line.substr(t1 + 1, t2 - t1 - 1));
    // A later value with the same name replaces the earlier one; values with oversized names or
    // unparsable data are dropped.
    if (value && name.size() <= kMaxValueNameLength) current->values.insert_or_assign(std::move(name), std::move(*value));
  }
  return root;
}

// ---- the store ----

SettingsStore& SettingsStore::forRoot(RootKey root) {
  // Each root gets one store, created on first request and kept for the life of the process, so
  // the reference returned stays valid. The file is, for example, current-user.settings in
  // settingsDirectory().
  static std::mutex m;
  static std::map<RootKey, std::unique_ptr<SettingsStore>> stores;
  std::lock_guard lock(m);
  auto& slot = stores[root];
  if (!slot) {
    const char* name = "current-user";
    switch (root) {
      case RootKey::ClassesRoot: name = "classes-root"; break;
      case RootKey::CurrentUser: name = "current-user"; break;
      case RootKey::LocalMachine: name = "local-machine"; break;
      case RootKey::Users: name = "users"; break;
      case RootKey::CurrentConfig: name = "current-config"; break;
    }
    slot = std::make_unique<SettingsStore>(settingsDirectory() / (std::string(name) + ".settings"));
  }
  return *slot;
}

SettingsStore::SettingsStore(std::filesystem::path file) : file_(std::move(file)) {}

std::shared_ptr<const Key> SettingsStore::current() {
  // The signature is taken before reading; a change in between is seen
  // at the next call because its rename gives the file a new inode.
  struct stat st{};
  FileSignature sig;
  // When stat fails, sig keeps its default; the file is read only when sig.size is not negative.
  if (::stat(file_.c_str(), &st) == 0)
    sig = {uint64_t(st.st_dev), uint64_t(st.st_ino), int64_t(st.st_size),
           int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
  std::lock_guard lock(mutex_);
  // Callers get a shared_ptr, so a tree they hold stays alive after the cache moves on to a newer
  // one.
  if (cache_ && sig == cacheSignature_ && cacheTrusted_) return cache_;
  bool exists = false;
  std::string text = sig.size >= 0 ? readWholeFile(file_, exists) : std::string();
  // The parsed tree takes about twice the text's size in host memory.
  cacheCharge_.set(0);
  cache_.reset();
  cacheCharge_.set(2 * text.size());
  cache_ = std::make_shared<const Key>(parse(text));
  cacheSignature_ = sig;
  // A replacement file may reuse the inode, size and (coarse) time stamp of
  // one written moments ago; the tree is reused only when the file was
  // already older than the time stamps' granularity when it was read.
  struct timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // Trusted only if the file's mtime was more than 0.1 s in the past when it was read; otherwise
  // the next call reads again, even when the signature matches.
  cacheTrusted_ = int64_t(now.tv_sec) * 1000000000 + now.tv_nsec - sig.mtimeNs > 100000000;
  return cache_;
}

// Runs read, modify and write under an exclusive flock on a separate .lock file. The data file is
// replaced by rename, which gives it a new inode, so a lock held on the data file itself would not
// exclude other writers.
void SettingsStore::update(const std::function<bool(Key& root)>& fn) {
  std::error_code ec;
  // The error is ignored here; a directory that cannot be used makes the open of the lock file
  // fail and throw.
  std::filesystem::create_directories(file_.parent_path(), ec);
  std::filesystem::path lockPath = file_;
  lockPath += ".lock";
  Fd lock{::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)};
  if (lock.fd < 0) throw SettingsError("Cannot lock settings file " + file_.string() + ": " + std::strerror(errno));
  while (::flock(lock.fd, LOCK_EX) != 0)
    if (errno != EINTR) throw SettingsError("Cannot lock settings file " + file_.string() + ": " + std::strerror(errno));

  // Under the lock the file cannot change: read it as it is now.
  bool exists = false;
  Key root = parse(readWholeFile(file_, exists));
  // When fn returns false, nothing is written, and the lock is released as lock goes out of scope.
  if (!fn(root)) return;

  static std::atomic<uint32_t> serial{0};
  std::filesystem::path temp = file_;
  // The process id and a counter make the temporary name distinct for each writer, whether the
  // writers are threads or processes.
  temp += ".tmp." + std::to_string(::getpid()) + "." + std::to_string(serial++);
  {
    Fd out{::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)};
    if (out.fd < 0) throw SettingsError("Cannot write settings file " + file_.string() + ": " + std::strerror(errno));
    try {
      writeAll(out.fd, serialize(root), file_);
      // fsync runs before the rename, so the file that takes the settings' name already has its
      // data on disk.
      if (::fsync(out.fd) != 0) throw SettingsError("Cannot write settings file " + file_.string() + ": " + std::strerror(errno));
    } catch (...) {
      ::unlink(temp.c_str());
      throw;
    }
  }
  // rename replaces the file in one step, so readers see either the old tree or the new one, never
  // a partial file; current() picks up the change through the new inode.
  if (::rename(temp.c_str(), file_.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    throw SettingsError("Cannot write settings file " + file_.string() + ": " + std::strerror(err));
  }
}

// Like the other readers, this works on a snapshot from current(), held long enough for the
// lookup.
bool SettingsStore::keyExists(std::string_view path) { return findKey(*current(), path) != nullptr; }

std::optional<std::vector<std::string>> SettingsStore::subKeyNames(std::string_view path) {
  auto tree = current();
  const Key* key = findKey(*tree, path);
  if (!key) return std::nullopt;
  std::vector<std::string> names;
  for (const auto& [name, sub] : key->subKeys) names.push_back(name);
  return names;
}

std::optional<std::vector<std::string>> SettingsStore::valueNames(std::string_view path) {
  auto tree = current();
  const Key* key = findKey(*tree, path);
  if (!key) return std::nullopt;
  std::vector<std::string> names;
  for (const auto& [name, value] : key->values) names.push_back(name);
  return names;
}

std::optional<Value> SettingsStore::read(std::string_view path, std::string_view name) {
  auto tree = current();
  const Key* key = findKey(*tree, path);
  if (!key) return std::nullopt;
  auto it = key->values.find(name);
  if (it == key->values.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> SettingsStore::readString(std::string_view path, std::string_view name) {
  auto v = read(path, name);
  // Gives nullopt when the key or value is missing, or when the value is not a string kind.
  return v ? v->asString() : std::nullopt;
}

std::optional<int32_t> SettingsStore::readInteger(std::string_view path, std::string_view name) {
  auto v = read(path, name);
  return v ? v->asInteger() : std::nullopt;
}

// Lengths are in bytes, and maxDataLen is the raw size of the data, not the size of its text form.
std::optional<KeyInfo> SettingsStore::keyInfo(std::string_view path) {
  auto tree = current();
  const Key* key = findKey(*tree, path);
  if (!key) return std::nullopt;
  KeyInfo info;
  info.subKeys = uint32_t(key->subKeys.size());
  info.values = uint32_t(key->values.size());
  for (const auto& [name, sub] : key->subKeys) info.maxSubKeyLen = std::max(info.maxSubKeyLen, uint32_t(name.size()));
  for (const auto& [name, value] : key->values) {
    info.maxValueNameLen = std::max(info.maxValueNameLen, uint32_t(name.size()));
    info.maxDataLen = std::max(info.maxDataLen, uint32_t(value.data.size()));
  }
  info.lastWrite = key->lastWrite;
  return info;
}

std::optional<Key> SettingsStore::snapshot(std::string_view path) {
  auto tree = current();
  const Key* key = findKey(*tree, path);
  if (!key) return std::nullopt;
  return *key;
}

// Returns true even when the key already exists; in that case nothing is written.
bool SettingsStore::createKey(std::string_view path) {
  update([&](Key& root) {
    if (findKey(root, path)) return false;
    makeKey(root, path, nowSeconds());
    return true;
  });
  return true;
}

bool SettingsStore::deleteKey(std::string_view path) {
  bool found = false;
  update([&](Key& root) {
    auto names = splitPath(path);
    // The root has no names, so it cannot be deleted.
    if (names.empty()) return false;
    std::string last = names.back();
    names.pop_back();
    Key* parent = &root;
    for (const auto& n : names) {
      auto it = parent->subKeys.find(n);
      if (it == parent->subKeys.end()) return false;
      parent = &it->second;
    }
    found = parent->subKeys.erase(last) > 0;
    if (found) parent->lastWrite = nowSeconds();
    return found;
  });
  return found;
}

void SettingsStore::write(std::string_view path, std::string_view name, const Value& value) {
  // Names are checked before the lock is taken, so an oversized name throws without touching the
  // file.
  checkValueName(name);
  update([&](Key& root) {
    int64_t now = nowSeconds();
    // makeKey creates any missing keys along the path, stamping them and their new parents with
    // now.
    Key& key = makeKey(root, path, now);
    key.values.insert_or_assign(std::string(name), value);
    key.lastWrite = now;
    return true;
  });
}

bool SettingsStore::deleteValue(std::string_view path, std::string_view name) {
  bool found = false;
  update([&](Key& root) {
    Key* key = findKey(root, path);
    if (!key) return false;
    auto it = key->values.find(name);
    if (it == key->values.end()) return false;
    key->values.erase(it);
    key->lastWrite = nowSeconds();
    return found = true;
  });
  return found;
}

bool SettingsStore::renameValue(std::string_view path, std::string_view oldName, std::string_view newName) {
  checkValueName(newName);
  bool done = false;
  update([&](Key& root) {
    Key* key = findKey(root, path);
    if (!key) return false;
    auto it = key->values.find(oldName);
    if (it == key->values.end()) return false;
    // The value is moved out before the old entry is erased; a value that already has the new name
    // is overwritten.
    Value v = std::move(it->second);
    key->values.erase(it);
    key->values.insert_or_assign(std::string(newName), std::move(v));
    key->lastWrite = nowSeconds();
    return done = true;
  });
  return done;
}

bool SettingsStore::copyKey(std::string_view from, std::string_view to, bool move) {
  bool done = false;
  update([&](Key& root) {
    const Key* source = findKey(root, from);
    if (!source || splitPath(from).empty()) return false;
    // Neither key may lie inside the other (or be the root): the copy would
    // overwrite its own source.
    auto a = splitPath(from), b = splitPath(to);
    size_t common = std::min(a.size(), b.size());
    // Refuses whenever one path is a prefix of the other, compared without ASCII case: from "A\\B"
    // to "a" is refused, while from "A" to "B" is allowed.
    if (b.empty() || std::equal(a.begin(), a.begin() + std::ptrdiff_t(common), b.begin(),
                                [](const auto& x, const auto& y) { return !NameLess{}(x, y) && !NameLess{}(y, x); }))
      return false;
    checkPlacement(to, *source);
    // The destination is replaced whole, so its existing values and subkeys are lost; it keeps the
    // source's lastWrite, and only new parents on its path get now.
    Key copy = *source;
    int64_t now = nowSeconds();
    makeKey(root, to, now) = std::move(copy);
    if (move) {
      std::string last = a.back();
      a.pop_back();
      Key* parent = &root;
      // These lookups cannot fail: the source existed, and the prefix check keeps the destination
      // off the source's path, so inserting it removes nothing here.
      for (const auto& n : a) parent = &parent->subKeys.find(n)->second;
      parent->subKeys.erase(last);
    }
    return done = true;
  });
  return done;
}

void SettingsStore::replaceKey(std::string_view path, const Key& content) {
  // Checked before the lock is taken; the content is copied into the key, and then its lastWrite
  // is set to now.
  checkPlacement(path, content);
  update([&](Key& root) {
    Key& key = makeKey(root, path, nowSeconds());
    key = content;
    key.lastWrite = nowSeconds();
    return true;
  });
}

}  // namespace kx::settings
