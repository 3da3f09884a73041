// CPaintBox: a bitmap the script draws on at any time, shown stretched to
// the view's size.  The view is a borderless panel filled by a widget that
// paints the bitmap; there is no paint event for scripts, the bitmap keeps
// what was drawn.
//
// Coordinates are end-exclusive: a line leaves out its end point, and a box
// of X, Y, Width, Height covers X .. X+Width-1 and Y .. Y+Height-1 with its
// outline inside.  Nothing is antialiased.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPoint>

#include "gui/view.h"

class QFrame;

namespace kx::gui {

class CPaintBox : public CView {
  KX_SCRIPT_CLASS(CPaintBox, CView)

 public:
  CPaintBox(int32_t left, int32_t top, int32_t width, int32_t height);
  ~CPaintBox() override;
  int32_t defaultColor() const override { return clWindow; }

  int32_t lineColor = 0;
  int32_t fillColor = 0xFFFFFF;
  int32_t lineWidth() const noexcept { return lineWidth_; }
  void setLineWidth(int32_t width) noexcept { lineWidth_ = width < 0 ? 0 : width; }

  // The drawing operations.
  void clear();
  void line(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  void rectangle(int32_t x, int32_t y, int32_t w, int32_t h);
  void ellipse(int32_t x, int32_t y, int32_t w, int32_t h);
  void roundRect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t cw, int32_t ch);
  void arc(int32_t x, int32_t y, int32_t w, int32_t h, QPoint from, QPoint to, bool pie);
  void polyline(const std::vector<QPoint>& points, bool closed);
  void fill(int32_t x, int32_t y);
  void textOut(int32_t x, int32_t y, std::string_view text);
  QSize textSize(std::string_view text);
  void setPixel(int32_t x, int32_t y, int32_t color);
  int32_t pixel(int32_t x, int32_t y);
  void drawImage(int32_t x, int32_t y, int32_t w, int32_t h, const QImage& picture);

  // The bitmap, complete (pending drawing finished).
  const QImage& image();
  // Replaces the bitmap (loaded pictures), keeping its format.
  void setImage(const QImage& image);
  // Resizes the bitmap, keeping what it shows; new pixels are white.  The
  // size is kept also when one side is 0 (an empty bitmap).
  void resize(int32_t width, int32_t height);
  QSize size() const noexcept { return size_; }

 private:
  // The painter on the bitmap, begun on first use and kept between calls so
  // that many small drawings stay cheap; reading the bitmap ends it.
  QPainter* painter();
  void endPainting();
  void changed();
  // The pen's width in pixels as drawn: at least 1, and no wider than any
  // bitmap can be.
  int32_t penPixels() const noexcept { return std::clamp(lineWidth_, 1, 1 << 16); }
  void usePen();
  void useFillBrush();
  QColor color(int32_t scriptColor) const;
  std::optional<QColor> colorOrNone(int32_t scriptColor) const;

  QImage image_;
  QSize size_;
  QPainter painter_;
  int32_t lineWidth_ = 1;
  // The brush last set, which Clear uses (nullopt: a clear brush).
  std::optional<QColor> brush_ = QColor(Qt::white);
  // The pen the painter has, so that runs of lines skip setting it again.
  int32_t penColor_ = -1;
  int32_t penWidth_ = -1;
};

}  // namespace kx::gui
