// Pictures by name: the program's embedded pictures first (any letter
// case), files only where the caller allows them, metafiles never.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QMenuBar>

#include "tests/gui/script_harness.h"

namespace kx::gui {
namespace {

namespace fs = std::filesystem;

// Each test run gets its own folder of pictures. The script's resource directives and file names
// resolve inside it, and the destructor deletes the folder with everything in it.
struct PictureFolder {
  // The process id in the name keeps test processes that run at the same time from sharing or
  // deleting each other's folder.
  fs::path dir = fs::temp_directory_path() / ("kx_pictures_" + std::to_string(::getpid()));
  PictureFolder() {
    fs::create_directories(dir);
    // embedded.bmp and big.bmp are named by the script's resource directives, while fileonly.bmp
    // exists only on disk. big.bmp is 32 pixels square so that a 16-pixel result shows it was
    // resized.
    picture("embedded.bmp", Qt::red, 16);
    picture("fileonly.bmp", Qt::blue, 16);
    picture("big.bmp", Qt::green, 32);
    // The length is given as 14 (four leading bytes plus the ten letters of the text) so the
    // string constructor copies exactly those bytes. The script both embeds this file and passes
    // its path to SetIcon, where it must be refused.
    std::ofstream(dir / "drawing.wmf", std::ios::binary) << std::string("\xD7\xCD\xC6\x9A" "not really", 14);
  }
  ~PictureFolder() { fs::remove_all(dir); }
  void picture(const std::string& name, Qt::GlobalColor color, int size) {
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(color);
    // The test later expects pixel (0, 15) of the 16-pixel icon to have alpha 0, because the
    // bottom-left colour is made transparent.
    image.setPixel(0, size - 1, qRgb(255, 255, 255));  // the transparent colour of a bitmap
    ASSERT_TRUE(image.save(QString::fromStdString((dir / name).string()), "BMP"));
  }
};

// Searches the menu bar of every top-level window, one submenu level deep, for an item whose text
// matches exactly. If none matches, it records a failure and returns a null icon, so the isNull
// checks that follow also fail.
QIcon iconOf(const std::string& text) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* bar = w->findChild<QMenuBar*>())
      for (QAction* top : bar->actions())
        if (top->menu())
          for (QAction* item : top->menu()->actions())
            if (item->text().toStdString() == text) return item->icon();
  ADD_FAILURE() << "no menu item " << text;
  return {};
}

TEST(GuiPictures, MenuPicturesComeOnlyFromTheProgram) {
  PictureFolder folder;
  // Each flag starts at the opposite of what the test expects, so the expectations fail if the
  // afterShown action never runs.
  bool embedded = false, fromFile = true, scaled = false, metafile = true, cleared = true;
  test::afterShown("Pictures", [&](QWidget& w) {
    embedded = !iconOf("Embedded").isNull();
    QImage shown = iconOf("Embedded").pixmap(16, 16).toImage();
    EXPECT_EQ(qAlpha(shown.pixel(0, 15)), 0) << "the bottom-left colour is transparent";
    EXPECT_EQ(qAlpha(shown.pixel(5, 5)), 255);
    fromFile = !iconOf("File only").isNull();
    QList<QSize> sizes = iconOf("Big").availableSizes();
    // big.bmp is 32 by 32, so a first available size of 16 by 16 shows that the menu resized the
    // picture.
    scaled = !sizes.isEmpty() && sizes.front() == QSize(16, 16);
    metafile = !iconOf("Metafile").isNull();
    cleared = !iconOf("Cleared").isNull();
    // Closing the window ends CApplication.Run, which lets runScript return.
    w.close();
  });
  // 'EMBEDDED.BMP' and 'Embedded.bmp' must match the embedded embedded.bmp despite the letter
  // case. Cleared is item 4 under menu 0 (Embedded 0, File only 1, Big 2, Metafile 3), and
  // SetMenuItemImage removes its picture. SetIcon accepts the full path of fileonly.bmp without
  // error. Passing folder.dir makes the directives resolve there.
  auto r = test::runScript(R"(
{$R embedded.bmp}
{$R big.bmp}
{$R drawing.wmf}
var W: CWindow;
begin
  W := CWindow.Create(nil, 'Pictures', 0, 0, 200, 100, poDesigned);
  W.AddMenuItem(-1, 'File', '', False, nil, '');
  W.AddMenuItem(0, 'Embedded', '', False, nil, 'EMBEDDED.BMP');
  W.AddMenuItem(0, 'File only', '', False, nil, 'fileonly.bmp');
  W.AddMenuItem(0, 'Big', '', False, nil, 'big.bmp');
  W.AddMenuItem(0, 'Metafile', '', False, nil, 'drawing.wmf');
  W.AddMenuItem(0, 'Cleared', '', False, nil, 'embedded.bmp');
  W.SetMenuItemImage(0, 4, '');
  W.SetIcon('Embedded.bmp');
  W.SetIcon(')" + (folder.dir / "fileonly.bmp").string() + R"(');
  try W.SetIcon('missing.bmp'); except WriteLn(ErrName); end;
  try W.SetIcon(')" + (folder.dir / "drawing.wmf").string() + R"('); except WriteLn(ErrMessage); end;
  CApplication.Run;
end.
)",
                          folder.dir.string());
  EXPECT_TRUE(r.compiled) << r.error;
  EXPECT_EQ(r.error, "");
  // Exactly two lines are expected, one from each failing SetIcon call. SetIcon on the
  // fileonly.bmp path writes nothing.
  EXPECT_EQ(r.output, "EFOpenError\nPicture format not supported\n");
  EXPECT_TRUE(embedded);
  // A menu item does not read fileonly.bmp from disk, even though the file exists.
  EXPECT_FALSE(fromFile);
  EXPECT_TRUE(scaled);
  EXPECT_FALSE(metafile);
  EXPECT_FALSE(cleared);
}

}  // namespace
}  // namespace kx::gui
