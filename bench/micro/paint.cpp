// Drawing on a paint box: 100,000 lines on a 1,000 × 1,000 bitmap through
// the script class's published Line entry (as a script's call reaches it:
// the arguments in stack cells, the object by handle), against the same
// lines drawn by QPainter::drawLine in a plain loop on a QImage.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

#include <QImage>
#include <QPainter>
#include <QPen>

#include "classes/classes.h"
#include "gui/application.h"
#include "gui/gui_classes.h"
#include "gui/paint_box.h"
#include "vm/heap.h"
#include "vm/link.h"

using namespace kx;

namespace {

constexpr int kSize = 1000;
constexpr int kLines = 100000;

struct Segment {
  int x1, y1, x2, y2;
};

// The same lines for both sides: any direction, any length within the bitmap.
const std::vector<Segment>& segments() {
  static const std::vector<Segment> all = [] {
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> coordinate(0, kSize - 1);
    std::vector<Segment> s(kLines);
    for (Segment& l : s) l = {coordinate(random), coordinate(random), coordinate(random), coordinate(random)};
    return s;
  }();
  return all;
}

void BM_PaintBoxLines(benchmark::State& state) {
  gui::application();
  auto* box = new gui::CPaintBox(0, 0, kSize, kSize);
  TKXVM vm;
  Addr stack = mem::allocateZeroed(64);
  Addr sp = stack + 64 - 20;  // X1, Y1, X2, Y2, then the object nearest the top
  mem::store<uint32_t>(sp, box->handle());
  const NativeEntry& line = nativeEntry(gui::CPaintBox::staticClass().findMethod("Line"));
  for (auto _ : state) {
    for (const Segment& l : segments()) {
      mem::store<int32_t>(sp + 16, l.x1);
      mem::store<int32_t>(sp + 12, l.y1);
      mem::store<int32_t>(sp + 8, l.x2);
      mem::store<int32_t>(sp + 4, l.y2);
      NativeCall call{vm, sp};
      line.fn(call, line.data);
    }
    benchmark::DoNotOptimize(box->image().constBits());
  }
  mem::release(stack);
  classes::FreeAllObjects();
}
BENCHMARK(BM_PaintBoxLines)->Unit(benchmark::kMillisecond);

void BM_QPainterLines(benchmark::State& state) {
  QImage image(kSize, kSize, QImage::Format_RGB32);
  image.fill(Qt::white);
  for (auto _ : state) {
    QPainter painter(&image);
    painter.setPen(QPen(Qt::black, 0));
    for (const Segment& l : segments()) painter.drawLine(l.x1, l.y1, l.x2, l.y2);
    painter.end();
    benchmark::DoNotOptimize(image.constBits());
  }
}
BENCHMARK(BM_QPainterLines)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // No display is needed: the bitmap is drawn off the screen.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  classes::registerClasses();
  gui::registerWindowClasses();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
