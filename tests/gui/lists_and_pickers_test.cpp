// List boxes, combo boxes, date-time pickers, progress bars and images
// from scripts: round trips, index errors, OnChange from the user only,
// the picker's display through its picture, and pictures drawn stretched,
// proportional, centred and transparent.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFrame>
#include <QImage>
#include <QListWidget>
#include <QMouseEvent>
#include <QProgressBar>
#include <QStyle>
#include <QTest>

#include "classes/object_model.h"
#include "tests/gui/harness.h"
#include "tests/gui/script_harness.h"

namespace kx::gui {
namespace {

namespace fs = std::filesystem;
using test::afterShown;
using test::runScript;

// A script's Check procedure: one line for each value that is not as wanted.
const char* kCheck = R"(
procedure Check(Name: string; Got, Want: Integer);
begin
  if Got <> Want then WriteLn(Name + ': ' + IntToStr(Got) + ' <> ' + IntToStr(Want));
end;
procedure CheckS(Name, Got, Want: string);
begin
  if Got <> Want then WriteLn(Name + ': "' + Got + '" <> "' + Want + '"');
end;
)";

// Default size 121 by 97 packs as 121097. An empty list gives Count*10 + ItemIndex = 0 - 1 = -1.
// Selected(1) without MultiSelect moves the selection, so 1*10 + 1 = 11, and ItemIndex -1 with
// MultiSelect gives -10. Sorting ignores case: pear, Apple, fig with pear focused become Apple,
// fig, pear with focus at 2. banana then lands at 1, and zucchini, written over Apple, moves to
// the end. Negative Columns read as 0.
TEST(GuiListsAndPickers, ListBoxItemsSelectionAndSorting) {
  auto r = runScript(std::string("var L: CListBox; i: Integer;\n") + kCheck + R"(
begin
  L := CListBox.Create(0, 0, -1, -1);
  Check('default size', L.Width * 1000 + L.Height, 121097);
  Check('empty', L.Count * 10 + L.ItemIndex, -1);
  L.AddItem('Äpfel'); L.AddItem('birne'); L.AddItem('Zitrone'); L.AddItem('apfel');
  CheckS('non-ASCII item', L.Items(0), 'Äpfel');
  L.Items(1) := 'Birne ß'; CheckS('SetItems', L.Items(1), 'Birne ß');
  Check('no item focused', L.ItemIndex, -1);
  L.ItemIndex := 2; Check('ItemIndex', L.ItemIndex, 2);
  CheckS('Text is the focused item', L.Text, 'Zitrone');
  if not L.Selected(2) or L.Selected(1) then WriteLn('one selected');
  L.Selected(1) := True;
  Check('single selection moves', L.ItemIndex * 10 + L.SelCount, 11);
  L.SelectAll; Check('SelectAll needs MultiSelect', L.SelCount, 1);
  L.MultiSelect := True; if not L.MultiSelect then WriteLn('MultiSelect');
  L.Selected(3) := True; Check('two selected', L.SelCount, 2);
  L.DeleteSelected; Check('DeleteSelected', L.Count, 2);
  CheckS('left', L.Items(0) + ',' + L.Items(1), 'Äpfel,Zitrone');
  L.SelectAll; Check('SelectAll', L.SelCount, 2);
  L.ItemIndex := -1; Check('ItemIndex -1', L.ItemIndex * 10 + L.SelCount, -10);
  L.MultiSelect := False;
  L.Clear; Check('Clear', L.Count, 0);
  { Sorting ignores case; added and changed items go to their places. }
  L.AddItem('pear'); L.AddItem('Apple'); L.AddItem('fig');
  L.ItemIndex := 0;
  L.Sorted := True; if not L.Sorted then WriteLn('Sorted');
  CheckS('sorted', L.Items(0) + ',' + L.Items(1) + ',' + L.Items(2), 'Apple,fig,pear');
  Check('focus stays with its item', L.ItemIndex, 2);
  L.AddItem('banana');
  CheckS('added in place', L.Items(1), 'banana');
  L.Items(0) := 'zucchini';
  CheckS('changed in place', L.Items(0) + ',' + L.Items(3), 'banana,zucchini');
  L.Sorted := False; L.AddItem('aaa'); CheckS('unsorted adds at the end', L.Items(4), 'aaa');
  L.Text := 'fig'; Check('Text focuses', L.ItemIndex, 1);
  L.AutoComplete := False; if L.AutoComplete then WriteLn('AutoComplete');
  L.Columns := 3; Check('Columns', L.Columns, 3);
  L.Columns := -2; Check('Columns negative', L.Columns, 0);
  for i := 0 to 6 do
    try
      case i of
        0: L.Items(5);
        1: L.Items(-1) := 'x';
        2: L.Selected(9);
        3: L.Selected(-2) := True;
        4: L.ItemIndex := 5;
        5: L.ItemIndex := -2;
        6: begin L.Clear; L.Items(0); end;
      end;
      WriteLn('no error ' + IntToStr(i));
    except
      WriteLn(ErrName + ': ' + ErrMessage);
    end;
  WriteLn('done');
end.
)");
  EXPECT_EQ(r.error, "");
  // Each of the seven bad indices raises EStringListError naming the index. Case 6 clears the list
  // first, so even index 0 is out of bounds.
  EXPECT_EQ(r.output,
            "EStringListError: List index out of bounds (5)\n"
            "EStringListError: List index out of bounds (-1)\n"
            "EStringListError: List index out of bounds (9)\n"
            "EStringListError: List index out of bounds (-2)\n"
            "EStringListError: List index out of bounds (5)\n"
            "EStringListError: List index out of bounds (-2)\n"
            "EStringListError: List index out of bounds (0)\n"
            "done\n");
}

// Several columns: the items run down the first column, then the next.
TEST(GuiListsAndPickers, ListBoxColumnsFlowTopToBottom) {
  // Items 0 and 1 must share an x. The first item with another x gives the second column's x and,
  // by its index, how many rows a column holds.
  int firstColumnX = -1, secondColumnX = -1, sameColumnX = -1, rowsPerColumn = 0;
  afterShown("Columns", [&](QWidget& w) {
    auto* list = w.findChild<QListWidget*>();
    ASSERT_TRUE(list);
    // Lets the list lay out its items before their rects are read.
    QApplication::processEvents();
    QRect first = list->visualItemRect(list->item(0));
    firstColumnX = first.x();
    sameColumnX = list->visualItemRect(list->item(1)).x();
    for (int i = 0; i < list->count(); ++i) {
      QRect r = list->visualItemRect(list->item(i));
      if (r.x() != first.x()) {
        secondColumnX = r.x();
        rowsPerColumn = i;
        break;
      }
    }
    test::saveShot(w, "list_box_columns");
    w.close();
  });
  // 20 items in a 300 by 100 list set to 3 columns.
  auto r = runScript(R"(
var W: CWindow; L: CListBox; i: Integer;
begin
  W := CWindow.Create(nil, 'Columns', 0, 0, 320, 140, poDesigned);
  L := CListBox.Create(10, 10, 300, 100);
  W.Insert(L);
  for i := 1 to 20 do L.AddItem('Item ' + IntToStr(i));
  L.Columns := 3;
  CApplication.Run;
end.
)");
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(sameColumnX, firstColumnX) << "the second item is below the first";
  // More than 2 rows per column shows that items fill downward first; fewer than 20 shows that
  // they wrap into another column.
  EXPECT_GT(rowsPerColumn, 2);
  EXPECT_LT(rowsPerColumn, 20);
  // Three columns share the width.
  EXPECT_NEAR(secondColumnX - firstColumnX, 300 / 3, 8);
}

// Sorting carries each item's tag: Ωmega 30, Beta -5 and Alpha 10 become Alpha, Beta, Ωmega,
// checked as 10*100 + 30 = 1030 for the first and last. The chosen Ωmega moves from index 0 to 2.
// alpha2 sorts after Alpha without regard to case, so it lands at 1 and pushes the choice to 3.
// Clear gives Count*10 + ItemIndex = -1. With one item left, indices 1, -1, 3 and -3 must raise
// for Items, Tags and ItemIndex alike.
TEST(GuiListsAndPickers, ComboBoxItemsTagsAndSorting) {
  auto r = runScript(std::string("var C: CComboBox; i: Integer;\n") + kCheck + R"(
begin
  C := CComboBox.Create(0, 0, -1, -1);
  Check('default width', C.Width, 145);
  if C.Height < 15 then WriteLn('default height');
  C.AddItem('Ωmega', 30); C.AddItem('beta', 20); C.AddItem('Alpha', 10);
  Check('Count', C.Count, 3);
  Check('nothing chosen after adding', C.ItemIndex, -1);
  CheckS('Text without a choice', C.Text, '');
  CheckS('non-ASCII item', C.Items(0), 'Ωmega');
  Check('Tags', C.Tags(1), 20);
  C.Tags(1) := -5; Check('SetTags', C.Tags(1), -5);
  C.Items(1) := 'Beta'; CheckS('SetItems', C.Items(1), 'Beta');
  C.ItemIndex := 0; Check('ItemIndex', C.ItemIndex, 0);
  CheckS('Text', C.Text, 'Ωmega');
  C.Sorted := True; if not C.Sorted then WriteLn('Sorted');
  CheckS('sorted', C.Items(0) + ',' + C.Items(1) + ',' + C.Items(2), 'Alpha,Beta,Ωmega');
  Check('tags go with their items', C.Tags(0) * 100 + C.Tags(2), 10 * 100 + 30);
  Check('Beta keeps its tag', C.Tags(1), -5);
  Check('the choice goes with its item', C.ItemIndex, 2);
  C.AddItem('alpha2', 11);
  CheckS('added in place', C.Items(1), 'alpha2');
  Check('added with its tag', C.Tags(1), 11);
  Check('choice follows', C.ItemIndex, 3);
  C.Text := 'Beta'; Check('Text chooses', C.ItemIndex, 2);
  C.ItemIndex := -1; Check('ItemIndex -1', C.ItemIndex, -1);
  C.SelectAll;
  C.AutoComplete := False; if C.AutoComplete then WriteLn('AutoComplete');
  C.Clear; Check('Clear', C.Count * 10 + C.ItemIndex, -1);
  C.AddItem('one', 1);
  for i := 0 to 5 do
    try
      case i of
        0: C.Items(1);
        1: C.Items(-1) := 'x';
        2: C.Tags(3);
        3: C.Tags(1) := 5;
        4: C.ItemIndex := 1;
        5: C.ItemIndex := -3;
      end;
      WriteLn('no error ' + IntToStr(i));
    except
      WriteLn(ErrName + ': ' + ErrMessage);
    end;
  WriteLn('done');
end.
)");
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.output,
            "EStringListError: List index out of bounds (1)\n"
            "EStringListError: List index out of bounds (-1)\n"
            "EStringListError: List index out of bounds (3)\n"
            "EStringListError: List index out of bounds (1)\n"
            "EStringListError: List index out of bounds (1)\n"
            "EStringListError: List index out of bounds (-3)\n"
            "done\n");
}

// OnChange reports the user's choices (keys, typing) and not the script's.
TEST(GuiListsAndPickers, ComboBoxOnChangeFollowsTheUser) {
  // Down moves from apple to banana, and typing c chooses cherry. The script's own ItemIndex,
  // Sorted, Clear and AddItem changes before Run print nothing, so only two change lines follow
  // script done.
  std::string text;
  afterShown("Combo", [&](QWidget& w) {
    auto* combo = w.findChild<QComboBox*>();
    ASSERT_TRUE(combo);
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Down);
    QTest::keyClicks(combo, "c");  // AutoComplete chooses "cherry"
    text = combo->currentText().toStdString();
    w.close();
  });
  auto r = runScript(R"(
var W: CWindow; C: CComboBox;
procedure Changed(Sender: CObject);
begin
  if Sender = C then WriteLn('change ' + IntToStr(C.ItemIndex) + ' ' + C.Text);
end;
begin
  W := CWindow.Create(nil, 'Combo', 0, 0, 200, 100, poDesigned);
  C := CComboBox.Create(10, 10, 150, -1);
  W.Insert(C);
  C.OnChange := @Changed;
  C.AddItem('apple', 1); C.AddItem('banana', 2); C.AddItem('cherry', 3);
  C.ItemIndex := 0;
  C.Sorted := True;
  C.Clear;
  C.AddItem('apple', 1); C.AddItem('banana', 2); C.AddItem('cherry', 3);
  C.ItemIndex := 0;
  WriteLn('script done');
  CApplication.Run;
end.
)");
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.output, "script done\nchange 1 banana\nchange 2 cherry\n");
  EXPECT_EQ(text, "cherry");
}

// Typing chooses the item it begins, only while AutoComplete is on.
TEST(GuiListsAndPickers, AutoCompleteFollowsTyping) {
  // Sorted by x, the four targets are a list and a combo with AutoComplete on, then the same pair
  // with it off, and each gets c typed. With AutoComplete on, both jump to Cherry despite its
  // capital. With it off, the list stays on date (ItemIndex 2) and the combo on apple (ItemIndex
  // 0).
  std::vector<std::string> chosen;
  afterShown("Typing", [&](QWidget& w) {
    std::vector<QWidget*> targets;
    for (QListWidget* l : w.findChildren<QListWidget*>()) targets.push_back(l);
    for (QComboBox* c : w.findChildren<QComboBox*>()) targets.push_back(c);
    std::sort(targets.begin(), targets.end(), [](QWidget* a, QWidget* b) { return a->x() < b->x(); });
    ASSERT_EQ(targets.size(), 4u);
    for (QWidget* target : targets) {
      target->setFocus();
      QTest::keyClicks(target, "c");
      // A list with no current item records -.
      if (auto* list = qobject_cast<QListWidget*>(target))
        chosen.push_back(list->currentItem() ? list->currentItem()->text().toStdString() : "-");
      else
        chosen.push_back(static_cast<QComboBox*>(target)->currentText().toStdString());
    }
    w.close();
  });
  auto r = runScript(R"(
var W: CWindow; k: Integer; L: CListBox; C: CComboBox;
begin
  W := CWindow.Create(nil, 'Typing', 0, 0, 500, 150, poDesigned);
  for k := 0 to 1 do begin
    L := CListBox.Create(10 + k * 240, 10, 100, 100); W.Insert(L);
    C := CComboBox.Create(120 + k * 240, 10, 100, -1); W.Insert(C);
    L.AddItem('apple'); L.AddItem('Cherry'); L.AddItem('date');
    C.AddItem('apple', 0); C.AddItem('Cherry', 0); C.AddItem('date', 0);
    L.ItemIndex := 2; C.ItemIndex := 0;
    L.AutoComplete := k = 0;
    C.AutoComplete := k = 0;
  end;
  CApplication.Run;
end.
)");
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(chosen, (std::vector<std::string>{"Cherry", "Cherry", "date", "apple"}));
}

// The picker shows the value as the runtime's FormatDateTime shows it with
// the same picture, and gives back the value set.
TEST(GuiListsAndPickers, DateTimePickerShowsItsPicture) {
  // For each of the ten pictures, the picker's Text must equal FormatDateTime with that picture
  // for 2024-02-09 13:05:07, and the value must read back unchanged. An empty picture falls back
  // to the short date ddddd, LongDate to dddddd and TimePicker to tt.
  auto r = runScript(std::string("var P: CDateTimePicker; D: TDateTime; i: Integer; F: string;\n") + kCheck + R"(
begin
  P := CDateTimePicker.Create(0, 0, -1, -1);
  D := EncodeDate(2024, 2, 9) + EncodeTime(13, 5, 7, 0);
  for i := 0 to 9 do begin
    case i of
      0: F := 'dd/mm/yyyy';
      1: F := 'd/m/yy';
      2: F := 'yyyy-mm-dd hh:nn:ss';
      3: F := 'dddd, mmmm d, yyyy';
      4: F := 'ddd d mmm';
      5: F := 'h:nn am/pm';
      6: F := 'hh:mm AM/PM';
      7: F := '''Day'' d ''of'' mmmm';
      8: F := '"at" h:n:s';
      9: F := 'dd.mm.yyyy';
    end;
    P.Format := F;
    P.DateTime := D;
    CheckS('Format ' + F, P.Format, F);
    CheckS('shown with ' + F, P.Text, FormatDateTime(F, D));
    if P.DateTime <> D then WriteLn('value with ' + F);
  end;
  P.Format := '';
  CheckS('empty picture: short date', P.Text, FormatDateTime('ddddd', D));
  P.LongDate := True; if not P.LongDate then WriteLn('LongDate');
  CheckS('long date', P.Text, FormatDateTime('dddddd', D));
  P.TimePicker := True; if not P.TimePicker then WriteLn('TimePicker');
  CheckS('time picker', P.Text, FormatDateTime('tt', D));
  WriteLn('done');
end.
)");
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.output, "done\n");
}

// Same allows a difference of 1/86400000 of a day, one millisecond. Setting Date takes only the
// whole day of its value, dropping the 0.5; setting Time takes only the fraction, dropping the 7
// days, and 6:00 is 0.25. MinDate and MaxDate at 0 mean no limit. Setting a range moves the value,
// then at day 0, up to 2010-01-01, and a later value above MaxDate comes down to 2010-12-31.
// Without limits the years still run from 100 to 9999, and 1e30 clamps to the last day.
TEST(GuiListsAndPickers, DateTimePickerValues) {
  auto r = runScript(std::string("var P: CDateTimePicker; D: TDateTime;\n") + kCheck + R"(
procedure Same(Name: string; Got, Want: TDateTime);
begin
  if Abs(Got - Want) > 1 / 86400000 then WriteLn(Name + ': ' + FloatToStr(Got) + ' <> ' + FloatToStr(Want));
end;
begin
  P := CDateTimePicker.Create(0, 0, -1, -1);
  Same('starts now', Trunc(P.DateTime), Trunc(Now));
  D := EncodeDate(1999, 12, 31) + EncodeTime(23, 59, 58, 250);
  P.DateTime := D; Same('DateTime', P.DateTime, D);
  Same('Date', P.Date, EncodeDate(1999, 12, 31));
  Same('Time', P.Time, EncodeTime(23, 59, 58, 250));
  P.Date := EncodeDate(2000, 1, 1) + 0.5; Same('Date keeps the time', P.DateTime, EncodeDate(2000, 1, 1) + EncodeTime(23, 59, 58, 250));
  P.Time := 7 + EncodeTime(6, 0, 0, 0); Same('Time keeps the date', P.DateTime, EncodeDate(2000, 1, 1) + 0.25);
  P.DateTime := -1.25; Same('before 1899', P.DateTime, -1.25);
  P.DateTime := 0; Same('day 0', P.DateTime, 0);
  Same('no limits', P.MinDate + P.MaxDate, 0);
  P.MinDate := EncodeDate(2010, 1, 1); P.MaxDate := EncodeDate(2010, 12, 31);
  Same('MinDate', P.MinDate, EncodeDate(2010, 1, 1)); Same('MaxDate', P.MaxDate, EncodeDate(2010, 12, 31));
  Same('value moved into the range', P.DateTime, EncodeDate(2010, 1, 1));
  P.DateTime := EncodeDate(2011, 5, 5); Same('above MaxDate', Trunc(P.DateTime), EncodeDate(2010, 12, 31));
  P.MinDate := 0; P.MaxDate := 0;
  P.DateTime := EncodeDate(1, 1, 1); Same('year 1 comes up to year 100', P.DateTime, EncodeDate(100, 1, 1));
  P.DateTime := EncodeDate(9999, 12, 31); Same('year 9999', P.DateTime, EncodeDate(9999, 12, 31));
  P.DateTime := 1e30; Same('far future clamps', Trunc(P.DateTime), EncodeDate(9999, 12, 31));
  if not P.Checked or P.ShowCheckbox then WriteLn('checked, no check box at first');
  P.ShowCheckbox := True; P.Checked := False;
  if P.Checked or not P.ShowCheckbox then WriteLn('Checked');
  P.UpDownMode := True; if not P.UpDownMode then WriteLn('UpDownMode');
  if P.DroppedDown then WriteLn('DroppedDown');
  WriteLn('done');
end.
)");
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.output, "done\n");
}

// OnChange follows the user's edits and the check box, not the script.
TEST(GuiListsAndPickers, DateTimePickerOnChangeFollowsTheUser) {
  // The Up key in the day section moves 2020-03-04 to 03-05, and the click clears the check box.
  // Each gives one OnChange, while the script's Format, DateTime, ShowCheckbox and Checked changes
  // before Run give none.
  afterShown("Picker", [&](QWidget& w) {
    auto* edit = w.findChild<QDateTimeEdit*>();
    ASSERT_TRUE(edit);
    edit->setFocus();
    edit->setCurrentSection(QDateTimeEdit::DaySection);
    QTest::keyClick(edit, Qt::Key_Up);
    auto* box = w.findChild<QCheckBox*>();
    ASSERT_TRUE(box);
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(box->width() / 2, box->height() / 2));
    w.close();
  });
  auto r = runScript(R"(
var W: CWindow; P: CDateTimePicker;
procedure Changed(Sender: CObject);
begin
  if Sender <> P then WriteLn('sender');
  if P.Checked then WriteLn('change ' + FormatDateTime('yyyy-mm-dd', P.Date) + ' checked')
  else WriteLn('change ' + FormatDateTime('yyyy-mm-dd', P.Date) + ' unchecked');
end;
begin
  W := CWindow.Create(nil, 'Picker', 0, 0, 300, 100, poDesigned);
  P := CDateTimePicker.Create(10, 10, 250, -1);
  W.Insert(P);
  P.OnChange := @Changed;
  P.Format := 'yyyy-mm-dd';
  P.DateTime := EncodeDate(2020, 3, 4);
  P.ShowCheckbox := True;
  P.Checked := True;
  WriteLn('script done');
  CApplication.Run;
end.
)");
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.output, "script done\nchange 2020-03-05 checked\nchange 2020-03-05 unchecked\n");
}

// Packs Min*1000000 + Max*1000 + Position, so 0, 100, 0 gives 100000. Positions clamp to the
// range, but StepIt past Max starts over at Min: 95 + 7 = 102 goes to 0, while StepBy clamps.
// Narrowing to 10..20 pulls 100 down to 20, and a Max of 5 below Min 10 drags Min to 5, giving
// 505. The last bar is made with height -1, and the script prints its height.
TEST(GuiListsAndPickers, ProgressBarRangeAndSteps) {
  auto r = runScript(std::string("var B: CProgressBar;\n") + kCheck + R"(
begin
  B := CProgressBar.Create(0, 0, -1, 20);
  Check('defaults', B.Min * 1000000 + B.Max * 1000 + B.Position, 100000);
  Check('default step', B.Step, 10);
  Check('default width', B.Width, 150);
  B.Position := 42; Check('Position', B.Position, 42);
  B.Position := 500; Check('above Max', B.Position, 100);
  B.Position := -5; Check('below Min', B.Position, 0);
  B.StepIt; B.StepIt; Check('StepIt', B.Position, 20);
  B.Step := 7; Check('Step', B.Step, 7);
  B.Position := 95; B.StepIt; Check('StepIt past Max starts over', B.Position, 0);
  B.StepBy(30); Check('StepBy', B.Position, 30);
  B.StepBy(-50); Check('StepBy below Min', B.Position, 0);
  B.StepBy(1000); Check('StepBy above Max', B.Position, 100);
  B.Min := 10; B.Max := 20; Check('range', B.Min * 100 + B.Max, 1020);
  Check('position clamped into the new range', B.Position, 20);
  B.Max := 5; Check('Max below Min moves Min', B.Min * 100 + B.Max, 505);
  B.Min := -50; B.Max := 50; B.Position := -20; Check('negative range', B.Position, -20);
  B.Orientation := 1; Check('vertical', B.Orientation, 1);
  B.Orientation := 0; Check('horizontal', B.Orientation, 0);
  B.Smooth := True; if not B.Smooth then WriteLn('Smooth');
  B.BorderWidth := 3; Check('BorderWidth', B.BorderWidth, 3);
  B.BorderWidth := -3; Check('BorderWidth negative', B.BorderWidth, 0);
  B.Free;
  B := CProgressBar.Create(0, 0, 100, -1);
  WriteLn(IntToStr(B.Height));
end.
)");
  EXPECT_EQ(r.error, "");
  // The default height must equal the style's scroll bar extent, read here from a QProgressBar of
  // the same style.
  QProgressBar probe;
  int extent = probe.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &probe);
  EXPECT_EQ(r.output, std::to_string(extent) + "\n");
}

// --- Images ---------------------------------------------------------------------------

struct PictureFolders {
  // One folder per process id under the temporary folder, so runs that overlap do not share files.
  fs::path base = fs::temp_directory_path() / ("kx_images_" + std::to_string(::getpid()));
  fs::path source = base / "source";  // where the script's resources come from
  fs::path cwd = base / "cwd";        // the current folder while it runs
  fs::path before = fs::current_path();
  PictureFolders() {
    fs::create_directories(source);
    fs::create_directories(cwd);
    picture(source / "red.bmp", Qt::red, 20, 10);
    // Blue under the same name as the red resource, so a red result shows the embedded picture was
    // taken instead of the file.
    picture(cwd / "red.bmp", Qt::blue, 20, 10);  // the same name as a file
    picture(cwd / "blue.bmp", Qt::blue, 20, 10);
    // The current folder changes for the whole test. The destructor puts it back before removing
    // the folders, so the object must outlive the script run.
    fs::current_path(cwd);
  }
  ~PictureFolders() {
    fs::current_path(before);
    fs::remove_all(base);
  }
  // ASSERT_TRUE in this void function returns from it on a failed save; the test then goes on
  // without that file.
  static void picture(const fs::path& path, Qt::GlobalColor color, int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    image.setPixel(0, height - 1, qRgb(255, 255, 255));  // the transparent colour of a bitmap
    ASSERT_TRUE(image.save(QString::fromStdString(path.string()), "BMP"));
  }
};

// The images of a window, left to right.
std::vector<QFrame*> imagesOf(QWidget& w) {
  // Images are found by the 60 by 60 size each image in these tests is given, and are ordered by
  // their corner mapped to the screen.
  std::vector<QFrame*> found;
  for (QFrame* f : w.findChildren<QFrame*>())
    if (f->size() == QSize(60, 60)) found.push_back(f);
  std::sort(found.begin(), found.end(), [](QFrame* a, QFrame* b) { return a->mapToGlobal(QPoint()).x() < b->mapToGlobal(QPoint()).x(); });
  return found;
}

// Any other colour gives ?, so a blended pixel fails the comparison.
char colourAt(const QImage& image, int x, int y) {
  QRgb c = image.pixel(x, y);
  if (c == qRgb(255, 0, 0)) return 'r';
  if (c == qRgb(0, 0, 255)) return 'b';
  if (c == qRgb(0, 255, 0)) return 'g';  // the view's colour
  if (c == qRgb(255, 255, 255)) return 'w';
  return '?';
}

// PictureFolders makes cwd the current folder, so blue.bmp and the blue red.bmp there are files,
// while the red red.bmp comes in as a resource from source.
TEST(GuiListsAndPickers, ImageDrawsItsPicture) {
  PictureFolders folders;
  std::vector<std::string> seen;
  afterShown("Images", [&](QWidget& w) {
    QApplication::processEvents();
    for (QFrame* f : imagesOf(w)) {
      // Each grab is sampled at five points into a five-letter string.
      QImage shot = f->grab().toImage();
      // Top left, middle, right edge, bottom edge, the picture's bottom-left pixel.
      seen.push_back({colourAt(shot, 2, 2), colourAt(shot, 30, 30), colourAt(shot, 57, 20), colourAt(shot, 5, 57),
                      colourAt(shot, 0, 9)});
    }
    test::saveShot(w, "images");
    w.close();
  });
  // Image 0 loads RED.BMP in its constructor, and the others use Load; every flag must read back
  // as set. For image 5, the 20 by 10 picture centred sits at x 20..39, y 25..34, so only the
  // middle point is red: grggg. Image 4 scales the picture by 3 to 60 by 30 at the top, so 30,30
  // and 5,57 are lime, and 0,9, inside the scaled red, is red.
  auto r = runScript(R"(
{$R red.bmp}
var W: CWindow; k: Integer; Img: CImage;
begin
  W := CWindow.Create(nil, 'Images', 0, 0, 560, 100, poDesigned);
  for k := 0 to 7 do begin
    if k = 0 then Img := CImage.Create(5, 5, 60, 60, 'RED.BMP')
    else Img := CImage.Create(5 + k * 68, 5, 60, 60, '');
    Img.Color := clLime;
    W.Insert(Img);
    case k of
      1: Img.Load('blue.bmp');
      2: begin Img.Load('Red.bmp'); Img.Stretch := True; end;
      3: begin Img.Load('red.bmp'); Img.Proportional := True; end;
      4: begin Img.Load('red.bmp'); Img.Proportional := True; Img.Stretch := True; end;
      5: begin Img.Load('red.bmp'); Img.Center := True; end;
      6: begin Img.Load('red.bmp'); Img.Proportional := True; Img.Stretch := True; Img.Center := True; end;
      7: begin Img.Load('red.bmp'); Img.Transparent := True; end;
    end;
    if Img.Stretch <> ((k = 2) or (k = 4) or (k = 6)) then WriteLn('Stretch ' + IntToStr(k));
    if Img.Proportional <> ((k = 3) or (k = 4) or (k = 6)) then WriteLn('Proportional ' + IntToStr(k));
    if Img.Center <> ((k = 5) or (k = 6)) then WriteLn('Center ' + IntToStr(k));
    if Img.Transparent <> (k = 7) then WriteLn('Transparent ' + IntToStr(k));
  end;
  CApplication.Run;
end.
)",
                     folders.source.string());
  EXPECT_EQ(r.error, "");
  // The script prints only when a flag reads back wrong, so no output at all is expected.
  EXPECT_EQ(r.output, "");
  std::vector<std::string> want = {
      "rgggw",  // from the constructor, natural size, top left: the embedded picture, not the file of that name
      "bgggw",  // a file when nothing embedded has the name
      "rrrrr",  // stretched to fill
      "rgggw",  // proportional: a small picture keeps its size
      "rgrgr",  // proportional and stretched: the full width, the top half
      "grggg",  // centred: 20 x 10 in the middle
      "grrgg",  // proportional, stretched and centred: the full width, the middle half
      "rgggg",  // transparent: the bottom-left colour shows the view's colour
  };
  // One string per image, left to right, as imagesOf orders them.
  ASSERT_EQ(seen.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(seen[i], want[i]) << "image " << i;
}

// The image's clicks and mouse input reach the view's handlers; a picture
// that cannot be loaded raises, also from the constructor, leaving nothing.
TEST(GuiListsAndPickers, ImageMouseAndErrors) {
  PictureFolders folders;
  afterShown("Image mouse", [&](QWidget& w) {
    std::vector<QFrame*> images = imagesOf(w);
    ASSERT_EQ(images.size(), 1u);
    // childAt finds the widget inside the frame that receives the mouse, and the events go to it
    // rather than to the frame.
    QWidget* inner = images[0]->childAt(10, 10);
    ASSERT_TRUE(inner);
    // The click gives down, up and click. The double-click event and release sent next give double
    // click, down and up, with no second click.
    QTest::mouseClick(inner, Qt::LeftButton, Qt::NoModifier, QPoint(11, 12));
    QPointF at(11, 12), global = inner->mapToGlobal(at);
    QMouseEvent dbl(QEvent::MouseButtonDblClick, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(inner, &dbl);
    QMouseEvent up(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(inner, &up);
    QPointF to(20, 21);
    // Only a move to x 20 prints, because the script's handler ignores other x values, which
    // leaves out moves other events may cause.
    QMouseEvent move(QEvent::MouseMove, to, inner->mapToGlobal(to), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(inner, &move);
    w.close();
  });
  // Counted before the script, so the equal count afterwards shows the CImage whose constructor
  // raised left nothing behind.
  size_t before = classes::liveObjectCount();
  auto r = runScript(R"(
{$R red.bmp}
var W: CWindow; I: CImage;
procedure Click(Sender: CObject); begin WriteLn('click'); end;
procedure DblClick(Sender: CObject); begin WriteLn('double click'); end;
procedure Down(Sender: CObject; Button, Shift, X, Y: Integer);
begin WriteLn('down ' + IntToStr(X) + ',' + IntToStr(Y)); end;
procedure Up(Sender: CObject; Button, Shift, X, Y: Integer);
begin WriteLn('up ' + IntToStr(X) + ',' + IntToStr(Y)); end;
procedure Moved(Sender: CObject; Shift, X, Y: Integer);
begin if X = 20 then WriteLn('move ' + IntToStr(X) + ',' + IntToStr(Y)); end;
begin
  try I := CImage.Create(0, 0, 60, 60, 'missing.bmp'); except WriteLn(ErrName); end;
  I := CImage.Create(0, 0, 60, 60, 'red.bmp');
  try I.Load('missing.bmp'); except WriteLn(ErrName); end;
  try I.Load('red.bmp'); except WriteLn(ErrName); end;
  W := CWindow.Create(nil, 'Image mouse', 0, 0, 200, 100, poDesigned);
  W.Insert(I);
  I.OnClick := @Click; I.OnDblClick := @DblClick;
  I.OnMouseDown := @Down; I.OnMouseUp := @Up; I.OnMouseMove := @Moved;
  CApplication.Run;
  W.Free;
end.
)",
                     folders.source.string());
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.output,
            "EFOpenError\nEFOpenError\n"
            "down 11,12\nup 11,12\nclick\n"
            "double click\ndown 11,12\nup 11,12\n"
            "move 20,21\n");
  EXPECT_EQ(classes::liveObjectCount(), before);
}

// A thousand of these controls open and close leaving no object and no
// widget behind.
TEST(GuiListsAndPickers, ThousandControlsLeaveNothing) {
  PictureFolders folders;
  // Pending events are handled first, so the object count taken next does not shift during the
  // test.
  QApplication::processEvents();
  size_t objects = classes::liveObjectCount();
  qsizetype widgets = -1;
  afterShown("Many", [&](QWidget& w) {
    widgets = QApplication::allWidgets().size();
    w.close();
  });
  // 200 passes of 5 controls make the 1000 components that W.ComponentCount must print.
  auto r = runScript(R"(
{$R red.bmp}
var W: CWindow; k: Integer; L: CListBox; C: CComboBox;
begin
  W := CWindow.Create(nil, 'Many', 0, 0, 800, 600, poDesigned);
  for k := 0 to 199 do begin
    L := CListBox.Create(k mod 20 * 40, k div 20 * 60, 38, 20); W.Insert(L); L.AddItem('x');
    C := CComboBox.Create(k mod 20 * 40, k div 20 * 60 + 20, 38, 20); W.Insert(C); C.AddItem('y', k);
    W.Insert(CDateTimePicker.Create(k mod 20 * 40, k div 20 * 60 + 40, 38, 20));
    W.Insert(CProgressBar.Create(k mod 20 * 40, k div 20 * 60 + 50, 38, -1));
    W.Insert(CImage.Create(k mod 20 * 40, k div 20 * 60 + 55, 38, 5, 'red.bmp'));
  end;
  WriteLn(IntToStr(W.ComponentCount));
  CApplication.Run;
  W.Free;
end.
)",
                     folders.source.string());
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.output, "1000\n");
  // More than 1000 widgets existed while the form was shown.
  EXPECT_GT(widgets, 1000);
  // Deletions posted with deleteLater run now, outside an event loop, before anything is counted.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(classes::liveObjectCount(), objects);
  // What is left are Qt's own: no widget of a control stays.
  int controls = 0;
  for (QWidget* w : QApplication::allWidgets())
    if (qobject_cast<QListWidget*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QDateTimeEdit*>(w) ||
        qobject_cast<QProgressBar*>(w))
      ++controls;
  EXPECT_EQ(controls, 0);
}

// A form with every control of this group, to look at.
TEST(GuiListsAndPickers, FormWithEveryControl) {
  PictureFolders folders;
  std::string shot;
  char centre = 0;
  afterShown("Lists and pickers", [&](QWidget& w) {
    QApplication::processEvents();
    for (QFrame* f : w.findChildren<QFrame*>())
      if (f->size() == QSize(100, 60)) centre = colourAt(f->grab().toImage(), 50, 30);
    // A non-empty path shows the callback ran and saved the shot.
    shot = test::saveShot(w, "lists_and_pickers");
    w.close();
  });
  auto r = runScript(R"(
{$R red.bmp}
var W: CWindow; L: CListBox; C: CComboBox; P: CDateTimePicker; B: CProgressBar; I: CImage;
begin
  W := CWindow.Create(nil, 'Lists and pickers', 0, 0, 420, 260, poDesigned);
  L := CListBox.Create(10, 10, 150, 120); W.Insert(L);
  L.AddItem('Äpfel'); L.AddItem('Birnen'); L.AddItem('Ωmega'); L.AddItem('Zitronen');
  L.ItemIndex := 1;
  C := CComboBox.Create(180, 10, 220, -1); W.Insert(C);
  C.AddItem('Grüße', 1); C.AddItem('日本語', 2); C.ItemIndex := 0;
  P := CDateTimePicker.Create(180, 50, 220, -1); W.Insert(P);
  P.ShowCheckbox := True;
  P.Format := 'dddd, d mmmm yyyy';
  P.DateTime := EncodeDate(2024, 2, 29);
  B := CProgressBar.Create(180, 90, 220, -1); W.Insert(B);
  B.Position := 60;
  I := CImage.Create(180, 120, 100, 60, 'RED.BMP'); W.Insert(I);
  I.Proportional := True; I.Stretch := True; I.Center := True;
  B := CProgressBar.Create(380, 120, 20, 100); W.Insert(B);
  B.Orientation := 1; B.Position := 30; B.BorderWidth := 2;
  P := CDateTimePicker.Create(10, 150, 150, -1); W.Insert(P);
  P.TimePicker := True; P.DateTime := EncodeTime(13, 5, 7, 0);
  P := CDateTimePicker.Create(10, 190, 150, -1); W.Insert(P);
  P.UpDownMode := True; P.Format := 'dd.mm.yy'; P.DateTime := EncodeDate(2024, 2, 29);
  CApplication.Run;
end.
)",
                     folders.source.string());
  EXPECT_EQ(r.error, "");
  EXPECT_FALSE(shot.empty());
  EXPECT_EQ(centre, 'r');
}

}  // namespace
}  // namespace kx::gui
