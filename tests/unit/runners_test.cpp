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
#include "vm/embedded_image.h"
#include "vm/errors.h"
#include "vm/params.h"

extern char** environ;

using namespace kx;
using namespace kxtest;

namespace {

const std::string kKxvm = KX_KXVM_PATH;
const std::string kKxapp = KX_KXAPP_PATH;

struct Result {
  int status = -1;
  std::string out, err;
};

// Runs exe with args; env entries NAME=VALUE replace the inherited ones.
Result run(const std::string& exe, const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
  TempDir io;
  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    bool replaced = false;
    for (const std::string& over : env)
      replaced |= entry.compare(0, over.find('=') + 1, over, 0, over.find('=') + 1) == 0;
    if (!replaced) envStrings.push_back(entry);
  }
  envStrings.insert(envStrings.end(), env.begin(), env.end());
  std::vector<char*> envp, argv{const_cast<char*>(exe.c_str())};
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  std::string out = io / "out", err = io / "err";
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  Result r;
  pid_t pid;
  if (posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  r.out = readAll(out);
  r.err = readAll(err);
  return r;
}

// The image of a program with one external that no runner exports.
std::string unlinkableImage() {
  return header(100, 5, 0, 0, 0, 1) + std::string(5, '\0') + text("NoSuchExternal_ForRunnerTests");
}

// A program that loads: its run ends with halt(3), or with the error of a
// machine that cannot run yet; either way it got past loading.
void expectLoadedAndRan(const Result& r, const std::string& prefix) {
  if (r.status == 3) {
    EXPECT_EQ(r.err, "");
  } else {
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err.rfind(prefix, 0), 0u) << r.err;
  }
}

}  // namespace

TEST(KxvmCommandLine, LoadFailuresExitWithStatus2AndTheirMessage) {
  TempDir dir;
  writeAll(dir / "notimage.kxx", "hello");
  writeAll(dir / "newer.kxx", haltImage(0, 101));
  writeAll(dir / "unlinkable.kxx", unlinkableImage());
  std::filesystem::create_directory(dir / "folder.kxx");
  struct Case {
    std::string file, message;  // "" : any message
  } cases[] = {
      {dir / "missing", "Cannot open \"" + (dir / "missing") + "\"\n"},
      {dir / "folder", "Cannot open \"" + (dir / "folder") + "\"\n"},
      {dir / "notimage", "This file do not include a code for virtual machine\n"},
      {dir / "newer.kxx", "This program requires version 1.01 of virtual machine\n"},
      {dir / "unlinkable", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string statusFile = dir / "status";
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
  TempDir dir;
  const std::string bom = "\xEF\xBB\xBF";
  std::string script = dir / "hello.kxs";
  writeAll(script, "#!" + kKxvm + "\nprogram Hello;\nbegin\n  WriteLn('hello ' + ParamStr(1))\nend.\n");
  ::chmod(script.c_str(), 0755);
  Result r = run(script, {"there"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "hello there\n");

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
  Result r = run(kKxvm, {dir / "halt3", "a", "b"}, {"KXVM_STATUS_FILE=" + statusFile});
  expectLoadedAndRan(r, "");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(readAll(statusFile), "0");  // no code address in either outcome
}

TEST(KxvmCommandLine, BannerLimitsAndHelp) {
  TempDir home;
  std::vector<std::string> env{"XDG_DATA_HOME=" + home.path(), "HOME=" + home.path()};
  Result banner = run(kKxvm, {}, env);
  EXPECT_EQ(banner.status, 0);
  EXPECT_EQ(banner.out, "Kestrix Virtual Machine 1.00\n");
  EXPECT_EQ(banner.err, "");
  EXPECT_TRUE(std::filesystem::exists(home / "applications/kestrix-kxvm.desktop"));

  Result limits = run(kKxvm, {"-LIMITS"}, env);
  EXPECT_EQ(limits.status, 0);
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
            "Maximum external identifiers count:  4096\n");

  Result help = run(kKxvm, {"-help"}, env);
  EXPECT_EQ(help.status, 0);
  for (const char* word : {"-register", "-limits", "-compile", "-build", "-o OUT", "-help", "KXVM_STATUS_FILE",
                           "ParamStr", "Exit status"})
    EXPECT_NE(help.out.find(word), std::string::npos) << word;

  for (std::vector<std::string> args : {std::vector<std::string>{"-compile"}, {"-build"}, {"-build", "a", "-x", "b"}}) {
    Result r = run(kKxvm, args, env);
    EXPECT_EQ(r.status, 2) << args[0];
    EXPECT_NE(r.err.find("kxvm -help"), std::string::npos);
  }
}

TEST(KxvmCommandLine, RegisterInCapitalsRegistersOnceAndShowsNothing) {
  TempDir home;
  std::vector<std::string> env{"XDG_DATA_HOME=" + home.path()};
  registration::Paths paths = registration::pathsFor(home.path());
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
  for (const Case& c : cases) EXPECT_EQ(registration::execArgument(c.path), c.exec) << c.path;
}

TEST(Standalone, BuiltProgramRunsItsImageAndTheStubAloneDoesNothing) {
  TempDir dir;
  Result stub = run(kKxapp, {"a", "b"});
  EXPECT_EQ(stub.status, 0);
  EXPECT_EQ(stub.out + stub.err, "");

  writeAll(dir / "halt3.kxx", haltImage(3) + text("r.wav") + le32(5) + le32(1) + "x");
  Result built = run(kKxvm, {"-build", dir / "halt3.kxx", "-o", dir / "app"});
  ASSERT_EQ(built.status, 0) << built.err;
  EXPECT_EQ(built.out + built.err, "");
  struct stat st;
  ASSERT_EQ(::stat((dir / "app").c_str(), &st), 0);
  EXPECT_NE(st.st_mode & S_IXUSR, 0u);
  std::string app = readAll(dir / "app"), image = readAll(dir / "halt3.kxx");
  std::string stubBytes = readAll(kKxapp);
  EXPECT_EQ(app, stubBytes + image + embedded::encodeTrailer(stubBytes.size(), image.size()));
  expectLoadedAndRan(run(dir / "app", {"x", "y"}), "Kestrix Application: ");

  // The default name drops the extension.
  ASSERT_EQ(run(kKxvm, {"-build", dir / "halt3"}).status, 0);
  EXPECT_EQ(readAll(dir / "halt3"), app);

  // A damaged trailer counts as no image at all.
  writeAll(dir / "damaged", app.substr(0, app.size() - 1) + "?");
  ::chmod((dir / "damaged").c_str(), 0700);
  Result damaged = run(dir / "damaged", {});
  EXPECT_EQ(damaged.status, 0);
  EXPECT_EQ(damaged.out + damaged.err, "");
}

TEST(Standalone, ImagesThatCannotLoadAreRefusedByKxvmAndReportedByTheProgram) {
  TempDir dir;
  writeAll(dir / "newer.kxx", haltImage(0, 101));
  Result r = run(kKxvm, {"-build", dir / "newer.kxx", "-o", dir / "app"});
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
  EXPECT_EQ(readAll(dir / "two"), program + "second" + embedded::encodeTrailer(program.size(), 6));

  // Replacing in place, and a failure that keeps the old file.
  writeStandalone(dir / "two", "third", dir / "two");
  EXPECT_EQ(readAll(dir / "two"), program + "third" + embedded::encodeTrailer(program.size(), 5));
  EXPECT_THROW(writeStandalone(dir / "absent", "x", dir / "two"), EKXError);
  EXPECT_EQ(readAll(dir / "two"), program + "third" + embedded::encodeTrailer(program.size(), 5));
  size_t entries = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) entries += e.is_regular_file();
  EXPECT_EQ(entries, 3u);  // no temporary file left behind
}

TEST(RunnerPieces, ScriptParamsCountFromTheSecondEntry) {
  struct Case {
    std::vector<const char*> argv;
    int32_t count;
    std::vector<std::string> params;  // ParamStr(0), ParamStr(1), ...
  } cases[] = {
      {{"kxvm", "prog.kxx", "a", "b"}, 2, {"prog.kxx", "a", "b", ""}},
      {{"app", "first"}, 0, {"first", ""}},
      {{"app"}, 0, {"", ""}},
  };
  for (const Case& c : cases) {
    std::vector<char*> argv;
    for (const char* a : c.argv) argv.push_back(const_cast<char*>(a));
    runner::storeScriptParams(int(argv.size()), argv.data());
    EXPECT_EQ(scriptParamCount(), c.count);
    for (size_t i = 0; i < c.params.size(); ++i) EXPECT_EQ(scriptParam(int32_t(i)), c.params[i]);
    EXPECT_EQ(scriptParam(-1), "");
  }
  setScriptParams({});
}

TEST(RunnerPieces, CompilationErrorTextLayout) {
  std::vector<CompileDiagnostic> diagnostics{
      {"/src/demo.kxs", 3, 5, "Undeclared identifier 'x'"},
      {"/src/demo.kxs", 0, 0, "Cannot find resource 'a.bmp'"},
      {"/src/unit.kxs", 4, 0, "no column"},
      {"", 0, 0, "Too many errors"},
  };
  EXPECT_EQ(formatCompilationErrors(diagnostics),
            "Compilation errors:\n"
            "demo.kxs(3): Undeclared identifier 'x'\n"
            "demo.kxs: Cannot find resource 'a.bmp'\n"
            "unit.kxs: no column\n"
            "Too many errors");
  EXPECT_EQ(kxvm::machineKilobytes(), 1616);
}
