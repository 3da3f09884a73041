// Shared details of the library's dialog forms.
#include "gui/dialog_form.h"

#include <QApplication>
#include <QDialog>
#include <QScreen>

namespace kx::gui {

QFont formFont(int pixelSize) {
  QFont font = QApplication::font();
  font.setPixelSize(pixelSize);
  return font;
}

void setDialogBorder(QDialog& form, bool stayOnTop) {
  Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint;
  if (stayOnTop) flags |= Qt::WindowStaysOnTopHint;
  form.setWindowFlags(flags);
}

void centreOnScreen(QDialog& form) {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  QRect area = screen->availableGeometry();
  form.move(area.x() + (area.width() - form.width()) / 2, area.y() + (area.height() - form.height()) / 2);
}

}  // namespace kx::gui
