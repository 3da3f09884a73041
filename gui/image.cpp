// CImage: a picture shown stretched, proportional, centred or transparent.
//
// The view is a panel without bevels, filled with its colour; the image
// widget covering it draws the picture, and its mouse input counts as the
// view's.  Proportional keeps the picture's shape, shrinking one that is too
// large (and enlarging a small one only with Stretch); Transparent leaves
// out a bitmap's bottom-left colour.
#include "gui/image.h"

#include <algorithm>

#include <QFrame>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>

#include "classes/class_builder.h"
#include "gui/gui_classes.h"
#include "gui/pictures.h"
#include "gui/view.h"
#include "vm/strings.h"

namespace kx::gui {
namespace {

using runtime::Str;

class ImageWidget : public QWidget {
 public:
  using QWidget::QWidget;
  std::optional<Picture> picture;
  QImage transparentImage;  // the bitmap without its transparent colour
  bool stretch = false, proportional = false, center = false, transparent = false;

  // Where the picture goes in the widget.
  QRect target() const {
    QSize size = picture->image.size();
    QSize room = this->size();
    bool larger = size.width() > room.width() || size.height() > room.height();
    if (proportional && (stretch || larger)) size = size.scaled(room, Qt::KeepAspectRatio);
    else if (stretch) size = room;
    QPoint at = center ? QPoint((room.width() - size.width()) / 2, (room.height() - size.height()) / 2) : QPoint();
    return QRect(at, size);
  }

 protected:
  // Taken here, so that the panel behind does not report them again.
  void mousePressEvent(QMouseEvent* event) override { event->accept(); }
  void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
  void mouseDoubleClickEvent(QMouseEvent* event) override { event->accept(); }
  void mouseMoveEvent(QMouseEvent* event) override { event->accept(); }

  void paintEvent(QPaintEvent*) override {
    if (!picture || picture->image.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    bool clear = transparent && picture->kind == pkBitmap;
    painter.drawImage(target(), clear ? transparentImage : picture->image);
  }
};

// The panel: the image widget covers it whatever its size.
class ImagePanel : public QFrame {
 public:
  ImagePanel() : image(new ImageWidget(this)) { setFrameStyle(QFrame::NoFrame); }
  ImageWidget* image;  // a child, alive as long as the panel is

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QFrame::resizeEvent(event);
    image->setGeometry(rect());
  }
};

class CImage : public CView {
  KX_SCRIPT_CLASS(CImage, CView)

 public:
  CImage(int32_t left, int32_t top, int32_t width, int32_t height) : CView(newWidget<ImagePanel>()) {
    construct(nullptr, left, top, width < 0 ? 105 : width, height < 0 ? 105 : height, "");
    ImagePanel& panel = static_cast<ImagePanel&>(widget());
    watch(panel.image);
    panel.image->setGeometry(panel.rect());
  }

  ImageWidget& image() const { return *static_cast<ImagePanel&>(widget()).image; }

  void load(std::string_view name) {
    Picture p = loadPicture(name);
    ImageWidget& i = image();
    i.transparentImage = p.kind == pkBitmap ? withTransparentColor(p) : QImage();
    i.picture = std::move(p);
    i.update();
  }
};

CImage* CreateImage(int32_t left, int32_t top, int32_t width, int32_t height, Str fileName, classes::NoObject) {
  auto* view = new CImage(left, top, width, height);
  if (!fileName.view().empty()) {
    try {
      view->load(fileName.view());
    } catch (...) {
      classes::freeObject(view);
      throw;
    }
  }
  return view;
}
void Load(Str name, CImage& self) { self.load(name.view()); }
bool GetStretch(CImage& self) { return self.image().stretch; }
void SetStretch(bool v, CImage& self) {
  self.image().stretch = v;
  self.image().update();
}
bool GetProportional(CImage& self) { return self.image().proportional; }
void SetProportional(bool v, CImage& self) {
  self.image().proportional = v;
  self.image().update();
}
bool GetCenter(CImage& self) { return self.image().center; }
void SetCenter(bool v, CImage& self) {
  self.image().center = v;
  self.image().update();
}
bool GetTransparent(CImage& self) { return self.image().transparent; }
void SetTransparent(bool v, CImage& self) {
  self.image().transparent = v;
  self.image().update();
}

}  // namespace

std::optional<QImage> imageViewPicture(classes::CObject* object) {
  auto* view = dynamic_cast<CImage*>(object);
  if (!view) return std::nullopt;
  const ImageWidget& i = view->image();
  if (i.transparent && !i.transparentImage.isNull()) return i.transparentImage;
  return i.picture ? i.picture->image : QImage();
}

void registerImageClass() {
  auto c = classes::publishClass<CImage>();
  c.method<&CreateImage>("__Create");
  c.method<&Load>("Load");
  c.method<&GetStretch>("GetStretch");
  c.method<&SetStretch>("SetStretch");
  c.method<&GetProportional>("GetProportional");
  c.method<&SetProportional>("SetProportional");
  c.method<&GetCenter>("GetCenter");
  c.method<&SetCenter>("SetCenter");
  c.method<&GetTransparent>("GetTransparent");
  c.method<&SetTransparent>("SetTransparent");
}

}  // namespace kx::gui
