// The text box: its lines as a live string list, the selection and caret
// counted in bytes of UTF-8 text, MaxLength against typing, and the keys.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QTextEdit>

#include "tests/gui/script_harness.h"

namespace kx::gui {
namespace {

using test::runScript;

// T.Lines hands back the same list object each time, and Text ends every line with a break. So
// 'a'#10'b'#10 counts as 2 lines, not 3, and Add then appends a third. Strings(5) on 3 lines
// raises EStringListError naming the index. A CR-LF pair splits lines just like #10. After L.Free,
// T.Lines supplies a fresh list that still works.
TEST(GuiTextBox, LinesAreTheEditorsLines) {
  auto r = runScript(R"(
var T: CTextBox; L: CStrings;
procedure Show(Name: string);
begin
  WriteLn(Name + ' ' + IntToStr(L.Count) + ' [' + StringReplace(T.Text, #10, '|', 1) + ']');
end;
begin
  T := CTextBox.Create('', 0, 0, 200, 100, False);
  L := T.Lines;
  if T.Lines <> L then WriteLn('Lines is not the same object');
  Show('empty');
  L.Add('één');
  L.Add('twee');
  Show('added');
  L.Insert(0, 'nul');
  L.Strings(2) := 'TWEE';
  Show('changed');
  L.Delete(2);
  Show('deleted last');
  L.Delete(0);
  Show('deleted first');
  T.Text := 'a' + #10 + 'b' + #10;
  Show('trailing break');
  L.Add('c');
  Show('added after it');
  try L.Strings(5); except WriteLn(ErrName + ': ' + ErrMessage); end;
  L.Text := 'x' + #13#10 + 'y';
  Show('text');
  L.Clear;
  Show('cleared');
  L.Free;
  L := T.Lines;
  L.Add('again');
  Show('made again');
end.
)");
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.output,
            "empty 0 []\n"
            "added 2 [één|twee|]\n"
            "changed 3 [nul|één|TWEE|]\n"
            "deleted last 2 [nul|één|]\n"
            "deleted first 1 [één|]\n"
            "trailing break 2 [a|b|]\n"
            "added after it 3 [a|b|c|]\n"
            "EStringListError: List index out of bounds (5)\n"
            "text 2 [x|y|]\n"
            "cleared 0 []\n"
            "made again 1 [again|]\n");
}

TEST(GuiTextBox, SelectionAndCaretCountBytes) {
  auto r = runScript(R"(
var T: CTextBox;
begin
  T := CTextBox.Create('Grüße' + #10 + 'žluť', 0, 0, 200, 100, False);
  T.SelStart := 4;
  WriteLn(IntToStr(T.SelStart) + ' ' + IntToStr(T.CaretPosX) + ' ' + IntToStr(T.CaretPosY));
  T.SelLength := 3;
  WriteLn('[' + T.SelText + '] ' + IntToStr(T.SelLength));
  T.SelStart := 3;  { inside ü: the character boundary before it }
  WriteLn(IntToStr(T.SelStart));
  T.SelStart := 6;
  T.SelLength := 4;
  WriteLn('[' + StringReplace(T.SelText, #10, '|', 1) + ']');
  T.SelText := '-';
  WriteLn(StringReplace(T.Text, #10, '|', 1) + ' ' + IntToStr(T.CaretPosX) + ' ' + IntToStr(T.CaretPosY));
  T.SelectAll;
  WriteLn(IntToStr(T.SelLength) + ' ' + IntToStr(Length(T.Text)));
end.
)");
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.output,
            "4 4 0\n"
            "[ße] 3\n"
            "2\n"
            "[e|ž]\n"
            "Grüß-luť 7 0\n"
            "11 11\n");
}

TEST(GuiTextBox, PropertiesKeysAndMaxLength) {
  std::string typed;
  test::afterShown("Typing", [&](QWidget& w) {
    auto* edit = w.findChild<QTextEdit*>();
    ASSERT_TRUE(edit);
    // Activating the window and focusing the editor puts it in the state a user's typing would
    // find it.
    QApplication::setActiveWindow(&w);
    edit->setFocus();
    QTest::keyClicks(edit, "abcd");
    // The event has key code 0 and carries only the text é, so it arrives as a typed character not
    // tied to any key.
    QKeyEvent accented(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromUtf8("é"));
    QApplication::sendEvent(edit, &accented);
    QTest::keyClick(edit, Qt::Key_Return);
    // The editor's text is read before the window closes, to compare with what the script sees.
    typed = edit->toPlainText().toStdString();
    w.close();
  });
  // Changes is reset after the script's own Text assignments, so the final count includes only
  // typed input. It comes to 4, one per accepted letter, with nothing from the refused é or from
  // Return.
  auto r = runScript(R"(
var W: CWindow; T: CTextBox; Changes: Integer;
procedure Changed(Sender: CObject); begin Changes := Changes + 1; end;
procedure Check(Name: string; Got, Want: Integer);
begin
  if Got <> Want then WriteLn(Name + ': ' + IntToStr(Got) + ' <> ' + IntToStr(Want));
end;
begin
  W := CWindow.Create(nil, 'Typing', 0, 0, 200, 100, poDesigned);
  T := CTextBox.Create('', 0, 0, 200, 100, False);
  W.Insert(T);
  T.Alignment := 2; Check('Alignment', T.Alignment, 2);
  T.ScrollBars := 3; Check('ScrollBars', T.ScrollBars, 3);
  T.MaxLength := 5; Check('MaxLength', T.MaxLength, 5);
  T.WordWrap := False; if T.WordWrap then WriteLn('WordWrap');
  T.BorderVisible := False; if T.BorderVisible then WriteLn('BorderVisible');
  T.ReadOnly := True; if not T.ReadOnly then WriteLn('ReadOnly');
  T.ReadOnly := False;
  if T.WantReturns or T.WantTabs then WriteLn('Enter and Tab are the window''s at first');
  T.OnChange := @Changed;
  T.Text := 'set by the script, longer than five';
  T.Text := '';
  Changes := 0;
  CApplication.Run;
  WriteLn(T.Text + ' ' + IntToStr(Changes));
end.
)");
  EXPECT_EQ(r.error, "");
  // MaxLength counts bytes: é would make six; Enter belongs to the window.
  EXPECT_EQ(r.output, "abcd 4\n");
  EXPECT_EQ(typed, "abcd");
}

}  // namespace
}  // namespace kx::gui
