// CPanel: a container with a raised bevel.
#pragma once

#include <string>
#include <string_view>

#include "gui/view.h"

class QFrame;

namespace kx::gui {

class CPanel : public CView {
  KX_SCRIPT_CLASS(CPanel, CView)

 public:
  CPanel(int32_t left, int32_t top, int32_t width, int32_t height);
  // The panel's widget as a QFrame, which holds the bevel's style and width.
  QFrame& frame() const;
  std::string text() const override { return caption_; }
  void setText(std::string_view text) override;
  bool borderVisible() const;
  void setBorderVisible(bool visible);
  void setBevelWidth(int32_t width);

 private:
  // The script's caption. text() returns it, and setText also gives it to the frame to paint.
  std::string caption_;
};

}  // namespace kx::gui
