// Files, directories and processes through their exports: file names, masks,
// file operations in a temporary directory, dates, programs, parameters and
// known folders.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "classes/registry.h"
#include "file_size_limit.h"
#include "native_harness.h"
#include "runtime/exports.h"
#include "runtime/files.h"
#include "temp_dir.h"
#include "vm/link.h"
#include "vm/params.h"

using namespace kx;
using kx::test::CallOutcome;
using kx::test::MachineVar;
using kx::test::NativeHarness;
using kx::test::StringVar;
using kx::test::TempDir;

namespace {

// Calls exports through one harness; args_ keeps every pushed argument text alive until the
// fixture is destroyed, and dir_ gives each test a fresh temporary directory.
class FilesTest : public ::testing::Test {
 protected:
  // Registers the class library once for the whole suite.
  static void SetUpTestSuite() { classes::registerClasses(); }

  // Pushes string arguments (kept alive until the call) and calls.
  CallOutcome call(const char* name, std::initializer_list<std::string> texts, std::initializer_list<int32_t> ints = {}) {
    // All strings are pushed before all integers, so only exports that take their texts first can
    // be called this way.
    for (const auto& t : texts) {
      args_.push_back(std::make_unique<StringVar>(t));
      h_.pushAddr(args_.back()->ref());
    }
    for (int32_t i : ints) h_.push(i);
    return h_.call(name);
  }
  // Pushes like call, then the result slot last, and returns the text stored there.
  std::string text(const char* name, std::initializer_list<std::string> texts, std::initializer_list<int32_t> ints = {}) {
    StringVar result;
    for (const auto& t : texts) {
      args_.push_back(std::make_unique<StringVar>(t));
      h_.pushAddr(args_.back()->ref());
    }
    for (int32_t i : ints) h_.push(i);
    h_.pushAddr(result.address());
    h_.call(name);
    return std::string(result.view());
  }
  // Expects a BFunc result and reads any nonzero cell as true.
  bool yes(const char* name, std::initializer_list<std::string> texts, std::initializer_list<int32_t> ints = {}) {
    CallOutcome r = call(name, texts, ints);
    EXPECT_EQ(r.kind, CallKind::BFunc) << name;
    return r.cell != 0;
  }
  // Expects an FFunc result and returns its real value.
  double real(const char* name, std::initializer_list<std::string> texts, std::initializer_list<int32_t> ints = {}) {
    CallOutcome r = call(name, texts, ints);
    EXPECT_EQ(r.kind, CallKind::FFunc) << name;
    return r.real;
  }

  NativeHarness h_;
  std::vector<std::unique_ptr<StringVar>> args_;
  TempDir dir_;
};

// The runtime library registers its file and process functions itself: a
// program linking the runtime without the class library finds them (ctest
// runs each test in a process of its own, so nothing registered them before).
TEST(FileExportGroups, ComeWithTheRuntimeLibrary) {
  runtime::registerExports();
  for (const char* name : {"ExtractFileName", "FileExists", "ShellExecute", "FormatDateTime"})
    EXPECT_NE(findExport(name), 0u) << name;
}

TEST_F(FilesTest, FileNameArithmetic) {
  // Only the last extension is replaced or extracted and dots in directory names do not count; "/"
  // without its delimiter becomes empty, and a leading "//server/share" is taken as the drive.
  struct Case {
    const char* fn;
    std::vector<std::string> args;
    const char* expected;
  } cases[] = {
      {"ChangeFileExt", {"/a.b/c", ".txt"}, "/a.b/c.txt"},
      {"ChangeFileExt", {"dir/x.tar.gz", ".zip"}, "dir/x.tar.zip"},
      {"ChangeFileExt", {"x.txt", ""}, "x"},
      {"ExtractFileExt", {"archive.tar.gz"}, ".gz"},
      {"ExtractFileExt", {"/dir.x/file"}, ""},
      {"ExtractFilePath", {"/home/u/a b.txt"}, "/home/u/"},
      {"ExtractFilePath", {"name"}, ""},
      {"ExtractFileDir", {"/home/u/a.txt"}, "/home/u"},
      {"ExtractFileDir", {"/a.txt"}, "/"},
      {"ExtractFileName", {"/home/u/ä ö.txt"}, "ä ö.txt"},
      {"ExtractFileDrive", {"/home/u"}, ""},
      {"ExtractFileDrive", {"//server/share/dir/f"}, "//server/share"},
      {"IncludeTrailingBackslash", {"/tmp"}, "/tmp/"},
      {"IncludeTrailingBackslash", {"/tmp/"}, "/tmp/"},
      {"ExcludeTrailingBackslash", {"/tmp/"}, "/tmp"},
      {"ExcludeTrailingBackslash", {"/"}, ""},
      {"ExtractRelativePath", {"/a/b/c.txt", "/a/d/e.txt"}, "../d/e.txt"},
      {"ExtractRelativePath", {"/a/b/", "/a/b/c/f"}, "c/f"},
      {"ExpandFileName", {"/a/./b/../c"}, "/a/c"},
  };
  // Each case pushes its argument texts in order, then the result slot.
  for (const auto& c : cases) {
    StringVar result;
    std::vector<std::unique_ptr<StringVar>> keep;
    for (const auto& a : c.args) {
      keep.push_back(std::make_unique<StringVar>(a));
      h_.pushAddr(keep.back()->ref());
    }
    h_.pushAddr(result.address());
    CallOutcome r = h_.call(c.fn);
    EXPECT_EQ(r.kind, CallKind::ResultSlot);
    EXPECT_EQ(result.view(), c.expected) << c.fn << "(" << c.args[0] << ")";
  }
  // Changing into the temporary directory gives ExpandFileName a known base for relative names.
  ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
  EXPECT_EQ(text("ExpandFileName", {"sub/x"}), dir_ / "sub/x");
  // The index is 1-based: position 2 of "a/b" is the '/', while 0 and 3 are not.
  EXPECT_TRUE(yes("IsPathDelimiter", {"a/b"}, {2}));
  EXPECT_FALSE(yes("IsPathDelimiter", {"a/b"}, {3}));
  EXPECT_FALSE(yes("IsPathDelimiter", {"a/b"}, {0}));
}

TEST_F(FilesTest, ProcessPathSplitsAgainstTheCurrentDirectory) {
  ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
  // Starts as 'x' so that the export's write is visible; its low byte must become 0, as a path
  // here has no drive letter.
  MachineVar<int32_t> drive('x');
  StringVar dir, file, name("sub dir/f ü.txt");
  // The name goes by reference; drive, dir and file are the addresses the export writes to.
  h_.pushAddr(name.ref()).pushAddr(drive.address()).pushAddr(dir.address()).pushAddr(file.address());
  CallOutcome r = h_.call("ProcessPath");
  EXPECT_EQ(r.kind, CallKind::Func);
  EXPECT_EQ(r.cell, 0);
  EXPECT_EQ(drive.get() & 0xFF, 0);
  // The relative directory is resolved against the current directory and comes back without a
  // trailing slash.
  EXPECT_EQ(dir.view(), dir_ / "sub dir");
  EXPECT_EQ(file.view(), "f ü.txt");
}

TEST_F(FilesTest, Masks) {
  struct Case {
    const char* name;
    const char* mask;
    bool match;
  } cases[] = {
      {"Report.TXT", "*.txt", true},  {"report.txt", "r?port.*", true}, {"report.txt", "*.doc", false},
      {"a1.c", "a[0-9].c", true},     {"ab.c", "a[0-9].c", false},      {"ab.c", "a[!0-9].c", true},
      {"ÄRGER.txt", "ärger*", true},  {"x", "*", true},                 {"", "*", true},
      {"abc", "a*c*", true},          {"abc", "?", false},              {"über", "?ber", true},
  };
  // Matching ignores case, for non-ASCII letters too, '?' takes one whole character such as 'ü',
  // and "*" also matches the empty name.
  for (const auto& c : cases) EXPECT_EQ(runtime::matchesMask(c.name, c.mask), c.match) << c.name << " " << c.mask;
  EXPECT_TRUE(yes("MatchesMask", {"File.Kxs", "*.kxs"}));
  try {
    call("MatchesMask", {"a", "ab[c"});
    FAIL() << "an unterminated set is an invalid mask";
  } catch (const Exception& e) {
    // The number in the message is the 1-based place of the unclosed '['.
    EXPECT_STREQ(e.what(), "'ab[c' is an invalid mask at (3)");
  }
}

TEST_F(FilesTest, FilesAndDirectoriesSucceedAndFail) {
  // Names with spaces and non-ASCII letters check that paths pass through unchanged.
  const std::string file = dir_ / "a b ä.txt", other = dir_ / "zweite Datei ö.txt", sub = dir_ / "neu ü";
  TempDir::write(file, "eins");
  EXPECT_TRUE(yes("FileExists", {file}));
  // FileExists is false for a directory, just as DirectoryExists is false for a file.
  EXPECT_FALSE(yes("FileExists", {dir_.path()}));
  EXPECT_FALSE(yes("FileExists", {dir_ / "missing"}));
  EXPECT_TRUE(yes("DirectoryExists", {dir_.path()}));
  EXPECT_FALSE(yes("DirectoryExists", {file}));

  // CopyFile: the flag protects an existing target; a copy onto itself keeps the file.
  EXPECT_TRUE(yes("CopyFile", {file, other}, {0}));
  EXPECT_EQ(TempDir::read(other), "eins");
  TempDir::write(other, "zwei");
  // A nonzero flag refuses an existing target, leaving "zwei" in place.
  EXPECT_FALSE(yes("CopyFile", {file, other}, {-1}));
  EXPECT_EQ(TempDir::read(other), "zwei");
  EXPECT_TRUE(yes("CopyFile", {file, other}, {0}));
  EXPECT_EQ(TempDir::read(other), "eins");
  // Copying a file onto itself returns false and leaves its content.
  EXPECT_FALSE(yes("CopyFile", {file, file}, {0}));
  EXPECT_EQ(TempDir::read(file), "eins");
  EXPECT_FALSE(yes("CopyFile", {dir_ / "missing", other}, {0}));
  // A copy over a file that fails part-way leaves that file as it was.
  TempDir::write(file, std::string(64 * 1024, 'x'));
  // In a child whose files may not grow past 4096 bytes, copying 64 KiB fails, the child exits
  // with 1 for false, and the target must still hold "eins".
  EXPECT_EQ(kx::test::withFileSizeLimit(4096, [&] { return yes("CopyFile", {file, other}, {0}); }), 1);
  EXPECT_EQ(TempDir::read(other), "eins");
  TempDir::write(file, "eins");

  // RenameFile never replaces an existing target.
  TempDir::write(other, "zwei");
  EXPECT_FALSE(yes("RenameFile", {file, other}));
  EXPECT_EQ(TempDir::read(other), "zwei");
  EXPECT_EQ(TempDir::read(file), "eins");
  const std::string moved = dir_ / "verschoben ß.txt";
  EXPECT_TRUE(yes("RenameFile", {file, moved}));
  EXPECT_FALSE(yes("FileExists", {file}));
  EXPECT_EQ(TempDir::read(moved), "eins");
  EXPECT_FALSE(yes("RenameFile", {dir_ / "missing", dir_ / "x"}));

  // Directories.
  EXPECT_TRUE(yes("CreateDir", {sub}));
  // Creating an existing directory fails, as does one whose parent is missing; ForceDirectories
  // creates every level and succeeds again when they already exist.
  EXPECT_FALSE(yes("CreateDir", {sub}));
  EXPECT_FALSE(yes("CreateDir", {dir_ / "no/such/parent"}));
  EXPECT_TRUE(yes("ForceDirectories", {sub + "/x y/z"}));
  EXPECT_TRUE(yes("ForceDirectories", {sub + "/x y/z"}));
  EXPECT_FALSE(yes("ForceDirectories", {moved + "/below a file"}));
  // An empty name raises EInOutError instead of returning false.
  EXPECT_THROW(call("ForceDirectories", {""}), EInOutError);
  // The export is registered under a name that ends in a space; looking it up without the space
  // gives 0.
  EXPECT_FALSE(yes("RemoveDir ", {sub})) << "not empty";
  EXPECT_FALSE(yes("DeleteFile", {sub + "/x y/z"})) << "a directory is no file";
  EXPECT_TRUE(yes("RemoveDir ", {sub + "/x y/z"}));
  EXPECT_EQ(findExport("RemoveDir"), 0u);

  // DeleteFile.
  EXPECT_TRUE(yes("DeleteFile", {moved}));
  // Deleting a file that is already gone returns false.
  EXPECT_FALSE(yes("DeleteFile", {moved}));

  // Current directory.
  EXPECT_TRUE(yes("SetCurrentDir", {sub}));
  EXPECT_EQ(text("GetCurrentDir", {}), sub);
  EXPECT_FALSE(yes("SetCurrentDir", {dir_ / "missing"}));
  // A failed SetCurrentDir leaves the current directory where it was.
  EXPECT_EQ(text("GetCurrentDir", {}), sub);

  // FileSearch: as given, then the ";" list.
  TempDir::write(sub + "/x y/found.txt", "");
  // The missing directory in the list is passed over and the search goes on to the next entry; a
  // file found nowhere gives empty text.
  EXPECT_EQ(text("FileSearch", {"found.txt", dir_ / "missing;" + sub + "/x y"}), sub + "/x y/found.txt");
  EXPECT_EQ(text("FileSearch", {"nowhere.txt", sub}), "");
}

TEST_F(FilesTest, AttributesFollowTheModeBits) {
  const std::string file = dir_ / "f.txt", hidden = dir_ / ".hidden";
  TempDir::write(file, "x");
  TempDir::write(hidden, "x");
  // A plain file reports 32, a name starting with a dot adds 2, a directory has 16 set, and a
  // missing file gives -1.
  EXPECT_EQ(call("FileGetAttr", {file}).cell, 32);
  EXPECT_EQ(call("FileGetAttr", {hidden}).cell, 32 | 2);
  EXPECT_EQ(call("FileGetAttr", {dir_.path()}).cell & 16, 16);
  EXPECT_EQ(call("FileGetAttr", {dir_ / "missing"}).cell, -1);

  // Setting 1 clears every write bit of the mode and setting 0 restores the plain value; success
  // returns 0, a missing file ENOENT.
  EXPECT_EQ(call("FileSetAttr", {file}, {1}).cell, 0);
  EXPECT_EQ(call("FileGetAttr", {file}).cell, 32 | 1);
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0222, 0u);
  EXPECT_EQ(call("FileSetAttr", {file}, {0}).cell, 0);
  EXPECT_EQ(call("FileGetAttr", {file}).cell, 32);
  EXPECT_EQ(call("FileSetAttr", {dir_ / "missing"}, {1}).cell, ENOENT);
}

TEST_F(FilesTest, DatesRoundTripInLocalTime) {
  const std::string file = dir_ / "datiert ä.txt";
  TempDir::write(file, "x");
  // 2024-02-29 13:45:30 (TZ=UTC in the test environment).
  const double date = 45351.0 + (13 * 3600 + 45 * 60 + 30) / 86400.0;
  args_.push_back(std::make_unique<StringVar>(file));
  h_.pushAddr(args_.back()->ref()).pushReal(date);
  CallOutcome set = h_.call("FileSetDate");
  EXPECT_EQ(set.kind, CallKind::BFunc);
  // FileSetDate reports success as -1.
  EXPECT_EQ(set.cell, -1);
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // (45351 - 25569) * 86400 + 49530 = 1709214330, 25569 being the number of days from 1899-12-30
  // to 1970-01-01.
  EXPECT_EQ(int64_t(st.st_mtim.tv_sec), 1709214330);
  EXPECT_NEAR(real("FileGetDate", {file}), date, 1e-9);

  // Odd seconds come back rounded down to two.
  args_.push_back(std::make_unique<StringVar>(file));
  h_.pushAddr(args_.back()->ref()).pushReal(date + 1 / 86400.0);
  h_.call("FileSetDate");
  // 13:45:31 is written but read back as 13:45:30.
  EXPECT_NEAR(real("FileGetDate", {file}), date, 1e-9);

  EXPECT_EQ(real("FileGetDate", {dir_ / "missing"}), 0.0);
  // A NaN and a date as large as 1e12 are both refused with 0.
  for (double bad : {std::nan(""), 1e12}) {
    args_.push_back(std::make_unique<StringVar>(file));
    h_.pushAddr(args_.back()->ref()).pushReal(bad);
    EXPECT_EQ(h_.call("FileSetDate").cell, 0);
  }
  args_.push_back(std::make_unique<StringVar>(dir_ / "missing"));
  h_.pushAddr(args_.back()->ref()).pushReal(date);
  EXPECT_EQ(h_.call("FileSetDate").cell, 0);

  // Dates before 1899-12-30 keep the time of day as a positive fraction.
  int64_t secs;
  int32_t nanos;
  ASSERT_TRUE(runtime::dateTimeToUnixTime(-1.25, secs, nanos));
  // -1.25 is one day before 1899-12-30 plus a quarter day: -2209161600 is 1899-12-30 in Unix
  // seconds, 86400 is taken off for the day and 6 hours are added for the 0.25.
  EXPECT_EQ(secs, -2209161600LL - 86400 + 6 * 3600);
  EXPECT_DOUBLE_EQ(runtime::unixTimeToDateTime(secs, 0), -1.25);
}

TEST_F(FilesTest, DrivesReportTheRootFileSystem) {
  // The values 3 and 0 yield real figures, while 1 and 26 give -1.
  EXPECT_GT(real("DiskSize", {}, {3}), 0.0);
  EXPECT_GE(real("DiskFree", {}, {0}), 0.0);
  EXPECT_EQ(real("DiskFree", {}, {1}), -1.0);
  EXPECT_EQ(real("DiskSize", {}, {26}), -1.0);
  EXPECT_EQ(call("GetLogicalDrives", {}).cell, 4);
  EXPECT_NE(call("GetDriveType", {"/"}).cell, 1);
  // A missing path gives 1, an existing one something else.
  EXPECT_EQ(call("GetDriveType", {dir_ / "missing"}).cell, 1);
}

TEST_F(FilesTest, CommandLinesSplitIntoArguments) {
  struct Case {
    const char* line;
    std::vector<std::string> args;
  } cases[] = {
      {"prog a  b", {"prog", "a", "b"}},
      {R"("my prog" "a b" c)", {"my prog", "a b", "c"}},
      {R"(p "say \"hi\"" x\"y)", {"p", "say \"hi\"", "x\"y"}},
      {R"(p "a ""quoted"" word")", {"p", "a \"quoted\" word"}},
      {R"(p C:\dir\ "end\\")", {"p", "C:\\dir\\", "end\\"}},
      {R"(p "")", {"p", ""}},
      {"   ", {}},
  };
  // Backslashes escape quotes, two quotes inside a quoted part give one quote, backslashes before
  // no quote stay as they are, two before a closing quote give one, "" is an empty argument and a
  // blank line gives none.
  for (const auto& c : cases) EXPECT_EQ(runtime::splitCommandLine(c.line), c.args) << c.line;
}

TEST_F(FilesTest, RunProgramPassesQuotedArguments) {
  const std::string script = dir_ / "my prog ä.sh", out = dir_ / "out.txt";
  TempDir::write(script, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > \"$(dirname \"$0\")/out.txt\"\n");
  ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
  // The line quotes the script path (with a space and non-ASCII letters), an argument with a
  // space, one with escaped quotes, a plain one and an empty one.
  const std::string line = "\"" + script + "\" \"a b\" \"say \\\"hi\\\"\" plain \"\"";
  // With -1 the call waits, so the output is there as soon as it returns.
  EXPECT_TRUE(yes("RunProgram", {line}, {-1}));
  EXPECT_EQ(TempDir::read(out), "[a b]\n[say \"hi\"]\n[plain]\n[]\n");
  EXPECT_FALSE(yes("RunProgram", {dir_ / "missing program"}, {-1}));
  EXPECT_FALSE(yes("RunProgram", {""}, {0}));

  // Without waiting: the child runs and is reaped.
  ::unlink(out.c_str());
  // With 0 the call returns at once; the loop polls up to 200 times at 10 ms for the script's
  // file.
  EXPECT_TRUE(yes("RunProgram", {"\"" + script + "\" later"}, {0}));
  for (int i = 0; i < 200 && TempDir::read(out).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(TempDir::read(out), "[later]\n");
}

TEST_F(FilesTest, ShellExecuteStartsProgramsAndReportsFailures) {
  const std::string script = dir_ / "run me.sh", out = dir_ / "out.txt";
  TempDir::write(script, "#!/bin/sh\nprintf '%s|' \"$@\" > out.txt\n");
  ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
  // The file is named relative to the directory argument, which also serves as the script's
  // working directory since it writes out.txt by a relative name; a result above 32 means success.
  CallOutcome r = call("ShellExecute", {"open", "run me.sh", "\"x y\" z", dir_.path()}, {1});
  EXPECT_EQ(r.kind, CallKind::Func);
  EXPECT_GT(r.cell, 32);
  for (int i = 0; i < 200 && TempDir::read(out).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(TempDir::read(out), "x y|z|");
  // The test expects 2 for a missing file, 3 for a missing directory and 31 for an unknown verb.
  EXPECT_EQ(call("ShellExecute", {"", dir_ / "missing.txt", "", ""}, {1}).cell, 2);
  EXPECT_EQ(call("ShellExecute", {"", "x", "", dir_ / "missing"}, {1}).cell, 3);
  EXPECT_EQ(call("ShellExecute", {"frobnicate", script, "", ""}, {1}).cell, 31);
}

TEST_F(FilesTest, ParametersAsTheRunnerStoredThem) {
  // Index 0 is the program name; ParamCount counts only the two after it, and indices out of range
  // give empty text.
  setScriptParams({"prog.kxx", "a b", "c"});
  EXPECT_EQ(call("ParamCount", {}).cell, 2);
  EXPECT_EQ(text("ParamStr", {}, {0}), "prog.kxx");
  EXPECT_EQ(text("ParamStr", {}, {1}), "a b");
  EXPECT_EQ(text("ParamStr", {}, {3}), "");
  EXPECT_EQ(text("ParamStr", {}, {-1}), "");
}

// HOME and XDG_CONFIG_HOME point into the temporary directory and XDG_DATA_HOME is removed, so
// each folder follows from these alone.
TEST_F(FilesTest, KnownFoldersComeFromTheXdgDirectories) {
  ::setenv("HOME", dir_.path().c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (dir_ / "conf").c_str(), 1);
  ::unsetenv("XDG_DATA_HOME");
  std::filesystem::create_directories(dir_ / "conf");
  // $HOME inside the file is expanded to the home set above.
  TempDir::write(dir_ / "conf/user-dirs.dirs", "# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Meine Dokumente\"\n");
  EXPECT_EQ(text("GetFolderPath", {}, {5}), dir_ / "Meine Dokumente");
  // The desktop, not listed in the file, falls back to $HOME/Desktop; 0x1A gives the config
  // folder, 0x1C the default data folder and 0x28 the home itself.
  EXPECT_EQ(text("GetFolderPath", {}, {0}), dir_ / "Desktop");
  EXPECT_EQ(text("GetFolderPath", {}, {0x1A}), dir_ / "conf");
  EXPECT_EQ(text("GetFolderPath", {}, {0x1C}), dir_ / ".local/share");
  EXPECT_EQ(text("GetFolderPath", {}, {0x28}), dir_.path());
  EXPECT_EQ(text("GetFolderPath", {}, {0x7F}), "");
  // Plain 5 only reports the folder, while 0x8005 returns the same path and creates the directory.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "Meine Dokumente"));
  EXPECT_EQ(text("GetFolderPath", {}, {0x8005}), dir_ / "Meine Dokumente");
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "Meine Dokumente"));
}

}  // namespace
