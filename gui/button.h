// CButton: a push button that can show a picture; a click with a
// ModalResult ends its modal window.
#pragma once

#include <string>
#include <string_view>

#include "gui/view.h"

class QPushButton;

namespace kx::gui {

class CButton : public CView {
  KX_SCRIPT_CLASS(CButton, CView)

 public:
  CButton(std::string_view text, int32_t left, int32_t top, int32_t width, int32_t height, int32_t onClick);
  QPushButton& button() const;
  std::string text() const override;
  void setText(std::string_view text) override;
  int32_t modalResult = 0;
  bool cancel = false;
  void clicked();
};

}  // namespace kx::gui
