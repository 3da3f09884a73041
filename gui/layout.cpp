// Align and Anchors: where a container puts its children.
//
// Aligned children are placed in the order top, bottom, left, right, client,
// each taking its strip of the client area that remains (less the
// container's BorderWidth); among children of one alignment the earlier
// inserted goes nearer the edge.  A child without alignment keeps the
// distances its anchors name, measured when the script last placed it:
// anchored left and right it stretches, anchored right only it moves, and
// anchored neither way its centre keeps its share of the width (likewise
// for top and bottom).  Custom alignment leaves the child where it is.
#include <algorithm>
#include <cmath>
#include <vector>

#include "gui/view.h"

namespace kx::gui {
namespace {

// One axis of an anchored child: its start and length in a parent of the
// given length, from the start and length it had in a parent of designed.
void anchorAxis(bool nearEdge, bool farEdge, int start, int length, int designed, int now, int& outStart,
                int& outLength) {
  outStart = start;
  outLength = length;
  if (farEdge && nearEdge) {
    outLength = std::max(0, length + now - designed);
  } else if (farEdge) {
    outStart = start + now - designed;
  } else if (!nearEdge && designed > 0) {
    outStart = int(std::lround((start + length / 2.0) * now / designed - length / 2.0));
  }
}

}  // namespace

void CView::layOutChildren() {
  if (!widget_) return;
  uint32_t self = handle();  // a child's handler may free this container too
  placeClientArea();
  QSize size = clientSize();
  laidOutSize_ = size;
  QRect room(0, 0, size.width(), size.height());
  room.adjust(borderWidth, borderWidth, -borderWidth, -borderWidth);
  room = room.marginsRemoved(alignMargins());
  // Handles, not pointers: a child's OnCanResize or OnResize may free others.
  std::vector<uint32_t> children;
  for (classes::CObject* object : ownedObjects())
    if (dynamic_cast<CView*>(object)) children.push_back(object->handle());

  for (int32_t align : {alTop, alBottom, alLeft, alRight, alClient}) {
    for (uint32_t h : children) {
      CView* child = viewFromHandle(h);
      if (!child || !child->widget_ || child->align_ != align || !child->visible_) continue;
      QRect r = child->widget_->geometry();
      switch (align) {
        case alTop:
          r = QRect(room.left(), room.top(), room.width(), r.height());
          room.setTop(room.top() + r.height());
          break;
        case alBottom:
          r = QRect(room.left(), room.bottom() + 1 - r.height(), room.width(), r.height());
          room.setBottom(room.bottom() - r.height());
          break;
        case alLeft:
          r = QRect(room.left(), room.top(), r.width(), room.height());
          room.setLeft(room.left() + r.width());
          break;
        case alRight:
          r = QRect(room.right() + 1 - r.width(), room.top(), r.width(), room.height());
          room.setRight(room.right() - r.width());
          break;
        default:
          r = room;
          break;
      }
      r.setWidth(std::max(0, r.width()));
      r.setHeight(std::max(0, r.height()));
      if (r != child->widget_->geometry()) child->setBounds(r, false);
      if (!viewFromHandle(self) || !widget_) return;
    }
  }

  for (uint32_t id : children) {
    CView* child = viewFromHandle(id);
    if (!child || !child->widget_ || child->align_ != alNone || !child->anchorParentSize_.isValid()) continue;
    if (child->anchors_ == (akLeft | akTop)) continue;
    const QRect& d = child->anchorBounds_;
    int x, y, w, h;
    anchorAxis(child->anchors_ & akLeft, child->anchors_ & akRight, d.x(), d.width(), child->anchorParentSize_.width(),
               size.width(), x, w);
    anchorAxis(child->anchors_ & akTop, child->anchors_ & akBottom, d.y(), d.height(),
               child->anchorParentSize_.height(), size.height(), y, h);
    QRect r(x, y, w, h);
    if (r != child->widget_->geometry()) child->setBounds(r, false);
    if (!viewFromHandle(self) || !widget_) return;
  }
}

}  // namespace kx::gui
