// Timers: their defaults, ticks from the message loop, and a timer that
// frees itself inside its own tick.
#include <gtest/gtest.h>

#include "tests/gui/script_harness.h"

namespace kx::gui {
namespace {

TEST(GuiTimer, TicksFromTheLoopAndMayFreeItselfInATick) {
  auto r = test::runScript(R"(
var W: CWindow; T, Idle: CTimer; Ticks: Integer;
procedure Tick(Sender: CObject);
begin
  Ticks := Ticks + 1;
  WriteLn('tick ' + IntToStr(Ticks));
  if Ticks = 3 then
  begin
    T.Free;
    W.Close;
  end;
end;
begin
  W := CWindow.Create(nil, 'Timer', 0, 0, 100, 50, poDesigned);
  T := CTimer.Create;
  WriteLn(BoolToStr(T.Active) + ' ' + IntToStr(T.Interval));
  T.Interval := -5;
  WriteLn(IntToStr(T.Interval));
  T.Stop;
  if T.Active then WriteLn('Stop');
  T.Interval := 10;
  T.OnTick := @Tick;
  T.Active := True;
  Idle := CTimer.Create;  { active, without OnTick: calls nothing }
  Idle.Interval := 1;
  CApplication.Run;
  WriteLn('run ended');
  try T.Start; except WriteLn(ErrName); end;
end.
)");
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.output, "True 1000\n0\ntick 1\ntick 2\ntick 3\nrun ended\nEAccessViolation\n");
}

}  // namespace
}  // namespace kx::gui
