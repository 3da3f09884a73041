// CRegistry and CRegKeyInfo: script access to the settings store.
//
// A CRegistry holds a root key (one store file), the path of its open key
// ("" for none: operations then act on the root key itself, except
// GetKeyInfo, which needs an open key) and the flags
// scripts set.  The store writes every change at once and atomically, so
// LazyWrite has nothing to defer and CloseKey nothing to force out.
// Key files of SaveKey, LoadKey and RestoreKey use the store's own text
// form.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>

#include "classes/registry_classes.h"

#include "classes/class_builder.h"
#include "classes/text_list.h"
#include "runtime/settings_store.h"
#include "vm/read_whole_file.h"
#include "vm/replace_file.h"
#include "vm/system_name.h"

namespace kx::classes {

// Script-visible error of CRegistry. The writing methods catch store errors
// (settings::SettingsError) and rethrow them as this type with the operation's message.
KX_DECLARE_EXCEPTION(ERegistryException, Exception);

namespace {

using runtime::Str;
using settings::Key;
using settings::SettingsStore;
using settings::Value;
using settings::ValueKind;

// Default root key of a new CRegistry. store() uses a root value only when settings::isRootKey
// accepts it.
constexpr uint32_t kCurrentUser = 0x80000001u;

std::string quoted(std::string_view name) { return "'" + std::string(name) + "'"; }
// Raised when a value exists but its kind or size does not fit the requested read.
[[noreturn]] void invalidType(std::string_view name) {
  throw ERegistryException("Invalid data type for " + quoted(name));
}

// Two names count as the same when settings::NameLess orders neither before the other.
bool sameText(std::string_view a, std::string_view b) {
  return !settings::NameLess{}(a, b) && !settings::NameLess{}(b, a);
}

}  // namespace

// Filled by GetKeyInfo and read through NumSubKeys to FileTime. If GetKeyInfo fails, info keeps
// its default contents.
class CRegKeyInfo : public CObject {
  KX_SCRIPT_CLASS(CRegKeyInfo, CObject)
 public:
  settings::KeyInfo info;
};

class CRegistry : public CObject {
  KX_SCRIPT_CLASS(CRegistry, CObject)
 public:
  // The access value is only stored and returned by GetAccess and SetAccess; no operation in this
  // file consults it.
  explicit CRegistry(int32_t access) : access_(access) {}

  // Changing the root through SetRootKey closes the open key first, so a path from one root is
  // never used on another.
  uint32_t rootKey = kCurrentUser;
  // Only stored and returned; no operation reads it.
  bool lazyWrite = true;
  int32_t access_;

  // The open key.
  bool open_ = false;
  // Set by OpenKeyReadOnly. It blocks every write, and the creation of missing keys in OpenKey,
  // until CloseKey, SetRootKey or a later OpenKey clears it.
  bool readOnly_ = false;
  std::string path_;
  // The value CurrentKey returns; 0 while no key is open.
  int32_t handle_ = 0;

  // Returns null for a root key the store does not know. Boolean operations turn that into false,
  // while requireStore throws ERegistryException instead.
  SettingsStore* store() {
    if (!settings::isRootKey(rootKey)) return nullptr;
    return &SettingsStore::forRoot(settings::RootKey(rootKey));
  }
  SettingsStore& requireStore() {
    SettingsStore* s = store();
    if (!s) throw ERegistryException("Invalid root key " + std::to_string(int32_t(rootKey)));
    return *s;
  }

  // Key and value names reach the store whole or not at all: cut at a NUL
  // they would name another key.  The empty value name is the default value.
  static void checkName(std::string_view name) {
    if (name.find('\0') != name.npos) throw settings::SettingsError("Invalid name");
  }

  // A key argument: absolute with a leading backslash, else below the open key.
  std::string resolve(std::string_view key) const {
    // With path_ "Soft\App": "Sub" gives "Soft\App\Sub", "\Other" gives "Other", and "" gives
    // "Soft\App". With no open key, "Sub" stays "Sub". Only one leading backslash is stripped.
    checkName(key);
    if (!key.empty() && key[0] == '\\') return std::string(key.substr(1));
    if (path_.empty()) return std::string(key);
    return key.empty() ? path_ : path_ + "\\" + std::string(key);
  }

  // Afterwards, value reads and writes act on the root key itself again.
  void closeKey() {
    open_ = readOnly_ = false;
    path_.clear();
    handle_ = 0;
  }

  void openAt(std::string path, bool readOnly) {
    // Shared by every CRegistry. It starts at 1 so that handle 0 keeps meaning "no open key".
    static std::atomic<int32_t> nextHandle{1};
    // Paths are kept in the form the store would list them.
    std::string normal;
    // Rejoins the elements that splitPath yields with single backslashes.
    for (const auto& n : settings::splitPath(path)) normal += (normal.empty() ? "" : "\\") + n;
    path_ = std::move(normal);
    open_ = true;
    readOnly_ = readOnly;
    handle_ = nextHandle++;
  }

  void requireWritable(std::string_view name) {
    if (readOnly_) throw ERegistryException("Failed to set data for " + quoted(name));
  }

  // A name containing NUL returns nothing instead of throwing, so reads treat it like a missing
  // value. Reads use path_ as it is, with no resolve.
  std::optional<Value> value(std::string_view name) {
    SettingsStore* s = store();
    if (name.find('\0') != name.npos) return std::nullopt;  // nothing is stored under such a name
    return s ? s->read(path_, name) : std::nullopt;
  }

  // The read-only check comes first. A bad name and any store failure both surface as "Failed to
  // set data" with the store's message appended.
  void put(std::string_view name, const Value& v) {
    requireWritable(name);
    try {
      checkName(name);
      requireStore().write(path_, name, v);
    } catch (const settings::SettingsError& e) {
      throw ERegistryException("Failed to set data for " + quoted(name) + ": " + e.what());
    }
  }
};

namespace {

// Keys loaded by LoadKey in this process, with the file they came from.
std::mutex g_loadedMutex;
// Holds only keys loaded by LoadKey in this process. UnLoadKey refuses any key without an entry
// here.
std::map<std::string, std::string> g_loaded;  // "root\path" -> file

// Example: root 5 and path "Soft\App" give "5\soft\app\". Lowering ASCII letters makes paths that
// differ only in ASCII case share one entry.
std::string loadedKeyName(uint32_t root, const std::string& path) {
  std::string n = std::to_string(root) + "\\";
  for (const auto& p : settings::splitPath(path)) {
    for (char c : p) n.push_back(c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c);
    n.push_back('\\');
  }
  return n;
}

// Returns nothing when the name fails isSystemName, the file cannot be opened or fully read, or
// its text lacks the store's header line. Only after those checks does the text go to
// SettingsStore::parse.
std::optional<Key> readKeyFile(std::string_view fileName) {
  if (!isSystemName(fileName)) return std::nullopt;
  int fd = ::open(std::string(fileName).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string s;
  bool read = readToEnd(fd, s);  // a device or pipe only up to a limit
  ::close(fd);
  if (!read) return std::nullopt;
  if (s.rfind("kestrix-settings ", 0) != 0) return std::nullopt;
  return SettingsStore::parse(s);
}

// False when the file cannot be opened or commit fails. The serialized key reaches fileName only
// through commit, with mode 0666.
bool writeKeyFile(std::string_view fileName, const Key& key) {
  ReplacingFile file{std::string(fileName), ReplacingFile::Existing::Keep};
  if (!file.open()) return false;
  file.stream() << SettingsStore::serialize(key);
  return file.commit(0666);
}

// Every Boolean operation reports store failures as false.
template <class F>
bool guarded(F&& f) {
  try {
    return f();
  } catch (const settings::SettingsError&) {
    return false;
  }
}

CRegistry* Create(int32_t access, NoObject) { return new CRegistry(access); }
int32_t GetRootKey(CRegistry& r) { return int32_t(r.rootKey); }
// Closing first keeps the old root's path, handle and read-only state from carrying over to the
// new root.
void SetRootKey(int32_t key, CRegistry& r) {
  r.closeKey();
  r.rootKey = uint32_t(key);
}
int32_t GetAccess(CRegistry& r) { return r.access_; }
void SetAccess(int32_t v, CRegistry& r) { r.access_ = v; }
bool GetLazyWrite(CRegistry& r) { return r.lazyWrite; }
void SetLazyWrite(bool v, CRegistry& r) { r.lazyWrite = v; }

// A missing key is created only when canCreate is set and the currently open key is not read-only.
// The key opened here is always writable, even after a read-only one.
bool OpenKey(Str key, bool canCreate, CRegistry& r) {
  return guarded([&] {
    SettingsStore* s = r.store();
    if (!s) return false;
    std::string path = r.resolve(key.view());
    if (!s->keyExists(path)) {
      if (!canCreate || r.readOnly_) return false;
      s->createKey(path);
    }
    r.openAt(path, false);
    return true;
  });
}

// Never creates a key. A name containing NUL fails in resolve, and guarded turns that into false.
bool OpenKeyReadOnly(Str key, CRegistry& r) {
  return guarded([&] {
    SettingsStore* s = r.store();
    std::string path = r.resolve(key.view());
    if (!s || !s->keyExists(path)) return false;
    r.openAt(path, true);
    return true;
  });
}

// Unlike OpenKey, failures throw instead of returning false. A successful call returns whatever
// createKey reports.
bool CreateKey(Str key, CRegistry& r) {
  if (r.readOnly_) throw ERegistryException("Failed to create key " + std::string(key.view()));
  try {
    return r.requireStore().createKey(r.resolve(key.view()));
  } catch (const settings::SettingsError& e) {
    throw ERegistryException("Failed to create key " + std::string(key.view()) + ": " + e.what());
  }
}

// A path with no elements is refused, e.g. "" with no open key, or "\" alone. The root key itself
// therefore cannot be deleted.
bool DeleteKey(Str key, CRegistry& r) {
  return guarded([&] {
    SettingsStore* s = r.store();
    std::string path = r.resolve(key.view());
    if (!s || r.readOnly_ || settings::splitPath(path).empty()) return false;
    return s->deleteKey(path);
  });
}

bool KeyExists(Str key, CRegistry& r) {
  return guarded([&] {
    SettingsStore* s = r.store();
    return s && s->keyExists(r.resolve(key.view()));
  });
}

void CloseKey(CRegistry& r) { r.closeKey(); }
int32_t CurrentKey(CRegistry& r) { return r.handle_; }
String CurrentPath(CRegistry& r) { return String(r.path_); }

// Uses path_ directly, so with no open key it asks about the root key.
bool HasSubKeys(CRegistry& r) {
  return guarded([&] {
    SettingsStore* s = r.store();
    auto info = s ? s->keyInfo(r.path_) : std::nullopt;
    return info && info->subKeys > 0;
  });
}

// A handle that is not a text list leaves everything untouched. Otherwise the list is always
// cleared, so a missing key yields an empty list.
void fillList(ObjectHandle list, const std::optional<std::vector<std::string>>& names) {
  TextList* target = textListOf(objectFromHandle(list.value));
  if (!target) return;
  target->clearTexts();
  if (names)
    for (const auto& n : *names) target->appendText(n);
}

void GetKeyNames(ObjectHandle list, CRegistry& r) {
  SettingsStore* s = r.store();
  fillList(list, s ? s->subKeyNames(r.path_) : std::nullopt);
}

void GetValueNames(ObjectHandle list, CRegistry& r) {
  SettingsStore* s = r.store();
  fillList(list, s ? s->valueNames(r.path_) : std::nullopt);
}

// mem::check runs before anything is allocated, so a bad variable address throws without creating
// an object. After that, the record is created and stored in the variable before any test. Even a
// false result leaves the script a CRegKeyInfo to read, holding default info.
bool GetKeyInfo(runtime::Var<uint32_t> info, CRegistry& r) {
  mem::check(info.address(), 4);  // before the object exists
  auto* record = new CRegKeyInfo;
  info.set(record->handle());
  return guarded([&] {
    SettingsStore* s = r.store();
    if (!s || !r.open_) return false;  // with no open key there is nothing to describe
    auto found = s->keyInfo(r.path_);
    if (!found) return false;
    record->info = *found;
    return true;
  });
}

bool ValueExists(Str name, CRegistry& r) {
  return guarded([&] { return r.value(name.view()).has_value(); });
}

// A name containing NUL throws SettingsError in checkName, which guarded turns into false.
bool DeleteValue(Str name, CRegistry& r) {
  return guarded([&] {
    SettingsStore* s = r.store();
    CRegistry::checkName(name.view());
    return s && !r.readOnly_ && s->deleteValue(r.path_, name.view());
  });
}

// Returns -1 for a missing value, so a present but empty value (0) can be told apart from it.
int32_t GetDataSize(Str name, CRegistry& r) {
  auto v = r.value(name.view());
  return v ? int32_t(v->data.size()) : -1;
}

// Codes: 1 string, 2 expandable string, 3 integer, 4 binary. A missing value or any other kind
// gives 0.
int32_t GetDataType(Str name, CRegistry& r) {
  auto v = r.value(name.view());
  if (!v) return 0;
  switch (v->kind) {
    case ValueKind::String: return 1;
    case ValueKind::ExpandString: return 2;
    case ValueKind::Integer: return 3;
    case ValueKind::Binary: return 4;
    default: return 0;
  }
}

// The read-only check throws first. After that, the call silently does nothing when there is no
// store, the two names are the same, or a value named newName already exists.
void RenameValue(Str oldName, Str newName, CRegistry& r) {
  r.requireWritable(oldName.view());
  SettingsStore* s = r.store();
  if (s && !sameText(oldName.view(), newName.view()) && !r.value(newName.view())) {
    try {
      CRegistry::checkName(oldName.view());
      CRegistry::checkName(newName.view());
      s->renameValue(r.path_, oldName.view(), newName.view());
    } catch (const settings::SettingsError& e) {
      throw ERegistryException("Failed to set data for " + quoted(newName.view()) + ": " + e.what());
    }
  }
}

// Unlike ReadInteger, a missing value gives an empty string rather than an error.
String ReadString(Str name, CRegistry& r) {
  auto v = r.value(name.view());
  if (!v) return String();
  auto s = v->asString();
  if (!s) invalidType(name.view());
  return String(*s);
}

int32_t ReadInteger(Str name, CRegistry& r) {
  auto v = r.value(name.view());
  if (!v) throw ERegistryException("Failed to get data for " + quoted(name.view()));
  auto n = v->asInteger();
  if (!n) invalidType(name.view());
  return *n;
}

// A missing value throws through ReadInteger; any nonzero integer reads as true.
bool ReadBool(Str name, CRegistry& r) { return ReadInteger(name, r) != 0; }

// Serves ReadFloat, ReadDate, ReadTime and ReadDateTime. It accepts only a binary value of exactly
// 8 bytes, the layout that WriteDouble stores.
double ReadDouble(Str name, CRegistry& r) {
  auto v = r.value(name.view());
  if (!v) throw ERegistryException("Failed to get data for " + quoted(name.view()));
  if (v->kind != ValueKind::Binary || v->data.size() != 8) invalidType(name.view());
  double d;
  std::memcpy(&d, v->data.data(), 8);
  return d;
}

// The span of Buffer that Count names; Size 0 means "trust Count".
void checkBinaryBuffer(const TSafePointer& buffer, int32_t count) {
  if (buffer.Size != 0 && buffer.Size < count) throw ERangeError("");
}

// A missing value gives 0. A stored value longer than count is rejected: 6 stored bytes with count
// 4 throw, with count 10 they copy 6 and return 6. With a negative count, every existing value is
// rejected.
int32_t ReadBinaryData(Str name, TSafePointer buffer, int32_t count, CRegistry& r) {
  checkBinaryBuffer(buffer, count);
  auto v = r.value(name.view());
  if (!v) return 0;
  if (v->kind != ValueKind::Binary || int64_t(v->data.size()) > int64_t(count)) invalidType(name.view());
  if (!v->data.empty()) std::memcpy(mem::bytes(buffer.Ptr, v->data.size()), v->data.data(), v->data.size());
  return int32_t(v->data.size());
}

void WriteString(Str name, Str value, CRegistry& r) { r.put(name.view(), Value::string(value.view())); }
void WriteExpandString(Str name, Str value, CRegistry& r) { r.put(name.view(), Value::expandString(value.view())); }
void WriteInteger(Str name, int32_t value, CRegistry& r) { r.put(name.view(), Value::integer(value)); }
// Stored as integer 1 or 0, so ReadInteger and ReadBool both read it back.
void WriteBool(Str name, bool value, CRegistry& r) { r.put(name.view(), Value::integer(value ? 1 : 0)); }
// The double's 8 bytes in host order, stored as a binary value for ReadDouble.
void WriteDouble(Str name, double value, CRegistry& r) {
  r.put(name.view(), Value::binary(std::string_view(reinterpret_cast<const char*>(&value), 8)));
}

// A count of 0 stores an empty binary value without touching the buffer. A negative count throws
// ERangeError when checkBinaryBuffer lets it pass.
void WriteBinaryData(Str name, TSafePointer buffer, int32_t count, CRegistry& r) {
  checkBinaryBuffer(buffer, count);
  if (count < 0) throw ERangeError("");
  const uint8_t* bytes = count ? mem::bytes(buffer.Ptr, size_t(count)) : nullptr;
  r.put(name.view(), Value::binary(std::string_view(reinterpret_cast<const char*>(bytes), size_t(count))));
}

// Both names are resolved against the open key. deleteOld goes straight to copyKey, and failures
// throw as "Failed to create key".
void MoveKey(Str oldName, Str newName, bool deleteOld, CRegistry& r) {
  if (r.readOnly_) throw ERegistryException("Failed to create key " + std::string(newName.view()));
  try {
    r.requireStore().copyKey(r.resolve(oldName.view()), r.resolve(newName.view()), deleteOld);
  } catch (const settings::SettingsError& e) {
    throw ERegistryException("Failed to create key " + std::string(newName.view()) + ": " + e.what());
  }
}

// Refuses the root key and any key that already exists. The file name is recorded only after
// replaceKey succeeds, so UnLoadKey can write changes back to it.
bool LoadKey(Str key, Str fileName, CRegistry& r) {
  return guarded([&] {
    SettingsStore* s = r.store();
    std::string path = r.resolve(key.view());
    if (!s || r.readOnly_ || settings::splitPath(path).empty() || s->keyExists(path)) return false;
    auto content = readKeyFile(fileName.view());
    if (!content) return false;
    s->replaceKey(path, *content);
    std::lock_guard lock(g_loadedMutex);
    g_loaded[loadedKeyName(r.rootKey, path)] = std::string(fileName.view());
    return true;
  });
}

// If the write-back fails, the key stays both in the store and in g_loaded. When no snapshot
// exists, the write-back is skipped and deleteKey is still called. The lock is held throughout,
// including the file write.
bool UnLoadKey(Str key, CRegistry& r) {
  return guarded([&] {
    SettingsStore* s = r.store();
    std::string path = r.resolve(key.view());
    std::lock_guard lock(g_loadedMutex);
    auto it = g_loaded.find(loadedKeyName(r.rootKey, path));
    if (!s || it == g_loaded.end()) return false;
    // The loaded key's changes go back to its file before it leaves the store.
    auto content = s->snapshot(path);
    if (content && !writeKeyFile(it->second, *content)) return false;
    s->deleteKey(path);
    g_loaded.erase(it);
    return true;
  });
}

// False when there is no store, no snapshot of the resolved key, or the file cannot be written.
bool SaveKey(Str key, Str fileName, CRegistry& r) {
  return guarded([&] {
    SettingsStore* s = r.store();
    auto content = s ? s->snapshot(r.resolve(key.view())) : std::nullopt;
    return content && writeKeyFile(fileName.view(), *content);
  });
}

// Unlike LoadKey, it replaces an existing key or the root key and records nothing for UnLoadKey.
bool RestoreKey(Str key, Str fileName, CRegistry& r) {
  return guarded([&] {
    SettingsStore* s = r.store();
    if (!s || r.readOnly_) return false;
    auto content = readKeyFile(fileName.view());
    if (!content) return false;
    s->replaceKey(r.resolve(key.view()), *content);
    return true;
  });
}

// No restart to wait for: the backup is written and the key replaced now.
bool ReplaceKey(Str key, Str fileName, Str backUpFileName, CRegistry& r) {
  return guarded([&] {
    SettingsStore* s = r.store();
    std::string path = r.resolve(key.view());
    if (!s || r.readOnly_) return false;
    auto current = s->snapshot(path);
    auto content = readKeyFile(fileName.view());
    if (!current || !content || !writeKeyFile(backUpFileName.view(), *current)) return false;
    s->replaceKey(path, *content);
    return true;
  });
}

// Only this computer's own store can be reached.
bool RegistryConnect(Str computerName, CRegistry&) {
  std::string_view name = computerName.view();
  while (!name.empty() && name[0] == '\\') name.remove_prefix(1);
  if (name.empty() || sameText(name, "localhost") || name == "127.0.0.1" || name == ".") return true;
  // The zeroed buffer and the size minus one keep the name NUL-terminated even if gethostname
  // truncates it.
  char host[256] = {};
  return ::gethostname(host, sizeof host - 1) == 0 && sameText(name, host);
}

// The store's counts are narrowed to int32_t for scripts.
int32_t NumSubKeys(CRegKeyInfo& k) { return int32_t(k.info.subKeys); }
int32_t MaxSubKeyLen(CRegKeyInfo& k) { return int32_t(k.info.maxSubKeyLen); }
int32_t NumValues(CRegKeyInfo& k) { return int32_t(k.info.values); }
int32_t MaxValueLen(CRegKeyInfo& k) { return int32_t(k.info.maxValueNameLen); }
int32_t MaxDataLen(CRegKeyInfo& k) { return int32_t(k.info.maxDataLen); }
// UTC calendar time as a date-time value, without a change to local time.
double FileTime(CRegKeyInfo& k) { return k.info.lastWrite ? double(k.info.lastWrite) / 86400.0 + 25569.0 : 0.0; }

}  // namespace

// CRegistry is published before CRegKeyInfo. The Float, Date, Time and DateTime variants share one
// reader and one writer.
void registerRegistryClasses() {
  auto r = publishClass<CRegistry>();
  r.method<&Create>("__Create");
  r.method<&GetRootKey>("GetRootKey").method<&SetRootKey>("SetRootKey");
  r.method<&GetAccess>("GetAccess").method<&SetAccess>("SetAccess");
  r.method<&GetLazyWrite>("GetLazyWrite").method<&SetLazyWrite>("SetLazyWrite");
  r.method<&OpenKey>("OpenKey").method<&OpenKeyReadOnly>("OpenKeyReadOnly");
  r.method<&CreateKey>("CreateKey").method<&DeleteKey>("DeleteKey").method<&KeyExists>("KeyExists");
  r.method<&CloseKey>("CloseKey").method<&CurrentKey>("CurrentKey").method<&CurrentPath>("CurrentPath");
  r.method<&HasSubKeys>("HasSubKeys").method<&GetKeyNames>("GetKeyNames").method<&GetValueNames>("GetValueNames");
  r.method<&GetKeyInfo>("GetKeyInfo");
  r.method<&ValueExists>("ValueExists").method<&DeleteValue>("DeleteValue");
  r.method<&GetDataSize>("GetDataSize").method<&GetDataType>("GetDataType").method<&RenameValue>("RenameValue");
  r.method<&ReadString>("ReadString").method<&ReadInteger>("ReadInteger").method<&ReadBool>("ReadBool");
  for (const char* n : {"ReadFloat", "ReadDate", "ReadTime", "ReadDateTime"}) r.method<&ReadDouble>(n);
  r.method<&ReadBinaryData>("ReadBinaryData");
  r.method<&WriteString>("WriteString").method<&WriteExpandString>("WriteExpandString");
  r.method<&WriteInteger>("WriteInteger").method<&WriteBool>("WriteBool");
  for (const char* n : {"WriteFloat", "WriteDate", "WriteTime", "WriteDateTime"}) r.method<&WriteDouble>(n);
  r.method<&WriteBinaryData>("WriteBinaryData");
  r.method<&MoveKey>("MoveKey").method<&LoadKey>("LoadKey").method<&UnLoadKey>("UnLoadKey");
  r.method<&SaveKey>("SaveKey").method<&RestoreKey>("RestoreKey").method<&ReplaceKey>("ReplaceKey");
  r.method<&RegistryConnect>("RegistryConnect");

  auto k = publishClass<CRegKeyInfo>();
  k.method<&NumSubKeys>("NumSubKeys").method<&MaxSubKeyLen>("MaxSubKeyLen").method<&NumValues>("NumValues");
  k.method<&MaxValueLen>("MaxValueLen").method<&MaxDataLen>("MaxDataLen").method<&FileTime>("FileTime");
}

}  // namespace kx::classes
