// Where the file and folder dialogs open.
#include "gui/dialog_placement.h"

#include <algorithm>

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace kx::gui {

void placeDialog(QDialog& dialog) {
  dialog.adjustSize();
  // Room for the name, size, type and date columns of the file list.
  dialog.resize(dialog.size().expandedTo(QSize(720, 440)));
  QScreen* screen = nullptr;
  if (QWidget* active = QApplication::activeWindow()) screen = active->screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  QRect free = screen->availableGeometry();
  QSize size = dialog.frameSize().expandedTo(dialog.size());
  int x = free.left() + (free.width() - size.width()) / 2;
  int y = free.top() + (free.height() - size.height()) / 3;
  dialog.move(std::max(x, free.left()), std::max(y, free.top()));
}

}  // namespace kx::gui
