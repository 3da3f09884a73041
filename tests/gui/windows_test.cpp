// Windows from scripts: menus, modal windows, closing, the main window's
// loop, and errors that leave event handlers.  The test plays the user from
// Qt's loop while the script waits in CApplication.Run or ShowModal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "tests/gui/harness.h"
#include "tests/gui/script_harness.h"

namespace kx::gui {
namespace {

using test::afterShown;
using test::runScript;

// Looks through every QPushButton below the window for one whose text matches exactly. When none
// matches, it records a non-fatal test failure and returns nullptr.
QPushButton* buttonTitled(QWidget& window, const QString& text) {
  for (QPushButton* b : window.findChildren<QPushButton*>())
    if (b->text() == text) return b;
  ADD_FAILURE() << "no button " << text.toStdString();
  return nullptr;
}

// Checks each top-level action of the menu bar by its text, then one level into that action's
// menu, so deeper submenus are not searched. Texts keep their '&' marker, as in "&Open". A window
// with no bar, or no match, gives nullptr without recording a failure.
QAction* menuAction(QWidget& window, const QString& text) {
  auto* bar = window.findChild<QMenuBar*>();
  if (!bar) return nullptr;
  for (QAction* top : bar->actions()) {
    if (top->text() == text) return top;
    if (top->menu())
      for (QAction* item : top->menu()->actions())
        if (item->text() == text) return item;
  }
  return nullptr;
}

// The menu handler gets the window's CMenuItem, filled for the item chosen.
TEST(GuiWindows, MenuCommandsReachTheirHandlers) {
  // Chosen prints the caption, SubMenuIndex and Index. '&Open' prints '0 2' because the separator
  // '-' holds index 1 of submenu 0. '&Toggle' prints '0 3' because an AddMenuItem with parent 0
  // that comes after 'Bar item' still lands in that submenu.
  afterShown("Menus", [](QWidget& w) {
    ASSERT_TRUE(menuAction(w, "&Open"));
    menuAction(w, "&Open")->trigger();
    // The Ctrl+O shortcut is matched only while its window is active. It must print the same
    // '&Open 0 2' line as the trigger above.
    QApplication::setActiveWindow(&w);
    QTest::keyClick(&w, Qt::Key_O, Qt::ControlModifier);  // its shortcut
    menuAction(w, "Bar item")->trigger();
    menuAction(w, "&Toggle")->trigger();
    menuAction(w, "Quiet")->trigger();
    // Closing the only window ends CApplication.Run, so the script goes on to its checks after
    // Run.
    w.close();
  });
  auto r = runScript(R"(
var W: CWindow;
procedure Chosen(Item: CMenuItem);
begin
  WriteLn(Item.Text + ' ' + IntToStr(Item.SubMenuIndex) + ' ' + IntToStr(Item.Index));
end;
begin
  W := CWindow.Create(nil, 'Menus', 0, 0, 300, 200, poDesigned);
  W.AddMenuItem(-1, '&File', '', False, nil, '');
  W.AddMenuItem(0, '&New', 'Ctrl+N', False, @Chosen, '');
  W.AddMenuItem(0, '-', '', False, nil, '');
  W.AddMenuItem(0, '&Open', 'Ctrl+O', False, @Chosen, '');
  W.AddMenuItem(-1, 'Bar item', '', False, @Chosen, '');
  W.AddMenuItem(0, '&Toggle', '', True, @Chosen, '');
  W.AddMenuItem(0, 'Quiet', '', False, nil, '');
  W.CheckMenuItem(0, 4, True);
  try W.AddMenuItem(5, 'x', '', False, nil, ''); except WriteLn(ErrMessage); end;
  try W.IsMenuItemChecked(0, 9); except WriteLn(ErrMessage); end;
  CApplication.Run;
  if not W.IsMenuItemChecked(0, 3) then WriteLn('AutoCheck did not check');
  if not W.IsMenuItemChecked(0, 4) then WriteLn('a checked item without AutoCheck lost its mark');
  W.EnableMenuItem(0, 1, False);
  if W.IsMenuItemEnabled(0, 1) then WriteLn('EnableMenuItem');
  W.SetMenuItemCaption(-1, 1, 'Renamed');
  W.ClearMenu;
  try W.IsMenuItemEnabled(-1, 0); except WriteLn(ErrMessage); end;
  WriteLn('end');
end.
)");
  EXPECT_EQ(r.error, "");
  // Both range errors before Run come from parent 5 and item 9. After Run the checks print nothing
  // while they hold. The last range error comes from asking about an item after ClearMenu emptied
  // the bar.
  EXPECT_EQ(r.output,
            "Menu index out of range\n"
            "Menu index out of range\n"
            "&Open 0 2\n"
            "&Open 0 2\n"
            "Bar item -1 1\n"
            "&Toggle 0 3\n"
            "Menu index out of range\n"
            "end\n");
}

// Enter clicks the Default button and Escape clicks the Cancel one. Only Cancel has a ModalResult,
// so OK's click just prints its text and the window stays open. Cancel's click ends ShowModal with
// mrCancel, which prints as 2.
TEST(GuiWindows, EnterAndEscapePressTheDefaultAndCancelButtons) {
  afterShown("Keys", [](QWidget& w) {
    QTest::keyClick(&w, Qt::Key_Return);
    QTest::keyClick(&w, Qt::Key_Escape);
  });
  auto r = runScript(R"(
var W: CWindow; Ok, Cancel: CButton;
procedure Pressed(Sender: CObject);
var B: CButton;
begin
  B := Sender as CButton;
  WriteLn(B.Text);
end;
begin
  W := CWindow.Create(nil, 'Keys', 0, 0, 240, 120, poDesigned);
  Ok := CButton.Create('OK', 20, 40, 80, 28, @Pressed); W.Insert(Ok);
  Cancel := CButton.Create('Cancel', 120, 40, 80, 28, @Pressed); W.Insert(Cancel);
  Ok.Default := True;
  Cancel.Cancel := True;
  Cancel.ModalResult := mrCancel;
  WriteLn(IntToStr(W.ShowModal));
end.
)");
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.output, "OK\nCancel\n2\n");
}

TEST(GuiWindows, ShowModalReturnsTheResultOfTheButton) {
  afterShown("Modal", [](QWidget& w) {
    test::saveShot(w, "modal_window");
    // The button's OnClick runs before its ModalResult ends ShowModal, so 'clicked' comes first.
    // Both ShowModal and W.ModalResult then read 6, and W is no longer Visible.
    buttonTitled(w, "Yes")->click();
  });
  auto r = runScript(R"(
var W: CWindow; B: CButton; R: Integer;
procedure Clicked(Sender: CObject);
begin
  WriteLn('clicked');
end;
begin
  W := CWindow.Create(nil, 'Modal', 0, 0, 240, 120, poScreenCenter);
  B := CButton.Create('Yes', 20, 40, 80, 28, @Clicked);
  B.ModalResult := mrYes;
  W.Insert(B);
  R := W.ShowModal;
  WriteLn('result ' + IntToStr(R) + ' ' + IntToStr(W.ModalResult));
  if W.Visible then WriteLn('still visible');
end.
)");
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.output, "clicked\nresult 6 6\n");
}

// OnCloseQuery and OnClose can keep a window open; a modal window closed by
// the user answers 2.
TEST(GuiWindows, ClosingCanBeRefused) {
  // Each close is posted through a zero-delay timer, so it runs in a later pass of the loop, after
  // the previous refusal. First close: Query sees Turn 1 and refuses. Second close: Query passes
  // at Turn 2, but Closing sets caNone. Third close: both pass, and Action stays at the 1 it
  // arrived with.
  afterShown("Closing", [](QWidget& w) {
    w.close();  // refused by OnCloseQuery
    QTimer::singleShot(0, [&w] {
      w.close();  // refused by OnClose
      QTimer::singleShot(0, [&w] { w.close(); });
    });
  });
  auto r = runScript(R"(
var W: CWindow; Turn: Integer;
procedure Query(Sender: CObject; var CanClose: Boolean);
begin
  Turn := Turn + 1;
  WriteLn('query ' + IntToStr(Turn));
  CanClose := Turn > 1;
end;
procedure Closing(Sender: CObject; var Action: Byte);
begin
  WriteLn('close ' + IntToStr(Action));
  if Turn = 2 then Action := caNone;
end;
begin
  W := CWindow.Create(nil, 'Closing', 0, 0, 200, 100, poDesigned);
  W.OnCloseQuery := @Query;
  W.OnClose := @Closing;
  WriteLn('result ' + IntToStr(W.ShowModal));
end.
)");
  EXPECT_EQ(r.error, "");
  // OnClose runs only after OnCloseQuery set CanClose, which is why no 'close' line follows 'query
  // 1'.
  EXPECT_EQ(r.output, "query 1\nquery 2\nclose 1\nquery 3\nclose 1\nresult 2\n");
}

// Without OnException an error in a handler shows the error box and the
// program goes on; with it, the script's handler gets the message.
TEST(GuiWindows, ErrorsInHandlersGoToTheErrorBoxOrOnException) {
  std::vector<std::string> boxes;
  // There is one registration for each of the two error boxes expected. Each one records the box's
  // text when the box is a QMessageBox, then presses Return to close it.
  for (int i = 0; i < 2; ++i)
    test::whenModalShown([&](QWidget& box) {
      if (auto* m = qobject_cast<QMessageBox*>(&box)) boxes.push_back(m->text().toStdString());
      test::pressKey(box, "Return");
    });
  // Fail divides by the global Zero, which was never assigned, and ends in the error box. The 50
  // ms timers space the later clicks out. Handled installs Report and raises, which reaches Report
  // with a nil Sender. Twice installs Broken, and Broken's own raise goes to the error box
  // instead.
  afterShown("Errors", [](QWidget& w) {
    buttonTitled(w, "Fail")->click();
    QTimer::singleShot(50, [&w] {
      buttonTitled(w, "Handled")->click();
      buttonTitled(w, "Twice")->click();
      QTimer::singleShot(50, [&w] { w.close(); });
    });
  });
  auto r = runScript(R"(
var W: CWindow; Zero: Integer;
procedure Fail(Sender: CObject);
begin
  WriteLn('failing');
  WriteLn(IntToStr(10 div Zero));
end;
procedure Report(Sender: CObject; Message: string);
begin
  if Sender = nil then WriteLn('reported: ' + Message);
end;
procedure Handled(Sender: CObject);
begin
  CApplication.OnException := @Report;
  raise 'own error';
end;
procedure Broken(Sender: CObject; Message: string);
begin
  raise 'the handler broke on ' + Message;
end;
procedure Twice(Sender: CObject);
begin
  CApplication.OnException := @Broken;
  raise 'second';
end;
begin
  W := CWindow.Create(nil, 'Errors', 0, 0, 200, 140, poDesigned);
  W.Insert(CButton.Create('Fail', 0, 0, -1, -1, @Fail));
  W.Insert(CButton.Create('Handled', 0, 40, -1, -1, @Handled));
  W.Insert(CButton.Create('Twice', 0, 80, -1, -1, @Twice));
  CApplication.Run;
  WriteLn('after run');
end.
)");
  EXPECT_EQ(r.error, "");
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_NE(boxes[0].find("Dividing by zero"), std::string::npos) << boxes[0];
  EXPECT_NE(boxes[1].find("the handler broke on second"), std::string::npos) << boxes[1];
  // 'after run' shows that Run returned when the window closed, even though two handlers failed
  // and one OnException handler itself raised.
  EXPECT_EQ(r.output, "failing\nreported: own error\nafter run\n");
}

// A handler may free its own window, and the window may be closed by the
// user while a handler waits in a message box.
TEST(GuiWindows, WindowsFreedOrClosedInsideTheirHandlers) {
  // FreeIt frees W inside a click on W's own button. The handler still finishes with 'freed', and
  // Run then returns.
  afterShown("Self", [](QWidget& w) { buttonTitled(w, "Free")->click(); });
  auto r = runScript(R"(
var W: CWindow; B: CButton;
procedure FreeIt(Sender: CObject);
begin
  W.Free;
  WriteLn('freed');
end;
begin
  W := CWindow.Create(nil, 'Self', 0, 0, 200, 100, poDesigned);
  B := CButton.Create('Free', 0, 0, -1, -1, @FreeIt); W.Insert(B);
  CApplication.Run;
  WriteLn('run ended');
end.
)");
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.output, "freed\nrun ended\n");

  // This runs while the Ask handler waits in ShowMessage. It closes the window 'Busy' underneath
  // the box, then dismisses the box with Return.
  test::whenModalShown([](QWidget& box) {
    if (QWidget* w = test::shownWindow("Busy")) w->close();
    test::pressKey(box, "Return");
  });
  afterShown("Busy", [](QWidget& w) { buttonTitled(w, "Ask")->click(); });
  r = runScript(R"(
var W: CWindow; B: CButton;
procedure Ask(Sender: CObject);
begin
  ShowMessage('waiting');
  WriteLn('visible after the box: ' + BoolToStr(W.Visible));
end;
procedure Closing(Sender: CObject; var Action: Byte);
begin
  WriteLn('closing');
  Action := caFree;
end;
begin
  W := CWindow.Create(nil, 'Busy', 0, 0, 200, 100, poDesigned);
  W.OnClose := @Closing;
  B := CButton.Create('Ask', 0, 0, -1, -1, @Ask); W.Insert(B);
  CApplication.Run;
  try W.Show; except WriteLn(ErrMessage); end;
end.
)");
  EXPECT_EQ(r.error, "");
  // Closing runs while the box is up, so 'closing' comes first and sets caFree. After the box, W
  // reads as not Visible. Once Run has ended, W.Show raises because the window's control is gone.
  EXPECT_EQ(r.output, "closing\nvisible after the box: False\nThe control of this CWindow no longer exists\n");
}

// Check prints only mismatches, so the whole expected output is three 'event' lines, each with W
// as Sender. OnShow fires when Run shows W, OnHide when the test closes it, and OnDestroy at
// W.Free. MinWidth 150 raises the later Width of 100 to 150, and biSystemMenu + biMinimize reads
// back as 3.
TEST(GuiWindows, WindowPropertiesAndEvents) {
  afterShown("Props", [](QWidget& w) { w.close(); });
  auto r = runScript(R"(
var W, Child: CWindow;
procedure Event(Sender: CObject);
begin
  if Sender = W then WriteLn('event') else WriteLn('other');
end;
procedure Check(Name: string; Got, Want: Integer);
begin
  if Got <> Want then WriteLn(Name + ': ' + IntToStr(Got) + ' <> ' + IntToStr(Want));
end;
begin
  W := CWindow.Create(nil, 'Props', 10, 20, 300, 200, poDesigned);
  Child := CWindow.Create(W, 'Child', 0, 0, 100, 50, poOwnerFormCenter);
  if CApplication.MainWindow <> nil then WriteLn('MainWindow');
  W.BorderStyle := bsDialog; Check('BorderStyle', W.BorderStyle, bsDialog);
  W.BorderStyle := bsSizeable;
  W.BorderIcons := 0; Check('BorderIcons', W.BorderIcons, 0);
  W.BorderIcons := biSystemMenu + biMinimize; Check('BorderIcons 3', W.BorderIcons, 3);
  W.Position := poScreenCenter; Check('Position', W.Position, poScreenCenter);
  W.MinWidth := 150; Check('MinWidth', W.MinWidth, 150);
  W.Width := 100; Check('Width clamped', W.Width, 150);
  W.MaxHeight := 400; Check('MaxHeight', W.MaxHeight, 400);
  W.BorderWidth := 4; Check('BorderWidth', W.BorderWidth, 4);
  W.ModalResult := mrOk; Check('ModalResult', W.ModalResult, mrOk);
  W.ModalResult := 0;
  W.OnShow := @Event; W.OnHide := @Event; W.OnDestroy := @Event;
  if W.Visible then WriteLn('Visible before');
  CApplication.Title := 'Props title';
  if CApplication.Title <> 'Props title' then WriteLn('Title');
  CApplication.Run;
  if W.Visible then WriteLn('Visible after');
  CClipboard.AsText := 'clip';
  if CClipboard.AsText <> 'clip' then WriteLn('Clipboard');
  if CScreen.Width <= 0 then WriteLn('Screen');
  W.Free;
end.
)");
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.output, "event\nevent\nevent\n");
}

}  // namespace
}  // namespace kx::gui
