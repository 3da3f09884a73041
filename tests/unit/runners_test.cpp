// kxvm and kxapp as users meet them: statuses, messages, banner, limits,
// registration, standalone programs.  The programs are run as processes on
// image files the tests write.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstring>

#include "runners/compile_hook.h"
#include "runners/kxvm_cli.h"
#include "runners/registration.h"
#include "runners/run_program.h"
#include "runners/standalone.h"
#include "tests/unit/image_test_util.h"
#include "tests/unit/run_process.h"
#include "vm/embedded_image.h"
#include "vm/errors.h"
#include "vm/params.h"

using namespace kx;
using namespace kxtest;

namespace {

// The build provides these paths to the built kxvm and kxapp, and every runner test starts these
// binaries as processes.
const std::string kKxvm = KX_KXVM_PATH;
const std::string kKxapp = KX_KXAPP_PATH;

// The image of a program with one external that no runner exports.
std::string unlinkableImage() {
  // The header is followed by five zero bytes and the name of one external that no runner exports.
  // The image reads, but linking fails, so its exact message is not checked.
  return header(100, 5, 0, 0, 0, 1) + std::string(5, '\0') + text("NoSuchExternal_ForRunnerTests");
}

// A program that loads: its run ends with halt(3), or with the error of a
// machine that cannot run yet; either way it got past loading.
void expectLoadedAndRan(const Result& r, const std::string& prefix) {
  // Status 3 means the halt ran, and standard error must then be empty. Otherwise the status must
  // be 1, and standard error must start with prefix: rfind(prefix, 0) == 0 tests for a leading
  // prefix, so an empty prefix accepts any message.
  if (r.status == 3) {
    EXPECT_EQ(r.err, "");
  } else {
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err.rfind(prefix, 0), 0u) << r.err;
  }
}

}  // namespace

// Every load failure exits with 2, writes nothing to standard output and leaves "0" in the status
// file. A name without an extension that cannot be opened reports both names it tried, .kxx then
// .kxs, and a directory counts as unopenable. A name with an extension is tried only as given. An
// empty expected message, used for the unlinkable case, only requires that some message appears.
TEST(KxvmCommandLine, LoadFailuresExitWithStatus2AndTheirMessage) {
  TempDir dir;
  writeAll(dir / "notimage.kxx", "hello");
  writeAll(dir / "newer.kxx", haltImage(0, 101));
  writeAll(dir / "unlinkable.kxx", unlinkableImage());
  std::filesystem::create_directory(dir / "folder.kxx");
  struct Case {
    std::string file, message;  // "" : any message
  } cases[] = {
      {dir / "missing", "Cannot open \"" + (dir / "missing") + "\" (tried \"" + (dir / "missing.kxx") + "\" and \"" +
                            (dir / "missing.kxs") + "\")\n"},
      {dir / "folder", "Cannot open \"" + (dir / "folder") + "\" (tried \"" + (dir / "folder.kxx") + "\" and \"" +
                           (dir / "folder.kxs") + "\")\n"},
      {dir / "missing.kxx", "Cannot open \"" + (dir / "missing.kxx") + "\"\n"},
      {dir / "missing.txt", "Cannot open \"" + (dir / "missing.txt") + "\"\n"},
      {dir / "notimage", "This file do not include a code for virtual machine\n"},
      {dir / "newer.kxx", "This program requires version 1.01 of virtual machine\n"},
      {dir / "unlinkable", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string statusFile = dir / "status";
    // "stale" is written first, so reading "0" afterwards proves that kxvm rewrote the file.
    writeAll(statusFile, "stale");
    Result r = run(kKxvm, {c.file, "arg"}, {"KXVM_STATUS_FILE=" + statusFile});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(r.err.empty());
    if (!c.message.empty()) {
      EXPECT_EQ(r.err, c.message);
    }
    EXPECT_EQ(readAll(statusFile), "0");
  }
}

// The source extension matches whatever its case, so all three names are compiled and fail as
// compilations. With -compile, the failure must leave no broken.kxx behind.
TEST(KxvmCommandLine, SourcesAreCompiledWhateverTheCaseOfTheirExtension) {
  TempDir dir;
  for (std::string name : {"broken.kxs", "BROKEN.KXS", "Mixed.Kxs"}) {
    writeAll(dir / name, "this is not a program");
    Result r = run(kKxvm, {dir / name});
    EXPECT_EQ(r.status, 2) << name;
    // Never loaded as an image: a compilation failure.
    EXPECT_TRUE(r.err == "compiling is not available yet\n" || r.err.rfind("Compilation errors:\n", 0) == 0)
        << name << ": " << r.err;
  }
  Result r = run(kKxvm, {"-compile", dir / "broken.kxs"});
  EXPECT_EQ(r.status, 2);
  EXPECT_FALSE(std::filesystem::exists(dir / "broken.kxx"));
}

// A source with an interpreter line runs as a command.  That line and a
// byte-order mark leave the line numbers of diagnostics as they are, in the
// program and in the units it uses, compiled or only checked (-syntax).
TEST(KxvmCommandLine, ScriptsRunAsCommandsThroughTheirInterpreterLine) {
  // Mode 0755 makes the script executable. Starting it directly then goes through its #! line to
  // kxvm, and "there" arrives as ParamStr(1).
  TempDir dir;
  const std::string bom = "\xEF\xBB\xBF";
  std::string script = dir / "hello.kxs";
  writeAll(script, "#!" + kKxvm + "\nprogram Hello;\nbegin\n  WriteLn('hello ' + ParamStr(1))\nend.\n");
  ::chmod(script.c_str(), 0755);
  Result r = run(script, {"there"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "hello there\n");

  // Both files start with a byte-order mark and a #! line. The unit is compiled first, so its
  // error is listed before the program's.
  writeAll(dir / "helper.kxs", bom + "#!/usr/bin/env kxvm\nunit Helper;\ninterface\nvar h: Integer;\n"
                                     "implementation\nprocedure Fill;\nbegin\n  h := 'x'\nend;\nend.\n");
  std::string broken = dir / "broken.kxs";
  writeAll(broken, bom + "#!/usr/bin/env kxvm\nprogram Broken;\nuses Helper;\nbegin\n  h := 'y'\nend.\n");
  r = run(kKxvm, {broken});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "Compilation errors:\n"
            "helper.kxs(9): Cannot assign a value of type 'Char' to variable of type 'Integer'\n"
            "broken.kxs(6): Cannot assign a value of type 'Char' to variable of type 'Integer'\n");
  writeAll(broken, bom + "#!/usr/bin/env kxvm\nprogram Broken;\nbegin\n  h := 1;\n  h := 1 % 2\nend.\n");
  r = run(kKxvm, {"-syntax", broken});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "broken.kxs(5): Unknown symbol: %\nbroken.kxs(5): Missing operator or semicolon\n");
}

TEST(KxvmCommandLine, ProgramThatLoadsIsRunAndReportsItsStatus) {
  TempDir dir;
  writeAll(dir / "halt3.kxx", haltImage(3));
  std::string statusFile = dir / "status";
  // The two extra arguments go to the program. The status file reads "0" whether the halt or a
  // machine error ended the run.
  Result r = run(kKxvm, {dir / "halt3", "a", "b"}, {"KXVM_STATUS_FILE=" + statusFile});
  expectLoadedAndRan(r, "");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(readAll(statusFile), "0");  // no code address in either outcome
}

// A program that names itself and echoes its arguments.
std::string echoSource(const std::string& name) {
  // The program writes name, then ParamStr(0) through ParamStr(ParamCount) each in brackets, so
  // the output shows which text ran and how its arguments are numbered.
  return "program Echo;\nvar i: Integer;\nbegin\n  Write('" + name +
         "');\n  for i := 0 to ParamCount do Write(' [' + ParamStr(i) + ']');\n  WriteLn;\nend.\n";
}

// Resolves the first argument. When both exist, both.kxx wins over a newer both.kxs, so "source"
// is printed rather than "newer source". A lone .kxs, a bare file and a .txt file are all compiled
// as sources. image.bin, a copy of the image, is recognised by its content. The directory
// folder.kxx is skipped in favour of folder.kxs. "-" compiles standard input, with ParamStr(0)
// equal to "-". Everything after the file, "-v" included, belongs to the script.
TEST(KxvmCommandLine, FileNamesAreResolvedAndTheRestBelongsToTheScript) {
  TempDir dir;
  writeAll(dir / "both.kxs", echoSource("source"));
  ASSERT_EQ(run(kKxvm, {"-compile", dir / "both.kxs"}).status, 0);
  writeAll(dir / "both.kxs", echoSource("newer source"));  // the image wins all the same
  writeAll(dir / "only.kxs", echoSource("only source"));
  writeAll(dir / "script", echoSource("bare source"));
  writeAll(dir / "notes.txt", echoSource("text source"));
  writeAll(dir / "image.bin", readAll(dir / "both.kxx"));
  std::filesystem::create_directory(dir / "folder.kxx");
  writeAll(dir / "folder.kxs", echoSource("past a folder"));
  struct Case {
    std::string file, input, out;
  } cases[] = {
      {dir / "both", "", "source [" + (dir / "both") + "] [-v] [x]\n"},
      {dir / "only", "", "only source [" + (dir / "only") + "] [-v] [x]\n"},
      {dir / "script", "", "bare source [" + (dir / "script") + "] [-v] [x]\n"},
      {dir / "notes.txt", "", "text source [" + (dir / "notes.txt") + "] [-v] [x]\n"},
      {dir / "image.bin", "", "source [" + (dir / "image.bin") + "] [-v] [x]\n"},
      {dir / "folder", "", "past a folder [" + (dir / "folder") + "] [-v] [x]\n"},
      {"-", echoSource("piped"), "piped [-] [-v] [x]\n"},
  };
  for (const Case& c : cases) {
    Result r = run(kKxvm, {c.file, "-v", "x"}, {}, c.input);
    EXPECT_EQ(r.status, 0) << c.file << ": " << r.err;
    EXPECT_EQ(r.out, c.out);
  }
  Result piped = run(kKxvm, {"-"}, {}, "program Broken; begin x end.");
  EXPECT_EQ(piped.status, 2);
  EXPECT_EQ(piped.err.rfind("Compilation errors:\n<stdin>(1): ", 0), 0u) << piped.err;
}

// -sandbox turns loading any native module into the load error "Cannot load module", with status
// 2, whether the program comes as source, image or standard input. crash.kxs shows that the
// refusal happens before any native call. The last case shows that -sandbox after the file is just
// a script argument.
TEST(KxvmCommandLine, SandboxRefusesModuleFunctionsAndNothingElse) {
  TempDir dir;
  writeAll(dir / "native.kxs",
           "function CAbs(n: Integer): Integer; external 'abs' in 'libc.so.6';\n"
           "begin WriteLn(IntToStr(CAbs(-5))) end.\n");
  // A pointer parameter declared as an Integer: native code that would
  // take the process down.
  writeAll(dir / "crash.kxs",
           "function CStrLen(p: Integer): Integer; external 'strlen' in 'libc.so.6';\n"
           "begin WriteLn(IntToStr(CStrLen(1))) end.\n");
  writeAll(dir / "echo.kxs", echoSource("echo"));
  // Compiled first, so that dir/native opens native.kxx for the image case.
  ASSERT_EQ(run(kKxvm, {"-compile", dir / "native.kxs"}).status, 0);
  std::string refused = "Cannot load module \"libc.so.6\"\n";
  struct Case {
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string out, err;
  } cases[] = {
      {{dir / "native.kxs"}, "", 0, "5\n", ""},  // the feature stays without the option
      {{"-sandbox", dir / "native.kxs"}, "", 2, "", refused},
      {{"-SANDBOX", dir / "native"}, "", 2, "", refused},  // the image
      {{"-sandbox", "-"}, readAll(dir / "native.kxs"), 2, "", refused},
      {{"-sandbox", dir / "crash.kxs"}, "", 2, "", refused},
      {{"-sandbox", dir / "echo.kxs", "-sandbox", "x"}, "", 0,
       "echo [" + (dir / "echo.kxs") + "] [-sandbox] [x]\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    std::string statusFile = dir / "status";
    Result r = run(kKxvm, c.args, {"KXVM_STATUS_FILE=" + statusFile}, c.input);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(readAll(statusFile), "0");
  }
}

// A run-time error exits with 1. The first line of standard error names the error and the code
// address; the status file holds that address after its first character. A second line gives
// file(line,column) only when the program was compiled from the source that sits beside it. An
// error inside a unit points into the unit's file.
TEST(KxvmCommandLine, RunTimeErrorsAreFollowedByTheirSourcePosition) {
  TempDir dir;
  writeAll(dir / "convert.kxs", "program Convert;\nvar n: Integer;\nbegin\n  n := StrToInt('12x');\nend.\n");
  writeAll(dir / "helper.kxs",
           "unit Helper;\ninterface\nprocedure Fail; forward;\nimplementation\nprocedure Fail;\n"
           "begin\n  raise 'Boom';\nend;\nend.\n");
  writeAll(dir / "usesunit.kxs", "program UsesUnit;\nuses Helper;\nbegin\n  Fail;\nend.\n");
  std::string range = "program Range;\nvar a: array[0..3] of Integer; i: Integer;\nbegin\n  i := 7;\n  a[i] := 1;\nend.\n";
  writeAll(dir / "range.kxs", range);
  ASSERT_EQ(run(kKxvm, {"-compile", dir / "range.kxs"}).status, 0);
  // edited.kxx is range's image placed beside a different edited.kxs, and alone.kxx has no source
  // beside it. Neither gets a position line.
  writeAll(dir / "edited.kxx", readAll(dir / "range.kxx"));
  writeAll(dir / "edited.kxs", "program Range;\nbegin\nend.\n");
  writeAll(dir / "alone.kxx", readAll(dir / "range.kxx"));
  struct Case {
    std::string file, input, firstLine, position;  // position "": no second line
  } cases[] = {
      {dir / "convert.kxs", "", "Conversion error", "convert.kxs(4,23): '12x' is not a valid integer value"},
      {dir / "usesunit.kxs", "", "Boom", "helper.kxs(7,15): Boom"},
      {dir / "range.kxs", "", "Out of array range", "range.kxs(5,6): Out of array range"},
      {dir / "range", "", "Out of array range", "range.kxs(5,6): Out of array range"},  // the image
      {"-", range, "Out of array range", "<stdin>(5,6): Out of array range"},
      {dir / "edited", "", "Out of array range", ""},  // its source changed since
      {dir / "alone", "", "Out of array range", ""},   // no source beside it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string statusFile = dir / "status";
    Result r = run(kKxvm, {c.file}, {"KXVM_STATUS_FILE=" + statusFile}, c.input);
    EXPECT_EQ(r.status, 1);
    // Adding 1 keeps the newline. With no newline, npos + 1 wraps to 0, first is empty, and the
    // comparison fails.
    std::string first = r.err.substr(0, r.err.find('\n') + 1);
    std::string address = readAll(statusFile).substr(1);
    EXPECT_EQ(first, "Runtime error: \"" + c.firstLine + "\" at " + address + "\n");
    EXPECT_EQ(r.err.substr(first.size()), c.position.empty() ? "" : c.position + "\n");
  }
}

// Each layout is a directory symlink to the real units plus a link to or copy of kxvm. The
// environment entry without "=" removes KX_UNITS_DIR, and the run starts in dir, which holds no
// units.
TEST(KxvmCommandLine, FindsStdLibInABuildTreeElsewhereAndUnderAnInstallPrefix) {
  // kxvm as a build configured with -B elsewhere leaves it (the units linked
  // beside it) and as installed, with KX_UNITS_DIR unset and no units in the
  // current directory.
  TempDir dir;
  namespace fs = std::filesystem;
  fs::path units = fs::path(kKxvm).parent_path() / "units";
  struct Layout {
    std::string program, units;
  } layouts[] = {
      {dir / "elsewhere/runners/kxvm", dir / "elsewhere/runners/units"},
      {dir / "prefix/bin/kxvm", dir / "prefix/share/kestrix/units"},
  };
  writeAll(dir / "hello.kxs", "begin WriteLn('hello') end.");
  for (const Layout& l : layouts) {
    fs::create_directories(fs::path(l.program).parent_path());
    fs::create_directories(fs::path(l.units).parent_path());
    // canonical gives the symlink an absolute target that does not depend on the working
    // directory.
    fs::create_directory_symlink(fs::canonical(units), l.units);
    std::error_code ec;
    // A hard link can fail, for example across file systems. ec then holds the error, and the
    // binary is copied instead.
    fs::create_hard_link(kKxvm, l.program, ec);
    if (ec) fs::copy_file(kKxvm, l.program);
    Result r = run(l.program, {dir / "hello.kxs"}, {"KX_UNITS_DIR"}, "", dir.path());
    EXPECT_EQ(r.status, 0) << l.program << ": " << r.err;
    EXPECT_EQ(r.out, "hello\n");
  }
}

// Output that cannot be written fails the run with a message, whether the
// script's own write fails or the text it leaves in a file at its end.
TEST(KxvmCommandLine, OutputThatCannotBeWrittenFailsTheRun) {
  // Writes to /dev/full fail as "Disk full". hello.kxs writes to standard output redirected there,
  // which fails as an I/O run-time error. buffered.kxs writes through its own CTextFile to
  // /dev/full, and that failure is reported when the text is written out at the end.
  TempDir dir;
  writeAll(dir / "hello.kxs", "program Hello; begin WriteLn('Hello') end.");
  writeAll(dir / "buffered.kxs",
           "program Buffered; var f: CTextFile;\n"
           "begin f := CTextFile.Create('/dev/full', tfRewrite); f.WriteLn('lost') end.");
  struct Case {
    std::string script, redirect, message;
  } cases[] = {
      {"hello.kxs", ">/dev/full", "Runtime error: \"I/O Error\""},
      {"buffered.kxs", ">/dev/null", "Could not write \"/dev/full\": Disk full\n"},
  };
  for (const Case& c : cases) {
    std::string err = dir / "err";
    // std::system lets the shell apply the redirections. Standard error is caught in a file, and
    // the return value is a wait status read with WIFEXITED and WEXITSTATUS.
    int status = std::system(("'" + kKxvm + "' '" + (dir / c.script) + "' " + c.redirect + " 2>'" + err + "'").c_str());
    ASSERT_TRUE(WIFEXITED(status)) << c.script;
    EXPECT_EQ(WEXITSTATUS(status), runner::kStatusRunError) << c.script;
    EXPECT_NE(readAll(err).find(c.message), std::string::npos) << c.script << ": " << readAll(err);
  }
}

// Library containers that keep their contents in host memory share one
// budget: a script that fills them gets "Out of memory" instead of taking
// the host's memory, and what it gives back can be used again.
TEST(KxvmCommandLine, HostMemoryBudgetStopsLibraryContainers) {
  // The budget is 8, which -limits shows as 8192kB. Each 9 << 20 byte file (9 MiB) exceeds it. So
  // do 1000 strings of 100000 characters, a 50000000-byte stream and 100 writes of 100000 bytes.
  // ReadLn from /dev/zero never meets a line end. After L.Clear, 50 strings (5000000 bytes) fit
  // again, so released memory is counted back. The script catches every failure, so the run ends
  // with status 0 and an empty standard error.
  TempDir dir;
  writeAll(dir / "big.txt", std::string(9 << 20, 'a'));
  std::string settings = std::string("[Software\\Big]\n") + "\"v\"=\"" + std::string(9 << 20, 'v') + "\"\n";
  writeAll(dir / "big.reg", settings);
  writeAll(dir / "fill.kxs",
           "var L: CStrings; M: CMemoryStream; T: CTextFile; R: CRegistry; i: Integer; s: string;\n"
           "procedure Show(const what: string);\n"
           "begin WriteLn(what + ': ' + ErrName + ': ' + ErrMessage); end;\n"
           "begin\n"
           "  L := CStrings.Create; s := StringOfChar('x', 100000);\n"
           "  try for i := 1 to 1000 do L.Add(s); except Show('list'); end;\n"
           "  L.Clear; for i := 1 to 50 do L.Add(s);\n"
           "  WriteLn('again ' + IntToStr(L.Count));\n"
           "  try L.Text := StringOfChar('y', 9000000); except Show('text'); end;\n"
           "  L.Free; L := CStrings.Create;\n"
           "  try L.LoadFromFile('big.txt'); except Show('load'); end;\n"
           "  M := CMemoryStream.Create;\n"
           "  try M.Size := 50000000; except Show('size'); end;\n"
           "  try for i := 1 to 100 do M.Write(s, 100000); except Show('write'); end;\n"
           "  M.Free;\n"
           "  T := CTextFile.Create('/dev/zero', 0);\n"
           "  try s := T.ReadLn; except Show('readln'); end;\n"
           "  T.Free;\n"
           "  R := CRegistry.Create;\n"
           "  try R.RestoreKey('Software\\Kx\\Big', 'big.reg'); except Show('restore'); end;\n"
           "  R.Free;\n"
           "end.\n");
  // The run starts in dir, so big.txt and big.reg resolve there. HOME and XDG_CONFIG_HOME also
  // point into dir.
  Result r = run(kKxvm, {"-hostmemory", "8", "fill.kxs"}, {"XDG_CONFIG_HOME=" + dir.path(), "HOME=" + dir.path()},
                 "", dir.path());
  const std::string oom = ": EOutOfMemory: Out of memory\n";
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "list" + oom + "again 50\ntext" + oom + "load" + oom + "size" + oom + "write" + oom +
                       "readln" + oom + "restore" + oom);
  EXPECT_EQ(r.status, 0);

  Result limits = run(kKxvm, {"-HostMemory", "8", "-limits"});
  EXPECT_EQ(limits.status, 0);
  // Option names ignore case. The value 8 is shown as 8192kB, so it counts units of 1024kB.
  EXPECT_NE(limits.out.find("\nHost memory of library containers:  8192kB\n"), std::string::npos) << limits.out;
  // Each argument list is refused with status 2 and a pointer to -help. In order: the value is
  // missing, zero, has a suffix, has no script after it, is given twice, or is too large.
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"-hostmemory"}, {"-hostmemory", "0", "fill.kxs"}, {"-hostmemory", "8k", "fill.kxs"},
           {"-hostmemory", "8"}, {"-hostmemory", "8", "-hostmemory", "9", "fill.kxs"},
           {"-hostmemory", "99999999999", "fill.kxs"}}) {
    Result bad = run(kKxvm, args, {}, "", dir.path());
    EXPECT_EQ(bad.status, 2) << args.back();
    EXPECT_EQ(bad.out, "") << args.back();
    EXPECT_NE(bad.err.find("(see kxvm -help)"), std::string::npos) << bad.err;
  }
}

TEST(KxvmCommandLine, BannerLimitsAndHelp) {
  TempDir home;
  std::vector<std::string> env{"XDG_DATA_HOME=" + home.path(), "HOME=" + home.path()};
  // A bare start only informs: registration belongs to -register.
  Result banner = run(kKxvm, {}, env);
  // A start without arguments prints the banner and usage, exits 0 and writes nothing under the
  // temporary home.
  EXPECT_EQ(banner.status, 0);
  EXPECT_EQ(banner.out, "Kestrix Virtual Machine 1.00\n\n" + kxvm::usageText());
  EXPECT_EQ(banner.err, "");
  EXPECT_TRUE(std::filesystem::is_empty(home.path()));

  Result limits = run(kKxvm, {"-LIMITS"}, env);
  EXPECT_EQ(limits.status, 0);
  // The default host budget, 4194304kB, is 4 × 1024 × 1024 kB. The 1616kB of memory matches
  // machineKilobytes(), which is checked at the end of the file.
  EXPECT_EQ(limits.out,
            "Kestrix Virtual Machine 1.00\n"
            "\n"
            "KXVM version:  1.00\n"
            "Internal compiler version:  1.00\n"
            "Memory:  1616kB\n"
            "Maximum code and data size:  1024kB\n"
            "Stack size:  1kB\n"
            "Maximum strings count:  2 x 131072\n"
            "Maximum global identifiers count:  4096\n"
            "Maximum external identifiers count:  4096\n"
            "Host memory of library containers:  4194304kB\n");

  Result help = run(kKxvm, {"-help"}, env);
  EXPECT_EQ(help.status, 0);
  for (const char* word : {"-register", "-limits", "-compile", "-build", "-o OUT", "-help", "KXVM_STATUS_FILE",
                           "ParamStr", "Exit status", "kxvm - [ARGS...]", "-version", "KX_UNITS_DIR",
                           "-sandbox FILE [ARGS...]", "Cannot load module"})
    EXPECT_NE(help.out.find(word), std::string::npos) << word;

  struct Case {
    std::vector<std::string> args;
    std::string out;
  } informing[] = {
      {{"-h"}, help.out},
      {{"--HELP"}, help.out},
      {{"--version"}, "Kestrix Virtual Machine 1.00\n"},
      {{"-v"}, "Kestrix Virtual Machine 1.00\n"},
      {{"-V", "ignored.kxs"}, "Kestrix Virtual Machine 1.00\n"},
  };
  // -h and --HELP print the full help. -v, -V and --version print only the banner line, and a file
  // after -V is ignored. Placed after a file, -v is instead a script argument.
  for (const Case& c : informing) {
    Result r = run(kKxvm, c.args, env);
    EXPECT_EQ(r.status, 0) << c.args[0];
    EXPECT_EQ(r.out, c.out) << c.args[0];
    EXPECT_EQ(r.err, "") << c.args[0];
  }
  // Unknown options fail with status 2. "-registers" shows that an option must match in full, not
  // by prefix.
  for (std::string option : {"-x", "--verbose", "-registers"}) {
    Result r = run(kKxvm, {option, "prog.kxs"}, env);
    EXPECT_EQ(r.status, 2) << option;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "kxvm: Unknown option \"" + option + "\"\n" + kxvm::usageText());
  }

  // Each option here lacks something: -compile or -build with no file, -build with an option among
  // its arguments, and -sandbox with no file, followed by an option, or given twice.
  for (std::vector<std::string> args : {std::vector<std::string>{"-compile"}, {"-build"}, {"-build", "a", "-x", "b"},
                                        {"-sandbox"}, {"-sandbox", "-v", "prog.kxs"}, {"-sandbox", "-sandbox", "p"}}) {
    Result r = run(kKxvm, args, env);
    EXPECT_EQ(r.status, 2) << args[0];
    EXPECT_NE(r.err.find("kxvm -help"), std::string::npos);
  }
}

TEST(KxvmCommandLine, RegisterInCapitalsRegistersOnceAndShowsNothing) {
  TempDir home;
  std::vector<std::string> env{"XDG_DATA_HOME=" + home.path()};
  registration::Paths paths = registration::pathsFor(home.path());
  // -register works in any case. It writes the desktop entry, the MIME package and the icon, and
  // prints nothing.
  Result r = run(kKxvm, {"-REGISTER"}, env);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out + r.err, "");
  std::string desktop = readAll(paths.desktopEntry);
  EXPECT_NE(desktop.find("Exec=" + registration::execArgument(kKxvm) + " %f\n"), std::string::npos) << desktop;
  EXPECT_NE(readAll(paths.mimePackage).find("<glob pattern=\"*.kxx\"/>"), std::string::npos);
  EXPECT_NE(readAll(paths.icon).find("<svg"), std::string::npos);

  // Existing entries are the user's now: a second registration keeps them.
  writeAll(paths.desktopEntry, "edited");
  writeAll(paths.mimePackage, "edited too");
  r = run(kKxvm, {"-register"}, env);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(readAll(paths.desktopEntry), "edited");
  EXPECT_EQ(readAll(paths.mimePackage), "edited too");

  // Registration that cannot write is silent.
  TempDir locked;
  ::chmod(locked.path().c_str(), 0500);
  // The parent directory has mode 0500, so sub cannot be created. Registration still exits 0 and
  // prints nothing.
  r = run(kKxvm, {"-register"}, {"XDG_DATA_HOME=" + (locked / "sub")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out + r.err, "");
}

TEST(Registration, WritesWhatIsMissingAndNeverChangesWhatExists) {
  TempDir home;
  registration::Paths paths = registration::pathsFor(home.path());
  std::filesystem::create_directories(home / "mime/packages");
  std::filesystem::create_directories(home / "icons/hicolor/scalable/apps");
  writeAll(paths.mimePackage, "user's own");
  writeAll(paths.icon, "stale icon");

  // Writes only what is missing. The existing MIME package stays, but the stale icon is rewritten
  // because the desktop entry it goes with was missing. Once the entry exists, a second call with
  // another path changes neither the entry nor the icon.
  registration::registerFileTypes(home.path(), "/opt/Kestrix 1.0/kxvm");
  EXPECT_EQ(readAll(paths.mimePackage), "user's own");
  EXPECT_NE(readAll(paths.icon), "stale icon");  // belongs to the missing entry
  std::string desktop = readAll(paths.desktopEntry);
  EXPECT_NE(desktop.find("Exec=\"/opt/Kestrix 1.0/kxvm\" %f\n"), std::string::npos) << desktop;
  EXPECT_NE(desktop.find("MimeType=application/x-kestrix-executable;text/x-kestrix-source;\n"), std::string::npos);

  writeAll(paths.icon, "user's icon");
  registration::registerFileTypes(home.path(), "/elsewhere/kxvm");
  EXPECT_EQ(readAll(paths.desktopEntry), desktop);
  EXPECT_EQ(readAll(paths.icon), "user's icon");
}

// What registration writes is what packaging/ installs, the desktop entry
// naming the runner by its path instead of kxvm on the PATH.
TEST(Registration, WritesThePackagedFiles) {
  TempDir home;
  registration::Paths paths = registration::pathsFor(home.path());
  registration::registerFileTypes(home.path(), "/opt/Kestrix 1.0/kxvm");
  const std::filesystem::path packaging = KX_PACKAGING_DIR;
  // What registration writes must equal the files in KX_PACKAGING_DIR. The desktop entry differs
  // only in its Exec line, which is swapped before the comparison.
  EXPECT_EQ(readAll(paths.mimePackage), readAll(packaging / "kestrix.xml"));
  EXPECT_EQ(readAll(paths.icon), readAll(packaging / "kestrix-kxvm.svg"));
  std::string packaged = readAll(packaging / "kestrix-kxvm.desktop");
  const std::string exec = "\nExec=kxvm %f\n";
  ASSERT_NE(packaged.find(exec), std::string::npos) << packaged;
  packaged.replace(packaged.find(exec), exec.size(), "\nExec=\"/opt/Kestrix 1.0/kxvm\" %f\n");
  EXPECT_EQ(readAll(paths.desktopEntry), packaged);
}

TEST(Registration, ExecArgumentsAreQuotedForDesktopEntries) {
  struct Case {
    const char* path;
    const char* exec;
  } cases[] = {
      {"/usr/bin/kxvm", "/usr/bin/kxvm"},
      {"/opt/my tools/kxvm", "\"/opt/my tools/kxvm\""},
      {"/opt/$HOME/kxvm", R"("/opt/\\$HOME/kxvm")"},
      {"/opt/a\"b/kxvm", R"("/opt/a\\"b/kxvm")"},
      {"/opt/back\\slash", R"("/opt/back\\\\slash")"},
      {"/opt/100%/kxvm", "/opt/100%%/kxvm"},
  };
  // A path with no special character is used bare. A space forces double quotes. Inside the
  // quotes, $ and " each get two backslashes in front, and a backslash becomes four. % is doubled
  // whether or not the path is quoted.
  for (const Case& c : cases) EXPECT_EQ(registration::execArgument(c.path), c.exec) << c.path;
}

TEST(Standalone, BuiltProgramRunsItsImageAndTheStubAloneDoesNothing) {
  TempDir dir;
  // kxapp alone carries no image, so it exits 0 and prints nothing.
  Result stub = run(kKxapp, {"a", "b"});
  EXPECT_EQ(stub.status, 0);
  EXPECT_EQ(stub.out + stub.err, "");

  // One resource record is appended to the image, so the built program carries resources too.
  writeAll(dir / "halt3.kxx", haltImage(3) + text("r.wav") + le32(5) + le32(1) + "x");
  Result built = run(kKxvm, {"-build", dir / "halt3.kxx", "-o", dir / "app"});
  ASSERT_EQ(built.status, 0) << built.err;
  EXPECT_EQ(built.out + built.err, "");
  struct stat st;
  ASSERT_EQ(::stat((dir / "app").c_str(), &st), 0);
  EXPECT_NE(st.st_mode & S_IXUSR, 0u);
  std::string app = readAll(dir / "app"), image = readAll(dir / "halt3.kxx");
  std::string stubBytes = readAll(kKxapp);
  // A built program is exactly kxapp's bytes, then the image, then a trailer encoding the stub
  // size and the image size.
  EXPECT_EQ(app, stubBytes + image + embedded::encodeTrailer(stubBytes.size(), image.size()));
  expectLoadedAndRan(run(dir / "app", {"x", "y"}), "Kestrix Application: ");

  // The default name drops the extension.
  ASSERT_EQ(run(kKxvm, {"-build", dir / "halt3"}).status, 0);
  // Without -o, the output takes the input's name minus .kxx.
  EXPECT_EQ(readAll(dir / "halt3"), app);

  // A trailer that is there but wrong is reported; a program without one
  // is the bare stub and stays silent.
  std::string program = stubBytes + image;
  std::string badName = app;
  // Changes one byte inside the trailer.
  badName[app.size() - 48] = 's';
  // Without a trailer the program is the bare stub, with status 0 and no output. A changed last
  // byte, a changed trailer byte, an offset past the file, or an image two bytes short each give
  // status 2 and the load message.
  struct Case {
    const char* what;
    std::string bytes;
    int status;
  } cases[] = {
      {"no trailer", program, 0},
      {"magic", app.substr(0, app.size() - 1) + "?", 2},
      {"name", badName, 2},
      {"offset out of range", program + embedded::encodeTrailer(program.size() + 1, 0), 2},
      {"image cut short", program.substr(0, program.size() - 2) + embedded::encodeTrailer(stubBytes.size(), image.size()),
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeAll(dir / "damaged", c.bytes);
    ::chmod((dir / "damaged").c_str(), 0700);
    Result damaged = run(dir / "damaged", {});
    EXPECT_EQ(damaged.status, c.status);
    EXPECT_EQ(damaged.out, "");
    EXPECT_EQ(damaged.err, c.status == 0 ? "" : "Kestrix Application: Cannot load source for virtual machine\n");
  }
}

TEST(Standalone, ArgumentsAreNumberedAsUnderKxvm) {
  TempDir dir;
  writeAll(dir / "echo.kxs", echoSource("echo"));
  ASSERT_EQ(run(kKxvm, {"-build", dir / "echo.kxs"}).status, 0);
  Result r = run(dir / "echo", {"a", "b"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "echo [" + (dir / "echo") + "] [a] [b]\n");

  // Found through PATH (argv[0] without a directory), ParamStr(0) is still
  // a path to the program.
  pid_t pid;
  char name[] = "echo";
  char* argv[] = {name, nullptr};
  std::string out = dir / "out";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_EQ(posix_spawn(&pid, (dir / "echo").c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_EQ(readAll(out), "echo [" + std::filesystem::canonical(dir / "echo").string() + "]\n");
}

TEST(Standalone, ImagesThatCannotLoadAreRefusedByKxvmAndReportedByTheProgram) {
  TempDir dir;
  writeAll(dir / "newer.kxx", haltImage(0, 101));
  Result r = run(kKxvm, {"-build", dir / "newer.kxx", "-o", dir / "app"});
  // -build refuses an image that cannot load, a missing input and an output in a missing
  // directory, each with status 2. The first case creates no app.
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "This program requires version 1.01 of virtual machine\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "app"));

  r = run(kKxvm, {"-build", dir / "halt.kxx", "-o", dir / "app"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "Cannot open \"" + (dir / "halt.kxx") + "\"\n");

  writeAll(dir / "halt.kxx", haltImage(0));
  r = run(kKxvm, {"-build", dir / "halt.kxx", "-o", dir / "no/such/dir/app"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "Cannot save to \"" + (dir / "no/such/dir/app") + "\"\n");

  // Written directly, as the IDE may: the program itself reports the load.
  struct Case {
    std::string image, message;
  } cases[] = {
      {haltImage(0, 101), "This program requires version 1.01 of virtual machine"},
      {"garbage", "This file do not include a code for virtual machine"},
      {haltImage(0).substr(0, 30), "Cannot load source for virtual machine"},
      {unlinkableImage(), ""},
  };
  for (const Case& c : cases) {
    // writeStandalone builds the program without those checks, so the program reports each bad
    // image itself. It exits with status 2 and prefixes every message with "Kestrix Application:
    // ". The cut image is reported as "Cannot load source".
    writeStandalone(kKxapp, c.image, dir / "direct");
    Result d = run(dir / "direct", {});
    EXPECT_EQ(d.status, 2) << c.message;
    EXPECT_EQ(d.err.rfind("Kestrix Application: ", 0), 0u) << d.err;
    if (!c.message.empty()) {
      EXPECT_EQ(d.err, "Kestrix Application: " + c.message + "\n");
    }
  }
}

TEST(Standalone, WriterReusesOnlyTheProgramPartOfABuiltStubAndFailsCleanly) {
  TempDir dir;
  std::string program = "PROGRAM";
  writeAll(dir / "stub", program);
  writeStandalone(dir / "stub", "first image", dir / "one");
  writeStandalone(dir / "one", "second", dir / "two");
  // "one" already holds PROGRAM, "first image" and a trailer. Yet "two" holds only PROGRAM,
  // "second" and a trailer for sizes 7 and 6, so only the program part of a built stub is reused.
  EXPECT_EQ(readAll(dir / "two"), program + "second" + embedded::encodeTrailer(program.size(), 6));

  // Replacing in place, and a failure that keeps the old file.
  writeStandalone(dir / "two", "third", dir / "two");
  EXPECT_EQ(readAll(dir / "two"), program + "third" + embedded::encodeTrailer(program.size(), 5));
  // A stub that cannot be read throws EKXError and leaves "two" as it was.
  EXPECT_THROW(writeStandalone(dir / "absent", "x", dir / "two"), EKXError);
  EXPECT_EQ(readAll(dir / "two"), program + "third" + embedded::encodeTrailer(program.size(), 5));
  size_t entries = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) entries += e.is_regular_file();
  // Only stub, one and two remain.
  EXPECT_EQ(entries, 3u);  // no temporary file left behind
}

TEST(RunnerPieces, ScriptParamsFollowTheProgram) {
  struct Case {
    std::string program;
    std::vector<const char*> args;
    int32_t count;
    std::vector<std::string> params;  // ParamStr(0), ParamStr(1), ...
  } cases[] = {
      {"prog.kxx", {"a", "b"}, 2, {"prog.kxx", "a", "b", ""}},
      {"/opt/app", {"first"}, 1, {"/opt/app", "first", ""}},
      {"/opt/app", {}, 0, {"/opt/app", ""}},
  };
  for (const Case& c : cases) {
    std::vector<char*> argv;
    for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
    // The program becomes ParamStr(0) and the arguments follow from ParamStr(1). The count
    // excludes ParamStr(0). Any index past the count, or below zero, gives "".
    runner::storeScriptParams(c.program, int(argv.size()), argv.data());
    EXPECT_EQ(scriptParamCount(), c.count);
    for (size_t i = 0; i < c.params.size(); ++i) EXPECT_EQ(scriptParam(int32_t(i)), c.params[i]);
    EXPECT_EQ(scriptParam(-1), "");
  }
  // Clears the global parameters for later tests.
  setScriptParams({});
}

TEST(RunnerPieces, CompilationErrorTextLayout) {
  std::vector<CompileDiagnostic> diagnostics{
      {"/src/demo.kxs", 3, 5, "Undeclared identifier 'x'"},
      {"/src/demo.kxs", 0, 0, "Cannot find resource 'a.bmp'"},
      {"/src/unit.kxs", 4, 0, "no column"},
      {"", 0, 0, "Too many errors"},
  };
  // Paths are cut to their base names. A position appears only when the column is nonzero, and
  // even then only the line is shown: (3,5) becomes "(3)", while (4,0) shows no position. An empty
  // file leaves the bare message, and the text ends without a newline.
  EXPECT_EQ(formatCompilationErrors(diagnostics),
            "Compilation errors:\n"
            "demo.kxs(3): Undeclared identifier 'x'\n"
            "demo.kxs: Cannot find resource 'a.bmp'\n"
            "unit.kxs: no column\n"
            "Too many errors");
  // Matches "Memory:  1616kB" in the -limits output.
  EXPECT_EQ(kxvm::machineKilobytes(), 1616);
}
