// The standard dialogs on the offscreen platform: the message box's buttons,
// focus, keys, icons and layout; the input box; the select box and its
// error; the dialog texts; awkward texts and a dialog inside a dialog.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QMouseEvent>

#include "classes/cstrings.h"
#include "gui/application.h"
#include "gui/dialogs.h"
#include "tests/gui/harness.h"

namespace kx::gui {
namespace {

using test::child;
using test::pressKey;
using test::whenModalShown;

// Only buttons with one of these object names can be reported by visibleButtons; a button under
// any other name is never found.
const char* const kButtonNames[] = {"bbOK", "bbYes", "bbNo", "bbAbort", "bbRetry", "bbIgnore", "bbCancel"};

// The names of the visible buttons, left to right.
std::vector<std::string> visibleButtons(QWidget& d) {
  std::vector<QPushButton*> shown;
  for (const char* name : kButtonNames) {
    auto* b = d.findChild<QPushButton*>(name);
    if (b && !b->isHidden()) shown.push_back(b);
  }
  // The table's order is not the screen order, so the found buttons are sorted by their x position
  // to give left to right.
  std::sort(shown.begin(), shown.end(), [](auto* a, auto* b) { return a->x() < b->x(); });
  std::vector<std::string> names;
  for (auto* b : shown) names.push_back(b->objectName().toStdString());
  return names;
}

// Gives an empty name when nothing has focus, so a tab-order comparison fails as a mismatch
// instead of dereferencing null.
std::string focusedName(QWidget& d) {
  QWidget* w = d.focusWidget();
  return w ? w->objectName().toStdString() : "";
}

// A double click as the window system delivers it: press, release, double
// click, release.
void doubleClick(QWidget* target, QPoint at) {
  QPointF global = target->mapToGlobal(QPointF(at));
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                            QEvent::MouseButtonRelease}) {
    // A mouse event's buttons field is the state after the event: nothing is held after a release,
    // and the left button is held for the press and the double click.
    Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(at), global, Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
  }
}

// The cast is unchecked, so name must belong to a QLabel; the default is the message text's label.
QLabel* label(QWidget& d, const char* name = "lblMsg") { return static_cast<QLabel*>(child(d, name)); }

// The action is queued before msgBox is called because msgBox does not return until the dialog
// closes, and the action is what closes it; the result is msgBox's return value.
int32_t showMsgBox(int32_t flags, std::function<void(QWidget&)> action, std::string_view text = "Message",
                   int32_t x = kCentred, int32_t y = kCentred) {
  application();
  whenModalShown(std::move(action));
  return msgBox(x, y, text, "Caption", flags);
}

// The low digit of flags picks the button set, and 0x100 or 0x200 moves the initial focus to the
// second or third button. Example: 0x202 starts on bbIgnore. With 0x204 there is no third button,
// so focus stays on bbYes.
struct ButtonCase {
  int32_t flags;
  std::vector<std::string> shown;     // left to right
  std::vector<std::string> tabOrder;  // from the focused button on
  // Enter is pressed after tabbing through the whole tabOrder, so it activates that list's last
  // button. Example: 0x103 starts on No, tabs to Cancel and then Yes, and Enter gives 6.
  int32_t enter;                      // what Enter on the last button of tabOrder gives
  // What Escape gives, judged by the table: 2 whenever a Cancel button shows, 5 for
  // Abort/Retry/Ignore, 7 for Yes/No and 1 for OK alone.
  int32_t escape;
};

// The sets 0x006 and 0x00F show no buttons. The dialog is then closed from its title bar, and both
// ways give 2.
const ButtonCase kButtonCases[] = {
    {0x000, {"bbOK"}, {"bbOK"}, 1, 1},
    {0x100, {"bbOK"}, {"bbOK"}, 1, 1},
    {0x200, {"bbOK"}, {"bbOK"}, 1, 1},
    {0x001, {"bbOK", "bbCancel"}, {"bbOK", "bbCancel"}, 2, 2},
    {0x101, {"bbOK", "bbCancel"}, {"bbCancel", "bbOK"}, 1, 2},
    {0x201, {"bbOK", "bbCancel"}, {"bbOK", "bbCancel"}, 2, 2},
    {0x002, {"bbAbort", "bbRetry", "bbIgnore"}, {"bbAbort", "bbRetry", "bbIgnore"}, 5, 5},
    {0x102, {"bbAbort", "bbRetry", "bbIgnore"}, {"bbRetry", "bbIgnore", "bbAbort"}, 3, 5},
    {0x202, {"bbAbort", "bbRetry", "bbIgnore"}, {"bbIgnore", "bbAbort", "bbRetry"}, 4, 5},
    {0x003, {"bbYes", "bbNo", "bbCancel"}, {"bbYes", "bbNo", "bbCancel"}, 2, 2},
    {0x103, {"bbYes", "bbNo", "bbCancel"}, {"bbNo", "bbCancel", "bbYes"}, 6, 2},
    {0x203, {"bbYes", "bbNo", "bbCancel"}, {"bbCancel", "bbYes", "bbNo"}, 7, 2},
    {0x004, {"bbYes", "bbNo"}, {"bbYes", "bbNo"}, 7, 7},
    {0x104, {"bbYes", "bbNo"}, {"bbNo", "bbYes"}, 6, 7},
    {0x204, {"bbYes", "bbNo"}, {"bbYes", "bbNo"}, 7, 7},
    {0x005, {"bbRetry", "bbCancel"}, {"bbRetry", "bbCancel"}, 2, 2},
    {0x105, {"bbRetry", "bbCancel"}, {"bbCancel", "bbRetry"}, 4, 2},
    {0x205, {"bbRetry", "bbCancel"}, {"bbRetry", "bbCancel"}, 2, 2},
    {0x006, {}, {}, 2, 2},
    {0x00F, {}, {}, 2, 2},
};

TEST(DialogMsgBox, ButtonsFocusTabOrderEnterAndEscape) {
  for (const ButtonCase& c : kButtonCases) {
    SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << c.flags);
    int32_t entered = showMsgBox(c.flags, [&](QWidget& d) {
      EXPECT_EQ(visibleButtons(d), c.shown);
      // Placement: centred as a group, 75 by 25 at top 11, 8 pixels apart.
      int n = int(c.shown.size());
      // Each group is as wide as its buttons and gaps, e.g. 158 = 2·75 + 8 and 241 = 3·75 + 2·8,
      // and is centred in the form.
      int left = n == 1 ? (d.width() - 75) / 2 : n == 2 ? (d.width() - 158) / 2 : (d.width() - 241) / 2;
      for (const std::string& name : c.shown) {
        EXPECT_EQ(child(d, name)->geometry(), QRect(left, 11, 75, 25)) << name;
        // 83 is one button width of 75 plus the 8-pixel gap.
        left += 83;
      }
      std::vector<std::string> order;
      for (size_t i = 0; i < c.tabOrder.size(); ++i) {
        // No Tab is pressed before the first read, so order[0] is the focus the dialog opened
        // with.
        if (i) pressKey(d, "Tab");
        order.push_back(focusedName(d));
      }
      EXPECT_EQ(order, c.tabOrder);
      // With no buttons, Return would activate nothing, so close() is used; the table expects 2
      // for it.
      if (c.shown.empty())
        d.close();  // the title bar's close button
      else
        pressKey(d, "Return");
    });
    EXPECT_EQ(entered, c.enter);
    // A second, separate run of the same flags checks what Escape returns.
    EXPECT_EQ(showMsgBox(c.flags, [](QWidget& d) { pressKey(d, "Escape"); }), c.escape);
  }
}

TEST(DialogMsgBox, IconsAlignmentAndStayingOnTop) {
  struct Case {
    int32_t flags;
    bool picture;
    Qt::Alignment align;
    bool onTop;
  };
  // The cases cover icons 0x10 to 0x40 with a picture, and 0x50 and 0xF0 with none. 0x80000 aligns
  // the text right and 0x10000000 centres it. When both are set (0x10080000) right alignment is
  // kept, and 0x40040 adds staying on top to icon 0x40.
  const Case cases[] = {
      {0x10, true, Qt::AlignLeft, false},           {0x20, true, Qt::AlignLeft, false},
      {0x30, true, Qt::AlignLeft, false},           {0x40, true, Qt::AlignLeft, false},
      {0x00, false, Qt::AlignLeft, false},          {0x50, false, Qt::AlignLeft, false},
      {0xF0, false, Qt::AlignLeft, false},          {0x80000, false, Qt::AlignRight, false},
      {0x10000000, false, Qt::AlignHCenter, false}, {0x10080000, false, Qt::AlignRight, false},
      {0x40040, true, Qt::AlignLeft, true},
  };
  // One slot for each icon value, at index (flags >> 4 & 0xF) − 1; e.g. 0x30 goes to slot 2. The
  // case 0x40040 writes slot 3 again with the same icon.
  QImage pictures[4];
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << c.flags);
    showMsgBox(c.flags, [&](QWidget& d) {
      auto* img = label(d, "img");
      EXPECT_EQ(!img->isHidden(), c.picture);
      // The picture label keeps its 48 by 48 place, vertically centred in pnlMsg, even when it is
      // hidden.
      EXPECT_EQ(img->geometry(), QRect(10, (child(d, "pnlMsg")->height() - 48) / 2, 48, 48));
      if (c.picture && (c.flags & 0xF0) >= 0x10 && (c.flags & 0xF0) <= 0x40)
        pictures[((c.flags & 0xF0) >> 4) - 1] = img->pixmap().toImage();
      // Only the horizontal bits are compared, so any vertical alignment the label carries does
      // not matter.
      EXPECT_EQ(label(d)->alignment() & Qt::AlignHorizontal_Mask, c.align);
      EXPECT_EQ(d.windowFlags().testFlag(Qt::WindowStaysOnTopHint), c.onTop);
      pressKey(d, "Return");
    }, "one line\nand a second, longer line");
  }
  // Four different pictures of the designed size.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(pictures[i].size(), QSize(48, 48)) << i;
    // The pictures are compared pairwise, so no two icon values may share a picture.
    for (int j = 0; j < i; ++j) EXPECT_NE(pictures[i], pictures[j]) << i << " " << j;
  }
}

TEST(DialogMsgBox, LaysItselfOutAroundTheText) {
  // One short word: the width the three buttons need, the design height.
  showMsgBox(0x40, [](QWidget& d) {
    // This is the smallest form: 265 wide, and 118 high, which is the 70-pixel text area plus the
    // 48-pixel button panel.
    EXPECT_EQ(d.size(), QSize(265, 118));
    QLabel* l = label(d);
    EXPECT_EQ(l->x(), (265 - l->width()) / 2);
    // The label is centred both ways inside the top 70 pixels, above the button panel that starts
    // at y 70.
    EXPECT_EQ(l->y(), (70 - l->height()) / 2);
    EXPECT_EQ(child(d, "pnlButtons")->geometry(), QRect(0, 70, 265, 48));
    pressKey(d, "Return");
  }, "Hi");

  // Long texts wrap at column 80 after blanks, hyphens, full stops or tabs;
  // the form is as wide as the label and its margins, and grows in height
  // by what the label needs beyond the picture.
  const std::string words = "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor ";
  struct Case {
    std::string text;
    std::vector<std::string> firstLines;
  };
  // Traced breaks: words is 79 characters ending in a blank, so the first line is exactly one copy
  // of it. In the second case 71 characters end at the hyphen, and adding the b's would pass 80,
  // so the line breaks there; likewise after the full stop. In the third case 75 d's and a tab
  // leave no room for the 20 e's.
  const Case cases[] = {
      {words + words + words, {"Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor "}},
      {std::string(70, 'a') + "-" + std::string(30, 'b') + "." + std::string(60, 'c'),
       {std::string(70, 'a') + "-", std::string(30, 'b') + "."}},
      {std::string(75, 'd') + "\t" + std::string(20, 'e'), {std::string(75, 'd') + "\t"}},
  };
  for (const Case& c : cases) {
    showMsgBox(0x10, [&](QWidget& d) {
      QLabel* l = label(d);
      QStringList lines = l->text().split('\n');
      ASSERT_GE(lines.size(), qsizetype(c.firstLines.size()));
      for (size_t i = 0; i < c.firstLines.size(); ++i) EXPECT_EQ(lines[qsizetype(i)].toStdString(), c.firstLines[i]);
      // No wrapped line may exceed 81 characters.
      for (const QString& line : lines) EXPECT_LE(line.size(), 81);
      // The form is the label width plus 144 pixels of margin, but never narrower than 265. It
      // grows in height only by how far the label exceeds the 48-pixel picture.
      EXPECT_EQ(d.width(), std::max(l->width() + 144, 265));
      EXPECT_EQ(d.height(), 118 + std::max(0, l->height() - 48));
      EXPECT_EQ(l->x(), (d.width() - l->width()) / 2);
      // The label must be at least as wide as its trimmed first line, so that line is not clipped.
      EXPECT_GE(l->width(), QFontMetrics(l->font()).horizontalAdvance(lines[0].trimmed()));
      pressKey(d, "Return");
    }, c.text);
  }
}

TEST(DialogMsgBox, PlacedAtAPositionOrCentred) {
  application();
  QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  struct Case {
    int32_t x, y;
    bool centred;
  };
  // kCentred in both coordinates centres the form in the primary screen's available area; any
  // other pair is used as the exact top-left position.
  for (Case c : {Case{0, 0, false}, Case{120, 45, false}, Case{kCentred, kCentred, true}}) {
    showMsgBox(0, [&](QWidget& d) {
      QPoint expected = c.centred ? QPoint(area.x() + (area.width() - d.width()) / 2,
                                           area.y() + (area.height() - d.height()) / 2)
                                  : QPoint(c.x, c.y);
      EXPECT_EQ(d.pos(), expected) << c.x << "," << c.y;
      pressKey(d, "Return");
    }, "Placed", c.x, c.y);
  }
  // One coordinate at the maximum is a position, kept within what the
  // window system can hold.
  EXPECT_EQ(showMsgBox(0, [](QWidget& d) { pressKey(d, "Return"); }, "Far", kCentred, 0), 1);
}

TEST(DialogMsgBox, AwkwardTextsShowWithoutHarm) {
  // Invalid UTF-8 becomes replacement characters.
  application();
  // Registered before msgBox, which blocks until this handler presses Return.
  whenModalShown([](QWidget& d) {
    EXPECT_TRUE(d.windowTitle().contains(QChar(0xFFFD)));
    EXPECT_TRUE(label(d)->text().contains(QChar(0xFFFD)));
    EXPECT_TRUE(label(d)->text().contains("tail"));
    pressKey(d, "Return");
  });
  // Both the caption and the text carry invalid bytes. The check is that they appear as U+FFFD
  // while the valid part, "tail", survives.
  EXPECT_EQ(msgBox(kCentred, kCentred, "bad \xff\xfe bytes \xc3 tail", "caption \x80", 0x30), 1);

  // Very long texts and one endless word keep the form, and its buttons,
  // on the screen.
  std::string many;
  // 4000 numbered words give a text far longer than any screen can show.
  for (int i = 0; i < 4000; ++i) many += "word" + std::to_string(i) + " ";
  // The empty text is included, so the minimum size still holds when there is nothing to wrap.
  for (const std::string& text : {many, std::string(20000, 'x'), std::string()}) {
    // Flags 3 are Yes/No/Cancel, where Escape answers 2.
    EXPECT_EQ(showMsgBox(3, [](QWidget& d) {
      QSize area = QGuiApplication::primaryScreen()->availableGeometry().size();
      // The form may exceed the screen only when the screen is smaller than the minimum 265 by 118
      // form.
      EXPECT_LE(d.width(), std::max(area.width(), 265));
      EXPECT_LE(d.height(), std::max(area.height(), 118));
      // The button panel ends on the form's last pixel row, so the buttons stay at its bottom and
      // are not cut off.
      EXPECT_EQ(child(d, "pnlButtons")->geometry().bottom(), d.height() - 1);
      pressKey(d, "Escape");
    }, text), 2);
  }
  // Markup is shown as it is written.
  showMsgBox(0, [](QWidget& d) {
    // The label shows the tags and ampersand literally, so the text is not interpreted as rich
    // text.
    EXPECT_EQ(label(d)->text(), "<b>not bold</b> & more");
    pressKey(d, "Return");
  }, "<b>not bold</b> & more");
}

TEST(DialogMsgBox, ADialogOpenedFromAnotherDialog) {
  int32_t inner = 0;
  std::optional<std::string> typed;
  // The action runs while the outer box is modal. Each nested dialog runs its own modal loop, and
  // the handler for it is queued just before the call that opens it.
  int32_t outer = showMsgBox(1, [&](QWidget& d) {
    whenModalShown([](QWidget& box) { pressKey(box, "Return"); });
    // Flags 4 are Yes/No with focus on Yes, so the queued Return gives 6.
    inner = msgBox(kCentred, kCentred, "Inner", "Inner", 4);
    whenModalShown([](QWidget& box) {
      static_cast<QLineEdit*>(child(box, "edInput"))->setText("nested");
      pressKey(box, "Return");
    });
    typed = inputBox("Inner", "Text:", "");
    // The outer box has flags 1 (OK/Cancel), so Escape makes it return 2.
    pressKey(d, "Escape");
  });
  EXPECT_EQ(inner, 6);
  EXPECT_EQ(typed, "nested");
  EXPECT_EQ(outer, 2);
  // No modal widget may be left over once all three dialogs have closed.
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(DialogInputBox, ConfirmedOrCancelled) {
  application();
  struct Case {
    std::function<void(QWidget&)> answer;
    std::optional<std::string> result;
  };
  const Case cases[] = {
      {[](QWidget& d) { pressKey(d, "Escape"); }, std::nullopt},
      {[](QWidget& d) { static_cast<QPushButton*>(child(d, "bbCancel"))->click(); }, std::nullopt},
      {[](QWidget& d) { pressKey(d, "Return"); }, "preset"},
      // The preset text is selected, so typing replaces it.
      {[](QWidget& d) {
         // The preset is selected, so the first typed key replaces it and the result is "new", not
         // "presetNew".
         for (const char* key : {"N", "e", "w"}) pressKey(d, key);
         pressKey(d, "Return");
       },
       "new"},
      {[](QWidget& d) {
         // Delete clears the selected preset. Confirming then gives an empty string, which differs
         // from nullopt.
         pressKey(d, "Delete");
         pressKey(d, "Return");
       },
       ""},
      {[](QWidget& d) { static_cast<QPushButton*>(child(d, "bbOK"))->click(); }, "preset"},
  };
  for (const Case& c : cases) {
    whenModalShown([&](QWidget& d) {
      auto* edit = static_cast<QLineEdit*>(child(d, "edInput"));
      EXPECT_EQ(edit->selectedText(), "preset");
      EXPECT_EQ(d.focusWidget(), edit);
      EXPECT_EQ(d.windowTitle(), "Caption");
      EXPECT_EQ(label(d, "lblPrompt")->text(), "Your name:");
      // The layout is fixed: OK and Cancel sit side by side with 6 pixels between them, at y 91 of
      // a 357 by 124 form.
      EXPECT_EQ(child(d, "bbOK")->geometry(), QRect(101, 91, 75, 25));
      EXPECT_EQ(child(d, "bbCancel")->geometry(), QRect(182, 91, 75, 25));
      EXPECT_EQ(d.size(), QSize(357, 124));
      c.answer(d);
    });
    EXPECT_EQ(inputBox("Caption", "Your name:", "preset"), c.result);
  }
}

TEST(DialogSelectBox, ChoosesFromCommaText) {
  application();
  struct Case {
    std::string items, preset;
    std::vector<std::string> listed;
    std::string keys;  // "" clicks nothing but double-clicks the last item
    int32_t index;
    std::string text;
  };
  // Preset matching ignores case ("B" selects b), and a preset not in the list selects index 0. In
  // comma text, quotes keep blanks inside an item and a doubled quote stands for one quote.
  // Outside quotes, a blank separates items, so "second third" and even "first item" split in two.
  const Case cases[] = {
      {"a,b,c", "b", {"a", "b", "c"}, "Return", 1, "b"},
      {"a,b,c", "x", {"a", "b", "c"}, "Return", 0, "a"},
      {"a,b,c", "B", {"a", "b", "c"}, "Return", 1, "b"},
      {"a,b,c", "b", {"a", "b", "c"}, "Down", 2, "c"},
      {"a,b,c", "b", {"a", "b", "c"}, "Escape", -1, ""},
      {"a,b,c", "a", {"a", "b", "c"}, "", 2, "c"},
      {"\"first item\",second third, \"say \"\"hi\"\"\"", "third",
       {"first item", "second", "third", "say \"hi\""}, "Return", 2, "third"},
      {"first item", "item", {"first", "item"}, "Return", 1, "item"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.items + " / " + c.preset + " / " + c.keys);
    whenModalShown([&](QWidget& d) {
      auto* list = static_cast<QListWidget*>(child(d, "cbList"));
      std::vector<std::string> listed;
      for (int i = 0; i < list->count(); ++i) listed.push_back(list->item(i)->text().toStdString());
      EXPECT_EQ(listed, c.listed);
      EXPECT_EQ(d.focusWidget(), list);
      EXPECT_EQ(list->geometry(), QRect(8, 33, 297, 165));
      EXPECT_EQ(d.size(), QSize(313, 249));
      if (c.keys.empty()) {
        QListWidgetItem* last = list->item(list->count() - 1);
        doubleClick(list->viewport(), list->visualItemRect(last).center());
        // If the double click did not close the form, it is rejected here so that selectBox
        // returns and the loop does not hang.
        if (d.isVisible()) {
          ADD_FAILURE() << "the double click did not close the form";
          static_cast<QDialog&>(d).reject();
        }
      } else if (c.keys == "Down") {
        pressKey(d, "Down");
        pressKey(d, "Return");
      } else {
        pressKey(d, c.keys);
      }
    });
    // Escape yields index −1 and an empty text.
    Selection s = selectBox("Caption", "Pick one:", c.items, c.preset);
    EXPECT_EQ(s.index, c.index);
    EXPECT_EQ(s.text, c.text);
  }
}

TEST(DialogSelectBox, ConfirmingAnEmptyListFailsAfterTheFormIsGone) {
  application();
  // Both the main Return key and the keypad Enter are checked.
  for (const char* key : {"Return", "Enter"}) {
    whenModalShown([key](QWidget& d) {
      EXPECT_EQ(static_cast<QListWidget*>(child(d, "cbList"))->count(), 0);
      pressKey(d, key);
    });
    try {
      selectBox("Caption", "Pick:", "", "x");
      ADD_FAILURE() << "no error";
    } catch (const classes::EStringListError& e) {
      EXPECT_STREQ(e.what(), "List index out of bounds (-1)");
      // When the error reaches the caller, the form has already closed.
      EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
  }
  whenModalShown([](QWidget& d) { pressKey(d, "Escape"); });
  // Cancelling an empty list with Escape returns −1 without an error.
  EXPECT_EQ(selectBox("Caption", "Pick:", "", "").index, -1);
}

TEST(DialogTexts, PolishForAPolishLocaleEnglishOtherwise) {
  struct Case {
    const char *all, *messages, *lang;
    bool polish;
  };
  // In these cases, the first argument that is neither null nor empty decides: {"", "pl_PL.UTF-8",
  // "en_US"} is Polish, {"C.UTF-8", nullptr, "pl_PL"} is not. A value counts as Polish when it
  // begins with "pl": "plain" gives true and "en_PL" false. All null gives English.
  const Case cases[] = {
      {nullptr, nullptr, "pl_PL.UTF-8", true}, {"", "", "pl_PL", true},   {"", "pl_PL.UTF-8", "en_US", true},
      {"pl_PL", "en_US", "en_US", true},      {"C.UTF-8", nullptr, "pl_PL", false},
      {"", "en_GB", "pl_PL", false},          {nullptr, nullptr, nullptr, false}, {"", "", "plain", true},
      {"", "", "en_PL", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(polishLanguage(c.all, c.messages, c.lang), c.polish)
        << (c.all ? c.all : "-") << " " << (c.messages ? c.messages : "-") << " " << (c.lang ? c.lang : "-");
  EXPECT_EQ(dialogTexts()[kTextCancel], "Cancel");  // the tests run in C.UTF-8

  const DialogTexts& polish = dialogTextsFor(true);
  application();
  whenModalShown([](QWidget& d) {
    EXPECT_EQ(static_cast<QPushButton*>(child(d, "bbCancel"))->text(), "Anuluj");
    // The ampersand marks the button's mnemonic letter, which is not always the first letter.
    EXPECT_EQ(static_cast<QPushButton*>(child(d, "bbYes"))->text(), "&Tak");
    EXPECT_EQ(static_cast<QPushButton*>(child(d, "bbRetry"))->text(), "P&owtórz");
    pressKey(d, "Escape");
  });
  // The Polish table is passed in explicitly, whatever the locale; flags 3 with Escape give
  // Cancel, 2.
  EXPECT_EQ(msgBox(kCentred, kCentred, "Pytanie?", "Pytanie", 3, polish), 2);
  whenModalShown([](QWidget& d) {
    EXPECT_EQ(static_cast<QPushButton*>(child(d, "bbCancel"))->text(), "Anuluj");
    pressKey(d, "Escape");
  });
  EXPECT_EQ(inputBox("Tytuł", "Imię:", "", polish), std::nullopt);
}

TEST(DialogSystemBox, ButtonsResultsAndTitle) {
  application();
  struct Case {
    int32_t flags;
    const char* key;
    int32_t result;
  };
  // 0x104 focuses the second button, so Return gives No (7); 0x203 focuses the third, so Return
  // gives Cancel (2).
  for (Case c : {Case{0, "Return", 1}, Case{1, "Escape", 2}, Case{4, "Return", 6}, Case{0x104, "Return", 7},
                 Case{3, "Escape", 2}, Case{0x203, "Return", 2}}) {
    whenModalShown([&](QWidget& d) { pressKey(d, c.key); });
    EXPECT_EQ(messageBox("Text", "Caption", c.flags), c.result) << c.flags << " " << c.key;
  }
  whenModalShown([](QWidget& d) {
    EXPECT_EQ(d.windowTitle(), "Message");
    pressKey(d, "Return");
  });
  // showMessage shows the title "Message" and an OK button, which answers 1.
  EXPECT_EQ(showMessage("Hello"), 1);
}

// Pictures for a person to look at (build/gui-shots).
TEST(DialogShots, MessageInputAndSelectBoxes) {
  // 0x24 combines icon 0x20 with Yes/No; saveShot stores the image before Escape closes the box.
  showMsgBox(0x24, [](QWidget& d) {
    test::saveShot(d, "msgbox_question_yes_no");
    pressKey(d, "Escape");
  }, "Do you want to save the changes you made to the document?");
  // 0x113 is icon 0x10, focus on the second button, and Yes/No/Cancel, with a text long enough to
  // wrap.
  showMsgBox(0x113, [](QWidget& d) {
    test::saveShot(d, "msgbox_error_yes_no_cancel");
    pressKey(d, "Escape");
  }, "The file could not be written. The disk may be full, or the folder may be read-only for you; "
     "choose Yes to try again, No to skip the file.");
  whenModalShown([](QWidget& d) {
    test::saveShot(d, "inputbox");
    pressKey(d, "Escape");
  });
  inputBox("Rename", "New name of the file:", "report.txt");
  whenModalShown([](QWidget& d) {
    test::saveShot(d, "selectbox");
    pressKey(d, "Escape");
  });
  selectBox("Colour", "Choose a colour:", "Red,Green,Blue,\"Light grey\"", "Green");
}

}  // namespace
}  // namespace kx::gui
