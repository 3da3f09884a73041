// CButton: construction, the click and its modal result, and the published
// methods.
#include "gui/button.h"

#include <QIcon>
#include <QPixmap>
#include <QPushButton>

#include "classes/class_builder.h"
#include "gui/application.h"
#include "gui/gui_classes.h"
#include "vm/strings.h"
#include "gui/pictures.h"
#include "gui/window.h"

namespace kx::gui {
namespace {

using runtime::Str;

// The window a control sits in, if any.
CWindow* windowOf(CView& view) {
  for (CView* up = ownerView(view); up; up = ownerView(*up))
    if (auto* window = dynamic_cast<CWindow*>(up)) return window;
  return nullptr;
}

}  // namespace

// --- CButton -------------------------------------------------------------------------

CButton::CButton(std::string_view text, int32_t left, int32_t top, int32_t width, int32_t height, int32_t onClick)
    : CView(newWidget<QPushButton>()) {
  clicksFromSignal = true;
  handlers[OnClick] = onClick;
  button().setAutoDefault(false);
  uint32_t self = handle();
  QObject::connect(&button(), &QPushButton::clicked, &button(), guarded([self] {
    if (auto* b = dynamic_cast<CButton*>(classes::findObject(self))) b->clicked();
  }));
  construct(nullptr, left, top, width < 0 ? 75 : width, height < 0 ? 25 : height, text);
}

QPushButton& CButton::button() const { return static_cast<QPushButton&>(widget()); }
std::string CButton::text() const { return button().text().toStdString(); }
void CButton::setText(std::string_view text) { button().setText(qtText(text)); }

// The click handler first; then a ModalResult ends the modal window.
void CButton::clicked() {
  uint32_t self = handle();
  fire(OnClick);
  auto* me = dynamic_cast<CButton*>(classes::findObject(self));
  if (!me || me->modalResult == 0) return;
  if (CWindow* window = windowOf(*me)) window->setModalResult(me->modalResult);
}

namespace {

CButton* CreateButton(Str text, int32_t left, int32_t top, int32_t width, int32_t height, int32_t onClick,
                      classes::NoObject) {
  return new CButton(text.view(), left, top, width, height, onClick);
}
// The glyph at its own size beside the caption; the bottom-left pixel
// colour of a bitmap without an alpha channel is transparent.  Icons hold several sizes: the largest up to
// 32 pixels is drawn.  An empty name removes the glyph.
void SetImage(Str name, CButton& self) {
  QPushButton& button = self.button();
  if (name.view().empty()) {
    button.setIcon(QIcon());
    return;
  }
  Picture picture = loadPicture(name.view());
  if (picture.kind == pkIcon) {
    button.setIcon(picture.icon);
    button.setIconSize(picture.image.size().boundedTo(QSize(32, 32)));
    return;
  }
  QImage glyph = picture.image.hasAlphaChannel() ? picture.image : withTransparentColor(picture);
  button.setIcon(QIcon(QPixmap::fromImage(glyph)));
  button.setIconSize(glyph.size());
}
int32_t GetModalResult(CButton& self) { return self.modalResult; }
void SetModalResult(int32_t v, CButton& self) { self.modalResult = v; }
bool GetDefault(CButton& self) { return self.button().isDefault(); }
void SetDefault(bool v, CButton& self) { self.button().setDefault(v); }
bool GetCancel(CButton& self) { return self.cancel; }
void SetCancel(bool v, CButton& self) {
  self.cancel = v;
  self.button().setProperty("kxCancel", v);
}

}  // namespace

void registerButtonClass() {
  auto c = classes::publishClass<CButton>();
  c.method<&CreateButton>("__Create");
  c.method<&SetImage>("SetImage");
  c.method<&GetModalResult>("GetModalResult");
  c.method<&SetModalResult>("SetModalResult");
  c.method<&GetDefault>("GetDefault");
  c.method<&SetDefault>("SetDefault");
  c.method<&GetCancel>("GetCancel");
  c.method<&SetCancel>("SetCancel");
}

}  // namespace kx::gui
