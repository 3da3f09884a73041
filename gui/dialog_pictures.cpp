// The dialogs' pictures, painted at the size they are shown at.
#include "gui/dialog_pictures.h"

#include <cmath>

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace kx::gui {
namespace {

QPixmap blank(int size) {
  // A transparent square, so only the painted shapes show in the picture.
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  return pixmap;
}

// A regular octagon in the square of side size at the origin, flat sides
// facing the edges.
QPolygonF octagon(double size, double inset) {
  QPolygonF shape;
  double c = size / 2, r = size / 2 - inset;
  for (int i = 0; i < 8; ++i) {
    // For size 48 and inset 2, c is 24 and r is 22, so the first vertex is at about (44.3, 32.4).
    double a = M_PI / 8 + i * M_PI / 4;
    shape << QPointF(c + r * std::cos(a), c + r * std::sin(a));
  }
  return shape;
}

void drawGlyph(QPainter& p, const QRectF& box, const QString& glyph, const QColor& color, double pixelSize) {
  QFont font = p.font();
  font.setBold(true);
  // The pixel size is truncated: 48 × 0.62 = 29.76 gives 29.
  font.setPixelSize(int(pixelSize));
  p.setFont(font);
  p.setPen(color);
  p.drawText(box, Qt::AlignCenter, glyph);
}

// A letter i drawn as shapes, so it looks the same in every font.
void drawLetterI(QPainter& p, double size) {
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  // At size 48 the stem is 5.76 pixels wide, the dot's radius 4.32 at 12.96 down, and the stem
  // runs from 19.2 to 37.44.
  double w = size * 0.12;
  p.drawEllipse(QPointF(size / 2, size * 0.27), w * 0.75, w * 0.75);
  p.drawRoundedRect(QRectF(size / 2 - w / 2, size * 0.40, w, size * 0.38), 1.5, 1.5);
}

void drawCross(QPainter& p, QPointF centre, double half, double width, const QColor& color) {
  // Round caps; each diagonal reaches half the distance from the centre on both axes.
  p.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(centre + QPointF(-half, -half), centre + QPointF(half, half));
  p.drawLine(centre + QPointF(-half, half), centre + QPointF(half, -half));
}

}  // namespace

QPixmap messageIcon(MessageIcon icon) {
  constexpr double size = 48;
  QPixmap pixmap = blank(int(size));
  QPainter p(&pixmap);
  // Antialiasing smooths the curves and the glyph at this small size.
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const QColor blue(0x1f, 0x5f, 0xbf), red(0xcc, 0x22, 0x22), yellow(0xf5, 0xc2, 0x11);
  switch (icon) {
    case MessageIcon::Error:
      // Error, Question and Information outline their shape in a 130%-darker shade of its fill.
      p.setPen(QPen(red.darker(130), 1.5));
      p.setBrush(red);
      // The 2-pixel inset keeps the octagon and its outline inside the 48-pixel square.
      p.drawPolygon(octagon(size, 2));
      drawCross(p, QPointF(size / 2, size / 2), size * 0.2, 5, Qt::white);
      break;
    case MessageIcon::Question:
      p.setPen(QPen(blue.darker(130), 1.5));
      p.setBrush(blue);
      p.drawEllipse(QRectF(2, 2, size - 4, size - 4));
      drawGlyph(p, QRectF(0, 0, size, size), "?", Qt::white, size * 0.62);
      break;
    case MessageIcon::Warning: {
      QPolygonF triangle;
      // The apex is at the top centre and the base 4 pixels above the bottom edge.
      triangle << QPointF(size / 2, 3) << QPointF(size - 2, size - 4) << QPointF(2, size - 4);
      p.setPen(QPen(QColor(0x8a, 0x6d, 0x00), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.setBrush(yellow);
      p.drawPolygon(triangle);
      p.setPen(Qt::NoPen);
      p.setBrush(Qt::black);
      // The exclamation mark: a rounded black bar with a dot below it.
      p.drawRoundedRect(QRectF(size / 2 - 3, size * 0.3, 6, size * 0.35), 2, 2);
      p.drawEllipse(QPointF(size / 2, size * 0.77), 3.2, 3.2);
      break;
    }
    case MessageIcon::Information:
      p.setPen(QPen(blue.darker(130), 1.5));
      p.setBrush(blue);
      p.drawEllipse(QRectF(2, 2, size - 4, size - 4));
      drawLetterI(p, size);
      break;
  }
  return pixmap;
}

QPixmap buttonPicture(ButtonPicture role) {
  constexpr double size = 16;
  QPixmap pixmap = blank(int(size));
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor green(0x2e, 0x8b, 0x2e), red(0xc0, 0x20, 0x20), blue(0x1f, 0x5f, 0xbf);
  const QPointF centre(size / 2, size / 2);
  switch (role) {
    case ButtonPicture::OK:
    // OK and Yes share the green tick.
    case ButtonPicture::Yes: {
      QPainterPath tick;
      tick.moveTo(3, 8.5);
      tick.lineTo(6.5, 12);
      tick.lineTo(13, 4);
      p.setPen(QPen(green, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.drawPath(tick);
      break;
    }
    case ButtonPicture::Cancel:
      drawCross(p, centre, 4.5, 2.4, red);
      break;
    case ButtonPicture::No:
      p.setPen(QPen(red, 2));
      p.drawEllipse(centre, 5.5, 5.5);
      // 3.9 is about 5.5 / √2, so the slash ends on the circle.
      p.drawLine(centre + QPointF(-3.9, 3.9), centre + QPointF(3.9, -3.9));
      break;
    case ButtonPicture::Abort:
      p.setPen(Qt::NoPen);
      p.setBrush(red);
      p.drawPolygon(octagon(size, 1.5));
      p.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(4.5, 8), QPointF(11.5, 8));
      break;
    case ButtonPicture::Retry: {
      p.setPen(QPen(blue, 2, Qt::SolidLine, Qt::RoundCap));
      p.setBrush(Qt::NoBrush);
      // Qt measures arcs in sixteenths of a degree: the arc starts at 60° and sweeps 270°
      // counter-clockwise, leaving the gap at the upper right where the arrow head sits.
      p.drawArc(QRectF(3, 3, 10, 10), 60 * 16, 270 * 16);
      QPolygonF head;
      head << QPointF(9, 1.5) << QPointF(13.5, 4) << QPointF(9.5, 7);
      p.setPen(Qt::NoPen);
      p.setBrush(blue);
      p.drawPolygon(head);
      break;
    }
    case ButtonPicture::Ignore: {
      p.setPen(QPen(QColor(0x60, 0x60, 0x60), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      QPainterPath arrow;
      arrow.moveTo(2.5, 11);
      // A curve to (12.5, 8.5); the two short strokes below form the arrow head at its end.
      arrow.cubicTo(4, 4, 9, 4, 12.5, 8.5);
      p.drawPath(arrow);
      p.drawLine(QPointF(12.5, 8.5), QPointF(12.5, 4.5));
      p.drawLine(QPointF(12.5, 8.5), QPointF(8.5, 8.5));
      break;
    }
  }
  return pixmap;
}

}  // namespace kx::gui
