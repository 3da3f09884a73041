// The common events from scripts: keys (Key 0 swallows, OnKeyPress may
// replace the character), shift state, mouse arguments, focus that ignores
// window activation, and mouse enter and leave.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "tests/gui/script_harness.h"

namespace kx::gui {
namespace {

using test::afterShown;
using test::runScript;

// Each character of "abxq" should reach OnKeyDown and OnKeyPress, while only the release of A
// prints, since KeyUp filters on Ord('A').
TEST(GuiViewEvents, KeysAreReportedSwallowedAndReplaced) {
  std::string typed;
  afterShown("Keys", [&](QWidget& w) {
    auto* edit = w.findChild<QTextEdit*>();
    ASSERT_TRUE(edit);
    edit->setFocus();
    // OnKeyPress reports x but drops it with Key := #0, and it turns q into Q before the text box
    // inserts the character.
    QTest::keyClicks(edit, "abxq");
    // Ctrl+S reports the Ctrl key itself as 17 and then S as 83, both with Shift 4; OnKeyPress
    // still sees 's', yet no character lands in the text.
    QTest::keyClick(edit, Qt::Key_S, Qt::ControlModifier);
    // OnKeyDown sets F5's Key to 0, so no press line follows its down line of 116.
    QTest::keyClick(edit, Qt::Key_F5);
    // The text is read before the window is closed, while the widget still exists.
    typed = edit->toPlainText().toStdString();
    w.close();
  });
  auto r = runScript(R"(
var W: CWindow; T: CTextBox;
procedure KeyDown(Sender: CObject; var Key: Word; Shift: Integer);
begin
  WriteLn('down ' + IntToStr(Key) + ' ' + IntToStr(Shift));
  if Key = VK_F5 then Key := 0;
end;
procedure KeyPress(Sender: CObject; var Key: Char);
begin
  WriteLn('press ' + Key);
  if Key = 'x' then Key := #0;
  if Key = 'q' then Key := 'Q';
end;
procedure KeyUp(Sender: CObject; var Key: Word; Shift: Integer);
begin
  if Key = Ord('A') then WriteLn('up A');
end;
begin
  W := CWindow.Create(nil, 'Keys', 0, 0, 200, 100, poDesigned);
  T := CTextBox.Create('', 0, 0, 200, 100, False);
  W.Insert(T);
  T.OnKeyDown := @KeyDown;
  T.OnKeyPress := @KeyPress;
  T.OnKeyUp := @KeyUp;
  CApplication.Run;
end.
)");
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.output,
            "down 65 0\npress a\nup A\n"
            "down 66 0\npress b\n"
            "down 88 0\npress x\n"
            "down 81 0\npress q\n"
            "down 17 4\ndown 83 4\npress s\n"
            "down 116 0\n");
  // a and b pass unchanged, x is swallowed, q arrives as Q, and neither Ctrl+S nor F5 adds a
  // character.
  EXPECT_EQ(typed, "abQ");
}

TEST(GuiViewEvents, MouseAndFocus) {
  afterShown("Mouse", [](QWidget& w) {
    QPushButton* button = nullptr;
    QPushButton* other = nullptr;
    // Splits the two buttons by caption: B goes into button and the other one into other.
    for (QPushButton* b : w.findChildren<QPushButton*>()) (b->text() == "B" ? button : other) = b;
    ASSERT_TRUE(button && other);
    // Focus that comes with the window's activation is not reported: the
    // window gives it to C, first in the tab order.
    QApplication::setActiveWindow(&w);
    // Tab focus on B is reported, giving the first "focus" line.
    button->setFocus(Qt::TabFocusReason);
    QFocusEvent deactivated(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    // This focus loss carries the window-activation reason, so it must produce no "blur"; the
    // single "blur" comes from the next line.
    QApplication::sendEvent(button, &deactivated);
    other->setFocus(Qt::TabFocusReason);
    // A click gives the button the focus first.
    QTest::mouseClick(button, Qt::LeftButton, Qt::ShiftModifier, QPoint(5, 6));
    // The right button is Button 1, with Shift 16 while pressed and 0 on release, and it produces
    // no click line.
    QTest::mouseClick(button, Qt::RightButton, Qt::NoModifier, QPoint(7, 8));
    // Enter and Leave are sent straight to the widget, without moving the pointer.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(button, &enter);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);
    w.close();
  });
  auto r = runScript(R"(
var W: CWindow; B: CButton;
procedure Down(Sender: CObject; Button, Shift, X, Y: Integer);
begin
  if Sender = B then WriteLn('down ' + IntToStr(Button) + ' ' + IntToStr(Shift) + ' ' + IntToStr(X) + ',' + IntToStr(Y));
end;
procedure Up(Sender: CObject; Button, Shift, X, Y: Integer);
begin
  WriteLn('up ' + IntToStr(Button) + ' ' + IntToStr(Shift) + ' ' + IntToStr(X) + ',' + IntToStr(Y));
end;
procedure Click(Sender: CObject); begin WriteLn('click'); end;
procedure Enter(Sender: CObject); begin WriteLn('enter'); end;
procedure Leave(Sender: CObject); begin WriteLn('leave'); end;
procedure Focus(Sender: CObject); begin WriteLn('focus'); end;
procedure Blur(Sender: CObject); begin WriteLn('blur'); end;
begin
  W := CWindow.Create(nil, 'Mouse', 0, 0, 200, 100, poDesigned);
  B := CButton.Create('B', 10, 10, 80, 30, @Click);
  W.Insert(CButton.Create('C', 10, 50, 80, 30, nil));  { first in the tab order: the window's focus goes there }
  W.Insert(B);
  B.OnMouseDown := @Down; B.OnMouseUp := @Up;
  B.OnMouseEnter := @Enter; B.OnMouseLeave := @Leave;
  B.OnEnter := @Focus; B.OnExit := @Blur;
  CApplication.Run;
end.
)");
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.output,
            "focus\nblur\n"
            "focus\ndown 0 9 5,6\nup 0 1 5,6\nclick\n"
            "down 1 16 7,8\nup 1 0 7,8\n"
            "enter\nleave\n");
}

}  // namespace
}  // namespace kx::gui
