// CTextBox: a multi-line plain-text editor.
#pragma once

#include <string>
#include <string_view>

#include "gui/view.h"

class QPlainTextEdit;

namespace kx::gui {

class CTextBox : public CView {
  KX_SCRIPT_CLASS(CTextBox, CView)

 public:
  CTextBox(std::string_view text, int32_t left, int32_t top, int32_t width, int32_t height, bool readOnly);
  QPlainTextEdit& editor() const;
  std::string text() const override;
  void setText(std::string_view text) override;
  int32_t defaultColor() const override { return clWindow; }
  int32_t onChange = 0;
  bool wantReturns = false;
  bool wantTabs = false;
};

}  // namespace kx::gui
