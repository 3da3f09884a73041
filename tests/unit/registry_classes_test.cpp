// CRegistry and CRegKeyInfo through their published methods, on a settings
// store in a temporary configuration directory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <ctime>
#include <functional>

#include "class_test_util.h"
#include "file_size_limit.h"
#include "image_test_util.h"
#include "runtime/settings_store.h"

using namespace kx;
using namespace kxtest;
using kx::test::MachineVar;
using kx::test::NativeHarness;
using kx::test::StringVar;

namespace {

// The root stores are process-wide: point them at one temporary directory
// before the first use, and give every test its own key.
const TempDir& configDir() {
  // Function-local statics are set up once, on the first call. The directory therefore lives for
  // the whole process, and XDG_CONFIG_HOME is overwritten only once, before the first Registry is
  // built.
  static TempDir dir;
  static bool set = [] {
    ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    return true;
  }();
  (void)set;
  return dir;
}

struct Registry {
  NativeHarness& h;
  uint32_t handle;
  explicit Registry(NativeHarness& harness) : h(harness) {
    // Must run before construct, so the store is created under the temporary directory.
    configDir();
    handle = construct(h, "CRegistry", int32_t(983103));
  }
  ~Registry() { classes::freeObject(handle); }
  template <class... A>
  test::CallOutcome call(std::string_view m, const A&... a) {
    return invoke(h, handle, "CRegistry", m, a...);
  }
  template <class... A>
  std::string text(std::string_view m, const A&... a) {
    return invokeText(h, handle, "CRegistry", m, a...);
  }
  // For methods that take one key-name string and return a Boolean, such as KeyExists, CreateKey
  // and DeleteKey.
  bool ok(std::string_view m, std::string_view key) {
    StringVar k(key);
    return call(m, k).cell != 0;
  }
};

// Returns "ClassName: message" for an Exception thrown by f, or "(no error)". Other exception
// types pass through.
std::string registryError(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception& e) {
    return std::string(e.className()) + ": " + e.what();
  }
  return "(no error)";
}

TEST(Registry, KeysOpenRelativeOrAbsolute) {
  NativeHarness h;
  Registry r(h);
  EXPECT_EQ(r.call("GetRootKey").cell, int32_t(0x80000001u));
  // A CurrentKey of 0 means no key is open.
  EXPECT_EQ(r.call("CurrentKey").cell, 0);
  StringVar base("\\Software\\KeysTest"), sub("Sub\\Deeper"), absent("Nothing");
  // Without create, OpenKey fails on a missing key. With create true it makes the key and opens
  // it. CurrentPath leaves out the leading backslash that makes the path absolute.
  EXPECT_FALSE(r.call("OpenKey", base, false).cell);
  EXPECT_TRUE(r.call("OpenKey", base, true).cell);
  EXPECT_NE(r.call("CurrentKey").cell, 0);
  EXPECT_EQ(r.text("CurrentPath"), "Software\\KeysTest");
  EXPECT_TRUE(r.call("OpenKey", sub, true).cell);  // relative to the open key
  EXPECT_EQ(r.text("CurrentPath"), "Software\\KeysTest\\Sub\\Deeper");
  EXPECT_FALSE(r.call("OpenKey", absent, false).cell);
  EXPECT_EQ(r.text("CurrentPath"), "Software\\KeysTest\\Sub\\Deeper");  // a failed open keeps the key
  StringVar lower("\\software\\keystest");
  // Key names compare without regard to case, both in an absolute path and in a relative KeyExists
  // path.
  EXPECT_TRUE(r.call("OpenKey", lower, false).cell);
  EXPECT_TRUE(r.call("HasSubKeys").cell);
  EXPECT_TRUE(r.ok("KeyExists", "sub\\DEEPER"));
  EXPECT_TRUE(r.ok("CreateKey", "Second"));

  CTestList* list = new CTestList;
  ObjectGuard guard{list->handle()};
  list->items = {"stale"};
  // GetKeyNames replaces the list contents, so "stale" is gone. It lists only the direct subkeys,
  // in name order: "Sub" was made before "Second" but comes after it, and "Deeper" is not listed.
  r.call("GetKeyNames", int32_t(list->handle()));
  EXPECT_EQ(list->items, (std::vector<std::string>{"Second", "Sub"}));
  r.call("GetKeyNames", int32_t(0));  // nil: nothing happens

  // CloseKey clears both the handle and the path.
  r.call("CloseKey");
  EXPECT_EQ(r.call("CurrentKey").cell, 0);
  EXPECT_EQ(r.text("CurrentPath"), "");
  // Deleting "Sub" also removes "Deeper" under it. A second delete of the same key returns false.
  EXPECT_TRUE(r.ok("DeleteKey", "\\Software\\KeysTest\\Sub"));
  EXPECT_FALSE(r.ok("KeyExists", "\\Software\\KeysTest\\Sub\\Deeper"));
  EXPECT_FALSE(r.ok("DeleteKey", "\\Software\\KeysTest\\Sub"));
}

TEST(Registry, ValuesOfEveryType) {
  NativeHarness h;
  Registry r(h);
  StringVar key("\\Software\\ValuesTest");
  ASSERT_TRUE(r.call("OpenKey", key, true).cell);
  StringVar s("S"), e("E"), i("I"), b("B"), f("F"), d("D"), missing("Missing"), text("some text"), path("$HOME/x");
  r.call("WriteString", s, text);
  // The text is stored as given, and ReadString later returns "$HOME/x" unexpanded.
  r.call("WriteExpandString", e, path);
  r.call("WriteInteger", i, int32_t(-12));
  r.call("WriteBool", b, true);
  r.call("WriteFloat", f, 2.75);
  r.call("WriteDateTime", d, 45000.5);

  EXPECT_EQ(r.text("ReadString", s), "some text");
  EXPECT_EQ(r.text("ReadString", e), "$HOME/x");
  EXPECT_EQ(r.text("ReadString", missing), "");
  EXPECT_EQ(r.call("ReadInteger", i).cell, -12);
  EXPECT_EQ(r.call("ReadInteger", b).cell, 1);  // a Boolean is stored as 1
  // ReadBool reports true as -1.
  EXPECT_EQ(r.call("ReadBool", b).cell, -1);
  EXPECT_EQ(r.call("ReadFloat", f).real, 2.75);
  EXPECT_EQ(r.call("ReadTime", d).real, 45000.5);

  // Type codes and sizes for each value. "some text" gives size 9 and "$HOME/x" gives 7, with no
  // terminator counted. Integers and Booleans take 4, the float takes 8, and a missing value gives
  // type 0 and size -1.
  struct Type {
    StringVar* name;
    int32_t type, size;
  } types[] = {{&s, 1, 9}, {&e, 2, 7}, {&i, 3, 4}, {&b, 3, 4}, {&f, 4, 8}, {&missing, 0, -1}};
  for (const auto& t : types) {
    EXPECT_EQ(r.call("GetDataType", *t.name).cell, t.type) << t.name->view();
    EXPECT_EQ(r.call("GetDataSize", *t.name).cell, t.size) << t.name->view();
    // ValueExists gives -1 for true and 0 for false, so the expectation follows from the size
    // column.
    EXPECT_EQ(r.call("ValueExists", *t.name).cell, t.size < 0 ? 0 : -1);
  }

  // Reads do not convert between types: an integer is refused as a string and as a float, and a
  // string as an integer.
  EXPECT_EQ(registryError([&] { r.call("ReadInteger", s); }), "ERegistryException: Invalid data type for 'S'");
  EXPECT_EQ(registryError([&] { r.text("ReadString", i); }), "ERegistryException: Invalid data type for 'I'");
  EXPECT_EQ(registryError([&] { r.call("ReadFloat", i); }), "ERegistryException: Invalid data type for 'I'");

  CTestList* list = new CTestList;
  ObjectGuard guard{list->handle()};
  // Values were written in the order S, E, I, B, F, D, yet the names come back in sorted order.
  r.call("GetValueNames", int32_t(list->handle()));
  EXPECT_EQ(list->items, (std::vector<std::string>{"B", "D", "E", "F", "I", "S"}));

  StringVar renamed("Renamed");
  // After the rename the data sits under the new name only. DeleteValue then returns true once and
  // false after that.
  r.call("RenameValue", s, renamed);
  EXPECT_EQ(r.text("ReadString", renamed), "some text");
  EXPECT_FALSE(r.call("ValueExists", s).cell);
  EXPECT_TRUE(r.call("DeleteValue", renamed).cell);
  EXPECT_FALSE(r.call("DeleteValue", renamed).cell);
}

TEST(Registry, BinaryDataChecksItsBuffer) {
  NativeHarness h;
  Registry r(h);
  StringVar key("\\Software\\BinaryTest"), name("Blob"), other("Other"), absent("Absent"), str("Str"), t("t");
  ASSERT_TRUE(r.call("OpenKey", key, true).cell);
  MachineBlock block(8);
  // The zero byte at index 2 checks that binary data is not cut short at a NUL.
  block.fill(std::string("\x01\x02\x00\x04\x05\x06\x07\x08", 8));

  // The pointer declares only 4 bytes, while Count asks for 8, so ERangeError is raised before
  // anything is written. A zero address raises EAccessViolation instead.
  EXPECT_THROW(r.call("WriteBinaryData", other, block.pointer(4), int32_t(8)), ERangeError);
  EXPECT_FALSE(r.call("ValueExists", other).cell);  // nothing written
  EXPECT_THROW(r.call("WriteBinaryData", other, TSafePointer{0, 16}, int32_t(8)), EAccessViolation);
  EXPECT_FALSE(r.call("ValueExists", other).cell);

  // Only the first six bytes are stored, zero byte included.
  r.call("WriteBinaryData", name, block.pointer(), int32_t(6));
  EXPECT_EQ(r.call("GetDataSize", name).cell, 6);
  MachineBlock in(8);
  // Returns the count of bytes copied, 6, although the buffer allows 8.
  EXPECT_EQ(r.call("ReadBinaryData", name, in.pointer(), int32_t(8)).cell, 6);
  EXPECT_EQ(in.bytes(6), std::string("\x01\x02\x00\x04\x05\x06", 6));
  EXPECT_EQ(r.call("ReadBinaryData", name, in.pointer(0), int32_t(6)).cell, 6);  // Size 0 trusts Count
  // A declared size of 4 is smaller than the Count of 6, so ERangeError is raised.
  EXPECT_THROW(r.call("ReadBinaryData", name, in.pointer(4), int32_t(6)), ERangeError);
  EXPECT_EQ(registryError([&] { r.call("ReadBinaryData", name, in.pointer(), int32_t(5)); }),
            "ERegistryException: Invalid data type for 'Blob'");  // larger than Count
  r.call("WriteString", str, t);
  // A string value cannot be read as binary. An absent value returns 0 without raising.
  EXPECT_EQ(registryError([&] { r.call("ReadBinaryData", str, in.pointer(), int32_t(8)); }),
            "ERegistryException: Invalid data type for 'Str'");
  EXPECT_EQ(r.call("ReadBinaryData", absent, in.pointer(), int32_t(8)).cell, 0);
}

TEST(Registry, KeyInfoIsAlwaysANewObject) {
  NativeHarness h;
  Registry r(h);
  StringVar key("\\Software\\InfoTest"), sub("Child"), v("LongerName"), data("12345");
  ASSERT_TRUE(r.call("OpenKey", key, true).cell);
  ASSERT_TRUE(r.call("CreateKey", sub).cell);
  r.call("WriteString", v, data);
  MachineVar<uint32_t> info(0);
  // Returns -1 and writes the handle of a new CRegKeyInfo into the variable at info's address. The
  // caller owns that object.
  EXPECT_EQ(r.call("GetKeyInfo", int32_t(info.address())).cell, -1);
  uint32_t first = info.get();
  ObjectGuard g1{first};
  auto field = [&](uint32_t obj, const char* m) { return invoke(h, obj, "CRegKeyInfo", m); };
  EXPECT_EQ(field(first, "NumSubKeys").cell, 1);
  // "Child" gives 5, "LongerName" 10 and "12345" 5.
  EXPECT_EQ(field(first, "MaxSubKeyLen").cell, 5);
  EXPECT_EQ(field(first, "NumValues").cell, 1);
  EXPECT_EQ(field(first, "MaxValueLen").cell, 10);
  EXPECT_EQ(field(first, "MaxDataLen").cell, 5);
  // The current time, converted from seconds to the day-based scale of FileTime's real result. The
  // tolerance is one hour.
  double now = double(std::time(nullptr)) / 86400.0 + 25569.0;
  EXPECT_NEAR(field(first, "FileTime").real, now, 1.0 / 24);  // UTC, not local time

  // A key that is gone: still a new object, all zero, and false.
  StringVar self("\\Software\\InfoTest");
  // This deletes the key that is open.
  ASSERT_TRUE(r.call("DeleteKey", self).cell);
  EXPECT_EQ(r.call("GetKeyInfo", int32_t(info.address())).cell, 0);
  uint32_t second = info.get();
  ObjectGuard g2{second};
  EXPECT_NE(second, first);
  EXPECT_EQ(field(second, "NumValues").cell, 0);
  EXPECT_EQ(field(second, "FileTime").real, 0.0);

  // No open key at all: the root key's counts are not this key's info.
  r.call("CloseKey");
  EXPECT_EQ(r.call("GetKeyInfo", int32_t(info.address())).cell, 0);
  uint32_t third = info.get();
  ObjectGuard g3{third};
  EXPECT_NE(third, second);
  for (const char* m : {"NumSubKeys", "MaxSubKeyLen", "NumValues", "MaxValueLen", "MaxDataLen"})
    EXPECT_EQ(field(third, m).cell, 0) << m;
  EXPECT_EQ(field(third, "FileTime").real, 0.0);
  // Address 8 is not a usable variable, so the call raises before any object is left alive.
  size_t before = classes::liveObjectCount();
  EXPECT_THROW(r.call("GetKeyInfo", int32_t(8)), EAccessViolation);  // a bad var: no object made
  EXPECT_EQ(classes::liveObjectCount(), before);
}

TEST(Registry, ReadOnlyKeysRefuseChanges) {
  NativeHarness h;
  Registry r(h);
  StringVar key("\\Software\\ReadOnlyTest"), name("N"), v("v");
  ASSERT_TRUE(r.call("OpenKey", key, true).cell);
  r.call("WriteString", name, v);
  r.call("CloseKey");
  ASSERT_TRUE(r.call("OpenKeyReadOnly", key).cell);
  EXPECT_EQ(r.text("ReadString", name), "v");
  // Writing to a read-only key raises ERegistryException, whereas DeleteValue only returns false.
  EXPECT_EQ(registryError([&] { r.call("WriteString", name, v); }), "ERegistryException: Failed to set data for 'N'");
  EXPECT_FALSE(r.call("DeleteValue", name).cell);
  StringVar missing("\\Software\\NoSuchKeyAnywhere");
  // A missing key is not created when opened read-only.
  EXPECT_FALSE(r.call("OpenKeyReadOnly", missing).cell);
}

TEST(Registry, MoveSaveRestoreAndLoad) {
  NativeHarness h;
  Registry r(h);
  TempDir dir;
  StringVar src("\\Software\\MoveTest\\A"), dst("\\Software\\MoveTest\\B"), name("N"), v("moved");
  ASSERT_TRUE(r.call("OpenKey", src, true).cell);
  r.call("WriteString", name, v);
  r.call("CloseKey");
  // With true, the source key is removed after the move.
  r.call("MoveKey", src, dst, true);
  EXPECT_FALSE(r.ok("KeyExists", "\\Software\\MoveTest\\A"));
  StringVar file(dir / "saved.settings"), other("\\Software\\MoveTest\\C"), loaded("\\Software\\MoveTest\\L");
  EXPECT_TRUE(r.call("SaveKey", dst, file).cell);
  // RestoreKey copies the saved file's contents into a different key.
  EXPECT_TRUE(r.call("RestoreKey", other, file).cell);
  ASSERT_TRUE(r.call("OpenKey", other, false).cell);
  EXPECT_EQ(r.text("ReadString", name), "moved");
  r.call("CloseKey");

  // LoadKey mounts the file under a key and refuses a second load there. Changes made under it are
  // written back to the file by UnLoadKey, which removes the key and returns false when called
  // again.
  EXPECT_TRUE(r.call("LoadKey", loaded, file).cell);
  EXPECT_FALSE(r.call("LoadKey", loaded, file).cell);  // already there
  ASSERT_TRUE(r.call("OpenKey", loaded, false).cell);
  StringVar added("Added");
  r.call("WriteInteger", added, int32_t(5));
  r.call("CloseKey");
  EXPECT_TRUE(r.call("UnLoadKey", loaded).cell);  // the change goes back to the file
  EXPECT_FALSE(r.ok("KeyExists", "\\Software\\MoveTest\\L"));
  EXPECT_NE(readAll(dir / "saved.settings").find("Added"), std::string::npos);
  EXPECT_FALSE(r.call("UnLoadKey", loaded).cell);

  StringVar notAFile(dir / "missing"), backup(dir / "backup.settings");
  writeAll(dir / "junk", "not a key file");
  StringVar junk(dir / "junk");
  EXPECT_FALSE(r.call("RestoreKey", other, notAFile).cell);
  // Both a missing file and one that is not a key file are refused.
  EXPECT_FALSE(r.call("RestoreKey", other, junk).cell);
  StringVar endless("/dev/zero");
  EXPECT_FALSE(r.call("RestoreKey", other, endless).cell);  // read only up to a limit
  // ReplaceKey writes the key's previous contents to the backup file, which therefore holds
  // "moved".
  EXPECT_TRUE(r.call("ReplaceKey", other, file, backup).cell);
  EXPECT_NE(readAll(dir / "backup.settings").find("moved"), std::string::npos);

  StringVar local(""), far("\\\\some-other-host.invalid");
  // An empty machine name connects locally. A host under the reserved .invalid domain never
  // resolves, so the connection fails.
  EXPECT_TRUE(r.call("RegistryConnect", local).cell);
  EXPECT_FALSE(r.call("RegistryConnect", far).cell);
}

// Keys deeper or names longer than the store holds: Boolean methods report
// false, the others raise the registry's error; the file stays small.
TEST(Registry, KeysAndNamesBeyondTheLimits) {
  NativeHarness h;
  Registry r(h);
  std::string deepest = "\\Software\\DepthTest";
  // Software and DepthTest are two levels, and the loop adds kMaxKeyDepth - 2 more, so the path is
  // exactly at the limit.
  for (size_t d = 2; d < settings::kMaxKeyDepth; ++d) deepest += "\\L";
  StringVar key(deepest), below("L"), name(std::string(settings::kMaxValueNameLength + 1, 'v')), v("v");
  ASSERT_TRUE(r.call("OpenKey", key, true).cell);
  // One level below the limit fails, and the key stays open where it was.
  EXPECT_FALSE(r.call("OpenKey", below, true).cell);
  EXPECT_EQ(r.text("CurrentPath"), deepest.substr(1));  // still open where it was
  EXPECT_EQ(registryError([&] { r.call("CreateKey", below); }),
            "ERegistryException: Failed to create key L: Key path too deep (more than 512 levels)");
  // Only the start of the message is compared, because it contains the overlong name.
  EXPECT_EQ(registryError([&] { r.call("WriteString", name, v); }).substr(0, 48),
            "ERegistryException: Failed to set data for 'vvvv");
  StringVar longKey("\\Software\\DepthTest\\" + std::string(settings::kMaxKeyNameLength + 1, 'k'));
  EXPECT_FALSE(r.call("OpenKey", longKey, true).cell);
  StringVar top("\\Software\\DepthTest"), moved("\\Software\\DepthCopy\\Again");
  // Moving DepthTest, at level 2, under Again, at level 3, would push the deepest key to
  // kMaxKeyDepth + 1.
  EXPECT_EQ(registryError([&] { r.call("MoveKey", top, moved, false); }).substr(0, 46),
            "ERegistryException: Failed to create key \\Soft");
  // A store file under 40000 bytes shows that none of the refused keys or names were written.
  EXPECT_LT(std::filesystem::file_size(std::filesystem::path(configDir().path()) / "kestrix" / "settings" /
                                       "current-user.settings"),
            40000u);
  EXPECT_TRUE(r.call("DeleteKey", top).cell);
}

// SaveKey replaces its file only once the whole key is written; a file
// saved over keeps its permissions, and a symbolic link stays a link.
TEST(Registry, SavingOverAFileKeepsItUntilTheKeyIsWritten) {
  NativeHarness h;
  Registry r(h);
  TempDir dir;
  // The 64 KiB value makes the saved file far larger than the 4096-byte limit below.
  StringVar key("\\Software\\SaveFails"), name("Big"), big(std::string(64 * 1024, 'b')), file(dir / "key.settings");
  ASSERT_TRUE(r.call("OpenKey", key, true).cell);
  r.call("WriteString", name, big);
  writeAll(dir / "key.settings", "old");
  EXPECT_EQ(test::withFileSizeLimit(4096, [&] { return r.call("SaveKey", key, file).cell != 0; }), 1);
  // The write could not complete under the limit, and the old content is left in place.
  EXPECT_EQ(readAll(dir / "key.settings"), "old");

  ASSERT_EQ(::chmod((dir / "key.settings").c_str(), 0640), 0);
  ASSERT_EQ(::symlink("key.settings", (dir / "link").c_str()), 0);
  StringVar link(dir / "link");
  // Saving through the link writes to its target. Afterwards the link is still a link, the target
  // keeps mode 0640, and it holds the new key.
  EXPECT_TRUE(r.call("SaveKey", key, link).cell);
  struct stat st;
  ASSERT_EQ(::lstat((dir / "link").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(::stat((dir / "key.settings").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_NE(readAll(dir / "key.settings").find("Big"), std::string::npos);
  EXPECT_TRUE(r.ok("DeleteKey", "\\Software\\SaveFails"));
}

TEST(Registry, RootKeysAreSeparateStores) {
  NativeHarness h;
  Registry r(h);
  StringVar key("\\Software\\RootTest");
  ASSERT_TRUE(r.call("OpenKey", key, true).cell);
  r.call("SetRootKey", int32_t(0x80000002u));
  // Keys under the other root are kept apart, so the key opened under the first root is not found
  // here.
  EXPECT_EQ(r.call("CurrentKey").cell, 0);  // setting the root closes the key
  EXPECT_FALSE(r.call("KeyExists", key).cell);
  // An unknown root value opens nothing, even with create.
  r.call("SetRootKey", int32_t(12345));  // not a root key: nothing opens
  EXPECT_FALSE(r.call("OpenKey", key, true).cell);
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(configDir().path()) / "kestrix" / "settings" /
                                      "current-user.settings"));
  // These setters are checked only by reading the values back through their getters.
  r.call("SetLazyWrite", false);
  EXPECT_EQ(r.call("GetLazyWrite").cell, 0);
  r.call("SetAccess", int32_t(1));
  EXPECT_EQ(r.call("GetAccess").cell, 1);
}

}  // namespace
