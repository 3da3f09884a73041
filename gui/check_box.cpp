// CCheckBox: a check box.
#include <QCheckBox>

#include "classes/class_builder.h"
#include "gui/application.h"
#include "gui/gui_classes.h"
#include "gui/view.h"
#include "vm/strings.h"

namespace kx::gui {
namespace {

using runtime::Str;

// A script-visible check box over a QCheckBox; the checked state lives only in the widget, which
// GetChecked and SetChecked read and write directly.
class CCheckBox : public CView {
  KX_SCRIPT_CLASS(CCheckBox, CView)

 public:
  CCheckBox(std::string_view text, int32_t left, int32_t top, int32_t width, int32_t height, bool checked)
      : CView(newWidget<QCheckBox>()) {
    // OnClick follows the user's click or space bar, which toggle the box.
    clicksFromSignal = true;
    // The slot captures the handle rather than this, so a click that arrives after the control has
    // been freed finds no view and fires nothing.
    uint32_t self = handle();
    QObject::connect(&box(), &QCheckBox::clicked, &box(), guarded([self] {
      if (CView* view = viewFromHandle(self)) view->fire(OnClick);
    }));
    // A negative width or height picks the default size of 97 by 17.
    construct(nullptr, left, top, width < 0 ? 97 : width, height < 0 ? 17 : height, text);
    // setChecked emits toggled, not clicked, so the initial state here and SetChecked never fire
    // OnClick; only the user's click does.
    box().setChecked(checked);
  }
  QCheckBox& box() const { return static_cast<QCheckBox&>(widget()); }
  std::string text() const override { return scriptText(box().text()); }
  void setText(std::string_view text) override { box().setText(qtText(text)); }
};

CCheckBox* CreateCheckBox(Str text, int32_t left, int32_t top, int32_t width, int32_t height, bool checked,
                          classes::NoObject) {
  return new CCheckBox(text.view(), left, top, width, height, checked);
}
bool GetChecked(CCheckBox& self) { return self.box().isChecked(); }
void SetChecked(bool v, CCheckBox& self) { self.box().setChecked(v); }

}  // namespace

void registerCheckBoxClass() {
  auto c = classes::publishClass<CCheckBox>();
  c.method<&CreateCheckBox>("__Create");
  c.method<&GetChecked>("GetChecked");
  c.method<&SetChecked>("SetChecked");
}

}  // namespace kx::gui
