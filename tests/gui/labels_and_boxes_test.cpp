// Labels, check boxes, radio buttons, group boxes and scroll boxes from
// scripts, with the button's glyph and the panel's caption: property round
// trips, the clicks the user makes, a label's accelerator, radio groups per
// container, children of scroll and group boxes, and a form of a thousand
// controls that comes and goes.
#include <gtest/gtest.h>

#include <string>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include "classes/object_model.h"
#include "tests/gui/harness.h"
#include "tests/gui/script_harness.h"

namespace kx::gui {
namespace {

using test::afterShown;
using test::runScript;

// Script code shared by the tests: Check prints a line only on a mismatch.
const std::string kCheck = R"(
procedure Check(Name: string; Got, Want: Integer);
begin
  if Got <> Want then WriteLn(Name + ': ' + IntToStr(Got) + ' <> ' + IntToStr(Want));
end;
function B(Value: Boolean): Integer; begin if Value then Result := 1 else Result := 0; end;
function D(Value: Boolean): string; begin if Value then Result := '1' else Result := '0'; end;
)";

// Defaults at creation, then every property set reads back as set.
TEST(GuiLabelsAndBoxes, PropertiesReadBackAsSet) {
  // Each Check packs several values into one integer. For the label's bounds, Left 3, Top 4, Width
  // 75 and Height 25 give 3*1000000 + 4*10000 + 75*100 + 25 = 3047525. The check box's 9717 is 97
  // by 17, the group box's 185105 is 185 by 105, and the scroll box's 18541 is 185 by 41; a width
  // or height of -1 at creation asks for these defaults. Freeing P while it is still L's FocusView
  // must leave the property reading nil.
  auto r = runScript(R"(
var L: CLabel; C: CCheckBox; R: CRadioButton; G: CGroupBox; S: CScrollBox; P: CPanel;
)" + kCheck + R"(
begin
  P := CPanel.Create(0, 0, 10, 10);
  L := CLabel.Create('Grüße & mehr', 3, 4, P);
  Check('label bounds', L.Left * 1000000 + L.Top * 10000 + L.Width * 100 + L.Height, 3047525);
  Check('label defaults', B(L.AutoSize) * 1000 + B(L.Transparent) * 100 + B(L.ShowAccelChar) * 10, 10);
  Check('label alignment, border', L.Alignment * 10 + L.BorderStyle, 0);
  if L.FocusView <> P then WriteLn('FocusView from Create');
  if L.Text <> 'Grüße & mehr' then WriteLn('label Text');
  L.Alignment := taCenter; Check('Alignment', L.Alignment, taCenter);
  L.Alignment := taRightJustify; Check('Alignment right', L.Alignment, 1);
  L.BorderStyle := 2; Check('BorderStyle', L.BorderStyle, 2);
  L.Transparent := True; Check('Transparent', B(L.Transparent), 1);
  L.ShowAccelChar := False; Check('ShowAccelChar', B(L.ShowAccelChar), 0);
  L.FocusView := nil; if L.FocusView <> nil then WriteLn('FocusView nil');
  L.FocusView := P; P.Free;
  if L.FocusView <> nil then WriteLn('a freed FocusView reads nil');

  C := CCheckBox.Create('Ünïcode', 1, 2, -1, -1, True);
  Check('check default size', C.Width * 100 + C.Height, 9717);
  Check('check Checked', B(C.Checked), 1);
  C.Checked := False; Check('check cleared', B(C.Checked), 0);
  if C.Text <> 'Ünïcode' then WriteLn('check Text');
  R := CRadioButton.Create('Radio', 1, 2, 50, 20, False);
  Check('radio', B(R.Checked), 0);
  R.Checked := True; Check('radio set', B(R.Checked), 1);
  R.Checked := False; Check('radio cleared', B(R.Checked), 0);
  R.Text := 'Ω'; if R.Text <> 'Ω' then WriteLn('radio Text');

  G := CGroupBox.Create('Gruppe', 5, 6, -1, -1);
  Check('group default size', G.Width * 1000 + G.Height, 185105);
  if G.Text <> 'Gruppe' then WriteLn('group Text');
  G.Text := ''; if G.Text <> '' then WriteLn('group Text empty');

  S := CScrollBox.Create(0, 0, -1, -1);
  Check('scroll default size', S.Width * 100 + S.Height, 18541);
  Check('scroll defaults', B(S.BorderVisible) * 10 + B(S.Tracking), 10);
  S.BorderVisible := False; Check('BorderVisible', B(S.BorderVisible), 0);
  S.Tracking := True; Check('Tracking', B(S.Tracking), 1);
  S.Tracking := False; Check('Tracking off', B(S.Tracking), 0);
  L.Free; C.Free; R.Free; G.Free; S.Free;
  WriteLn('done');
end.
)");
  // The script raised nothing. Only WriteLn lines from failed checks could come before done.
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.output, "done\n");
}

// AutoSize follows the text, the border and the font; without it the size
// stays whatever the text.
TEST(GuiLabelsAndBoxes, LabelAutoSize) {
  // Without AutoSize the label keeps 75 by 25 whatever its text. Once AutoSize is on, a long text
  // grows wider than 75 and the height drops to one line's, between 8 and 24. Each later step
  // compares with the sizes read just before it: border, font, then AutoSize off again.
  auto r = runScript(R"(
var L: CLabel; W1, W2, H1: Integer;
begin
  L := CLabel.Create('A rather long caption for a label', 0, 0, nil);
  if (L.Width <> 75) or (L.Height <> 25) then WriteLn('size changed without AutoSize');
  L.AutoSize := True;
  W1 := L.Width; H1 := L.Height;
  if W1 <= 75 then WriteLn('long text did not widen: ' + IntToStr(W1));
  if (H1 >= 25) or (H1 < 8) then WriteLn('height not the line''s: ' + IntToStr(H1));
  L.Text := 'Hi';
  W2 := L.Width;
  if W2 >= W1 then WriteLn('short text did not narrow');
  L.BorderStyle := 1;
  if (L.Width < W2 + 2) or (L.Height < H1 + 2) then WriteLn('border not counted');
  H1 := L.Height;
  L.FontSize := 30;
  if L.Height <= H1 then WriteLn('font not counted');
  L.AutoSize := False;
  L.Text := 'A rather long caption again';
  if L.Width > W1 then WriteLn('grew after AutoSize off');
  L.Free;
  WriteLn('done');
end.
)");
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.output, "done\n");
}

// The user's clicks: a check box toggles with OnClick, a radio button clears
// the others of its container only; changes made by the script are silent,
// and the script may clear the checked radio button.
TEST(GuiLabelsAndBoxes, ClicksAndRadioGroups) {
  // The callback runs while the script waits in CApplication.Run. It clicks and presses as a user,
  // then closes the window so that Run returns and State('end') prints.
  afterShown("Clicks", [](QWidget& w) {
    QAbstractButton* check = w.findChild<QCheckBox*>();
    QAbstractButton *a = nullptr, *c = nullptr;
    for (QRadioButton* b : w.findChildren<QRadioButton*>()) {
      if (b->text() == "A") a = b;
      if (b->text() == "C") c = b;
    }
    ASSERT_TRUE(check && a && c);
    // Clicked at x 5, at mid height, inside the box; the space key then toggles the same box back,
    // which gives the check 1 and check 0 lines.
    QTest::mouseClick(check, Qt::LeftButton, Qt::NoModifier, QPoint(5, check->height() / 2));
    check->setFocus();
    QTest::keyClick(check, Qt::Key_Space);
    QTest::mouseClick(a, Qt::LeftButton, Qt::NoModifier, QPoint(5, a->height() / 2));
    QTest::mouseClick(c, Qt::LeftButton, Qt::NoModifier, QPoint(5, c->height() / 2));
    w.close();
  });
  // The expected lines trace as follows. The script's own K changes print nothing. Setting B and D
  // gives set 01 01. A in the window clears only B, not D in the group box (other 10 01), and
  // clearing A leaves none set in the window (cleared 00 01). B is set again before Run. The
  // user's clicks print after the sibling in the same container has been cleared, so click A shows
  // 10 01 and click C shows 10 10.
  auto r = runScript(R"(
var W: CWindow; G: CGroupBox; K: CCheckBox; A, Bb, C, Dd: CRadioButton;
)" + kCheck + R"(
procedure State(Name: string);
begin
  WriteLn(Name + ' ' + D(A.Checked) + D(Bb.Checked) + ' ' + D(C.Checked) + D(Dd.Checked));
end;
procedure Click(Sender: CObject);
begin
  if Sender = K then WriteLn('check ' + D(K.Checked))
  else if Sender = A then State('click A')
  else State('click C');
end;
begin
  W := CWindow.Create(nil, 'Clicks', 0, 0, 300, 200, poDesigned);
  K := CCheckBox.Create('K', 10, 10, 80, 20, False); W.Insert(K);
  A := CRadioButton.Create('A', 10, 40, 80, 20, False); W.Insert(A);
  Bb := CRadioButton.Create('B', 10, 60, 80, 20, False); W.Insert(Bb);
  G := CGroupBox.Create('G', 100, 10, 150, 120); W.Insert(G);
  C := CRadioButton.Create('C', 10, 30, 80, 20, False); G.Insert(C);
  Dd := CRadioButton.Create('D', 10, 60, 80, 20, False); G.Insert(Dd);
  K.OnClick := @Click; A.OnClick := @Click; C.OnClick := @Click;
  K.Checked := True; K.Checked := False;
  Bb.Checked := True; Dd.Checked := True; State('set');
  A.Checked := True; State('other');
  A.Checked := False; State('cleared');
  Bb.Checked := True;
  CApplication.Run;
  State('end');
end.
)");
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.output,
            "set 01 01\n"
            "other 10 01\n"
            "cleared 00 01\n"
            "check 1\n"
            "check 0\n"
            "click A 10 01\n"
            "click C 10 10\n"
            "end 10 10\n");
}

// Alt with the label's accelerator letter focuses its FocusView; without a
// FocusView, or with ShowAccelChar off, it does nothing.
TEST(GuiLabelsAndBoxes, AcceleratorFocusesFocusView) {
  afterShown("Accel", [](QWidget& w) {
    // The window is made active before the Alt presses, which are sent to the window itself.
    QApplication::setActiveWindow(&w);
    // Each press is followed by processEvents, so the focus change and its OnEnter are handled
    // before the next key.
    auto press = [&](Qt::Key key) {
      QTest::keyClick(&w, key, Qt::AltModifier);
      QApplication::processEvents();
    };
    press(Qt::Key_N);  // focuses the second box
    press(Qt::Key_F);  // the first
    press(Qt::Key_X);  // a label without a FocusView
    press(Qt::Key_O);  // ShowAccelChar off
    // Focus is still on the first box after the X and O presses, so N moves it again and prints
    // enter second once more. A press that changes nothing prints nothing.
    press(Qt::Key_N);
    w.close();
  });
  // L1 gets its FocusView from the constructor and L2 from the property. L3's accelerator x has no
  // FocusView. L4 points at T2, but with ShowAccelChar off its &O is no shortcut, so exactly three
  // OnEnter lines are expected.
  auto r = runScript(R"(
var W: CWindow; T1, T2: CTextBox; L1, L2, L3, L4: CLabel;
procedure Enter(Sender: CObject);
begin
  if Sender = T1 then WriteLn('enter first') else WriteLn('enter second');
end;
begin
  W := CWindow.Create(nil, 'Accel', 0, 0, 300, 200, poDesigned);
  T1 := CTextBox.Create('first', 100, 10, 100, 30, False); W.Insert(T1);
  T2 := CTextBox.Create('second', 100, 50, 100, 30, False); W.Insert(T2);
  L1 := CLabel.Create('&First', 10, 10, T1); W.Insert(L1);
  L2 := CLabel.Create('&Next', 10, 50, nil); W.Insert(L2);
  L2.FocusView := T2;
  L3 := CLabel.Create('E&xtra', 10, 90, nil); W.Insert(L3);
  L4 := CLabel.Create('&Other', 10, 130, T2); W.Insert(L4);
  L4.ShowAccelChar := False;
  T1.OnEnter := @Enter; T2.OnEnter := @Enter;
  CApplication.Run;
end.
)");
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.output, "enter second\nenter first\nenter second\n");
}

// Children of a scroll box live in its inner widget: Align uses the visible
// part, a child beyond it brings the bars, and freeing the box frees them.
TEST(GuiLabelsAndBoxes, ScrollBoxChildrenInsideInnerWidget) {
  // These flags are set inside the callback and checked after runScript, because an ASSERT in the
  // callback only returns from the lambda.
  bool inner = false, barShown = false;
  afterShown("Scroll", [&](QWidget& w) {
    auto* area = w.findChild<QScrollArea*>();
    ASSERT_TRUE(area);
    QList<QCheckBox*> boxes = area->widget()->findChildren<QCheckBox*>();
    // Both check boxes must be direct children of the scroll area's inner widget, not of the
    // QScrollArea itself.
    inner = boxes.size() == 2 && boxes[0]->parentWidget() == area->widget();
    // The far box sits at top 400 with height 20, so the inner widget must reach at least 420 and
    // the vertical bar must be showing.
    barShown = area->verticalScrollBar()->isVisible() && area->widget()->height() >= 400 + 20;
    w.close();
  });
  // Taken before the script, so that the equal count afterwards shows S.Free and W.Free released
  // every object the script made.
  size_t before = classes::liveObjectCount();
  // 'client' packs ClientWidth*1000 + ClientHeight, which is 200 by 150 with the border off. 'top
  // strip' packs Left, Top, Width and Height div 10, so a 200-wide, 30-high strip at 0,0 gives
  // 20003. ComponentCount is 3, for T, K and Far. After Run the bar has narrowed the client area,
  // so the alTop strip and the right-anchored K shrink by the same amount: K's width becomes 80 -
  // (200 - ClientWidth).
  auto r = runScript(R"(
var W: CWindow; S: CScrollBox; T: CPanel; K, Far: CCheckBox;
)" + kCheck + R"(
begin
  W := CWindow.Create(nil, 'Scroll', 0, 0, 300, 200, poDesigned);
  S := CScrollBox.Create(10, 10, 200, 150); W.Insert(S);
  S.BorderVisible := False;
  Check('client', S.ClientWidth * 1000 + S.ClientHeight, 200150);
  T := CPanel.Create(0, 0, 10, 30); S.Insert(T); T.Align := alTop;
  Check('top strip', T.Left * 1000000 + T.Top * 10000 + T.Width * 100 + T.Height div 10, 20003);
  K := CCheckBox.Create('near', 5, 40, 80, 20, False); S.Insert(K);
  K.Anchors := akLeft + akTop + akRight;
  Far := CCheckBox.Create('far', 5, 400, 80, 20, False); S.Insert(Far);
  Check('children', S.ComponentCount, 3);
  if Far.Owner <> S then WriteLn('Owner');
  Check('far keeps its place', Far.Top, 400);
  CApplication.Run;
  { The vertical bar took room: the strip and the anchored box followed. }
  Check('client with bar', B(S.ClientWidth < 200), 1);
  Check('strip follows', T.Width, S.ClientWidth);
  Check('anchored', K.Width, 80 - (200 - S.ClientWidth));
  S.Free;
  try K.Checked := True; except WriteLn('freed with its box: ' + ErrName); end;
  W.Free;
end.
)");
  EXPECT_EQ(r.error, "");
  // Touching K after its box was freed raises EAccessViolation, which shows that K was freed along
  // with S.
  EXPECT_EQ(r.output, "freed with its box: EAccessViolation\n");
  EXPECT_TRUE(inner);
  EXPECT_TRUE(barShown);
  EXPECT_EQ(classes::liveObjectCount(), before);
}

// A click inside a scroll box, on its inner widget, is the box's click, in
// the box's coordinates, reported once.
TEST(GuiLabelsAndBoxes, ScrollBoxReportsClicksInside) {
  afterShown("Scroll clicks", [](QWidget& w) {
    auto* area = w.findChild<QScrollArea*>();
    ASSERT_TRUE(area);
    // The click goes to the inner widget, not to the QScrollArea, at 30,40. With no border and no
    // scrolling these are also the box's coordinates, so the script must print down 0 30,40
    // (button 0 for the left button) followed by a single click.
    QTest::mouseClick(area->widget(), Qt::LeftButton, Qt::NoModifier, QPoint(30, 40));
    w.close();
  });
  auto r = runScript(R"(
var W: CWindow; S: CScrollBox;
procedure Down(Sender: CObject; Button, Shift, X, Y: Integer);
begin
  WriteLn('down ' + IntToStr(Button) + ' ' + IntToStr(X) + ',' + IntToStr(Y));
end;
procedure Click(Sender: CObject); begin if Sender = S then WriteLn('click'); end;
begin
  W := CWindow.Create(nil, 'Scroll clicks', 0, 0, 300, 200, poDesigned);
  S := CScrollBox.Create(10, 10, 200, 150); W.Insert(S);
  S.BorderVisible := False;
  S.OnMouseDown := @Down; S.OnClick := @Click;
  CApplication.Run;
end.
)");
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.output, "down 0 30,40\nclick\n");
}

// A group box's aligned children stay inside its frame, below the caption;
// other children are placed from its corner.
TEST(GuiLabelsAndBoxes, GroupBoxKeepsAlignedChildrenInsideItsFrame) {
  // The alClient child must start at least 1 pixel in and 8 below the top, leaving room for the
  // caption, and must end no further than 199 by 119 in the 200 by 120 box. Loose keeps its 3,4,
  // measured from the box's corner.
  auto r = runScript(R"(
var G: CGroupBox; C, Loose: CPanel;
begin
  G := CGroupBox.Create('Caption', 0, 0, 200, 120);
  C := CPanel.Create(0, 0, 10, 10); G.Insert(C); C.Align := alClient;
  Loose := CPanel.Create(3, 4, 10, 10); G.Insert(Loose);
  if (C.Left < 1) or (C.Top < 8) or (C.Left + C.Width > 199) or (C.Top + C.Height > 119) then
    WriteLn('client child outside the frame: ' + IntToStr(C.Left) + ' ' + IntToStr(C.Top) + ' ' +
            IntToStr(C.Width) + ' ' + IntToStr(C.Height));
  if (Loose.Left <> 3) or (Loose.Top <> 4) then WriteLn('free child moved');
  G.Free;
  WriteLn('done');
end.
)");
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.output, "done\n");
}

// The glyph: an embedded bitmap (any letter case) at its own size with its
// bottom-left colour transparent; a file; '' removes it; a missing file
// raises.
TEST(GuiLabelsAndBoxes, ButtonGlyph) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // A 12 by 10 bitmap, magenta but for one blue pixel at 5,5. Magenta is also its bottom-left
  // colour, so every pixel but that one should become transparent.
  QImage bitmap(12, 10, QImage::Format_RGB32);
  bitmap.fill(Qt::magenta);
  bitmap.setPixel(5, 5, qRgb(0, 0, 255));
  std::string path = dir.filePath("glyph.bmp").toStdString();
  // Saved into the temporary folder whose path is given to runScript with the script that names
  // glyph.bmp in its {$R} line.
  ASSERT_TRUE(bitmap.save(QString::fromStdString(path), "BMP"));
  QSize iconSize;
  QImage shown;
  afterShown("Glyph", [&](QWidget& w) {
    auto* button = w.findChild<QPushButton*>();
    ASSERT_TRUE(button);
    iconSize = button->iconSize();
    // The icon is read back at the button's icon size, which must be the bitmap's own 12 by 10.
    shown = button->icon().pixmap(iconSize).toImage();
    test::saveShot(w, "button_glyph");
    w.close();
  });
  // The first SetImage matches no file and no resource, so it raises EFOpenError; the error is
  // caught so the script goes on. GLYPH.BMP in upper case still finds the resource embedded as
  // glyph.bmp.
  auto r = runScript(R"(
{$R glyph.bmp}
var W: CWindow; Bt: CButton;
begin
  W := CWindow.Create(nil, 'Glyph', 0, 0, 200, 100, poDesigned);
  Bt := CButton.Create('Go', 10, 10, 100, 30, nil); W.Insert(Bt);
  try Bt.SetImage('missing.bmp'); except WriteLn(ErrName); end;
  Bt.SetImage('GLYPH.BMP');
  CApplication.Run;
end.
)",
                     dir.path().toStdString());
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.output, "EFOpenError\n");
  EXPECT_EQ(iconSize, QSize(12, 10));
  ASSERT_FALSE(shown.isNull());
  // Pixel 0,0 held the bottom-left magenta, so it must be fully transparent, while the blue pixel
  // keeps its colour.
  EXPECT_EQ(qAlpha(shown.pixel(0, 0)), 0);
  EXPECT_EQ(shown.pixel(5, 5), qRgb(0, 0, 255));

  // The second script has no resources and uses the same bitmap by its full path. C gets the image
  // and then '' to remove it.
  bool fromFile = false, cleared = false;
  afterShown("Glyph", [&](QWidget& w) {
    for (QPushButton* b : w.findChildren<QPushButton*>()) {
      // Any button other than File is taken to be Cleared, the only other button in this window.
      if (b->text() == "File") fromFile = !b->icon().isNull();
      else cleared = b->icon().isNull();
    }
    w.close();
  });
  r = runScript(R"(
var W: CWindow; F, C: CButton;
begin
  W := CWindow.Create(nil, 'Glyph', 0, 0, 200, 100, poDesigned);
  F := CButton.Create('File', 10, 10, 100, 30, nil); W.Insert(F);
  C := CButton.Create('Cleared', 10, 50, 100, 30, nil); W.Insert(C);
  F.SetImage(')" + path + R"(');
  C.SetImage(')" + path + R"(');
  C.SetImage('');
  CApplication.Run;
end.
)");
  EXPECT_EQ(r.error, "");
  EXPECT_TRUE(fromFile);
  EXPECT_TRUE(cleared);
}

// A form of a thousand of these controls (inside group and scroll boxes
// too) is shown, closed and freed with nothing left behind.
TEST(GuiLabelsAndBoxes, ThousandControlsComeAndGo) {
  // Each of the 100 loop passes makes 10 controls: a group box with 4 children, a scroll box with
  // 3, and one more label or check box, so 1000 in all. Some labels point their FocusView at a
  // group or scroll box, which must not keep anything alive.
  size_t objects = classes::liveObjectCount();
  // 20000 ms are allowed for the window to show, since the script builds a thousand controls
  // first.
  afterShown("Thousand", [](QWidget& w) { w.close(); }, 20000);
  auto r = runScript(R"(
var W: CWindow; G: CGroupBox; S: CScrollBox; k: Integer;
begin
  W := CWindow.Create(nil, 'Thousand', 0, 0, 800, 600, poDesigned);
  for k := 0 to 99 do
  begin
    G := CGroupBox.Create('G' + IntToStr(k), (k mod 10) * 80, (k div 10) * 60, 80, 60);
    W.Insert(G);
    G.Insert(CLabel.Create('&L', 5, 15, nil));
    G.Insert(CLabel.Create('M', 40, 15, nil));
    G.Insert(CCheckBox.Create('C', 5, 30, 30, 17, k mod 2 = 0));
    G.Insert(CRadioButton.Create('R', 40, 30, 30, 17, True));
    S := CScrollBox.Create(0, 0, 20, 20);
    W.Insert(S);
    S.Insert(CRadioButton.Create('x', 0, 0, 30, 17, False));
    S.Insert(CLabel.Create('y', 0, 40, G));
    S.Insert(CCheckBox.Create('z', 0, 80, 30, 17, True));
    if k mod 2 = 0 then W.Insert(CLabel.Create('w', 0, 0, S)) else W.Insert(CCheckBox.Create('v', 0, 0, 9, 9, False));
  end;
  CApplication.Run;
  W.Free;
  WriteLn('ok');
end.
)");
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.output, "ok\n");
  EXPECT_EQ(classes::liveObjectCount(), objects);
  // Counts widgets of the kinds these controls use that are still alive; each qobject_cast that is
  // not null adds 1.
  int left = 0;
  for (QWidget* w : QApplication::allWidgets())
    left += qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w) || qobject_cast<QGroupBox*>(w) ||
            qobject_cast<QScrollArea*>(w);
  EXPECT_EQ(left, 0);
}

// A form with every control of this group, for a developer to look at; a
// transparent label shows its parent even with a colour of its own.
TEST(GuiLabelsAndBoxes, Shot) {
  QImage image;
  afterShown("Labels and boxes", [&](QWidget& w) {
    test::saveShot(w, "labels_and_boxes");
    // The grab is kept so its pixels can be checked after the window is gone.
    image = w.grab().toImage();
    w.close();
  });
  // The yellow label spans x 140 to 260 from y 44, with the 120 width set. The transparent one
  // keeps the 75 by 25 a label has without AutoSize, so it spans x 270 to 345 and y 44 to 69.
  auto r = runScript(R"(
var W: CWindow; G: CGroupBox; S: CScrollBox; P: CPanel; L: CLabel; T: CTextBox; k: Integer;
begin
  W := CWindow.Create(nil, 'Labels and boxes', 0, 0, 460, 330, poDesigned);
  T := CTextBox.Create('', 110, 10, 120, 24, False); W.Insert(T);
  L := CLabel.Create('&Näme:', 10, 12, T); W.Insert(L);
  L := CLabel.Create('Single && right', 10, 44, nil); W.Insert(L);
  L.BorderStyle := 1; L.Alignment := taRightJustify; L.Width := 120;
  L := CLabel.Create('Sunken, centred', 140, 44, nil); W.Insert(L);
  L.BorderStyle := 2; L.Alignment := taCenter; L.Width := 120; L.Color := clYellow;
  L := CLabel.Create('Transparent', 270, 44, nil); W.Insert(L);
  L.Color := clRed; L.Transparent := True;
  G := CGroupBox.Create('Größe', 10, 80, 200, 110); W.Insert(G);
  G.Insert(CRadioButton.Create('Small', 10, 25, 90, 20, False));
  G.Insert(CRadioButton.Create('Médium', 10, 50, 90, 20, True));
  G.Insert(CCheckBox.Create('Bold', 110, 25, 80, 20, True));
  G.Insert(CCheckBox.Create('Kursiv', 110, 50, 80, 20, False));
  S := CScrollBox.Create(230, 80, 210, 110); W.Insert(S);
  for k := 0 to 7 do S.Insert(CCheckBox.Create('Item ' + IntToStr(k), 5, 5 + k * 22, 90, 20, k mod 3 = 0));
  P := CPanel.Create(10, 200, 430, 50); W.Insert(P);
  P.Text := 'Panel caption, centred';
  P.BorderWidth := 2;
  P := CPanel.Create(10, 260, 430, 50); W.Insert(P);
  P.Text := 'No bevel'; P.BorderVisible := False;
  CApplication.Run;
end.
)");
  EXPECT_EQ(r.error, "");
  ASSERT_FALSE(image.isNull());
  // x 250, y 66 falls inside the sunken label, so it must show clYellow.
  EXPECT_EQ(image.pixelColor(250, 66), QColor(Qt::yellow));              // the coloured label
  // x 340 is inside the transparent red label, and x 440 is outside any control on that row. Equal
  // colours mean the label shows its parent and not its red.
  EXPECT_EQ(image.pixelColor(340, 66), image.pixelColor(440, 66));      // the transparent one
}

}  // namespace
}  // namespace kx::gui
