// The folder dialogs: a browser of existing folders (SelectDirectory) and
// the directory dialog that may name and create a new one
// (SelectDirectoryEx).
#include <filesystem>
#include <optional>

#include <QAbstractItemView>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QString>
#include <QUrl>

#include "gui/application.h"
#include "gui/qt_text.h"
#include "gui/dialog_placement.h"
#include "gui/file_dialogs.h"
#include "gui/terminal_prompt.h"
#include "runtime/exports.h"

namespace kx::gui {
namespace {


bool isDirectory(std::string_view path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_directory(std::filesystem::path(path), ec);
}

bool inside(const QString& path, const QString& root) {
  QString clean = QDir::cleanPath(QDir(path).absolutePath());
  return root.isEmpty() || clean == root || clean.startsWith(root.endsWith('/') ? root : root + '/');
}

// Qt's directory dialog with its questions asked through execModal (Qt
// would open its own message boxes) and a missing directory handled by the
// options of SelectDirectoryEx.
class DirectoryDialog : public QFileDialog {
 public:
  explicit DirectoryDialog(int32_t options) : options_(options) {
    setOption(DontUseNativeDialog);
    setOption(ShowDirsOnly);
    setFileMode(Directory);
  }

  QString chosen() const { return chosen_; }

  // Keeps the dialog inside root: a folder outside it is never chosen.
  void setRoot(const QString& root) { root_ = root; }

  void accept() override {
    QString path = typedPath();
    if (path.isEmpty()) return;
    if (!inside(path, root_)) {
      // Back to the root, with nothing from outside it left selected.
      for (auto* view : findChildren<QAbstractItemView*>()) view->clearSelection();
      if (auto* edit = findChild<QLineEdit*>("fileNameEdit")) edit->clear();
      setDirectory(root_);
      return;
    }
    QFileInfo info(path);
    if (!info.isDir()) {
      if (info.exists()) return;  // a file: nothing to choose
      if (!(options_ & kAllowCreate)) {
        ask(QMessageBox::Warning,
            tr("%1\nDirectory not found.\nPlease verify the correct directory name was given.").arg(info.fileName()),
            QMessageBox::Ok);
        return;
      }
      if ((options_ & kPrompt) &&
          ask(QMessageBox::Question, kCreateQuestion, QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
      if ((options_ & kPerformCreate) && !QDir().mkpath(path)) {
        ask(QMessageBox::Warning, tr("Unable to create directory %1").arg(path), QMessageBox::Ok);
        return;
      }
    }
    chosen_ = path;
    QDialog::accept();
  }

 private:
  // The name typed in (Qt fills it in when a folder is clicked), else the
  // folder shown.  Qt's own selection may still hold a folder from before.
  QString typedPath() const {
    auto* edit = findChild<QLineEdit*>("fileNameEdit");
    QString text = edit ? edit->text().trimmed() : QString();
    if (text.startsWith("~/")) text = QDir::homePath() + text.mid(1);
    if (text.isEmpty()) return QDir::cleanPath(directory().absolutePath());
    return QDir::cleanPath(QDir::isAbsolutePath(text) ? text : directory().absoluteFilePath(text));
  }

  int ask(QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons buttons) {
    QMessageBox box(icon, windowTitle(), text, buttons, this);
    box.setObjectName("DirectoryQuestion");
    box.setDefaultButton(buttons.testFlag(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok);
    return execModal(box);
  }
  int32_t options_;
  QString root_;
  QString chosen_;
};

// The answer on the terminal: a path made absolute, nullopt when cancelled.
std::optional<std::filesystem::path> askForDirectory(const std::string& title, const std::string& dir) {
  std::optional<std::string> chosen = askWithDefault(title + (dir.empty() ? "" : " [" + dir + "]") + ": ", dir);
  if (!chosen || chosen->empty()) return std::nullopt;
  std::error_code ec;
  return std::filesystem::absolute(std::filesystem::path(*chosen), ec).lexically_normal();
}

std::string withoutTrailingSlash(std::filesystem::path path) {
  std::string text = path.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

bool SelectDirectory(runtime::Str caption, runtime::Str root, runtime::Var<String> dir) {
  std::string text(dir.get());
  bool confirmed = selectDirectory(caption.view(), root.view(), text);
  dir.set(text);
  return confirmed;
}

bool SelectDirectoryEx(runtime::Var<String> dir, int32_t options) {
  std::string text(dir.get());
  bool confirmed = selectDirectoryEx(text, options);
  dir.set(text);
  return confirmed;
}

}  // namespace

bool selectDirectory(std::string_view caption, std::string_view root, std::string& dir) {
  if (!isDirectory(dir)) dir.clear();
  QString rootDir = isDirectory(root) ? QDir::cleanPath(QDir(qtText(root)).absolutePath()) : QString();
  if (!displayAvailable()) {
    auto path = askForDirectory(caption.empty() ? "Directory" : std::string(caption), dir);
    if (!path || !isDirectory(path->string()) || !inside(qtText(path->string()), rootDir)) return false;
    dir = withoutTrailingSlash(*path);
    return true;
  }
  application();
  DirectoryDialog dialog(0);
  dialog.setObjectName("SelectDirectory");
  // Existing folders only: nothing can be made, renamed or deleted here.
  dialog.setOption(QFileDialog::ReadOnly);
  if (!caption.empty()) dialog.setWindowTitle(qtText(caption));
  QString start = dir.empty() ? rootDir : qtText(dir);
  if (!inside(start, rootDir)) start = rootDir;
  if (!start.isEmpty()) dialog.setDirectory(start);
  // Qt keeps the sidebar for its later dialogs; the root belongs to this one.
  QList<QUrl> sidebar = dialog.sidebarUrls();
  if (!rootDir.isEmpty()) {
    dialog.setRoot(rootDir);
    dialog.setSidebarUrls({QUrl::fromLocalFile(rootDir)});
    QObject::connect(&dialog, &QFileDialog::directoryEntered, &dialog, guarded([&dialog, rootDir](const QString& entered) {
                       if (!inside(QDir(entered).absolutePath(), rootDir)) dialog.setDirectory(rootDir);
                     }));
  }
  if (QWidget* button = dialog.findChild<QWidget*>("newFolderButton")) button->hide();
  placeDialog(dialog);
  int result = execModal(dialog);
  dialog.setSidebarUrls(sidebar);
  if (result != QDialog::Accepted || !inside(dialog.chosen(), rootDir)) return false;
  dir = QDir::toNativeSeparators(dialog.chosen()).toStdString();
  return true;
}

bool selectDirectoryEx(std::string& dir, int32_t options) {
  options &= kAllowCreate | kPerformCreate | kPrompt;
  if (!displayAvailable()) {
    auto path = askForDirectory("Select Directory", dir);
    if (!path) return false;
    if (!isDirectory(path->string())) {
      if (!(options & kAllowCreate)) return false;
      if (options & kPrompt) {
        std::optional<std::string> yes = askOnTerminal(std::string(kCreateQuestion) + " (y/n) ");
        if (!yes || yes->empty() || (yes->front() != 'y' && yes->front() != 'Y')) return false;
      }
      std::error_code ec;
      if ((options & kPerformCreate) && !std::filesystem::create_directories(*path, ec) && !isDirectory(path->string()))
        return false;
    }
    dir = withoutTrailingSlash(*path);
    return true;
  }
  application();
  DirectoryDialog dialog(options);
  dialog.setObjectName("SelectDirectoryEx");
  dialog.setWindowTitle("Select Directory");
  dialog.setLabelText(QFileDialog::FileName, "Directory &Name:");
  QFileInfo initial(qtText(dir));
  if (!dir.empty() && initial.isDir()) {
    dialog.setDirectory(initial.absoluteFilePath());
  } else if (!dir.empty()) {
    // A directory still to be made: the nearest existing folder above it
    // shown, its path typed in.
    QString above = initial.absolutePath();
    while (!QFileInfo(above).isDir() && QDir(above).absolutePath() != QDir::rootPath())
      above = QFileInfo(above).absolutePath();
    if (QFileInfo(above).isDir()) dialog.setDirectory(above);
    if (auto* edit = dialog.findChild<QLineEdit*>("fileNameEdit")) edit->setText(initial.absoluteFilePath());
  }
  placeDialog(dialog);
  if (execModal(dialog) != QDialog::Accepted) return false;
  dir = QDir::toNativeSeparators(dialog.chosen()).toStdString();
  return true;
}

void registerFolderDialogExports() {
  KX_EXPORT(SelectDirectory);
  KX_EXPORT(SelectDirectoryEx);
}

}  // namespace kx::gui
