// The menu bar of a window: items, their pictures and shortcuts, and the
// CMenuItem record that a chosen item hands to its handler.
//
// SubMenuIndex below 0 addresses the menu bar itself; otherwise the
// drop-down menu of the bar item at SubMenuIndex, made when its first item
// is added.  A caption of "-" adds a separator line.
#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

#include "classes/class_builder.h"
#include "gui/application.h"
#include "gui/gui_classes.h"
#include "gui/pictures.h"
#include "gui/qt_text.h"
#include "gui/window.h"
#include "vm/errors.h"
#include "vm/strings.h"

namespace kx::gui {
namespace {

KX_DECLARE_EXCEPTION(EMenuError, Exception);

constexpr const char* kHandler = "kxHandler";
constexpr const char* kAutoCheck = "kxAutoCheck";
constexpr const char* kChecked = "kxChecked";

[[noreturn]] void outOfRange() { throw EMenuError("Menu index out of range"); }

}  // namespace

QMenuBar& CWindow::menuBar() {
  if (!menuBar_) {
    menuBar_ = new QMenuBar(&widget());
    menuBar_->show();
    layOutChildren();
  }
  return *menuBar_;
}

void CWindow::addMenuItem(int32_t subMenu, std::string_view caption, std::string_view shortcut, bool autoCheck,
                          int32_t handler, std::string_view image) {
  QMenuBar& bar = menuBar();
  QWidget* menu = &bar;
  if (subMenu >= 0) {
    QList<QAction*> top = bar.actions();
    if (subMenu >= top.size()) outOfRange();
    QAction* owner = top[subMenu];
    if (!owner->menu()) {
      auto* dropDown = new QMenu(&bar);
      owner->setMenu(dropDown);
    }
    menu = owner->menu();
  }
  auto* item = new QAction(qtText(caption), menu);
  if (caption == "-") item->setSeparator(true);
  item->setProperty(kHandler, handler);
  item->setProperty(kAutoCheck, autoCheck);
  if (autoCheck) item->setCheckable(true);
  if (!shortcut.empty()) item->setShortcut(QKeySequence::fromString(qtText(shortcut), QKeySequence::PortableText));
  uint32_t self = handle();
  QObject::connect(item, &QAction::triggered, item, guarded([self, item] {
    if (auto* w = dynamic_cast<CWindow*>(classes::findObject(self))) w->menuChosen(item);
  }));
  menu->addAction(item);
  layOutChildren();  // the bar may have grown a line
  if (!image.empty()) setMenuItemImage(*item, image);
}

QAction& CWindow::menuItem(int32_t subMenu, int32_t index) {
  if (!menuBar_) outOfRange();
  QList<QAction*> items = menuBar_->actions();
  if (subMenu >= 0) {
    if (subMenu >= items.size() || !items[subMenu]->menu()) outOfRange();
    items = items[subMenu]->menu()->actions();
  }
  if (index < 0 || index >= items.size()) outOfRange();
  return *items[index];
}

// Menu pictures come only from the program's embedded bitmaps and icons;
// all take the size of the first one.
void CWindow::setMenuItemImage(QAction& item, std::string_view image) {
  if (image.empty()) {
    item.setIcon(QIcon());
    return;
  }
  std::optional<Picture> picture = findEmbeddedPicture(image);
  if (!picture || (picture->kind != pkBitmap && picture->kind != pkIcon)) return;
  QImage shown = withTransparentColor(*picture);
  if (!menuPictureSize_.isValid()) menuPictureSize_ = shown.size();
  if (shown.size() != menuPictureSize_) shown = shown.scaled(menuPictureSize_, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  item.setIcon(QIcon(QPixmap::fromImage(shown)));
}

void CWindow::clearMenu() {
  delete menuBar_.data();
  menuBar_.clear();
  menuPictureSize_ = QSize();
  layOutChildren();
}

void CWindow::menuChosen(QAction* item) {
  // Qt toggles every checkable item; one without AutoCheck keeps its mark.
  if (item->isCheckable() && !item->property(kAutoCheck).toBool()) item->setChecked(item->property(kChecked).toBool());
  item->setProperty(kChecked, item->isChecked());
  int32_t handler = item->property(kHandler).toInt();
  if (handler == 0 || !menuBar_) return;
  auto* record = dynamic_cast<CMenuItem*>(classes::findObject(menuItemRecord_));
  if (!record) {
    record = new CMenuItem;
    menuItemRecord_ = record->handle();
  }
  record->text = item->text().toStdString();
  record->subMenuIndex = -1;
  record->index = int32_t(menuBar_->actions().indexOf(item));
  if (record->index < 0) {
    QList<QAction*> top = menuBar_->actions();
    for (qsizetype i = 0; i < top.size(); ++i)
      if (QMenu* menu = top[i]->menu(); menu && menu->actions().contains(item)) {
        record->subMenuIndex = int32_t(i);
        record->index = int32_t(menu->actions().indexOf(item));
      }
  }
  runHandler([&] { classes::fireEvent(handler, static_cast<classes::CObject*>(record)); });
}

namespace {

String Text(CMenuItem& self) { return String(self.text); }
int32_t Index(CMenuItem& self) { return self.index; }
int32_t SubMenuIndex(CMenuItem& self) { return self.subMenuIndex; }

}  // namespace

void registerMenuItemClass() {
  auto c = classes::publishClass<CMenuItem>();
  c.method<&Text>("Text");
  c.method<&Index>("Index");
  c.method<&SubMenuIndex>("SubMenuIndex");
}

}  // namespace kx::gui
