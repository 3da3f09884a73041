// CGroupBox: a container with a caption.
//
// Children are placed from the box's top-left corner; aligned children stay
// inside the frame, below the caption.
#include <QGroupBox>

#include "classes/class_builder.h"
#include "gui/application.h"
#include "gui/gui_classes.h"
#include "gui/view.h"
#include "vm/strings.h"

namespace kx::gui {
namespace {

using runtime::Str;

class CGroupBox : public CView {
  KX_SCRIPT_CLASS(CGroupBox, CView)

 public:
  CGroupBox(std::string_view text, int32_t left, int32_t top, int32_t width, int32_t height)
      : CView(newWidget<QGroupBox>()) {
    construct(nullptr, left, top, width < 0 ? 185 : width, height < 0 ? 105 : height, text);
  }
  QGroupBox& box() const { return static_cast<QGroupBox&>(widget()); }
  std::string text() const override { return scriptText(box().title()); }
  void setText(std::string_view text) override {
    box().setTitle(qtText(text));
    layOutChildren();  // a caption that comes or goes moves the frame
  }
  QMargins alignMargins() const override { return box().contentsMargins(); }
};

CGroupBox* CreateGroupBox(Str text, int32_t left, int32_t top, int32_t width, int32_t height, classes::NoObject) {
  return new CGroupBox(text.view(), left, top, width, height);
}

}  // namespace

void registerGroupBoxClass() {
  auto c = classes::publishClass<CGroupBox>();
  c.method<&CreateGroupBox>("__Create");
}

}  // namespace kx::gui
