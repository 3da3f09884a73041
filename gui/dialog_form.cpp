// Shared details of the library's dialog forms.
#include "gui/dialog_form.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

namespace kx::gui {

QFont formFont(int pixelSize) {
  // The application font's family and style, with only the size fixed in pixels.
  QFont font = QApplication::font();
  font.setPixelSize(pixelSize);
  return font;
}

void setDialogBorder(QDialog& form, bool stayOnTop) {
  // CustomizeWindowHint drops the default decorations, so only the title, the system menu and the
  // close button listed here appear, with no minimise, maximise or help button.
  Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint;
  if (stayOnTop) flags |= Qt::WindowStaysOnTopHint;
  form.setWindowFlags(flags);
}

void centreOnScreen(QDialog& form) {
  QScreen* screen = QGuiApplication::primaryScreen();
  // Without a primary screen the form stays where it is.
  if (!screen) return;
  QRect area = screen->availableGeometry();
  // Centred in the free area: 1920 pixels wide with a 400-pixel form gives x = area.x() + 760.
  form.move(area.x() + (area.width() - form.width()) / 2, area.y() + (area.height() - form.height()) / 2);
}

void setUpForm(QDialog& form, const char* name, std::string_view caption, int width, int height) {
  form.setObjectName(name);
  form.setFont(formFont(11));
  setDialogBorder(form, false);
  form.setWindowTitle(qtText(caption));
  form.setFixedSize(width, height);
}

QLabel* promptLabel(QDialog& form, std::string_view prompt, int x, int y) {
  auto* label = new QLabel(qtText(prompt), &form);
  label->setObjectName("lblPrompt");
  label->setTextFormat(Qt::PlainText);
  label->move(x, y);
  // Placed by hand without a layout, so the label is sized to its text here.
  label->resize(label->sizeHint());
  return label;
}

QPushButton* addOkCancel(QDialog& form, const DialogTexts& texts, int okLeft, int cancelLeft, int top) {
  auto* ok = new QPushButton(qtText(texts[kTextOK]), &form);
  ok->setObjectName("bbOK");
  ok->setGeometry(okLeft, top, 75, 25);
  // The default button, so Enter accepts the dialog; it is returned so the caller can keep it.
  ok->setDefault(true);
  QObject::connect(ok, &QPushButton::clicked, &form, &QDialog::accept);
  auto* cancel = new QPushButton(qtText(texts[kTextCancel]), &form);
  cancel->setObjectName("bbCancel");
  cancel->setGeometry(cancelLeft, top, 75, 25);
  QObject::connect(cancel, &QPushButton::clicked, &form, &QDialog::reject);
  return ok;
}

}  // namespace kx::gui
