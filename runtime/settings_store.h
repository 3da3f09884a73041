// The settings store: a hierarchical store of typed values, kept in one file
// per root key under $XDG_CONFIG_HOME/kestrix/settings/ (~/.config when the
// variable is unset).  Scripts reach it as the registry (CRegistry); the
// runner keeps its file registration there, the IDE its options.
//
// Keys form a tree addressed by paths of names separated by backslashes
// ("Software\Kestrix\KX"); empty elements are ignored, so leading and
// trailing backslashes do not matter.  Key and value names compare without
// regard to ASCII case and keep the case they were created with.  The
// value with the empty name is a key's default value.
//
// Concurrency: every change takes an exclusive lock on a lock file beside
// the store file, reads the file as it is now, applies the change and
// replaces the file by an atomic rename.  Changes made by several processes
// (or threads) at the same time are therefore all kept, and a reader never
// sees half a file.  Reads need no lock; they reuse the parsed tree until
// the file changes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "vm/host_budget.h"

namespace kx::settings {

enum class ValueKind : uint8_t {
  String,        // text
  ExpandString,  // text holding environment references; stored and read as written
  Integer,       // 32-bit signed
  Binary,        // raw bytes
  MultiString,   // list of texts
  Integer64,     // 64-bit signed
};

// A typed value.  data holds the bytes: text as is, integers little-endian
// (4 or 8 bytes), a multi-string as its texts each followed by a NUL byte.
struct Value {
  ValueKind kind = ValueKind::String;
  std::string data;

  static Value string(std::string_view s) { return {ValueKind::String, std::string(s)}; }
  static Value expandString(std::string_view s) { return {ValueKind::ExpandString, std::string(s)}; }
  static Value integer(int32_t v);
  static Value integer64(int64_t v);
  static Value binary(std::string_view bytes) { return {ValueKind::Binary, std::string(bytes)}; }
  static Value multiString(const std::vector<std::string>& items);

  std::optional<int32_t> asInteger() const;     // Integer values only
  std::optional<int64_t> asInteger64() const;   // Integer and Integer64
  std::optional<std::string> asString() const;  // String and ExpandString
  std::vector<std::string> asMultiString() const;
  bool operator==(const Value&) const = default;
};

// The predefined root keys; their numbers are what scripts pass.
enum class RootKey : uint32_t {
  ClassesRoot = 0x80000000u,
  CurrentUser = 0x80000001u,
  LocalMachine = 0x80000002u,
  Users = 0x80000003u,
  CurrentConfig = 0x80000005u,
};
bool isRootKey(uint32_t handle);

// What keyInfo reports about a key.
struct KeyInfo {
  uint32_t subKeys = 0, maxSubKeyLen = 0;
  uint32_t values = 0, maxValueNameLen = 0, maxDataLen = 0;
  int64_t lastWrite = 0;  // Unix time of the last change, in seconds
};

// One key of a tree in memory (what a change edits, what a snapshot holds).
struct Key;
struct NameLess {
  bool operator()(std::string_view a, std::string_view b) const noexcept;
  using is_transparent = void;
};
struct Key {
  std::map<std::string, Key, NameLess> subKeys;
  std::map<std::string, Value, NameLess> values;
  int64_t lastWrite = 0;

  // Copying and destroying walk the subtree with a work list rather than
  // by recursion, so that no tree can exhaust the stack.
  Key() = default;
  Key(const Key& other);
  Key(Key&&) = default;
  Key& operator=(const Key& other);
  Key& operator=(Key&&) = default;
  ~Key();
};

// Limits of the tree.  A change beyond them is refused with SettingsError;
// a line of a file beyond them is ignored.
inline constexpr size_t kMaxKeyDepth = 512;           // names in a key path
inline constexpr size_t kMaxKeyNameLength = 255;      // bytes
inline constexpr size_t kMaxValueNameLength = 16383;  // bytes

// Splits a key path into its names.
std::vector<std::string> splitPath(std::string_view path);

// Directory of the store files: $XDG_CONFIG_HOME/kestrix/settings.
std::filesystem::path settingsDirectory();

// Thrown when the store file cannot be read or written.
class SettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SettingsStore {
 public:
  // The store of a root key, shared by the whole process; the file is
  // looked up in settingsDirectory() when first needed.
  static SettingsStore& forRoot(RootKey root);
  // A store in a file of its own (tests, exported key files).
  explicit SettingsStore(std::filesystem::path file);

  const std::filesystem::path& file() const noexcept { return file_; }

  // Reading: each call sees the file's latest content.
  bool keyExists(std::string_view path);
  std::optional<std::vector<std::string>> subKeyNames(std::string_view path);   // nullopt: no such key
  std::optional<std::vector<std::string>> valueNames(std::string_view path);
  std::optional<Value> read(std::string_view path, std::string_view name);
  std::optional<KeyInfo> keyInfo(std::string_view path);
  std::optional<Key> snapshot(std::string_view path);  // the key with its subtree

  // Typed reads: nullopt when the value is missing or has another kind.
  std::optional<std::string> readString(std::string_view path, std::string_view name);
  std::optional<int32_t> readInteger(std::string_view path, std::string_view name);

  // Changes: each is one locked read-change-rename cycle.  They return
  // false when what they act on does not exist.
  bool createKey(std::string_view path);  // with missing parents; true if it exists afterwards
  bool deleteKey(std::string_view path);  // with its subtree; the root cannot be deleted
  void write(std::string_view path, std::string_view name, const Value& value);  // creates the key
  void writeString(std::string_view path, std::string_view name, std::string_view s) { write(path, name, Value::string(s)); }
  void writeInteger(std::string_view path, std::string_view name, int32_t v) { write(path, name, Value::integer(v)); }
  bool deleteValue(std::string_view path, std::string_view name);
  bool renameValue(std::string_view path, std::string_view oldName, std::string_view newName);
  // Copies a key with its subtree (replacing what stands at the target);
  // deletes the source afterwards when move is true.
  bool copyKey(std::string_view from, std::string_view to, bool move);
  // Replaces the content of a key (created if missing) by a tree.
  void replaceKey(std::string_view path, const Key& content);

  // Several changes under one lock: fn edits the root of the tree and
  // returns whether anything changed (only then is the file written).
  void update(const std::function<bool(Key& root)>& fn);

  // The tree in text form, and back (used for the file and for saving keys).
  static std::string serialize(const Key& root);
  static Key parse(std::string_view text);  // ignores lines it cannot read

 private:
  struct FileSignature {
    uint64_t dev = 0, ino = 0;
    int64_t size = -1, mtimeNs = 0;
    bool operator==(const FileSignature&) const = default;
  };
  std::shared_ptr<const Key> current();  // the file's tree, reparsed when the file changed

  std::filesystem::path file_;
  std::mutex mutex_;
  std::shared_ptr<const Key> cache_;
  HostCharge cacheCharge_;  // cache_'s host memory
  FileSignature cacheSignature_;
  bool cacheTrusted_ = false;
};

// The key at a path inside a tree; nullptr when missing.
const Key* findKey(const Key& root, std::string_view path);
Key* findKey(Key& root, std::string_view path);
// The key at a path, created with its parents when missing; created keys
// and the parents they join take the time now (0 leaves the parents' times).
// SettingsError when the path passes the limits above.
Key& makeKey(Key& root, std::string_view path, int64_t now);

}  // namespace kx::settings
