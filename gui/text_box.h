// CTextBox: a multi-line plain-text editor, with its lines as a live
// string list and the selection counted in the script's bytes.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "gui/view.h"

class QTextEdit;

namespace kx::gui {

class EditorLines;

class CTextBox : public CView {
  KX_SCRIPT_CLASS(CTextBox, CView)

 public:
  CTextBox(std::string_view text, int32_t left, int32_t top, int32_t width, int32_t height, bool readOnly);
  ~CTextBox() override;

  QTextEdit& editor() const;
  std::string text() const override;
  void setText(std::string_view text) override;
  int32_t defaultColor() const override { return clWindow; }

  // The CStrings of the editor's lines: the same object every time (made
  // again if the script freed it).
  classes::CObject* lines();

  // The selection, in bytes of the text as the script reads it.
  int32_t selStart() const;
  int32_t selLength() const;
  void select(int32_t start, int32_t length);
  std::string selText() const;
  void setSelText(std::string_view text);
  int32_t caretColumn() const;  // bytes from the start of the caret's line
  int32_t caretLine() const;

  int32_t alignment = 0;  // 0 left, 1 right, 2 centre
  void setAlignment(int32_t alignment);
  int32_t scrollBars = 0;  // 0 none, 1 horizontal, 2 vertical, 3 both
  void setScrollBars(int32_t bars);
  int32_t maxLength = 0;  // bytes the user may type, 0 = no limit
  bool borderVisible() const;
  void setBorderVisible(bool visible);
  bool wantReturns() const;
  void setWantReturns(bool value);
  bool wantTabs() const;
  void setWantTabs(bool value);
  int32_t onChange = 0;

  // Keeps what the user typed within MaxLength.
  void limitLength(int position, int added);

 private:
  std::unique_ptr<EditorLines> lines_;
  uint32_t linesObject_ = 0;
  bool scriptEdit_ = false;  // the script changes the text: MaxLength does not apply

 public:
  // Set while MaxLength takes back an insertion, and when it took all of
  // it: the text did not change, so OnChange does not fire.
  bool trimming = false;
  bool unchanged = false;
};

}  // namespace kx::gui
