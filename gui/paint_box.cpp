// CPaintBox: the bitmap, its drawing operations and the image widget that
// shows it.
#include "gui/paint_box.h"

#include <QFrame>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QWidget>

#include <cmath>
#include <numbers>

#include "vm/errors.h"

namespace kx::gui {
namespace {

// Paints the bitmap of its paint box, stretched to its own size.  It finds
// the box by handle, so a freed box leaves it painting nothing.
class ImageSurface : public QWidget {
 public:
  explicit ImageSurface(uint32_t box) : box_(box) { setAttribute(Qt::WA_OpaquePaintEvent); }

 protected:
  void paintEvent(QPaintEvent*) override {
    auto* box = dynamic_cast<CPaintBox*>(classes::findObject(box_));
    if (!box) return;
    QPainter p(this);
    p.drawImage(rect(), box->image());
  }

 private:
  uint32_t box_;
};

}  // namespace

CPaintBox::CPaintBox(int32_t left, int32_t top, int32_t width, int32_t height) : CView(newWidget<QFrame>()) {
  auto& frame = static_cast<QFrame&>(widget());
  frame.setFrameStyle(QFrame::NoFrame);
  auto* layout = new QVBoxLayout(&frame);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* surface = new ImageSurface(handle());
  layout->addWidget(surface);
  watch(surface);
  resize(width, height);
  construct(nullptr, left, top, width < 0 ? 105 : width, height < 0 ? 105 : height, "");
}

CPaintBox::~CPaintBox() { endPainting(); }

QPainter* CPaintBox::painter() {
  if (painter_.isActive()) return &painter_;
  if (image_.isNull()) return nullptr;
  painter_.begin(&image_);
  painter_.setRenderHint(QPainter::Antialiasing, false);
  painter_.setRenderHint(QPainter::TextAntialiasing, false);
  penColor_ = penWidth_ = -1;
  return &painter_;
}

void CPaintBox::endPainting() {
  if (painter_.isActive()) painter_.end();
}

void CPaintBox::changed() {
  if (QWidget* w = widgetIfAlive()) w->update();
}

std::optional<QColor> CPaintBox::colorOrNone(int32_t scriptColor) const {
  QWidget* w = widgetIfAlive();
  if (scriptColor == clDefault) return w ? w->palette().color(QPalette::Window) : QColor(Qt::white);
  return toQColor(scriptColor, w ? w->palette() : QPalette());
}

QColor CPaintBox::color(int32_t scriptColor) const {
  return colorOrNone(scriptColor).value_or(QColor(Qt::black));
}

// A solid pen of LineColor and LineWidth; widths of 0 and 1 draw one pixel
// wide (a cosmetic pen, which with flat caps leaves out a line's end point).
void CPaintBox::usePen() {
  QPainter* p = painter();
  if (!p || (penColor_ == lineColor && penWidth_ == lineWidth_)) return;
  std::optional<QColor> c = colorOrNone(lineColor);
  if (!c) {
    p->setPen(Qt::NoPen);
  } else {
    QPen pen(*c, lineWidth_ <= 1 ? 0 : penPixels(), Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    p->setPen(pen);
  }
  penColor_ = lineColor;
  penWidth_ = lineWidth_;
}

void CPaintBox::useFillBrush() {
  brush_ = fillColor == clNone ? std::nullopt : std::optional<QColor>(color(fillColor));
}

void CPaintBox::clear() {
  QPainter* p = painter();
  if (!p || !brush_) return;
  p->fillRect(image_.rect(), *brush_);
  changed();
}

// One-pixel lines are stepped here, from the start point towards the end
// point, which is left out (a line that ends where it starts draws
// nothing); only the steps inside the bitmap are walked.  Wider lines are
// Qt's, with flat caps.
void CPaintBox::line(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (lineWidth_ > 1) {
    usePen();
    if (QPainter* p = painter()) {
      p->drawLine(x1, y1, x2, y2);
      changed();
    }
    return;
  }
  std::optional<QColor> c = colorOrNone(lineColor);
  if (!c || image_.isNull()) return;
  const QRgb ink = c->rgb() | 0xFF000000u;
  const int64_t dx = int64_t(x2) - x1, dy = int64_t(y2) - y1;
  const bool xMajor = std::abs(dx) >= std::abs(dy);
  // Major and minor axes: position along them at step i is
  // start + s * i and start + t * floor((2 * i * minor + major) / (2 * major)).
  const int64_t major = xMajor ? std::abs(dx) : std::abs(dy), minor = xMajor ? std::abs(dy) : std::abs(dx);
  if (major == 0) return;
  const int64_t s = (xMajor ? dx : dy) < 0 ? -1 : 1, t = (xMajor ? dy : dx) < 0 ? -1 : 1;
  const int64_t a0 = xMajor ? x1 : y1, b0 = xMajor ? y1 : x1;
  const int64_t limit = xMajor ? image_.width() : image_.height();
  const int64_t limitB = xMajor ? image_.height() : image_.width();
  // The steps whose major coordinate lies in the bitmap.
  int64_t first = s > 0 ? -a0 : a0 - (limit - 1), last = s > 0 ? limit - 1 - a0 : a0;
  first = std::max<int64_t>(first, 0);
  last = std::min<int64_t>(last, major - 1);
  if (first > last) return;
  const int64_t twoMajor = 2 * major;
  // The product passes 64 bits for lines across the whole integer range.
  const __int128 num = __int128(2) * first * minor + major;
  int64_t q = int64_t(num / twoMajor), r = int64_t(num % twoMajor);
  uchar* bits = image_.bits();
  const qsizetype stride = image_.bytesPerLine();
  for (int64_t i = first; i <= last; ++i) {
    int64_t a = a0 + s * i, b = b0 + t * q;
    if (b >= 0 && b < limitB) {
      int64_t x = xMajor ? a : b, y = xMajor ? b : a;
      reinterpret_cast<QRgb*>(bits + y * stride)[x] = ink;
    }
    r += 2 * minor;
    if (r >= twoMajor) r -= twoMajor, ++q;
  }
  changed();
}

namespace {

// A box with its width and height made positive, in doubles so that no
// sum of script coordinates overflows.
QRectF normalBox(int32_t x, int32_t y, int32_t w, int32_t h) {
  double left = x, top = y, width = w, height = h;
  if (width < 0) left += width, width = -width;
  if (height < 0) top += height, height = -height;
  return QRectF(left, top, width, height);
}

// The part of box that can reach the bitmap (with margin pixels more):
// edges outside it stay outside, in integers that do not overflow.
QRect clampedBox(const QRectF& box, QSize size, int32_t margin) {
  auto clamp = [&](double v, int32_t limit) { return std::clamp(v, -double(margin) - 1, double(limit) + margin + 1); };
  double l = clamp(box.left(), size.width()), t = clamp(box.top(), size.height());
  double r = clamp(box.left() + box.width(), size.width()), b = clamp(box.top() + box.height(), size.height());
  return QRect(int(l), int(t), int(r - l), int(b - t));
}

}  // namespace

// The outline lies inside the box: bands of the pen's width along its edges.
void CPaintBox::rectangle(int32_t x, int32_t y, int32_t w, int32_t h) {
  usePen();
  useFillBrush();
  QPainter* p = painter();
  const double t = penPixels();
  const QRectF box = normalBox(x, y, w, h);
  const QSize size = image_.size();
  if (!p || box.isEmpty()) return;
  if (brush_) p->fillRect(clampedBox(box, size, 0), *brush_);
  if (std::optional<QColor> pen = colorOrNone(lineColor)) {
    if (2 * t >= box.width() || 2 * t >= box.height()) {
      p->fillRect(clampedBox(box, size, 0), *pen);
    } else {
      const double l = box.left(), top = box.top(), w = box.width(), h = box.height();
      for (QRectF band : {QRectF(l, top, w, t), QRectF(l, top + h - t, w, t), QRectF(l, top + t, t, h - 2 * t),
                          QRectF(l + w - t, top + t, t, h - 2 * t)})
        p->fillRect(clampedBox(band, size, 0), *pen);
    }
  }
  changed();
}

namespace {

// A shape's outline inside its box: the ring between the shape and the
// same shape made smaller by the pen's width on every side.
template <class AddShape>
void drawInsideOutline(QPainter& p, QRectF box, double penWidth, const std::optional<QColor>& pen,
                       const std::optional<QColor>& brush, AddShape add) {
  QRectF inner = box.adjusted(penWidth, penWidth, -penWidth, -penWidth);
  QPainterPath innerPath;
  if (inner.width() > 0 && inner.height() > 0) add(innerPath, inner, penWidth);
  if (pen) {
    QPainterPath ring;
    add(ring, box, 0);
    ring.addPath(innerPath);
    ring.setFillRule(Qt::OddEvenFill);
    p.fillPath(ring, *pen);
  }
  if (brush) p.fillPath(pen ? innerPath : [&] { QPainterPath all; add(all, box, 0); return all; }(), *brush);
}

}  // namespace

void CPaintBox::ellipse(int32_t x, int32_t y, int32_t w, int32_t h) {
  usePen();
  useFillBrush();
  QPainter* p = painter();
  QRectF box = normalBox(x, y, w, h);
  if (!p || box.isEmpty()) return;
  drawInsideOutline(*p, box, penPixels(), colorOrNone(lineColor), brush_,
                    [](QPainterPath& path, QRectF r, double) { path.addEllipse(r); });
  changed();
}

void CPaintBox::roundRect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t cw, int32_t ch) {
  usePen();
  useFillBrush();
  QPainter* p = painter();
  QRectF box = normalBox(x, y, w, h);
  if (!p || box.isEmpty()) return;
  double rx = std::abs(double(cw)) / 2, ry = std::abs(double(ch)) / 2;
  drawInsideOutline(*p, box, penPixels(), colorOrNone(lineColor), brush_,
                    [rx, ry](QPainterPath& path, QRectF r, double inset) {
                      path.addRoundedRect(r, std::max(rx - inset, 0.0), std::max(ry - inset, 0.0));
                    });
  changed();
}

// The angles are those of the rays from the centre through the two points,
// counter-clockwise on the screen (y grows downwards).  The arc is the part
// of the ellipse's inside outline within the wedge between the rays; a pie
// fills the wedge of the ellipse and outlines its radii too.
void CPaintBox::arc(int32_t x, int32_t y, int32_t w, int32_t h, QPoint from, QPoint to, bool pie) {
  usePen();
  if (pie) useFillBrush();
  QPainter* p = painter();
  const QRectF outer = normalBox(x, y, w, h);
  if (!p || outer.isEmpty()) return;
  const double t = penPixels();
  const QRectF inner = outer.adjusted(t, t, -t, -t);
  const QPointF centre = outer.center();
  auto angle = [&](QPoint q) { return std::atan2(centre.y() - q.y(), q.x() - centre.x()) * 180 / std::numbers::pi; };
  double start = angle(from), span = angle(to) - start;
  if (span <= 0) span += 360;
  const double reach = 2 * (outer.width() + outer.height());
  QPainterPath wedge;
  wedge.moveTo(centre);
  wedge.arcTo(QRectF(centre.x() - reach, centre.y() - reach, 2 * reach, 2 * reach), start, span);
  wedge.closeSubpath();
  QPainterPath outerPath, innerPath;
  outerPath.addEllipse(outer);
  if (inner.width() > 0 && inner.height() > 0) innerPath.addEllipse(inner);
  std::optional<QColor> pen = colorOrNone(lineColor);
  if (pie && brush_) p->fillPath((pen ? innerPath : outerPath).intersected(wedge), *brush_);
  if (pen) {
    p->fillPath(outerPath.subtracted(innerPath).intersected(wedge), *pen);
    if (pie) {
      // The radii, to where the rays leave the ellipse.
      const double a = outer.width() / 2, b = outer.height() / 2;
      for (double degrees : {start, start + span}) {
        double c = std::cos(degrees * std::numbers::pi / 180), s = std::sin(degrees * std::numbers::pi / 180);
        double r = 1 / std::sqrt((c / a) * (c / a) + (s / b) * (s / b));
        QPointF end = centre + QPointF(c * r, -s * r) - QPointF(0.5, 0.5);
        QPointF middle = centre - QPointF(0.5, 0.5);
        line(int32_t(std::lround(middle.x())), int32_t(std::lround(middle.y())), int32_t(std::lround(end.x())),
             int32_t(std::lround(end.y())));
      }
    }
  }
  changed();
}

void CPaintBox::polyline(const std::vector<QPoint>& points, bool closed) {
  usePen();
  if (closed) useFillBrush();
  QPainter* p = painter();
  if (!p || points.empty()) return;
  if (lineWidth_ > 1) {
    if (closed) {
      p->setBrush(brush_ ? QBrush(*brush_) : QBrush(Qt::NoBrush));
      p->drawPolygon(points.data(), int(points.size()));
    } else {
      p->drawPolyline(points.data(), int(points.size()));
    }
    changed();
    return;
  }
  // One-pixel outlines are lines that each leave out their end, which the
  // next one starts at; an open line leaves out its last point.
  if (closed && brush_) {
    p->save();
    p->setPen(Qt::NoPen);
    p->setBrush(*brush_);
    p->translate(0.5, 0.5);  // through the centres of the outline's pixels: no gap between them
    p->drawPolygon(points.data(), int(points.size()));
    p->restore();
  }
  for (size_t i = 0; i + 1 < points.size(); ++i)
    line(points[i].x(), points[i].y(), points[i + 1].x(), points[i + 1].y());
  if (closed) line(points.back().x(), points.back().y(), points.front().x(), points.front().y());
  changed();
}

// Scanline flood fill of the 4-connected area of the colour at (x, y).
void CPaintBox::fill(int32_t x, int32_t y) {
  useFillBrush();
  if (!brush_ || !image_.rect().contains(x, y)) return;
  endPainting();
  const QRgb target = image_.pixel(x, y), paint = brush_->rgb() | 0xFF000000u;
  if (target == paint) return;
  const int width = image_.width(), height = image_.height();
  std::vector<QPoint> seeds{{x, y}};
  while (!seeds.empty()) {
    QPoint s = seeds.back();
    seeds.pop_back();
    auto* row = reinterpret_cast<QRgb*>(image_.scanLine(s.y()));
    if (row[s.x()] != target) continue;
    int l = s.x(), r = s.x();
    while (l > 0 && row[l - 1] == target) --l;
    while (r + 1 < width && row[r + 1] == target) ++r;
    for (int i = l; i <= r; ++i) row[i] = paint;
    for (int ny : {s.y() - 1, s.y() + 1}) {
      if (ny < 0 || ny >= height) continue;
      const auto* next = reinterpret_cast<const QRgb*>(image_.constScanLine(ny));
      // One seed per run of the target colour next to the filled span.
      for (int i = l; i <= r; ++i)
        if (next[i] == target && (i == l || next[i - 1] != target)) seeds.push_back({i, ny});
    }
  }
  changed();
}

namespace {

// The view's font as text on the bitmap uses it: never antialiased.
QFont drawingFont(const QWidget& w) {
  QFont font = w.font();
  font.setStyleStrategy(QFont::NoAntialias);
  return font;
}

}  // namespace

// The text turns by FontOrientation (tenths of a degree, counter-clockwise)
// around its top-left corner; its background stays as it was.
void CPaintBox::textOut(int32_t x, int32_t y, std::string_view text) {
  QFont font = drawingFont(widget());
  brush_.reset();
  QPainter* p = painter();
  if (!p) return;
  int32_t fontInk = fontColor();
  std::optional<QColor> ink =
      fontInk == clDefault ? widget().palette().color(QPalette::WindowText) : colorOrNone(fontInk);
  if (!ink) return;  // clNone: no text
  p->save();
  p->setFont(font);
  p->setPen(*ink);
  p->translate(x, y);
  p->rotate(-fontOrientation / 10.0);
  p->drawText(QPointF(0, QFontMetricsF(font, &image_).ascent()), qtText(text));
  p->restore();
  penColor_ = penWidth_ = -1;
  changed();
}

QSize CPaintBox::textSize(std::string_view text) {
  QFontMetrics metrics(drawingFont(widget()), &image_);
  return QSize(metrics.horizontalAdvance(qtText(text)), metrics.height());
}

void CPaintBox::setPixel(int32_t x, int32_t y, int32_t c) {
  std::optional<QColor> q = colorOrNone(c);
  if (!q || !image_.rect().contains(x, y)) return;
  endPainting();
  image_.setPixel(x, y, q->rgb());
  changed();
}

// Outside the bitmap: -1, which no colour is.
int32_t CPaintBox::pixel(int32_t x, int32_t y) {
  if (!image_.rect().contains(x, y)) return -1;
  endPainting();
  return fromQColor(QColor(image_.pixel(x, y)));
}

void CPaintBox::drawImage(int32_t x, int32_t y, int32_t w, int32_t h, const QImage& picture) {
  QPainter* p = painter();
  if (!p) return;
  if (w == picture.width() && h == picture.height()) p->drawImage(QPoint(x, y), picture);
  else p->drawImage(QRect(x, y, w, h), picture);
  changed();
}

const QImage& CPaintBox::image() {
  endPainting();
  return image_;
}

void CPaintBox::setImage(const QImage& image) {
  endPainting();
  image_ = image.convertToFormat(QImage::Format_RGB32);
  size_ = image_.size();
  changed();
}

void CPaintBox::resize(int32_t width, int32_t height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  endPainting();
  QImage bigger(width, height, QImage::Format_RGB32);
  if (width > 0 && height > 0 && bigger.isNull()) throwOutOfMemory();
  if (!bigger.isNull()) {
    bigger.fill(Qt::white);
    QPainter p(&bigger);
    p.drawImage(QPoint(0, 0), image_);
  }
  image_ = std::move(bigger);
  size_ = QSize(width, height);
  changed();
}

}  // namespace kx::gui
