// CToolBar: a bar of tool buttons at the top of a window's client area.
//
// The bar is a QToolBar used as a plain child widget.  Each button keeps its
// own handler and style; a click calls the bar's OnClickButton with the
// button's position first, then the button's handler.  Buttons whose clicks
// were disconnected by SetOnClickButton(0) call neither.  Pictures come only
// from the program's embedded pictures and all take the size of the first.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include <QMetaObject>
#include <QPointer>
#include <QSize>

#include "gui/view.h"

class QAction;
class QToolBar;
class QToolButton;

namespace kx::gui {

enum ToolButtonStyle : int32_t { tbsButton, tbsCheck, tbsDropDown, tbsSeparator, tbsDivider, tbsTextButton };
enum EdgeBorder : int32_t { ebLeft = 1, ebTop = 2, ebRight = 4, ebBottom = 8 };

// The appearance values the script sets; the bar's widget paints from them.
struct ToolBarLook {
  bool gradient = false;
  int32_t gradientDirection = 0;  // 0 horizontal, 1 vertical
  int32_t gradientStartColor = clWindow;
  int32_t gradientEndColor = clBtnFace;
  int32_t edgeBorders = ebTop;
  bool transparent = false;
};

class CToolBar : public CView {
  KX_SCRIPT_CLASS(CToolBar, CView)

 public:
  CToolBar(CView* parent, int32_t onClickButton);

  QToolBar& bar() const;

  void addButton(std::string_view image, std::string_view caption, int32_t handler, int32_t style);
  int32_t buttonCount() const noexcept { return int32_t(buttons_.size()); }
  // The button at index; raises "List index out of bounds (%d)" outside.
  QToolButton& button(int32_t index) const;
  QAction& buttonAction(int32_t index) const;
  void setButtonImage(int32_t index, std::string_view image);
  bool buttonDown(int32_t index) const;
  void setButtonDown(int32_t index, bool down);

  int32_t onClickButton() const noexcept { return onClickButton_; }
  void setOnClickButton(int32_t proc);

  // Appearance.
  ToolBarLook& look() const;
  void repaintLook();
  bool autoSize = false;
  void fitHeight();
  bool showCaptions = false;
  bool horizontalLayout = false;  // captions beside the pictures
  bool allowTextButtons = false;
  void applyButtonStyles();
  bool flat() const noexcept { return flat_; }
  void setFlat(bool flat);
  bool hideClippedButtons = false;
  bool wrapable = true;
  int32_t indent() const noexcept { return indent_; }
  void setIndent(int32_t indent);
  int32_t barBorderWidth() const noexcept { return borderWidth_; }
  void setBarBorderWidth(int32_t width);
  int32_t buttonWidth() const noexcept { return buttonSize_.width(); }
  int32_t buttonHeight() const noexcept { return buttonSize_.height(); }
  void setButtonSize(QSize size);

 private:
  struct Button {
    QPointer<QToolButton> widget;
    QAction* action = nullptr;  // the bar's action holding the widget (visibility)
    int32_t handler = 0;
    int32_t style = tbsButton;
    QMetaObject::Connection click;
  };
  void connectClick(Button& b);
  void clicked(QToolButton* widget);
  void applyButtonStyle(Button& b);
  void applyMargins();

  std::vector<Button> buttons_;
  int32_t onClickButton_ = 0;
  QSize pictureSize_;  // the picture list's size, from its first picture
  QSize buttonSize_{23, 22};
  bool flat_ = true;
  int32_t indent_ = 0;
  int32_t borderWidth_ = 0;
};

}  // namespace kx::gui
