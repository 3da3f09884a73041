// The settings store: typed values, the key tree, the file form, and
// concurrent writers in several processes.
#include "runtime/settings_store.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <random>

#include "image_test_util.h"

using namespace kx::settings;
using kxtest::TempDir;

namespace {

TEST(SettingsStore, TypedValuesSurviveTheFile) {
  TempDir dir;
  // The explicit length 13 keeps the embedded NUL and the bytes after it; without it the string
  // would stop at "\0".
  const std::string odd("a\tb\nc\rd%e\0f\x7F\xFF", 13);
  struct Case {
    std::string name;
    Value value;
  } cases[] = {
      {"text", Value::string("hello world")},
      {"", Value::string("the default value")},
      {"odd bytes\t%", Value::string(odd)},
      {"empty", Value::string("")},
      {"expand", Value::expandString("$HOME/x")},
      {"int", Value::integer(-2147483647 - 1)},
      {"int64", Value::integer64(INT64_MAX)},
      {"binary", Value::binary(odd)},
      {"no bytes", Value::binary("")},
      {"multi", Value::multiString({"one", "", "three"})},
  };
  {
    // The inner scope destroys the writer before the reader opens the file, so the reads below
    // come from what was stored on disk.
    SettingsStore store(dir / "s.settings");
    // The cases include an empty value name and a name holding a tab and a percent sign, so names
    // as well as data must survive the file form.
    for (const auto& c : cases) store.write("Software\\Test", c.name, c.value);
  }
  SettingsStore again(dir / "s.settings");  // a fresh reader parses the file
  for (const auto& c : cases) {
    auto v = again.read("Software\\Test", c.name);
    ASSERT_TRUE(v) << c.name;
    EXPECT_EQ(*v, c.value) << c.name;
  }
  EXPECT_EQ(again.read("Software\\Test", "multi")->asMultiString(), (std::vector<std::string>{"one", "", "three"}));
  // -2147483647 - 1 spells the smallest 32-bit int, since the literal 2147483648 does not fit in
  // int.
  EXPECT_EQ(again.readInteger("Software\\Test", "int"), -2147483647 - 1);
  // readInteger gives nullopt for a value of another kind rather than converting it.
  EXPECT_EQ(again.readInteger("Software\\Test", "text"), std::nullopt);  // another kind
  // readString hands back an expandString value unexpanded.
  EXPECT_EQ(again.readString("Software\\Test", "expand"), "$HOME/x");
}

TEST(SettingsStore, NamesIgnoreCaseAndKeepTheirSpelling) {
  TempDir dir;
  SettingsStore store(dir / "s.settings");
  store.writeString("Software\\Kestrix\\KX", "FontName", "Mono");
  // The second write finds the first key and value despite the different case, so it overwrites
  // "Mono".
  store.writeString("SOFTWARE\\kestrix\\kx", "FONTNAME", "Sans");  // the same value
  EXPECT_EQ(store.readString("\\software\\KESTRIX\\Kx\\", "fontname"), "Sans");
  // Listings keep the spelling used first, and leading and trailing backslashes in a path are
  // ignored, as in the read above.
  EXPECT_EQ(store.subKeyNames(""), (std::vector<std::string>{"Software"}));
  EXPECT_EQ(store.subKeyNames("software"), (std::vector<std::string>{"Kestrix"}));
  EXPECT_EQ(store.valueNames("Software\\Kestrix\\KX"), (std::vector<std::string>{"FontName"}));
  // A missing key gives nullopt, while an existing key with no subkeys gives an empty vector.
  EXPECT_EQ(store.subKeyNames("Software\\Missing"), std::nullopt);
}

TEST(SettingsStore, TreeOperations) {
  TempDir dir;
  SettingsStore store(dir / "s.settings");
  EXPECT_TRUE(store.createKey("A\\B\\C"));
  store.writeInteger("A\\B", "n", 7);
  store.writeString("A\\B\\C", "s", "x");
  EXPECT_TRUE(store.keyExists("a\\b\\c"));

  auto info = store.keyInfo("A\\B");
  ASSERT_TRUE(info);
  // A\B holds one subkey, C, whose name is 1 character long, and one value, the integer 7, whose
  // data takes 4 bytes.
  EXPECT_EQ(info->subKeys, 1u);
  EXPECT_EQ(info->values, 1u);
  EXPECT_EQ(info->maxSubKeyLen, 1u);
  EXPECT_EQ(info->maxDataLen, 4u);
  EXPECT_GT(info->lastWrite, 0);

  // The old name is matched without regard to case, so "N" finds "n".
  EXPECT_TRUE(store.renameValue("A\\B", "N", "m"));
  EXPECT_FALSE(store.read("A\\B", "n"));
  EXPECT_EQ(store.readInteger("A\\B", "m"), 7);
  EXPECT_FALSE(store.renameValue("A\\B", "gone", "x"));

  // With false the source stays; with true, as in the next copy, it is removed, making the call a
  // move, and the target's missing parent "Moved" is created.
  EXPECT_TRUE(store.copyKey("A\\B", "Copy", false));
  EXPECT_EQ(store.readString("Copy\\C", "s"), "x");
  EXPECT_TRUE(store.copyKey("Copy", "Moved\\Here", true));
  EXPECT_FALSE(store.keyExists("Copy"));
  EXPECT_EQ(store.readInteger("Moved\\Here", "m"), 7);
  // A key cannot be copied into itself, over its parent, or over the root.
  EXPECT_FALSE(store.copyKey("A", "A\\B\\Inner", false));
  EXPECT_FALSE(store.copyKey("A\\B", "A", true));
  EXPECT_FALSE(store.copyKey("A", "", false));
  EXPECT_TRUE(store.keyExists("A\\B\\C"));

  EXPECT_TRUE(store.deleteValue("A\\B", "M"));
  EXPECT_FALSE(store.deleteValue("A\\B", "M"));
  // Deleting a key removes its whole subtree, so a second delete of the same key returns false.
  EXPECT_TRUE(store.deleteKey("a\\B"));
  EXPECT_FALSE(store.keyExists("A\\B\\C"));
  EXPECT_FALSE(store.deleteKey("A\\B"));
  EXPECT_FALSE(store.deleteKey(""));  // the root stays
}

TEST(SettingsStore, DamagedFileLosesOnlyWhatCannotBeRead) {
  TempDir dir;
  // After the header and the "[]" root line, "bad" holds a non-numeric integer, "odd" binary data
  // the store rejects, and "[broken" lacks its closing bracket, so "lost" has no key and is
  // dropped, while the lines before and after still load.
  kxtest::writeAll(dir / "s.settings",
                   "kestrix-settings 1\n[]\t0\n[K]\t5\nsz\tgood\tvalue\nint\tbad\tnot a number\n"
                   "garbage line\nbin\todd\tABC\n[broken\nsz\tlost\tbelongs to no key\n[K\\Sub]\t1\nint\tn\t42\n");
  SettingsStore store(dir / "s.settings");
  EXPECT_EQ(store.readString("K", "good"), "value");
  EXPECT_FALSE(store.read("K", "bad"));
  EXPECT_FALSE(store.read("K", "odd"));
  EXPECT_FALSE(store.read("K", "lost"));
  EXPECT_EQ(store.readInteger("K\\Sub", "n"), 42);
  // The write rewrites the file from what was parsed, and the good value stays readable.
  store.writeInteger("K", "later", 1);  // rewriting keeps everything readable
  EXPECT_EQ(store.readString("K", "good"), "value");
}

// A chain of keys named "a" (or name), depth levels below the root.
std::string chainPath(size_t depth, const std::string& name = "a") {
  std::string path;
  // Example: chainPath(3) is "a\\a\\a" and chainPath(0) is empty.
  for (size_t i = 0; i < depth; ++i) path += (i ? "\\" : "") + name;
  return path;
}

// Keys that a hostile file holds far deeper than any change may go are
// skipped when it is read, and everything else in it stays readable.
TEST(SettingsStore, HostileDeepKeysInAFileAreSkipped) {
  TempDir dir;
  // 524288 levels and a 300-character name go far past the limits; the two entries after [K] use
  // the "^" key form, and the checks below show that none of these ends up in the tree.
  const std::string deep = "[" + chainPath(524288) + "]\t0\nsz\tdeep\tx\n";
  const std::string longName = "[K\\" + std::string(300, 'n') + "]\t0\nsz\tlong\tx\n";
  kxtest::writeAll(dir / "s.settings", "kestrix-settings 1\n[]\t0\n" + deep + longName + "[K]\t0\nsz\tgood\tvalue\n" +
                                           "[^9\tfar\t0\nsz\tfar\tx\n[^0\ta%5Cb\t0\nsz\tslash\tx\n");
  SettingsStore store(dir / "s.settings");
  EXPECT_EQ(store.readString("K", "good"), "value");
  EXPECT_EQ(store.subKeyNames(""), (std::vector<std::string>{"K"}));
  EXPECT_EQ(store.subKeyNames("K"), std::vector<std::string>{});
  EXPECT_EQ(store.valueNames("K"), (std::vector<std::string>{"good"}));
  store.writeInteger("K", "later", 1);  // a change rewrites the file without them
  // The file stays under 200 bytes only if the skipped keys are not written back.
  EXPECT_LT(std::filesystem::file_size(dir / "s.settings"), 200u);
  EXPECT_EQ(store.readString("K", "good"), "value");
}

// Changes beyond the tree's limits are refused and change nothing.
TEST(SettingsStore, ChangesBeyondTheLimitsAreRefused) {
  TempDir dir;
  SettingsStore store(dir / "s.settings");
  // Each limit is first met exactly here: a chain of exactly kMaxKeyDepth levels and names of
  // exactly the maximum lengths are accepted, and one more fails below.
  EXPECT_TRUE(store.createKey(chainPath(kMaxKeyDepth)));
  // This value is the source of the rename case below.
  store.writeString(std::string(kMaxKeyNameLength, 'k'), std::string(kMaxValueNameLength, 'v'), "fits");
  const std::string deepest = chainPath(kMaxKeyDepth);
  struct Case {
    const char* what;
    std::function<void()> change;
  } cases[] = {
      {"create one level too deep", [&] { store.createKey(chainPath(kMaxKeyDepth + 1)); }},
      {"write one level too deep", [&] { store.writeInteger(deepest + "\\b", "n", 1); }},
      {"key name too long", [&] { store.createKey("K\\" + std::string(kMaxKeyNameLength + 1, 'k')); }},
      {"value name too long", [&] { store.writeInteger("K", std::string(kMaxValueNameLength + 1, 'v'), 1); }},
      {"rename to a name too long",
       [&] { store.renameValue(std::string(kMaxKeyNameLength, 'k'), std::string(kMaxValueNameLength, 'v'),
                               std::string(kMaxValueNameLength + 1, 'v')); }},
      {"copy a subtree below its limit", [&] { store.copyKey("a\\a", "b\\b\\b", false); }},
      {"replace a key by a subtree too deep", [&] { store.replaceKey("c\\c", *store.snapshot("a")); }},
  };
  // The file bytes are saved before the refused changes and compared afterwards, so a refusal must
  // leave the file untouched, not only the tree.
  const auto before = kxtest::readAll(dir / "s.settings");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Worked depths with D = kMaxKeyDepth: copying a\a, whose subtree reaches D - 2 levels below
    // it, to b\b\b at depth 3 would end at depth D + 1; the snapshot of a reaches D - 1 levels
    // below it, and placed at c\c, depth 2, it also ends at D + 1.
    EXPECT_THROW(c.change(), SettingsError);
  }
  EXPECT_EQ(kxtest::readAll(dir / "s.settings"), before);
  EXPECT_TRUE(store.keyExists(deepest));
  EXPECT_FALSE(store.keyExists(deepest + "\\b"));
}

// Every key line names its parent rather than repeating a long path, so a
// deep chain costs the file a bounded amount per level, and reads back.
TEST(SettingsStore, FileSizeGrowsLinearlyWithDepth) {
  TempDir dir;
  auto sizeWithChain = [&](size_t depth) {
    SettingsStore store(dir / (std::to_string(depth) + ".settings"));
    // The value stores its depth so each read-back can check that it came from the deepest key.
    store.writeInteger(chainPath(depth, "key"), "n", int32_t(depth));
    SettingsStore again(store.file());
    // Reading through "KEY" relies on the case-insensitive match at every level.
    EXPECT_EQ(again.readInteger(chainPath(depth, "KEY"), "n"), int32_t(depth));
    // The deepest key's parent lists exactly one subkey, so no level was split or duplicated.
    EXPECT_EQ(again.subKeyNames(chainPath(depth - 1, "key")), std::vector<std::string>{"key"});
    return std::filesystem::file_size(store.file());
  };
  const auto half = sizeWithChain(kMaxKeyDepth / 2), full = sizeWithChain(kMaxKeyDepth);
  // On average each level from half to full depth may add under 40 bytes to the file.
  EXPECT_LT(full - half, kMaxKeyDepth / 2 * 40) << half << " -> " << full;
  // Shallow keys keep their whole path, the form every reader knows.
  SettingsStore shallow(dir / "shallow.settings");
  shallow.writeInteger("Software\\Kestrix\\KX", "n", 1);
  // The search includes the leading newline and trailing tab, so the bracketed full path must
  // start a key line of its own.
  EXPECT_NE(kxtest::readAll(shallow.file()).find("\n[Software\\Kestrix\\KX]\t"), std::string::npos);
}

// Files whose deep keys carry their whole path, as they were written
// before, still read, and copies and deletions of deep trees work.
TEST(SettingsStore, DeepKeysWithWholePathsAndDeepTrees) {
  TempDir dir;
  std::string text = "kestrix-settings 1\n[]\t0\n";
  // Each level's line carries its full path and, after the tab, its depth, which the keyInfo check
  // reads back as lastWrite.
  for (size_t d = 1; d <= kMaxKeyDepth; ++d) text += "[" + chainPath(d, "level") + "]\t" + std::to_string(d) + "\n";
  text += "int\tn\t7\n";
  kxtest::writeAll(dir / "s.settings", text);
  SettingsStore store(dir / "s.settings");
  EXPECT_EQ(store.readInteger(chainPath(kMaxKeyDepth, "level"), "n"), 7);
  EXPECT_EQ(store.keyInfo(chainPath(200, "level"))->lastWrite, 200);
  // The copied subtree reaches kMaxKeyDepth - 2 levels below "copy" at depth 1, so it ends at
  // depth kMaxKeyDepth - 1, within the limit.
  EXPECT_TRUE(store.copyKey(chainPath(2, "level"), "copy", false));
  EXPECT_EQ(store.readInteger("copy\\" + chainPath(kMaxKeyDepth - 2, "level"), "n"), 7);
  EXPECT_TRUE(store.deleteKey("level"));
  EXPECT_EQ(store.subKeyNames(""), std::vector<std::string>{"copy"});

  // A tree far deeper than files allow, built in memory, copies, writes and
  // goes away without nesting a call per level.
  Key root;
  Key* k = &root;
  // operator[] on subKeys creates each missing level, building a 200000-level chain of keys named
  // "x" in a loop.
  for (int i = 0; i < 200000; ++i) k = &k->subKeys["x"];
  k->values.emplace("n", Value::integer(1));
  // Copying, serializing and destroying root at scope end all walk the deep tree; doing so with
  // one nested call per level could exhaust the stack at 200000 levels.
  Key copy = root;
  EXPECT_EQ(SettingsStore::serialize(copy).size(), SettingsStore::serialize(root).size());
  EXPECT_LT(SettingsStore::serialize(root).size(), 200000u * 40);
}

// Whatever a damaged file holds, what is read from it writes back the same.
TEST(SettingsStore, ParsingArbitraryBytesIsStable) {
  // The fixed seed makes every run try the same 300 inputs.
  std::mt19937 random(12345);
  const std::string alphabet = "[]^\t\n\\%0AFsz int bin multi expand int64 kestrix-settings 1 -9\r";
  for (int round = 0; round < 300; ++round) {
    std::string text;
    int n = int(random() % 200);
    for (int i = 0; i < n; ++i)
      text += random() % 4 ? alphabet[random() % alphabet.size()] : char(random() % 256);
    std::string once = SettingsStore::serialize(SettingsStore::parse(text));
    // One parse and serialize must already reach a fixed point: a second round returns the same
    // text.
    EXPECT_EQ(SettingsStore::serialize(SettingsStore::parse(once)), once);
  }
}

TEST(SettingsStore, ReadersSeeChangesOfOtherStoreObjects) {
  TempDir dir;
  // Two store objects share one file; each read must reflect the other's latest write rather than
  // a copy held since construction.
  SettingsStore a(dir / "s.settings"), b(dir / "s.settings");
  a.writeInteger("K", "v", 1);
  EXPECT_EQ(b.readInteger("K", "v"), 1);
  b.writeInteger("K", "v", 2);
  EXPECT_EQ(a.readInteger("K", "v"), 2);
  EXPECT_TRUE(a.deleteKey("K"));
  EXPECT_FALSE(b.keyExists("K"));
}

TEST(SettingsStore, UnwritableDirectoryIsAnErrorNotALoss) {
  // root ignores directory permissions, so the write below would succeed and the test would prove
  // nothing.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
  TempDir dir;
  SettingsStore store(dir / "s.settings");
  store.writeInteger("K", "kept", 1);
  // Without write permission on the directory the next write fails; it must throw SettingsError
  // and leave the earlier value readable.
  std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  EXPECT_THROW(store.writeInteger("K", "new", 2), SettingsError);
  EXPECT_EQ(store.readInteger("K", "kept"), 1);
}

// Several processes write many keys each at the same time; none is lost.
TEST(SettingsStore, ConcurrentWritersInSeveralProcessesLoseNothing) {
  TempDir dir;
  const std::filesystem::path file = dir / "shared.settings";
  constexpr int kWriters = 3, kKeys = 80;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child does its writes in its own process and reports only through the exit status; _exit
    // ends it without running atexit handlers.
    if (pid == 0) {
      int status = 0;
      try {
        SettingsStore store(file);
        for (int k = 0; k < kKeys; ++k) {
          std::string key = "Writer" + std::to_string(w) + "\\Key" + std::to_string(k);
          store.writeInteger(key, "n", w * 1000 + k);
          store.writeString("Shared", "w" + std::to_string(w) + "k" + std::to_string(k), key);
        }
      } catch (...) {
        // Any exception makes the child exit with 1, which the parent's status check reports.
        status = 1;
      }
      ::_exit(status);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  SettingsStore store(file);
  for (int w = 0; w < kWriters; ++w)
    for (int k = 0; k < kKeys; ++k) {
      std::string key = "Writer" + std::to_string(w) + "\\Key" + std::to_string(k);
      ASSERT_EQ(store.readInteger(key, "n"), w * 1000 + k) << key;
      ASSERT_EQ(store.readString("Shared", "w" + std::to_string(w) + "k" + std::to_string(k)), key);
    }
  // The count of 3 writers times 80 values, 240, rules out extra names as well as lost ones.
  EXPECT_EQ(store.valueNames("Shared")->size(), size_t(kWriters * kKeys));
  // No temporary file is left behind.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(entry.path().string().find(".tmp."), std::string::npos) << entry.path();
}

TEST(SettingsStore, RootStoresLiveUnderTheConfigDirectory) {
  TempDir dir;
  const char* old = std::getenv("XDG_CONFIG_HOME");
  std::string saved = old ? old : "";
  ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
  // An absolute XDG_CONFIG_HOME gets the two settings subdirectories appended.
  EXPECT_EQ(settingsDirectory(), std::filesystem::path(dir.path()) / "kestrix" / "settings");
  ::setenv("XDG_CONFIG_HOME", "relative/ignored", 1);  // only absolute paths count
  // A relative value is ignored and the path falls back to one containing .config and the same two
  // subdirectories.
  EXPECT_NE(settingsDirectory().string().find(".config/kestrix/settings"), std::string::npos);
  // The previous value, or its absence, is restored so later tests see the environment unchanged.
  if (old) ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_TRUE(isRootKey(0x80000001u));
  EXPECT_FALSE(isRootKey(0x80000004u));
}

}  // namespace
