// The published methods of CWindow.
#include <QAction>
#include <QWidget>

#include "classes/class_builder.h"
#include "gui/gui_classes.h"
#include "gui/window.h"
#include "vm/strings.h"

namespace kx::gui {
namespace {

using runtime::Str;

// The owner reaches CWindow's constructor only when it is a CView: dynamic_cast turns any other
// object, or a null owner, into a null pointer.
CWindow* Create(classes::CObject* owner, Str caption, int32_t left, int32_t top, int32_t width, int32_t height,
                int32_t position, classes::NoObject) {
  return new CWindow(dynamic_cast<CView*>(owner), caption.view(), left, top, width, height, position);
}

void Show(CWindow& self) { self.show(); }
// Unlike Show, Hide goes straight to the underlying widget rather than through a CWindow method.
void Hide(CWindow& self) { self.widget().hide(); }
int32_t ShowModal(CWindow& self) { return self.showModal(); }
void Close(CWindow& self) { self.close(); }

int32_t GetPosition(CWindow& self) { return self.position; }
// The value is always stored, but it is applied only while the widget is visible; for a hidden
// window this call just records it in the field.
void SetPosition(int32_t v, CWindow& self) {
  self.position = v;
  if (self.widget().isVisible()) self.applyPosition();
}
int32_t GetBorderStyle(CWindow& self) { return self.borderStyle(); }
void SetBorderStyle(int32_t v, CWindow& self) { self.setBorderStyle(v); }
int32_t GetBorderIcons(CWindow& self) { return self.borderIcons(); }
void SetBorderIcons(int32_t v, CWindow& self) { self.setBorderIcons(v); }
int32_t GetState(CWindow& self) { return self.state(); }
void SetState(int32_t v, CWindow& self) { self.setState(v); }
bool GetVisible(CWindow& self) { return self.visible(); }
void SetVisible(bool v, CWindow& self) { self.setVisible(v); }
int32_t GetModalResult(CWindow& self) { return self.modalResult(); }
void SetModalResult(int32_t v, CWindow& self) { self.setModalResult(v); }
int32_t GetBorderWidth(CWindow& self) { return self.borderWidth; }
// Negative widths are clamped to zero (SetBorderWidth(-5) stores 0). The children are then laid
// out again so the new border takes effect at once.
void SetBorderWidth(int32_t v, CWindow& self) {
  self.borderWidth = std::max(v, 0);
  self.layOutChildren();
}

// Reads one of the four constraint slots. The registration below maps 0 to MinWidth, 1 to
// MinHeight, 2 to MaxWidth and 3 to MaxHeight.
template <int I>
int32_t getConstraint(CWindow& self) {
  return self.constraints[I];
}
// Clamps negatives to zero before storing, so SetMaxHeight(-1) puts 0 in constraints[3]. Every
// constraint is then reapplied, not just the one that changed.
template <int I>
void setConstraint(int32_t v, CWindow& self) {
  self.constraints[I] = std::max(v, 0);
  self.applyConstraints();
}

void SetIcon(Str name, CWindow& self) { self.setIcon(name.view()); }

void AddMenuItem(int32_t subMenu, Str caption, Str shortcut, bool autoCheck, int32_t handler, Str image,
                 CWindow& self) {
  self.addMenuItem(subMenu, caption.view(), shortcut.view(), autoCheck, handler, image.view());
}
// Menu items are addressed by submenu and index through menuItem, which hands back the QAction
// itself. The caption is converted with qtText before Qt sees it.
void SetMenuItemCaption(int32_t subMenu, int32_t index, Str caption, CWindow& self) {
  self.menuItem(subMenu, index).setText(qtText(caption.view()));
}
void SetMenuItemImage(int32_t subMenu, int32_t index, Str image, CWindow& self) {
  self.setMenuItemImage(self.menuItem(subMenu, index), image.view());
}
// The action is made checkable first, because Qt ignores setChecked on an action that is not
// checkable. The value is also kept in the dynamic property "kxChecked", while IsMenuItemChecked
// reads the action's own isChecked state.
void CheckMenuItem(int32_t subMenu, int32_t index, bool value, CWindow& self) {
  QAction& item = self.menuItem(subMenu, index);
  item.setCheckable(true);
  item.setChecked(value);
  item.setProperty("kxChecked", value);
}
void EnableMenuItem(int32_t subMenu, int32_t index, bool value, CWindow& self) {
  self.menuItem(subMenu, index).setEnabled(value);
}
bool IsMenuItemChecked(int32_t subMenu, int32_t index, CWindow& self) { return self.menuItem(subMenu, index).isChecked(); }
bool IsMenuItemEnabled(int32_t subMenu, int32_t index, CWindow& self) { return self.menuItem(subMenu, index).isEnabled(); }
void ClearMenu(CWindow& self) { self.clearMenu(); }

// The script name is "On" plus name, so "CloseQuery" becomes "OnCloseQuery". It is bound to slot
// size_t(E) of windowHandlers.
template <CWindow::WindowEvent E>
void publishEvent(classes::ClassBuilder<CWindow>& c, const char* name) {
  c.handler<&CWindow::windowHandlers, size_t(E)>(std::string("On") + name);
}

}  // namespace

// Publishes CWindow to scripts: the constructor as "__Create", then getter and setter pairs, the
// menu methods, and the eight window events through publishEvent.
void registerWindowClass() {
  auto c = classes::publishClass<CWindow>();
  c.method<&Create>("__Create");
  c.method<&Show>("Show");
  c.method<&Hide>("Hide");
  c.method<&ShowModal>("ShowModal");
  c.method<&Close>("Close");
  c.method<&GetPosition>("GetPosition");
  c.method<&SetPosition>("SetPosition");
  c.method<&GetBorderStyle>("GetBorderStyle");
  c.method<&SetBorderStyle>("SetBorderStyle");
  c.method<&GetBorderIcons>("GetBorderIcons");
  c.method<&SetBorderIcons>("SetBorderIcons");
  c.method<&GetState>("GetState");
  c.method<&SetState>("SetState");
  c.method<&GetVisible>("GetVisible");
  c.method<&SetVisible>("SetVisible");
  c.method<&GetModalResult>("GetModalResult");
  c.method<&SetModalResult>("SetModalResult");
  c.method<&GetBorderWidth>("GetBorderWidth");
  c.method<&SetBorderWidth>("SetBorderWidth");
  c.method<&getConstraint<0>>("GetMinWidth");
  c.method<&setConstraint<0>>("SetMinWidth");
  c.method<&getConstraint<1>>("GetMinHeight");
  c.method<&setConstraint<1>>("SetMinHeight");
  c.method<&getConstraint<2>>("GetMaxWidth");
  c.method<&setConstraint<2>>("SetMaxWidth");
  c.method<&getConstraint<3>>("GetMaxHeight");
  c.method<&setConstraint<3>>("SetMaxHeight");
  c.method<&SetIcon>("SetIcon");
  c.method<&AddMenuItem>("AddMenuItem");
  c.method<&SetMenuItemCaption>("SetMenuItemCaption");
  c.method<&SetMenuItemImage>("SetMenuItemImage");
  c.method<&CheckMenuItem>("CheckMenuItem");
  c.method<&EnableMenuItem>("EnableMenuItem");
  c.method<&IsMenuItemChecked>("IsMenuItemChecked");
  c.method<&IsMenuItemEnabled>("IsMenuItemEnabled");
  c.method<&ClearMenu>("ClearMenu");
  publishEvent<CWindow::OnCreate>(c, "Create");
  publishEvent<CWindow::OnDestroy>(c, "Destroy");
  publishEvent<CWindow::OnActivate>(c, "Activate");
  publishEvent<CWindow::OnDeactivate>(c, "Deactivate");
  publishEvent<CWindow::OnShow>(c, "Show");
  publishEvent<CWindow::OnHide>(c, "Hide");
  publishEvent<CWindow::OnClose>(c, "Close");
  publishEvent<CWindow::OnCloseQuery>(c, "CloseQuery");
}

}  // namespace kx::gui
