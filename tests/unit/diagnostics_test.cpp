// The diagnostics list, its limits and the runner's line format.
#include <gtest/gtest.h>

#include "compiler/diagnostics.h"
#include "vm/errors.h"

using namespace kx;

namespace {

struct FixedPosition : PositionSource {
  std::string file = "dir/prog.kxs";
  const std::string& currentFileName() const override { return file; }
  int32_t tokenLine() const override { return 3; }
  int32_t tokenColumn() const override { return 7; }
};

}  // namespace

TEST(Diagnostics, ErrorsStopAtFiftyWithTooManyErrors) {
  TKXErrors list;
  Diagnostics d(list);
  FixedPosition pos;
  d.setPositionSource(&pos);
  for (int i = 0; i < 50; ++i) d.error("e" + std::to_string(i));
  EXPECT_EQ(list.ErrorCount(), 50);
  // The fifty-first error is not recorded as itself: a "Too many errors" record is added and a
  // hard error is raised, which makes Count 51 with ErrorCount still at fifty.
  EXPECT_THROW(d.error("one more"), EKXCompilerHardError);
  ASSERT_EQ(list.Count(), 51);
  TKXErrorRec last = list.Item(50);
  EXPECT_EQ(last.Message, "Too many errors");
  // The limit record carries no position even though a position source is set.
  EXPECT_EQ(last.Line, 0);
  EXPECT_EQ(last.Column, 0);
  EXPECT_TRUE(last.FileName.empty());
  // Nothing more is recorded afterwards.
  EXPECT_THROW(d.error("later"), EKXCompilerHardError);
  // Warnings are switched on first so that the unchanged count shows it is the limit that blocks
  // them, not the missing option.
  d.setWarnings(true);
  d.warning("late warning");
  EXPECT_EQ(list.Count(), 51);
}

TEST(Diagnostics, WarningsNeedTheOptionAndStopSilentlyAtFifty) {
  TKXErrors list;
  Diagnostics d(list);
  d.warning("off");
  EXPECT_EQ(list.Count(), 0);
  d.setWarnings(true);
  // Sixty warnings leave fifty recorded, with no exception raised and no error counted.
  for (int i = 0; i < 60; ++i) d.warning("w");
  EXPECT_EQ(list.WarningCount(), 50);
  EXPECT_EQ(list.ErrorCount(), 0);
  EXPECT_EQ(list.Item(0).Kind, TKXErrors::kWarning);
}

TEST(Diagnostics, FailAndHardErrorRecordThenRaise) {
  TKXErrors list;
  Diagnostics d(list);
  FixedPosition pos;
  d.setPositionSource(&pos);
  // Each of the two calls records its message with the current position before raising, so two
  // records exist afterwards.
  EXPECT_THROW(d.fail("soft"), EKXCompilerError);
  EXPECT_THROW(d.hardError("hard"), EKXCompilerHardError);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Item(0).FileName, "dir/prog.kxs");
  EXPECT_EQ(list.Item(0).Line, 3);
  EXPECT_EQ(list.Item(0).Column, 7);
  list.Clear();
  // Clear resets the record list and both counters together.
  EXPECT_EQ(list.Count() + list.ErrorCount() + list.WarningCount(), 0);
}

TEST(Diagnostics, RunnerLineFormats) {
  struct Case {
    TKXErrorRec record;
    const char* line;
  } cases[] = {
      {{0, "Missing 'then'", "/home/u/demo.kxs", 5, 3}, "demo.kxs(3): Missing 'then'"},
      {{0, "Cannot open file 'x'", "/home/u/demo.kxs", 0, 0}, "demo.kxs: Cannot open file 'x'"},
      {{0, "Too many errors", "", 0, 0}, "Too many errors"},
  };
  // Only the base name of the file is printed; when both numbers are zero the parentheses are left
  // out, and with no file name only the message remains.
  for (const Case& c : cases) EXPECT_EQ(formatDiagnosticLine(c.record), c.line);
  // Placeholders are filled in order from the list, and %d takes its text argument as it stands.
  EXPECT_EQ(formatMessage("Undefined member '%s' of class '%s'", {"Foo", "CList"}),
            "Undefined member 'Foo' of class 'CList'");
  EXPECT_EQ(formatMessage("Expected variable for argument %d in call '%s'", {"2", "Inc"}),
            "Expected variable for argument 2 in call 'Inc'");
}

#include "compiler/directive_host.h"
#include "compiler/options.h"
#include "vm/machine.h"

TEST(CompilerDirectives, SwitchesChangeOptionsWarningsAndKeepSymbols) {
  TKXErrors list;
  Diagnostics d(list);
  TKXVM vm;
  uint16_t options = kRunnerOptions;
  CompilerDirectives host(options, &vm, &d);
  Lexer lexer(d, &host);
  // The text holds only directives, so a single next() call reads through all of them, applying
  // each switch to options, the diagnostics and the machine.
  lexer.start("{$W+}{$o-}{$S+}{$c+}{$U+}{$Q+}{$a+}{$b+}{$L-}", "t.kxs");
  SemValue v;
  lexer.next(v);
  EXPECT_EQ(options, kOptWarnings | kOptWritableConsts | kOptU | kOptAutoInit | kOptCompleteBoolEval);
  EXPECT_TRUE(d.warnings());
  EXPECT_TRUE(vm.KeepSymbols);
  // Turning W and S back off checks that these switches also clear their flags, not only set them.
  lexer.start("{$W-}{$S-}", "t.kxs");
  lexer.next(v);
  EXPECT_FALSE(d.warnings());
  EXPECT_FALSE(vm.KeepSymbols);
}
