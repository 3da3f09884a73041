// The simple controls that the window classes themselves need: the push
// button (whose ModalResult ends a modal window), the panel, and the text
// box.
#pragma once

#include <string>

#include "gui/view.h"

class QPushButton;
class QFrame;
class QPlainTextEdit;

namespace kx::gui {

// A push button whose click runs its OnClick handler and then, with a nonzero ModalResult, ends
// the modal run of its window.
class CButton : public CView {
  KX_SCRIPT_CLASS(CButton, CView)

 public:
  CButton(std::string_view text, int32_t left, int32_t top, int32_t width, int32_t height, int32_t onClick);
  QPushButton& button() const;
  std::string text() const override;
  void setText(std::string_view text) override;
  // Zero means a click leaves the window open; any other value becomes the window's modal result.
  int32_t modalResult = 0;
  // SetCancel also copies this into the widget property kxCancel.
  bool cancel = false;
  void clicked();
};

// A framed container whose caption is stored but not drawn; its bevel width is set from
// BorderWidth.
class CPanel : public CView {
  KX_SCRIPT_CLASS(CPanel, CView)

 public:
  CPanel(int32_t left, int32_t top, int32_t width, int32_t height);
  QFrame& frame() const;
  std::string text() const override { return caption_; }
  void setText(std::string_view text) override;
  bool borderVisible() const;
  void setBorderVisible(bool visible);
  void setBevelWidth(int32_t width);

 private:
  // Kept only for text() and setText.
  std::string caption_;
};

// A plain-text editor whose Enter and Tab handling follows WantReturns and WantTabs, with OnChange
// on every text change.
class CTextBox : public CView {
  KX_SCRIPT_CLASS(CTextBox, CView)

 public:
  CTextBox(std::string_view text, int32_t left, int32_t top, int32_t width, int32_t height, bool readOnly);
  QPlainTextEdit& editor() const;
  std::string text() const override;
  void setText(std::string_view text) override;
  int32_t defaultColor() const override { return clWindow; }
  // Handler index; zero means no OnChange handler runs.
  int32_t onChange = 0;
  // Copied into the editor widget by the setters, which is what the key handling reads.
  bool wantReturns = false;
  bool wantTabs = false;
};

}  // namespace kx::gui
