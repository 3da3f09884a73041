// Colours, points and rectangles: the small values that windows take, made
// here so that console programs can compute them without a display.
#include "runtime/exports.h"

namespace kx::runtime {
namespace {

// red + green * 256 + blue * 65536, each component masked to 8 bits.
int32_t RGB(int32_t red, int32_t green, int32_t blue) {
  return int32_t(uint32_t(red & 0xFF) | uint32_t(green & 0xFF) << 8 | uint32_t(blue & 0xFF) << 16);
}

TPoint Point(int32_t x, int32_t y) { return TPoint{x, y}; }

TRect Rect(int32_t left, int32_t top, int32_t right, int32_t bottom) { return TRect{left, top, right, bottom}; }

}  // namespace

void registerScreenValueExports() {
  KX_EXPORT(RGB);
  KX_EXPORT(Point);
  KX_EXPORT(Rect);
}

}  // namespace kx::runtime
