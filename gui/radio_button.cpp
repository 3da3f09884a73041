// CRadioButton: a radio button; the radio buttons of one container exclude
// each other.
#include <QRadioButton>

#include "classes/class_builder.h"
#include "gui/application.h"
#include "gui/gui_classes.h"
#include "gui/view.h"
#include "vm/strings.h"

namespace kx::gui {
namespace {

using runtime::Str;

class CRadioButton : public CView {
  KX_SCRIPT_CLASS(CRadioButton, CView)

 public:
  CRadioButton(std::string_view text, int32_t left, int32_t top, int32_t width, int32_t height, bool checked)
      : CView(newWidget<QRadioButton>()) {
    clicksFromSignal = true;
    uint32_t self = handle();
    QObject::connect(&button(), &QRadioButton::clicked, &button(), guarded([self] {
      if (CView* view = viewFromHandle(self)) view->fire(OnClick);
    }));
    construct(nullptr, left, top, width < 0 ? 113 : width, height < 0 ? 17 : height, text);
    setChecked(checked);
  }
  QRadioButton& button() const { return static_cast<QRadioButton&>(widget()); }
  std::string text() const override { return scriptText(button().text()); }
  void setText(std::string_view text) override { button().setText(qtText(text)); }

  // Checking one clears its siblings (Qt's auto-exclusive group of the
  // parent widget).  Qt refuses to clear the checked button of such a
  // group, which the script may do: exclusion is lifted for that moment.
  void setChecked(bool checked) {
    QRadioButton& b = button();
    if (checked || !b.isChecked()) {
      b.setChecked(checked);
      return;
    }
    b.setAutoExclusive(false);
    b.setChecked(false);
    b.setAutoExclusive(true);
  }
};

CRadioButton* CreateRadioButton(Str text, int32_t left, int32_t top, int32_t width, int32_t height, bool checked,
                                classes::NoObject) {
  return new CRadioButton(text.view(), left, top, width, height, checked);
}
bool GetChecked(CRadioButton& self) { return self.button().isChecked(); }
void SetChecked(bool v, CRadioButton& self) { self.setChecked(v); }

}  // namespace

void registerRadioButtonClass() {
  auto c = classes::publishClass<CRadioButton>();
  c.method<&CreateRadioButton>("__Create");
  c.method<&GetChecked>("GetChecked");
  c.method<&SetChecked>("SetChecked");
}

}  // namespace kx::gui
