// The Open and Save dialogs.
#include "gui/file_dialogs.h"
#include "gui/qt_text.h"

#include <filesystem>

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QString>
#include <QStringList>

#include "gui/application.h"
#include "gui/dialog_placement.h"
#include "gui/exports.h"
#include "gui/terminal_prompt.h"
#include "runtime/exports.h"
#include "runtime/line_break.h"

namespace kx::gui {
namespace {

// The longest initial name the dialog takes, as the system's buffer did.
constexpr size_t kNameLimit = 4096;


// The name is cut to kNameLimit bytes first and then at the first NUL, as a C buffer would end it;
// "a.txt\0junk" gives "a.txt".
std::string initialName(std::string_view name) {
  name = name.substr(0, kNameLimit);
  return std::string(name.substr(0, name.find('\0')));
}

// The file dialog with its questions asked through execModal, where Qt
// would open its own message boxes.
class FileDialog : public QFileDialog {
 public:
  // The script's flags are kept for accept(), which applies kFileMustExist, kMultiSelect and
  // kOverwritePrompt itself.
  FileDialog(int32_t flags) : flags_(flags) {}

  void accept() override {
    QStringList files = selectedFiles();
    // A single selected directory goes to Qt's own accept, which enters it rather than closing the
    // dialog.
    if (files.size() == 1 && QFileInfo(files.front()).isDir()) return QFileDialog::accept();  // opens it
    bool save = acceptMode() == AcceptSave;
    // For Open with kFileMustExist or kMultiSelect, every selected file must exist; the first
    // missing one shows a warning and the dialog stays open.
    if (!save && (flags_ & (kFileMustExist | kMultiSelect))) {
      for (const QString& file : files)
        if (!QFileInfo::exists(file)) {
          ask(QMessageBox::Warning, tr("%1\nFile not found.\nPlease verify the correct file name was given.")
                                        .arg(QFileInfo(file).fileName()),
              QMessageBox::Ok);
          return;
        }
    }
    // For Save with kOverwritePrompt only the first selected file is checked, and the question is
    // asked only when it exists; any answer but Yes keeps the dialog open.
    if (save && (flags_ & kOverwritePrompt) && !files.isEmpty() && QFileInfo::exists(files.front()) &&
        ask(QMessageBox::Warning, tr("%1 already exists.\nDo you want to replace it?").arg(QFileInfo(files.front()).fileName()),
            QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
      return;
    QFileDialog::accept();
  }

 private:
  // The question is parented to the dialog and titled like it; the StandardButton value that
  // execModal returns is passed back.
  int ask(QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons buttons) {
    QMessageBox box(icon, windowTitle(), text, buttons, this);
    box.setObjectName("FileDialogQuestion");
    return execModal(box);
  }
  int32_t flags_;
};

// The chosen files as the buffer held them: one path, or with multiple
// selection the directory followed by each name on its own line.
std::string resultOf(const QStringList& files, bool multi) {
  // One file, or no multiple selection, gives that path with native separators; front() needs a
  // non-empty list, which getFileName checks before calling.
  if (!multi || files.size() == 1) return QDir::toNativeSeparators(files.front()).toStdString();
  QString dir = QFileInfo(files.front()).absolutePath();
  QString text = QDir::toNativeSeparators(dir);
  QString lineBreak = QString::fromUtf8(runtime::kLineBreak.data(), qsizetype(runtime::kLineBreak.size()));
  // Each name is made relative to the first file's directory: /d/a.txt and /d/b.txt give "/d",
  // "a.txt" and "b.txt", joined by runtime::kLineBreak.
  for (const QString& file : files) text += lineBreak + QDir(dir).relativeFilePath(file);
  return text.toStdString();
}

bool askForFileOnTerminal(std::string_view title, std::string_view initialDir, std::string_view defaultExt,
                          int32_t flags, std::string& name) {
  // An empty title becomes "Save As" or "Open"; a non-empty initial name is shown in brackets and
  // passed as the default answer.
  std::string prompt(title.empty() ? (flags & kSaveDialog ? "Save As" : "Open") : title);
  if (!name.empty()) prompt += " [" + name + "]";
  std::optional<std::string> chosen = askWithDefault(prompt + ": ", name);
  // A nullopt or empty answer returns false and leaves name unchanged.
  if (!chosen || chosen->empty()) return false;
  std::filesystem::path path(*chosen);
  if (path.is_relative()) {
    std::error_code ec;
    // A relative answer is joined to initialDir, or to the current directory when initialDir is
    // empty; ec keeps a failure of current_path from throwing.
    path = (initialDir.empty() ? std::filesystem::current_path(ec) : std::filesystem::path(initialDir)) / path;
  }
  if (!defaultExt.empty() && !path.has_extension()) {
    std::string ext(defaultExt);
    // The extension is added only when the path has none, with one dot either way: "txt" and
    // ".txt" both turn "notes" into "notes.txt".
    path += ext.front() == '.' ? ext : "." + ext;
  }
  // Only Open with kFileMustExist checks the path here, and only as a regular file, so a directory
  // counts as missing.
  if (!(flags & kSaveDialog) && (flags & kFileMustExist) && !std::filesystem::is_regular_file(path)) return false;
  // lexically_normal folds "." and ".." segments without touching the file system.
  name = path.lexically_normal().string();
  return true;
}

bool GetFileName(runtime::Str title, runtime::Str initialDir, runtime::Str filter, runtime::Str defaultExt,
                 int32_t flags, runtime::Var<String> name) {
  // The name is written back even when cancelled; getFileName then leaves it as the initial text
  // cut by initialName.
  std::string text(name.get());
  bool confirmed = getFileName(title.view(), initialDir.view(), filter.view(), defaultExt.view(), flags, text);
  name.set(text);
  return confirmed;
}

}  // namespace

std::vector<std::string> nameFilters(std::string_view filter) {
  std::vector<std::string> out;
  // The text is split on "|" and read in pairs, and a final description without patterns is
  // dropped by the i + 1 bound; "Text|*.txt;*.log|All|*.*" gives "Text (*.txt *.log)" and "All
  // (*)".
  QStringList parts = qtText(filter).split('|');
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString description = parts[i].trimmed();
    QStringList patterns;
    for (const QString& p : parts[i + 1].split(';', Qt::SkipEmptyParts)) {
      QString pattern = p.trimmed();
      if (pattern == "*.*") pattern = "*";
      if (!pattern.isEmpty()) patterns << pattern;
    }
    // A pair left without patterns is skipped; an empty description is replaced by its patterns
    // joined with ";".
    if (patterns.isEmpty()) continue;
    if (description.isEmpty()) description = patterns.join(';');
    out.push_back((description + " (" + patterns.join(' ') + ")").toStdString());
  }
  return out;
}

bool getFileName(std::string_view title, std::string_view initialDir, std::string_view filter,
                 std::string_view defaultExt, int32_t flags, std::string& name) {
  // The name is cut first, so the terminal and dialog paths start from the same text.
  name = initialName(name);
  // Leading dots are dropped: "..txt" gives "txt", and an extension made only of dots becomes
  // empty.
  std::string ext(defaultExt.substr(defaultExt.find_first_not_of('.') == std::string_view::npos
                                        ? defaultExt.size()
                                        : defaultExt.find_first_not_of('.')));
  // Without a display the terminal path is taken before the Qt application is used.
  if (!displayAvailable()) return askForFileOnTerminal(title, initialDir, ext, flags, name);
  application();

  FileDialog dialog(flags);
  dialog.setObjectName("GetFileName");
  // Qt's widget dialog is required, because FileDialog's accept override runs only there.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  // Qt's own questions would bypass execModal; the dialog asks them itself.
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  bool save = flags & kSaveDialog;
  bool multi = flags & kMultiSelect;
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // Save takes any name; Open with multiple selection needs existing files; plain Open needs an
  // existing file only with kFileMustExist.
  dialog.setFileMode(save ? QFileDialog::AnyFile
                     : multi ? QFileDialog::ExistingFiles
                     : (flags & kFileMustExist) ? QFileDialog::ExistingFile
                                                : QFileDialog::AnyFile);
  // The older dialog style lists names only; the newer one shows details.
  dialog.setViewMode(flags & kOldStyle ? QFileDialog::List : QFileDialog::Detail);
  if (!title.empty()) dialog.setWindowTitle(qtText(title));
  QStringList filters;
  for (const std::string& f : nameFilters(filter)) filters << QString::fromStdString(f);
  // Name filters are set only when the filter text gave at least one.
  if (!filters.isEmpty()) {
    // Descriptions show as the script wrote them, often with their patterns.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setNameFilters(filters);
  }
  // Qt appends this suffix to a typed name that has none.
  if (!ext.empty()) dialog.setDefaultSuffix(qtText(ext));
  QString start = qtText(initialDir);
  // initialDir is used only when it names an existing directory.
  if (!start.isEmpty() && QFileInfo(start).isDir()) dialog.setDirectory(start);
  if (!name.empty()) {
    // A relative initial name is taken inside initialDir; its directory, when it exists, is shown,
    // and its file name is preselected.
    QFileInfo initial(start.isEmpty() || QDir::isAbsolutePath(qtText(name)) ? qtText(name) : QDir(start).filePath(qtText(name)));
    if (QFileInfo(initial.absolutePath()).isDir()) dialog.setDirectory(initial.absolutePath());
    dialog.selectFile(initial.fileName());
  }
  placeDialog(dialog);
  // Anything but Accepted returns false, with name left as the cut initial text.
  if (execModal(dialog) != QDialog::Accepted) return false;
  QStringList files = dialog.selectedFiles();
  // An accepted dialog with no selection also counts as cancelled, which keeps resultOf from
  // reading an empty list.
  if (files.isEmpty()) return false;
  name = resultOf(files, multi);
  return true;
}

void registerFileDialogExports() {
  KX_EXPORT(GetFileName);
  // The folder dialogs' exports are registered as part of this group.
  registerFolderDialogExports();
}

}  // namespace kx::gui
