// The on-disk StdLib cache: a hit gives the same image as compiling, a
// changed StdLib source or another program header is never served from it,
// and a damaged file is ignored and written again.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "compiler/compiler.h"
#include "compiler/stdlib_cache_file.h"
#include "vm/machine.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

TKXVM& machine() {
  static TKXVM vm;
  return vm;
}

void writeFile(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

// A private copy of the units beside the programs (the compiler looks for
// StdLib in the program's directory first), and a cache directory.
class StdLibCacheFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kx-stdlib-cache-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "cache");
    fs::copy(KX_SOURCE_UNITS_DIR, dir_, fs::copy_options::recursive);
    writeFile(dir_ / "hello.kxs", "program Hello;\nbegin\n  WriteLn('Hello');\nend.\n");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Compiles a program file with the cache; the image bytes, or the errors.
  std::string compile(const std::string& name, bool useCache = true) {
    TKXCompiler compiler;
    compiler.AttachMachine(&machine());
    compiler.SetOptions(kOptLinkStdLib | kOptOptimize);
    if (useCache) compiler.SetStdLibCacheDirectory((dir_ / "cache").string());
    if (!compiler.CompileFile((dir_ / name).string())) {
      std::string errors = "errors:";
      for (const TKXErrorRec& e : compiler.Errors().items()) errors += " " + e.Message;
      return errors;
    }
    std::ostringstream image;
    machine().SaveToStream(image);
    return image.str();
  }

  std::vector<fs::path> cacheFiles() {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir_ / "cache")) files.push_back(entry.path());
    return files;
  }

  // The single cache file, with its inode and modification time: a hit
  // reads it and leaves it alone, a miss writes a new one in its place.
  struct Stamp {
    ino_t inode = 0;
    int64_t mtime = 0;
    bool operator==(const Stamp&) const = default;
  };
  Stamp stamp(const fs::path& file) {
    struct stat st {};
    ::stat(file.c_str(), &st);
    return {st.st_ino, int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
  }

  fs::path dir_;
};

TEST_F(StdLibCacheFile, HitGivesTheSameImageAsCompiling) {
  const std::string reference = compile("hello.kxs", false);
  ASSERT_EQ(reference.rfind("errors:", 0), std::string::npos) << reference;
  EXPECT_TRUE(cacheFiles().empty());

  EXPECT_EQ(compile("hello.kxs"), reference);  // miss: compiles and writes
  ASSERT_EQ(cacheFiles().size(), 1u);
  const fs::path file = cacheFiles()[0];
  const Stamp written = stamp(file);

  EXPECT_EQ(compile("hello.kxs"), reference);  // hit: reads only
  EXPECT_EQ(stamp(file), written);
  EXPECT_EQ(cacheFiles().size(), 1u);
}

// Resource directives read before StdLib is linked survive a cache hit.
// A hit read from the file can become the compiler's in-memory cache: its
// tables must still be sound when the next compilation reads them from there.
TEST_F(StdLibCacheFile, HitKeptInMemoryServesTheNextCompilation) {
  auto image = [&](TKXCompiler& compiler, bool useCache) {
    compiler.AttachMachine(&machine());
    compiler.SetOptions(kOptLinkStdLib | kOptOptimize | kOptCacheStdLib);
    if (useCache) compiler.SetStdLibCacheDirectory((dir_ / "cache").string());
    if (!compiler.CompileFile((dir_ / "hello.kxs").string())) return std::string("errors");
    std::ostringstream out;
    machine().SaveToStream(out);
    return out.str();
  };
  TKXCompiler plain, writer, reader;
  const std::string reference = image(plain, false);
  ASSERT_NE(reference, "errors");
  EXPECT_EQ(image(writer, true), reference);  // miss: writes the file
  ASSERT_EQ(cacheFiles().size(), 1u);
  const Stamp written = stamp(cacheFiles()[0]);
  for (int run = 0; run < 3; ++run) {  // from the file, then from memory
    SCOPED_TRACE(run);
    EXPECT_EQ(image(reader, true), reference);
  }
  EXPECT_EQ(stamp(cacheFiles()[0]), written);
}

TEST_F(StdLibCacheFile, HitKeepsTheResourcesNamedSoFar) {
  writeFile(dir_ / "pic.bmp", "BM" + std::string(12, '\1') + std::string("\x28\0\0\0", 4) + std::string(8, '\2'));
  writeFile(dir_ / "res.kxs", "{$R pic.bmp}\nbegin\n  WriteLn('Hello');\nend.\n");
  const std::string reference = compile("res.kxs", false);
  ASSERT_EQ(reference.rfind("errors:", 0), std::string::npos) << reference;
  ASSERT_NE(reference.find("pic.bmp"), std::string::npos) << "the picture is in the image";
  EXPECT_EQ(compile("res.kxs"), reference);  // miss
  EXPECT_EQ(compile("res.kxs"), reference);  // hit
}

TEST_F(StdLibCacheFile, ChangedIncludeIsCompiledAgain) {
  ASSERT_EQ(compile("hello.kxs").rfind("errors:", 0), std::string::npos);
  ASSERT_EQ(cacheFiles().size(), 1u);
  // A new declaration in one of StdLib's include files must be seen.
  std::string core = readFile(dir_ / "stdlib" / "Core.inc");
  writeFile(dir_ / "stdlib" / "Core.inc", core + "\nfunction CacheProbe: Integer;\nbegin\n  Result := 7;\nend;\n");
  // Same file and header as before: the same cache file is looked up.
  writeFile(dir_ / "hello.kxs", "program Hello;\nbegin\n  WriteLn(IntToStr(CacheProbe));\nend.\n");
  const Stamp before = stamp(cacheFiles()[0]);
  const std::string image = compile("hello.kxs");
  EXPECT_EQ(image.rfind("errors:", 0), std::string::npos) << image;
  EXPECT_EQ(image, compile("hello.kxs", false));
  EXPECT_NE(stamp(cacheFiles()[0]), before);  // written again
  // Touching StdLib.kxs itself without changing it keeps the cache valid.
  fs::last_write_time(dir_ / "StdLib.kxs", fs::file_time_type::clock::now());
  const Stamp after = stamp(cacheFiles()[0]);
  EXPECT_EQ(compile("hello.kxs"), image);
  EXPECT_EQ(stamp(cacheFiles()[0]), after);
}

TEST_F(StdLibCacheFile, ProgramHeaderIsPartOfTheKey) {
  // The header's name is declared before StdLib is linked: a cache made for
  // program Hello must not leave the name Hello behind in another program.
  ASSERT_EQ(compile("hello.kxs").rfind("errors:", 0), std::string::npos);
  writeFile(dir_ / "other.kxs", "program Other;\nvar Hello: Integer;\nbegin\n  Hello := 1;\n  WriteLn(IntToStr(Hello));\nend.\n");
  const std::string other = compile("other.kxs");
  EXPECT_EQ(other.rfind("errors:", 0), std::string::npos) << other;
  EXPECT_EQ(other, compile("other.kxs", false));
  // A program named like a StdLib function fails the same way with and without a cache.
  writeFile(dir_ / "clash.kxs", "program Clash;\nfunction Clash: Integer;\nbegin\n  Result := 1;\nend;\nbegin\nend.\n");
  EXPECT_EQ(compile("clash.kxs", false), "errors: Identifier 'Clash' is already used");
  EXPECT_EQ(compile("clash.kxs"), "errors: Identifier 'Clash' is already used");
  EXPECT_EQ(compile("clash.kxs"), "errors: Identifier 'Clash' is already used");
}

TEST_F(StdLibCacheFile, DamagedFileIsIgnoredAndWrittenAgain) {
  const std::string reference = compile("hello.kxs", false);
  ASSERT_EQ(compile("hello.kxs"), reference);
  const fs::path file = cacheFiles()[0];
  const std::string good = readFile(file);
  ASSERT_GT(good.size(), 200u);

  struct Damage {
    const char* what;
    std::string bytes;
  };
  std::string flipped = good;
  flipped[good.size() / 2] = char(flipped[good.size() / 2] ^ 0x40);
  std::string otherFormat = good;
  otherFormat[8] = char(otherFormat[8] + 1);  // the format word: checksums still match
  std::string bigLength = good;
  bigLength[36] = '\xff', bigLength[37] = '\xff', bigLength[38] = '\xff';  // the payload length
  const Damage damages[] = {
      {"empty", ""},
      {"header only", good.substr(0, 48)},
      {"truncated", good.substr(0, good.size() / 2)},
      {"one bit flipped in the payload", flipped},
      {"payload length too large", bigLength},
      {"written in another format", otherFormat},
      {"longer than written", good + "trailing"},
      {"not a cache", std::string(4096, 'x')},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    writeFile(file, d.bytes);
    EXPECT_EQ(compile("hello.kxs"), reference);
    EXPECT_EQ(readFile(file), good);  // replaced by a sound file
    const Stamp repaired = stamp(file);
    EXPECT_EQ(compile("hello.kxs"), reference);
    EXPECT_EQ(stamp(file), repaired);  // and that one is used
  }
}

TEST_F(StdLibCacheFile, UnwritableDirectoryOnlyCostsTheCache) {
  writeFile(dir_ / "blocked", "a file where the cache directory should be");
  TKXCompiler compiler;
  compiler.AttachMachine(&machine());
  compiler.SetOptions(kOptLinkStdLib | kOptOptimize);
  compiler.SetStdLibCacheDirectory((dir_ / "blocked" / "kestrix").string());
  EXPECT_TRUE(compiler.CompileFile((dir_ / "hello.kxs").string()));
  std::ostringstream image;
  machine().SaveToStream(image);
  EXPECT_EQ(image.str(), compile("hello.kxs", false));
}

}  // namespace
}  // namespace kx
