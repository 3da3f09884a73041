// Views from scripts: property round trips, children and teardown, layout,
// and what happens to a view whose widget is gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <QApplication>
#include <QHelpEvent>
#include <QToolTip>
#include <QPushButton>
#include <QWidget>

#include "classes/object_model.h"
#include "gui/button.h"
#include "gui/panel.h"
#include "gui/text_box.h"
#include "gui/window.h"
#include "tests/gui/script_harness.h"

namespace kx::gui {
namespace {

using test::runScript;

// Every property a script sets reads back as set: one line per property,
// printed only when it does not.
TEST(GuiViews, PropertiesReadBackAsSet) {
  // Check prints only on a mismatch, so the output must be "done" alone. BoundsRect is Left plus
  // Width and Top plus Height: 3 + 50 = 53 and 4 + 26 = 30. FontStyle 16 reads back as 0 while 5
  // is kept. Setting ShowHint clears ParentShowHint, setting FontName clears ParentFont, and with
  // ParentColor on, B takes the panel's later colour.
  auto r = runScript(R"(
var W: CWindow; P: CPanel; B: CButton;
procedure Check(Name: string; Got, Want: Integer);
begin
  if Got <> Want then WriteLn(Name + ': ' + IntToStr(Got) + ' <> ' + IntToStr(Want));
end;
begin
  W := CWindow.Create(nil, 'Round trips', 10, 10, 400, 300, poDesigned);
  P := CPanel.Create(5, 6, 100, 50);
  W.Insert(P);
  B := CButton.Create('OK', 1, 2, 30, 20, nil);
  P.Insert(B);
  B.Left := 11; Check('Left', B.Left, 11);
  B.Top := 12; Check('Top', B.Top, 12);
  B.Width := 33; Check('Width', B.Width, 33);
  B.Height := 24; Check('Height', B.Height, 24);
  B.SetBounds(3, 4, 50, 26); Check('SetBounds', B.Left + B.Top * 1000, 3 + 4000);
  Check('BoundsRect', B.BoundsRect.Right * 1000 + B.BoundsRect.Bottom, 53 * 1000 + 30);
  P.ClientWidth := 120; Check('ClientWidth', P.ClientWidth, 120);
  W.ClientHeight := 222; Check('ClientHeight', W.ClientHeight, 222);
  B.Color := $123456; Check('Color', B.Color, $123456);
  B.Color := clNone; Check('clNone', B.Color, clNone);
  B.Color := clHighlight; Check('system colour', B.Color, clHighlight);
  B.FontColor := clRed; Check('FontColor', B.FontColor, clRed);
  B.FontSize := 14; Check('FontSize', B.FontSize, 14);
  B.FontStyle := 5; Check('FontStyle 5', B.FontStyle, 5);
  B.FontStyle := 16; Check('FontStyle 16', B.FontStyle, 0);
  B.FontCharset := 238; Check('FontCharset', B.FontCharset, 238);
  B.FontOrientation := 900; Check('FontOrientation', B.FontOrientation, 900);
  B.Anchors := 3; Check('Anchors', B.Anchors, 3);
  B.Anchors := akLeft + akRight + akBottom; Check('Anchors 14', B.Anchors, 14);
  B.Align := alNone; Check('Align', B.Align, 0);
  B.Cursor := crHandPoint; Check('Cursor', B.Cursor, crHandPoint);
  B.Tag := -7; Check('Tag', B.Tag, -7);
  B.Enabled := False; if B.Enabled then WriteLn('Enabled');
  B.Visible := False; if B.Visible then WriteLn('Visible');
  B.TabStop := False; if B.TabStop then WriteLn('TabStop');
  B.TabStop := True; if not B.TabStop then WriteLn('TabStop on');
  B.DoubleBuffered := True; if not B.DoubleBuffered then WriteLn('DoubleBuffered');
  B.Hint := 'press me'; if B.Hint <> 'press me' then WriteLn('Hint');
  B.ShowHint := True; if not B.ShowHint or B.ParentShowHint then WriteLn('ShowHint');
  B.ParentColor := True; if not B.ParentColor then WriteLn('ParentColor');
  P.Color := clYellow; Check('ParentColor follows', B.Color, clYellow);
  B.FontName := 'Serif'; if B.ParentFont then WriteLn('ParentFont after FontName');
  B.ParentFont := True; if not B.ParentFont then WriteLn('ParentFont');
  B.Text := 'Grüße'; if B.Text <> 'Grüße' then WriteLn('Text');
  W.Text := 'Caption'; if W.Text <> 'Caption' then WriteLn('Caption');
  B.SetFont('Monospace', 11, clBlue, fsItalic, 0, 450);
  Check('SetFont size', B.FontSize, 11); Check('SetFont colour', B.FontColor, clBlue);
  Check('SetFont style', B.FontStyle, fsItalic); Check('SetFont orientation', B.FontOrientation, 450);
  WriteLn('done');
end.
)");
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.output, "done\n");
}

TEST(GuiViews, ChildrenAndTeardown) {
  // Counts live script objects, so the test can check that nothing outlives the script.
  size_t before = classes::liveObjectCount();
  // Insert(nil) adds nothing, so the count is 2. IndexOf gives -1 for a view that is not a child,
  // here the panel itself, and Components(2) raises ERangeError with an empty message.
  auto r = runScript(R"(
var P, Q: CPanel; A, B: CButton; k: Integer;
begin
  P := CPanel.Create(0, 0, 200, 100);
  A := CButton.Create('A', 0, 0, -1, -1, nil);
  B := CButton.Create('B', 0, 30, -1, -1, nil);
  P.Insert(A); P.Insert(B); P.Insert(nil);
  WriteLn(IntToStr(P.ComponentCount) + ' ' + IntToStr(P.IndexOf(B)) + ' ' + IntToStr(P.IndexOf(P)));
  if P.Components(0) <> A then WriteLn('Components(0)');
  if A.Owner <> P then WriteLn('Owner');
  try P.Components(2); except WriteLn('range: ' + ErrName + ' "' + ErrMessage + '"'); end;
  A.Free;
  WriteLn(IntToStr(P.ComponentCount) + ' ' + IntToStr(P.IndexOf(B)));
  { Moving a child to another container takes it out of the first. }
  Q := CPanel.Create(0, 0, 10, 10);
  Q.Insert(B);
  WriteLn(IntToStr(P.ComponentCount) + ' ' + IntToStr(Q.ComponentCount));
  try B.Insert(Q); except WriteLn(ErrMessage); end;
  Q.Remove(B);
  if B.Owner <> nil then WriteLn('Remove');
  P.Insert(B);
  P.Free;
  try k := B.Width; except WriteLn('freed with its panel: ' + ErrName); end;
  Q.Free;
  Q.Free;
end.
)");
  EXPECT_EQ(r.error, "");
  // After A.Free, B moves to index 0. Inserting B into Q takes it out of P, and B.Insert(Q) is
  // refused because Q already holds B. Freeing P also frees the re-inserted B, so B.Width raises.
  // Freeing Q twice must raise nothing, since r.error stays empty.
  EXPECT_EQ(r.output,
            "2 1 -1\n"
            "range: ERangeError \"\"\n"
            "1 0\n"
            "0 1\n"
            "A control cannot contain itself\n"
            "freed with its panel: EAccessViolation\n");
  // Every object the script made is gone again, including B, which was freed along with P.
  EXPECT_EQ(classes::liveObjectCount(), before);
}

// Creating and freeing views leaves neither objects nor widgets behind.
TEST(GuiViews, TenThousandViewsComeAndGo) {
  // Even iterations free the button before its panel, and odd ones leave it to be freed with the
  // panel, so both paths are checked for leaks.
  size_t objects = classes::liveObjectCount();
  auto r = runScript(R"(
var P: CPanel; B: CButton; k: Integer;
begin
  for k := 1 to 10000 do
  begin
    P := CPanel.Create(0, 0, 100, 100);
    B := CButton.Create('x', 0, 0, -1, -1, nil);
    P.Insert(B);
    if k mod 2 = 0 then B.Free;
    P.Free;
  end;
  WriteLn('ok');
end.
)");
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.output, "ok\n");
  EXPECT_EQ(classes::liveObjectCount(), objects);
  int buttons = 0;
  // Counts every QPushButton left in the application; zero means each CButton's widget was
  // destroyed, not just its script object.
  for (QWidget* w : QApplication::allWidgets()) buttons += qobject_cast<QPushButton*>(w) != nullptr;
  EXPECT_EQ(buttons, 0);
}

// Align places children in strips; anchors keep distances when the parent
// grows.  Each line: name, then Left, Top, Width, Height.
TEST(GuiViews, AlignAndAnchors) {
  // With BorderVisible False, the whole 200 x 100 panel is client area. Strips are taken in
  // insertion order: top 20, bottom 10 at 90, then left and right share the 70 between them, and
  // client gets 200 - 30 - 40 = 130. Raising the top to 30 shrinks the client to 60, while a width
  // set on an alTop view is ignored.
  auto r = runScript(R"(
var P: CPanel; T, L, C, R, Bt: CPanel; A: CButton;
procedure Show(Name: string; V: CView);
begin
  WriteLn(Name + ' ' + IntToStr(V.Left) + ' ' + IntToStr(V.Top) + ' ' + IntToStr(V.Width) + ' ' + IntToStr(V.Height));
end;
begin
  P := CPanel.Create(0, 0, 200, 100);
  P.BorderVisible := False;
  T := CPanel.Create(0, 0, 10, 20); P.Insert(T); T.Align := alTop;
  Bt := CPanel.Create(0, 0, 10, 10); P.Insert(Bt); Bt.Align := alBottom;
  L := CPanel.Create(0, 0, 30, 10); P.Insert(L); L.Align := alLeft;
  R := CPanel.Create(0, 0, 40, 10); P.Insert(R); R.Align := alRight;
  C := CPanel.Create(0, 0, 5, 5); P.Insert(C); C.Align := alClient;
  Show('top', T); Show('bottom', Bt); Show('left', L); Show('right', R); Show('client', C);
  T.Height := 30;
  Show('top again', T); Show('client again', C);
  T.Width := 50;
  Show('top keeps its strip', T);
  P.Free;
  P := CPanel.Create(0, 0, 200, 100);
  A := CButton.Create('A', 150, 70, 40, 20, nil); P.Insert(A);
  A.Anchors := akRight + akBottom;
  P.SetBounds(0, 0, 300, 150);
  Show('moved', A);
  A.Anchors := akLeft + akTop + akRight + akBottom;
  P.SetBounds(0, 0, 400, 200);
  Show('stretched', A);
  A.Anchors := 0;
  P.Width := 800;
  Show('centred', A);
end.
)");
  EXPECT_EQ(r.error, "");
  // With right and bottom anchors, A keeps its gaps of 10 (200 - 190 and 100 - 90), so at 300 x
  // 150 it sits at 300 - 10 - 40 = 250 and 150 - 10 - 20 = 120. With all four anchors, it grows by
  // the parent's 100 and 50. With none, its centre keeps its share of the width: 320 of 400
  // becomes 640 of 800, so Left is 640 - 70 = 570.
  EXPECT_EQ(r.output,
            "top 0 0 200 20\n"
            "bottom 0 90 200 10\n"
            "left 0 20 30 70\n"
            "right 160 20 40 70\n"
            "client 30 20 130 70\n"
            "top again 0 0 200 30\n"
            "client again 30 30 130 60\n"
            "top keeps its strip 0 0 200 30\n"
            "moved 250 120 40 20\n"
            "stretched 250 120 140 70\n"
            "centred 570 120 140 70\n");
}

// OnCanResize decides every size change the library makes.
TEST(GuiViews, CanResizeAdjustsOrRefuses) {
  // The handler is asked about width 120 and raises it to 121, which OnResize reports. Width 10 is
  // asked about and refused, leaving 121 and firing no OnResize. A move alone asks nothing, since
  // no line follows Left := 5.
  auto r = runScript(R"(
var P: CPanel; Refuse: Boolean;
procedure CanResize(Sender: CObject; var NewWidth, NewHeight: Integer; var Resize: Boolean);
begin
  WriteLn('asked ' + IntToStr(NewWidth) + 'x' + IntToStr(NewHeight));
  if Refuse then Resize := False else NewWidth := NewWidth + 1;
end;
procedure Resized(Sender: CObject);
begin
  WriteLn('resized ' + IntToStr(P.Width));
end;
begin
  P := CPanel.Create(0, 0, 100, 50);
  P.OnCanResize := @CanResize;
  P.OnResize := @Resized;
  P.Width := 120;
  Refuse := True;
  P.Width := 10;
  P.Left := 5;
  WriteLn(IntToStr(P.Width) + ' ' + IntToStr(P.Left));
end.
)");
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.output, "asked 120x50\nresized 121\nasked 10x50\n121 5\n");
}

// A handler that frees the container being laid out ends the layout.
TEST(GuiViews, AHandlerFreesTheContainerDuringLayout) {
  // Setting the width lays out C again, and C's OnCanResize frees P in the middle of that layout.
  auto r = runScript(R"(
var P, C: CPanel;
procedure Sizing(Sender: CObject; var NewWidth, NewHeight: Integer; var Resize: Boolean);
begin
  P.Free;
end;
begin
  P := CPanel.Create(0, 0, 100, 100);
  C := CPanel.Create(0, 0, 10, 10);
  P.Insert(C);
  C.Align := alClient;
  C.OnCanResize := @Sizing;
  P.Width := 300;
  try C.Free; P.Width := 5; except WriteLn(ErrName); end;
  WriteLn('survived');
end.
)");
  EXPECT_EQ(r.error, "");
  // The P.Width := 300 statement itself raises nothing; only the later try block ends in
  // EAccessViolation, and the script then goes on.
  EXPECT_EQ(r.output, "EAccessViolation\nsurvived\n");
}

TEST(GuiViews, AViewWhoseWidgetIsGoneRaisesAClearError) {
  // With caFree set in OnClose, Close destroys the window's widget while the script's W remains. A
  // later property write raises the message below, and W.Free still succeeds.
  auto r = runScript(R"(
var W: CWindow; Action: Integer;
procedure Closing(Sender: CObject; var Action: Byte);
begin
  Action := caFree;
end;
begin
  W := CWindow.Create(nil, 'Gone', 0, 0, 100, 100, poDesigned);
  W.OnClose := @Closing;
  W.Show;
  W.Close;
  try W.Width := 5; except WriteLn(ErrMessage); end;
  W.Free;
  WriteLn('freed');
end.
)");
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.output, "The control of this CWindow no longer exists\nfreed\n");
}

// The window classes join the registry in their order, and answer the
// questions of CObject about their family.
TEST(GuiViews, WindowClassesInTheRegistry) {
  // InheritsFrom ignores case, as 'cview' matches, and an unknown class name raises an error
  // instead of answering False.
  auto r = runScript(R"(
var B: CButton;
begin
  B := CButton.Create('B', 0, 0, -1, -1, nil);
  WriteLn(B.ClassName + ' ' + BoolToStr(B.InheritsFrom('cview')) + ' ' + BoolToStr(B.InheritsFrom('CComponent')) +
          ' ' + BoolToStr(B.InheritsFrom('CStream')));
  try B.InheritsFrom('CSpreadsheet'); except WriteLn(ErrMessage); end;
end.
)");
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.output, "CButton True True False\nClass CSpreadsheet not found\n");
  std::vector<std::string> order;
  for (const classes::ClassInfo* info : classes::registeredClasses()) order.push_back(info->name());
  // Gives a class's position in the registry, or order.size() when the name is not registered.
  auto at = [&](const char* name) { return std::find(order.begin(), order.end(), name) - order.begin(); };
  const char* expected[] = {"CScreen",   "CApplication", "CClipboard",      "CComponent", "CView",
                            "CWindow",   "CButton",      "CTextBox",        "CPanel",     "CMenuItem",
                            "CDataGrid", "CThread",      "CDataConnection", "CAdoDataSet", "CRegEx"};
  // Each name must come after the one before it in the expected list.
  for (size_t i = 1; i < std::size(expected); ++i) EXPECT_LT(at(expected[i - 1]), at(expected[i])) << expected[i];
  // CMenuItem and CScreen have no parent class, even though they sit among the view classes in the
  // registry.
  EXPECT_EQ(classes::findClass("CMenuItem")->parent(), nullptr);
  EXPECT_EQ(classes::findClass("CScreen")->parent(), nullptr);
}

}  // namespace
}  // namespace kx::gui

namespace kx::gui {
namespace {

// Tab order per container: TabOrder moves a view in its container's order,
// which is the order Tab follows; hints show only while ShowHint is on, or
// the parent's with ParentShowHint.
TEST(GuiViews, TabOrderAndHints) {
  // chain collects button captions in focus order, starting from C; tips records, for B, C and A
  // in turn, whether a tooltip appeared.
  std::vector<std::string> chain;
  std::vector<bool> tips;
  test::afterShown("Tabs", [&](QWidget& w) {
    QWidget* first = nullptr;
    for (QPushButton* b : w.findChildren<QPushButton*>())
      if (b->text() == "C") first = b;
    ASSERT_TRUE(first);
    QWidget* at = first;
    // Follows the focus chain from C for at most 20 steps, keeping the first three buttons it
    // meets and skipping other widgets.
    for (int i = 0; i < 20 && chain.size() < 3; ++i, at = at->nextInFocusChain())
      if (auto* b = qobject_cast<QPushButton*>(at)) chain.push_back(b->text().toStdString());
    // The tips that must not show first: a shown tip takes a while to go.
    for (const char* name : {"B", "C", "A"})
      for (QPushButton* b : w.findChildren<QPushButton*>())
        if (b->text() == name) {
          // A tooltip help event at the button's point (2, 2), given in both local and screen
          // coordinates.
          QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), b->mapToGlobal(QPoint(2, 2)));
          QApplication::sendEvent(b, &help);
          tips.push_back(QToolTip::isVisible());
          // Hides the tip, so the next check starts with none showing.
          QToolTip::hideText();
        }
    w.close();
  });
  auto r = runScript(R"(
var W: CWindow; P: CPanel; A, B, C: CButton;
begin
  W := CWindow.Create(nil, 'Tabs', 0, 0, 300, 100, poDesigned);
  P := CPanel.Create(0, 0, 300, 100); W.Insert(P);
  A := CButton.Create('A', 0, 0, 50, 25, nil); P.Insert(A);
  B := CButton.Create('B', 60, 0, 50, 25, nil); P.Insert(B);
  C := CButton.Create('C', 120, 0, 50, 25, nil); P.Insert(C);
  C.TabOrder := 0;
  WriteLn(IntToStr(A.TabOrder) + IntToStr(B.TabOrder) + IntToStr(C.TabOrder) + ' ' + IntToStr(P.TabOrder) + ' ' +
          IntToStr(W.TabOrder));
  A.Hint := 'a'; B.Hint := 'b'; C.Hint := 'c';
  P.ShowHint := True;            { A follows its parent }
  B.ParentShowHint := False;     { B has its own, off }
  C.ShowHint := False; C.ParentShowHint := False;
  CApplication.Run;
end.
)");
  EXPECT_EQ(r.error, "");
  // C.TabOrder := 0 moves C to the front, pushing A to 1 and B to 2, which gives "120". The panel
  // is first in the window, and the window, created with nil as its owner, reports -1.
  EXPECT_EQ(r.output, "120 0 -1\n");
  EXPECT_EQ(chain, (std::vector<std::string>{"C", "A", "B"}));
  // B has its own ShowHint, which is off, and C has both settings off, so only A, following the
  // panel's ShowHint, shows its tip.
  EXPECT_EQ(tips, (std::vector<bool>{false, false, true}));
}

}  // namespace
}  // namespace kx::gui
