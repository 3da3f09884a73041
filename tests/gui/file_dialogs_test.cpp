// The Open and Save dialogs and the two folder dialogs, driven in-process:
// what the dialog starts with, and what name or dir holds afterwards.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "gui/application.h"
#include "gui/file_dialogs.h"
#include "tests/gui/harness.h"

namespace kx::gui {
namespace {

// A folder with a.txt, b.txt, c.log and the folder sub.
struct Files : ::testing::Test {
  // The temporary folder exists for one test; a fresh one is made for each.
  QTemporaryDir tmp;
  std::string dir;
  void SetUp() override {
    application();
    ASSERT_TRUE(tmp.isValid());
    // The canonical path is kept because the tests compare it with the dialog's canonicalPath; the
    // two would differ if the temporary path held a symbolic link.
    dir = QDir(tmp.path()).canonicalPath().toStdString();
    for (const char* name : {"a.txt", "b.txt", "c.log"}) {
      QFile file(QString::fromStdString(dir) + "/" + name);
      // Opening for writing creates an empty file, which is closed when file goes out of scope.
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QDir(QString::fromStdString(dir)).mkdir("sub");
  }
  std::string path(const std::string& name) const { return dir + "/" + name; }
};

QFileDialog& fileDialog(QWidget& w) {
  auto* dialog = qobject_cast<QFileDialog*>(&w);
  // The failure names the modal widget that turned out not to be a file dialog.
  EXPECT_NE(dialog, nullptr) << w.objectName().toStdString();
  return *dialog;
}

void typeName(QWidget& dialog, const std::string& text) {
  // fileNameEdit is the line edit inside Qt's widget-based file dialog. The text is set directly,
  // without key events.
  auto* edit = qobject_cast<QLineEdit*>(test::child(dialog, "fileNameEdit"));
  ASSERT_NE(edit, nullptr);
  edit->setText(QString::fromStdString(text));
}

// Presses the dialog's OK button (accept is protected in Qt's file dialog).
void acceptDialog(QWidget& dialog) { QMetaObject::invokeMethod(&dialog, "accept", Qt::DirectConnection); }

// Lets the folder's entries arrive (they are read on another thread) before a shot.
void settle() { QTest::qWait(300); }

void escape(QWidget& dialog) { test::pressKey(dialog, "Escape"); }

// Answers the next message box with button and records its text; then,
// once it is gone, runs next on the dialog below it.
void answerQuestion(QMessageBox::StandardButton button, QString* text,
                    std::function<void(QWidget&)> next = nullptr) {
  // Must be called before acceptDialog, because accepting opens the message box modally and does
  // not return until this handler has answered it.
  test::whenModalShown([=](QWidget& w) {
    auto* box = qobject_cast<QMessageBox*>(&w);
    ASSERT_NE(box, nullptr);
    if (text) *text = box->text();
    ASSERT_NE(box->button(button), nullptr);
    box->button(button)->click();
    if (next) test::whenModalShown(next);
  });
}

// Each description|pattern pair becomes one filter. Patterns are split at semicolons, trimmed and
// joined with blanks, and *.* becomes *. An empty description is replaced by its pattern. A pair
// without a pattern is dropped, so "Nothing|" gives no filter.
TEST(FileDialogFilters, PairsBecomeQtNameFilters) {
  struct Case {
    const char* filter;
    std::vector<std::string> expected;
  } cases[] = {
      {"", {}},
      {"Text files (*.txt)|*.txt|All files|*.*", {"Text files (*.txt) (*.txt)", "All files (*)"}},
      {"Pictures|*.bmp;*.png; *.jpg", {"Pictures (*.bmp *.png *.jpg)"}},
      {"|*.kxs", {"*.kxs (*.kxs)"}},
      {"Scripts|*.kxs|Description without a pattern", {"Scripts (*.kxs)"}},
      {"Nothing|", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(nameFilters(c.filter), c.expected) << c.filter;
}

TEST_F(Files, OpenShowsTheFiltersAndStartsInTheInitialDirectory) {
  std::string name;
  test::whenModalShown([&](QWidget& w) {
    QFileDialog& d = fileDialog(w);
    EXPECT_EQ(d.objectName(), "GetFileName");
    EXPECT_EQ(d.windowTitle(), "Pick a text");
    EXPECT_EQ(d.acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_EQ(QDir(d.directory()).canonicalPath().toStdString(), dir);
    auto* types = qobject_cast<QComboBox*>(test::child(d, "fileTypeCombo"));
    ASSERT_NE(types, nullptr);
    ASSERT_EQ(types->count(), 2);
    // The combo shows the description as written, while nameFilters would give "Text files (*.txt)
    // (*.txt)".
    EXPECT_EQ(types->itemText(0), "Text files (*.txt)");  // as the script wrote it
    EXPECT_EQ(types->itemText(1), "All files");
    settle();
    test::saveShot(d, "file_open_filter");
    typeName(d, "b.txt");
    acceptDialog(d);
  });
  // The arguments are title, initial folder, filter, default extension, flags and the in/out name;
  // true means the dialog was accepted.
  EXPECT_TRUE(getFileName("Pick a text", dir, "Text files (*.txt)|*.txt|All files|*.*", "", 0, name));
  EXPECT_EQ(name, path("b.txt"));
}

// A cancel still passes the name through the buffer: 5000 x's come back as 4096, and the text
// stops at the first zero byte, leaving "first".
TEST_F(Files, CancellingKeepsTheInitialNameCutAsTheBufferCutIt) {
  struct Case {
    std::string before, after;
  } cases[] = {
      {"draft.txt", "draft.txt"},
      {std::string(5000, 'x'), std::string(4096, 'x')},
      {std::string("first\0second", 12), "first"},
  };
  for (const Case& c : cases) {
    std::string name = c.before;
    test::whenModalShown([](QWidget& d) { test::pressKey(d, "Escape"); });
    EXPECT_FALSE(getFileName("", dir, "", "", 0, name));
    EXPECT_EQ(name, c.after);
  }
}

// With no initial folder, the folder part of the name picks the starting folder and the file part
// fills the name field.
TEST_F(Files, AnInitialNameWithAFolderOpensThatFolder) {
  std::string name = path("sub/report");
  test::whenModalShown([&](QWidget& w) {
    QFileDialog& d = fileDialog(w);
    EXPECT_EQ(QDir(d.directory()).canonicalPath().toStdString(), path("sub"));
    EXPECT_EQ(qobject_cast<QLineEdit*>(test::child(d, "fileNameEdit"))->text(), "report");
    acceptDialog(d);
  });
  EXPECT_TRUE(getFileName("", "", "", "", 0, name));
  EXPECT_EQ(name, path("sub/report"));
}

TEST_F(Files, MultipleSelectionGivesTheFolderThenEachNameOnItsOwnLine) {
  // Two runs: the default style shows the detail view, and kOldStyle shows the list view.
  for (int32_t style : {0, kOldStyle}) {
    std::string name;
    test::whenModalShown([&](QWidget& w) {
      QFileDialog& d = fileDialog(w);
      EXPECT_EQ(d.fileMode(), QFileDialog::ExistingFiles);
      EXPECT_EQ(d.viewMode(), style ? QFileDialog::List : QFileDialog::Detail);
      // Quoted names separated by a blank are how the dialog takes several files at once.
      typeName(d, "\"a.txt\" \"c.log\"");
      acceptDialog(d);
    });
    EXPECT_TRUE(getFileName("", dir, "", "", kMultiSelect | style, name));
    EXPECT_EQ(name, dir + "\na.txt\nc.log");
  }
  // One file chosen: just its path.
  std::string name;
  test::whenModalShown([&](QWidget& w) {
    typeName(w, "a.txt");
    acceptDialog(w);
  });
  EXPECT_TRUE(getFileName("", dir, "", "", kMultiSelect, name));
  EXPECT_EQ(name, path("a.txt"));
}

// With kFileMustExist, accepting a missing name raises a warning that mentions it. That box is
// answered OK and the dialog is then cancelled, so the name stays "start".
TEST_F(Files, AFileThatMustExistIsAskedForAgain) {
  std::string name = "start";
  QString warning;
  test::whenModalShown([&](QWidget& w) {
    typeName(w, "missing.txt");
    answerQuestion(QMessageBox::Ok, &warning, escape);
    acceptDialog(w);
  });
  EXPECT_FALSE(getFileName("", dir, "", "", kFileMustExist, name));
  EXPECT_TRUE(warning.contains("missing.txt")) << warning.toStdString();
  EXPECT_EQ(name, "start");
}

TEST_F(Files, SaveAddsTheDefaultExtension) {
  std::string name = "new";
  test::whenModalShown([&](QWidget& w) {
    QFileDialog& d = fileDialog(w);
    EXPECT_EQ(d.acceptMode(), QFileDialog::AcceptSave);
    settle();
    test::saveShot(d, "file_save");
    acceptDialog(d);
  });
  // The default extension is appended to a name that has none: "new" becomes new.txt in the
  // initial folder.
  EXPECT_TRUE(getFileName("Save the report", dir, "Text|*.txt", ".txt", kSaveDialog, name));
  EXPECT_EQ(name, path("new.txt"));
}

TEST_F(Files, SavingOverAFileAsksOnlyWithTheOverwriteFlag) {
  // Without the flag: no question.
  std::string name = "a.txt";
  test::whenModalShown([](QWidget& w) { acceptDialog(w); });
  EXPECT_TRUE(getFileName("", dir, "", "", kSaveDialog, name));
  EXPECT_EQ(name, path("a.txt"));

  // With it, "No" returns to the dialog and "Yes" takes the file.
  for (auto [answer, confirmed] : {std::pair{QMessageBox::No, false}, std::pair{QMessageBox::Yes, true}}) {
    name = "a.txt";
    QString question;
    // The pair is copied into the lambda explicitly, since structured bindings cannot be captured
    // by a default capture before C++20.
    test::whenModalShown([&, answer = answer, confirmed = confirmed](QWidget& w) {
      // Refused, the dialog stays open and is then cancelled.
      answerQuestion(answer, &question, confirmed ? nullptr : escape);
      acceptDialog(w);
    });
    EXPECT_EQ(getFileName("", dir, "", "", kSaveDialog | kOverwritePrompt, name), confirmed);
    EXPECT_TRUE(question.contains("a.txt"));
    // A refusal followed by cancelling leaves the name as it was, not expanded to a path.
    EXPECT_EQ(name, confirmed ? path("a.txt") : "a.txt");
  }
}

// An empty initial folder falls back to the chosen directory as the start.
TEST_F(Files, SelectDirectoryStartsAtAnExistingDirWithoutANewFolderButton) {
  std::string chosen = path("sub");
  test::whenModalShown([&](QWidget& w) {
    QFileDialog& d = fileDialog(w);
    EXPECT_EQ(d.objectName(), "SelectDirectory");
    EXPECT_EQ(d.windowTitle(), "Where to?");
    EXPECT_EQ(QDir(d.directory()).canonicalPath().toStdString(), path("sub"));
    EXPECT_FALSE(test::child(d, "newFolderButton")->isVisible());
    acceptDialog(d);
  });
  EXPECT_TRUE(selectDirectory("Where to?", "", chosen));
  EXPECT_EQ(chosen, path("sub"));
}

// A start that is missing, or that is a file, comes back empty even though the dialog was
// cancelled.
TEST_F(Files, SelectDirectoryClearsADirThatIsNoDirectory) {
  for (std::string start : {path("nowhere"), path("a.txt")}) {
    test::whenModalShown([](QWidget& d) { test::pressKey(d, "Escape"); });
    EXPECT_FALSE(selectDirectory("", "", start));
    EXPECT_EQ(start, "");
  }
}

// The second argument is the root. A start outside it opens at the root, and accepting "/" leaves
// the dialog open in the root until Escape.
TEST_F(Files, SelectDirectoryStaysInsideItsRoot) {
  // A start outside the root starts at the root; a folder outside is refused.
  std::string chosen = "/";
  test::whenModalShown([&](QWidget& w) {
    QFileDialog& d = fileDialog(w);
    EXPECT_EQ(QDir(d.directory()).canonicalPath().toStdString(), dir);
    typeName(d, "/");
    acceptDialog(d);
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(QDir(d.directory()).canonicalPath().toStdString(), dir);
    escape(d);
  });
  EXPECT_FALSE(selectDirectory("", dir, chosen));
  EXPECT_EQ(chosen, "/");

  chosen = path("sub");
  test::whenModalShown([&](QWidget& w) {
    EXPECT_EQ(QDir(fileDialog(w).directory()).canonicalPath().toStdString(), path("sub"));
    acceptDialog(w);
  });
  EXPECT_TRUE(selectDirectory("", dir, chosen));
  EXPECT_EQ(chosen, path("sub"));
}

TEST_F(Files, SelectDirectoryExShowsItsCaptionAndLabels) {
  std::string chosen = dir;
  test::whenModalShown([&](QWidget& w) {
    QFileDialog& d = fileDialog(w);
    // SelectDirectoryEx uses its own caption and file-name label.
    EXPECT_EQ(d.objectName(), "SelectDirectoryEx");
    EXPECT_EQ(d.windowTitle(), "Select Directory");
    EXPECT_EQ(d.labelText(QFileDialog::FileName), "Directory &Name:");
    settle();
    test::saveShot(d, "select_directory_ex");
    acceptDialog(d);
  });
  EXPECT_TRUE(selectDirectoryEx(chosen, 0));
  EXPECT_EQ(chosen, dir);
}

TEST_F(Files, SelectDirectoryExOptionsDecideAboutAMissingDirectory) {
  struct Case {
    int32_t options;
    QMessageBox::StandardButton answer;  // NoButton: no question expected
    bool confirmed, created;
  } cases[] = {
      {0, QMessageBox::Ok, false, false},  // refused with a warning
      {kAllowCreate, QMessageBox::NoButton, true, false},
      {kAllowCreate | kPerformCreate, QMessageBox::NoButton, true, true},
      {kAllowCreate | kPerformCreate | kPrompt, QMessageBox::Yes, true, true},
      {kAllowCreate | kPerformCreate | kPrompt, QMessageBox::No, false, false},
      {kAllowCreate | kPrompt, QMessageBox::Yes, true, false},
      {8 | kAllowCreate, QMessageBox::NoButton, true, false},  // bits above the third are ignored
  };
  // Each case gets its own new<n>/deeper target, so a folder created in one case cannot affect the
  // next.
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    std::string target = path("new" + std::to_string(round++) + "/deeper");
    std::string chosen = target;
    QString question;
    test::whenModalShown([&](QWidget& w) {
      QFileDialog& d = fileDialog(w);
      // The name field holds the whole target path, not only its last part.
      EXPECT_EQ(qobject_cast<QLineEdit*>(test::child(d, "fileNameEdit"))->text().toStdString(), target);
      if (c.answer != QMessageBox::NoButton)
        answerQuestion(c.answer, &question, c.confirmed ? nullptr : escape);
      acceptDialog(d);
    });
    EXPECT_EQ(selectDirectoryEx(chosen, c.options), c.confirmed);
    EXPECT_EQ(chosen, target);
    // The folder exists afterwards only when the options and the answer created it.
    EXPECT_EQ(QDir(QString::fromStdString(target)).exists(), c.created);
    if (c.answer == QMessageBox::Yes || c.answer == QMessageBox::No) {
      EXPECT_EQ(question, kCreateQuestion);
    }
  }
}

}  // namespace
}  // namespace kx::gui
