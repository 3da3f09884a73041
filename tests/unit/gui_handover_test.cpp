// kxvm hands a program that uses windows to kxvm-gui and runs every other
// program without Qt: what the user sees must not change on the way (the
// arguments, the status file, standard output, the positions of run-time
// errors), and -build picks the matching stub.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/unit/image_test_util.h"
#include "tests/unit/run_process.h"
#include "tests/unit/temp_dir.h"

using namespace kxtest;

namespace {

const std::string kKxvm = KX_KXVM_PATH;

// No display, and (setsid) no terminal: dialogs give their cancel answers.
const std::vector<std::string> kHeadless = {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"};

Result runHeadless(const std::vector<std::string>& command, const std::vector<std::string>& env = {},
                   const std::string& input = "") {
  std::vector<std::string> args{"-w"};
  args.insert(args.end(), command.begin(), command.end());
  std::vector<std::string> environment = kHeadless;
  environment.insert(environment.end(), env.begin(), env.end());
  return run("/usr/bin/setsid", args, environment, input);
}

// Prints whether the process's memory map names a Qt library.
constexpr const char* kQtInMaps =
    "var L: CStrings;\n"
    "begin\n"
    "  L := CStrings.Create;\n"
    "  L.LoadFromFile('/proc/self/maps');\n"
    "  if Pos('libQt6', L.Text) > 0 then WriteLn('Qt') else WriteLn('no Qt');\n"
    "  L.Free;\n"
    "end.\n";

constexpr const char* kDialogProgram =
    "begin\n"
    "  WriteLn(ParamStr(0) + '|' + ParamStr(1));\n"
    "  ShowMessage('hello'#13#10'world');\n"
    "  WriteLn(IntToStr(MsgBox('Go on?', 'Question', $24)));\n"
    "  halt(3);\n"
    "end.\n";

TEST(GuiHandover, ConsoleProgramsNeverMapQt) {
  TempDir dir;
  std::string script = dir / "maps.kxs";
  writeAll(script, kQtInMaps);
  Result console = run(kKxvm, {script});
  EXPECT_EQ(console.status, 0) << console.err;
  EXPECT_EQ(console.out, "no Qt\n");
  // The same count in the graphical runner finds Qt, so the check can see it.
  Result graphical = run(std::filesystem::path(kKxvm).parent_path() / "kxvm-gui", {script});
  EXPECT_EQ(graphical.status, 0) << graphical.err;
  EXPECT_EQ(graphical.out, "Qt\n");
}

TEST(GuiHandover, ArgumentsOutputAndStatusFileSurviveTheHandover) {
  TempDir dir;
  std::string script = dir / "dialogs.kxs", status = dir / "status";
  writeAll(script, kDialogProgram);
  Result r = runHeadless({kKxvm, script, "first"}, {"KXVM_STATUS_FILE=" + status});
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_EQ(r.out, script + "|first\n7\n");
  EXPECT_NE(r.err.find("Message: hello\nworld\n"), std::string::npos) << r.err;
  EXPECT_EQ(readAll(status), "0");
}

TEST(GuiHandover, SourcesOnStandardInputAndCompiledImagesAreHandedOver) {
  TempDir dir;
  std::string source = "begin\n  ShowMessage('from stdin');\n  WriteLn(IntToStr(StrToInt('x')));\nend.\n";
  Result piped = runHeadless({kKxvm, "-"}, {}, source);
  EXPECT_EQ(piped.status, 1);
  EXPECT_NE(piped.err.find("Message: from stdin"), std::string::npos) << piped.err;
  EXPECT_NE(piped.err.find("<stdin>(3,"), std::string::npos) << piped.err;

  std::string script = dir / "dialogs.kxs";
  writeAll(script, kDialogProgram);
  ASSERT_EQ(run(kKxvm, {"-compile", script}).status, 0);
  Result image = runHeadless({kKxvm, dir / "dialogs.kxx", "x"});
  EXPECT_EQ(image.status, 3) << image.err;
  EXPECT_EQ(image.out, dir / "dialogs.kxx" + "|x\n7\n");
}

TEST(GuiHandover, BuildPicksTheStubThatTheProgramNeeds) {
  TempDir dir;
  writeAll(dir / "maps.kxs", kQtInMaps);
  writeAll(dir / "dialogs.kxs", kDialogProgram);
  ASSERT_EQ(run(kKxvm, {"-build", dir / "maps.kxs"}).status, 0);
  ASSERT_EQ(run(kKxvm, {"-build", dir / "dialogs.kxs"}).status, 0);
  EXPECT_EQ(run(dir / "maps", {}).out, "no Qt\n");
  Result dialogs = runHeadless({dir / "dialogs", "a"});
  EXPECT_EQ(dialogs.status, 3) << dialogs.err;
  EXPECT_NE(dialogs.err.find("Message: hello"), std::string::npos) << dialogs.err;
}

TEST(GuiHandover, WithoutTheGraphicalRunnerTheProgramIsRefusedClearly) {
  TempDir dir;
  std::filesystem::copy_file(kKxvm, dir / "kxvm");
  writeAll(dir / "dialogs.kxs", kDialogProgram);
  Result r = run(dir / "kxvm", {dir / "dialogs.kxs"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("This program uses windows, and the graphical runner"), std::string::npos) << r.err;
  // A name that no runner binds is still reported as such.
  writeAll(dir / "typo.kxs", "procedure NoSuchRoutine; external;\nbegin NoSuchRoutine end.\n");
  Result typo = run(kKxvm, {dir / "typo.kxs"});
  EXPECT_EQ(typo.status, 2);
  EXPECT_NE(typo.err.find("Undefined external function \"NoSuchRoutine\""), std::string::npos) << typo.err;
}

}  // namespace
