// The data grid's model, cell delegate and indicator column.
#include "gui/data_grid_model.h"

#include <algorithm>
#include <exception>
#include <functional>

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTableView>
#include <QTimer>

#include "classes/events.h"
#include "gui/application.h"
#include "gui/data_grid.h"
#include "gui/event_errors.h"
#include "gui/qt_text.h"
#include "gui/view_values.h"
#include "vm/address_space.h"
#include "vm/heap.h"

namespace kx::gui {

// Maps 1 to right and 2 to centre; every other value is left. Cells are always centred vertically,
// so 2 becomes AlignHCenter|AlignVCenter.
Qt::Alignment gridAlignment(int32_t alignment) {
  Qt::Alignment horizontal = alignment == 1 ? Qt::AlignRight : alignment == 2 ? Qt::AlignHCenter : Qt::AlignLeft;
  return horizontal | Qt::AlignVCenter;
}

// --- Model ------------------------------------------------------------------------

void GridModel::reload(classes::DataLink* link) {
  // Views drop every cached index between beginResetModel and endResetModel, so the column list
  // can be rebuilt freely in between.
  beginResetModel();
  link_ = link;
  std::vector<GridColumn> old;
  // columns_ is left empty here and refilled below from the old columns and the fresh fields.
  old.swap(columns_);
  // No link or an inactive link gives no rows, and a negative count is clamped to 0.
  rows_ = link && link->linkActive() ? std::max(link->linkRowCount(), 0) : 0;
  currentRow_ = link && rows_ > 0 ? link->linkCurrentRow() : -1;
  // A current row the link reports at or beyond the row count becomes -1, which means no current
  // row.
  if (currentRow_ >= rows_) currentRow_ = -1;
  if (link) {
    std::vector<GridColumn> fresh;
    for (int32_t f = 0, n = link->linkFieldCount(); f < n; ++f) {
      // Only visible fields get columns, and they come in field order.
      if (!link->linkVisible(f)) continue;
      GridColumn c;
      c.field = f;
      c.name = link->linkFieldName(f);
      fresh.push_back(std::move(c));
    }
    // Columns that stay keep their place and settings; new ones follow.
    for (GridColumn& c : old) {
      // Old columns are matched to fresh fields by exact name, and the field index is updated
      // because the field may have moved. For example, old columns [B, A] and fields A, B, C give
      // columns B, A, C.
      auto at = std::find_if(fresh.begin(), fresh.end(), [&](const GridColumn& f) { return f.name == c.name; });
      if (at == fresh.end()) continue;
      c.field = at->field;
      columns_.push_back(std::move(c));
      // Erasing the matched field means each fresh field is claimed at most once, so it cannot
      // also be appended as new.
      fresh.erase(at);
    }
    for (GridColumn& c : fresh) columns_.push_back(std::move(c));
  }
  endResetModel();
}

void GridModel::moveColumn(int32_t from, int32_t to) {
  if (from == to) return;
  // Qt's destination is the column before which it goes, counted before the move.
  if (!beginMoveColumns({}, from, from, {}, to > from ? to + 1 : to)) return;
  GridColumn moved = std::move(columns_[size_t(from)]);
  columns_.erase(columns_.begin() + from);
  // After the erase, the later indices shift down by one, so inserting at 'to' puts the column
  // exactly at 'to'.
  columns_.insert(columns_.begin() + to, std::move(moved));
  endMoveColumns();
}

void GridModel::columnChanged(int32_t column) {
  emit headerDataChanged(Qt::Horizontal, column, column);
  // With no rows there is no valid cell range, so only the header is signalled.
  if (rows_ > 0) emit dataChanged(index(0, column), index(rows_ - 1, column));
}

// The model is a flat table: a valid parent has no rows or columns.
int GridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }
int GridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(columns_.size()); }

Qt::ItemFlags GridModel::flags(const QModelIndex& index) const {
  // Cells can be selected but never edited, which keeps the grid read-only.
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

namespace {

// Runs script code while the grid draws: a view freed by it waits for Qt's
// loop (runHandler), and an error is reported from the loop once the
// drawing is done.  The event stays suspended until that report is over,
// so the repaints behind an error box do not raise it again and again.
void runWhileDrawing(QObject* owner, bool& suspended, const std::function<void()>& f) {
  std::exception_ptr failure;
  runHandler([&] {
    try {
      f();
    } catch (...) {
      failure = std::current_exception();
    }
  });
  // On success the suspension flag is left as it was.
  if (!failure) return;
  // The flag lives in the owner, so the deferred report clears it only while the owner still
  // exists. Until then, paints skip the script event.
  suspended = true;
  QPointer<QObject> alive(owner);
  bool* flag = &suspended;
  // A zero-delay single shot runs after control returns to Qt's event loop, that is, after the
  // current painting.
  QTimer::singleShot(0, qApp, guarded([alive, flag, failure] {
    reportEventError(failure);
    if (alive) *flag = false;
  }));
}

}  // namespace

QString GridModel::cellText(int row, int column) const {
  // Rows the data set no longer holds (it changed while controls were
  // disabled) show nothing until the grid is reset.
  int32_t field = columns_[size_t(column)].field;
  // This checks the link's current row and field counts, not the cached ones. Rows or fields that
  // have gone since the last reload yield an empty cell.
  if (!link_ || row >= link_->linkRowCount() || !fieldExists(field)) return {};
  std::string text;
  // On this path linkText gets false as its last argument, and any failure becomes an empty cell.
  // Otherwise it gets true, and errors go through runWhileDrawing.
  if (inExceptionHandler() || textEventSuspended_) {
    try {
      text = link_->linkText(row, field, true, false);
    } catch (...) {
      // No script ran: nothing to report but an empty cell.
    }
  } else {
    // The model itself is the owner whose survival decides whether the suspension is lifted after
    // the error report.
    runWhileDrawing(const_cast<GridModel*>(this), textEventSuspended_,
                    [&] { text = link_->linkText(row, field, true, true); });
  }
  return qtText(text);
}

// Only the upper bound is checked, against the link's current field count. There is no link, there
// is no field.
bool GridModel::fieldExists(int32_t field) const { return link_ && field < link_->linkFieldCount(); }

QVariant GridModel::data(const QModelIndex& index, int role) const {
  // Bounds are checked against the counts cached at reload; cellText then checks the live ones.
  if (!index.isValid() || index.row() >= rows_ || index.column() >= int(columns_.size())) return {};
  const GridColumn& c = columns_[size_t(index.column())];
  switch (role) {
    case Qt::DisplayRole:
      return cellText(index.row(), index.column());
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(gridAlignment(c.alignment            ? *c.alignment
                                               : fieldExists(c.field) ? link_->linkAlignment(c.field)
                                                                      : 0));
    default:
      return {};
  }
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // The vertical header shows empty text for every row, and the indicator header draws its own
  // marker.
  if (orientation == Qt::Vertical) return role == Qt::DisplayRole ? QVariant(QString()) : QVariant();
  if (section < 0 || section >= int(columns_.size())) return {};
  const GridColumn& c = columns_[size_t(section)];
  switch (role) {
    case Qt::DisplayRole:
      // The title precedence is the script's title, then the field's display label, then the name
      // kept from the last reload when the field is gone.
      return qtText(c.title ? *c.title : fieldExists(c.field) ? link_->linkDisplayLabel(c.field) : c.name);
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(gridAlignment(c.titleAlignment));
    default:
      return {};
  }
}

// --- Cell style -------------------------------------------------------------------

namespace {

int32_t fontStyleOf(const QFont& f) {
  return (f.bold() ? 1 : 0) | (f.italic() ? 2 : 0) | (f.underline() ? 4 : 0) | (f.strikeOut() ? 8 : 0);
}

int32_t pointSizeOf(const QFont& f) {
  if (f.pointSize() > 0) return f.pointSize();
  // Pixel sizes are converted at 72 points per 96 pixels, with a floor of 1. For example, 16 px
  // gives 12 pt, and 1 px gives 1.
  if (f.pixelSize() > 0) return std::max(1, int32_t(f.pixelSize() * 72 / 96));
  return int32_t(f.pointSizeF());
}

// A block of machine memory for the style record the script fills.
struct StyleBlock {
  // 16 zeroed bytes hold four int32 values, at offsets 0, 4, 8 and 12, in CellStyle order. The
  // destructor releases them when paint leaves the scope.
  Addr at = mem::allocateZeroed(16);
  ~StyleBlock() { mem::release(at); }
};

}  // namespace

// style_ is set only during paint, around the base class paint. That base paint calls this method,
// so the script's style reaches exactly one cell.
void GridDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  if (!style_) return;
  QFont font = option->font;
  font.setBold(style_->fontStyle & 1);
  font.setItalic(style_->fontStyle & 2);
  font.setUnderline(style_->fontStyle & 4);
  font.setStrikeOut(style_->fontStyle & 8);
  // Sizes beyond any screen's use are left as they were rather than drawn.
  if (style_->fontSize > 0 && style_->fontSize <= 1000 && style_->fontSize != pointSizeOf(option->font))
    font.setPointSize(style_->fontSize);
  option->font = font;
  // The metrics are refreshed so text layout measures the changed font.
  option->fontMetrics = QFontMetrics(font);
  bool selected = option->state & QStyle::State_Selected;
  if (std::optional<QColor> c = toQColor(style_->fontColor, option->palette)) {
    // A selected cell takes the colour as HighlightedText, any other cell as Text. When toQColor
    // gives no colour, nothing changes.
    option->palette.setColor(selected ? QPalette::HighlightedText : QPalette::Text, *c);
  }
  if (std::optional<QColor> c = toQColor(style_->brushColor, option->palette)) {
    if (selected) {
      // A selected cell's fill comes from the Highlight role, so the colour replaces it; other
      // cells get it as their background brush.
      option->palette.setColor(QPalette::Highlight, *c);
    } else {
      option->backgroundBrush = *c;
    }
  }
}

void GridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QStyleOptionViewItem cell = option;
  CDataGrid* grid = gridFromHandle(grid_);
  auto* view = qobject_cast<const QTableView*>(option.widget);
  // Without focus the selection is hidden, unless alwaysShowSelection is set.
  if (grid && !grid->alwaysShowSelection && view && !view->hasFocus()) cell.state &= ~QStyle::State_Selected;
  style_.reset();
  // The script is asked only when the grid still exists, a handler is set, no exception handler is
  // running and no earlier error has suspended it.
  if (grid && grid->gridHandlers[CDataGrid::OnGetCellStyle] != 0 && !inExceptionHandler() && !styleSuspended_) {
    QStyleOptionViewItem current = cell;
    // The base options give the handler the style this cell would have without it.
    QStyledItemDelegate::initStyleOption(&current, index);
    bool selected = current.state & QStyle::State_Selected;
    // The state bits are 1 for selected and 2 for has focus; for example, a selected focused cell
    // gives 3.
    int32_t state = (selected ? 1 : 0) | (current.state & QStyle::State_HasFocus ? 2 : 0);
    // Selected cells report the highlight colour; otherwise the background brush if one is set,
    // else the palette's base colour.
    QColor brush = selected ? current.palette.color(QPalette::Highlight)
                   : current.backgroundBrush.style() != Qt::NoBrush ? current.backgroundBrush.color()
                                                                    : current.palette.color(QPalette::Base);
    CellStyle s{fontStyleOf(current.font), pointSizeOf(current.font),
                fromQColor(current.palette.color(selected ? QPalette::HighlightedText : QPalette::Text)),
                fromQColor(brush)};
    StyleBlock block;
    mem::store(block.at, s.fontStyle);
    mem::store(block.at + 4, s.fontSize);
    mem::store(block.at + 8, s.fontColor);
    mem::store(block.at + 12, s.brushColor);
    int32_t handler = grid->gridHandlers[CDataGrid::OnGetCellStyle];
    runWhileDrawing(const_cast<GridDelegate*>(this), styleSuspended_, [&] {
      // The handler receives the column, the state bits and the address of the record, which it
      // may overwrite.
      classes::fireEvent(handler, static_cast<classes::CObject*>(grid), int32_t(index.column()), state,
                         int32_t(block.at));
    });
    // Whatever the handler left in the record becomes the cell's style; unchanged fields keep
    // their defaults.
    s = {mem::load<int32_t>(block.at), mem::load<int32_t>(block.at + 4), mem::load<int32_t>(block.at + 8),
         mem::load<int32_t>(block.at + 12)};
    style_ = s;
    grid = gridFromHandle(grid_);  // the handler may have freed it
  }
  QStyledItemDelegate::paint(painter, cell, index);
  style_.reset();
  // With the grid gone, both grid lines are drawn as by default.
  bool colLines = grid ? grid->showColLines : true;
  bool rowLines = grid ? grid->showRowLines : true;
  if (colLines || rowLines) {
    painter->save();
    painter->setPen(option.palette.color(QPalette::Mid));
    const QRect& r = option.rect;
    // Each cell draws only its right and bottom edges, so neighbouring cells complete the grid
    // without doubled lines.
    if (colLines) painter->drawLine(r.topRight(), r.bottomRight());
    if (rowLines) painter->drawLine(r.bottomLeft(), r.bottomRight());
    painter->restore();
  }
}

// --- Indicator ---------------------------------------------------------------------

IndicatorHeader::IndicatorHeader(QWidget* parent) : QHeaderView(Qt::Vertical, parent) {
  // Rows of the indicator cannot be resized or clicked, and selecting never highlights them.
  setSectionResizeMode(QHeaderView::Fixed);
  setSectionsClickable(false);
  setHighlightSections(false);
}

QSize IndicatorHeader::sizeHint() const {
  QSize size = QHeaderView::sizeHint();
  // The indicator is always 12 pixels wide, whatever the style suggests.
  size.setWidth(12);
  return size;
}

void IndicatorHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
  painter->save();
  QHeaderView::paintSection(painter, rect, logicalIndex);
  painter->restore();  // the style leaves a clip behind
  auto* grid = qobject_cast<QTableView*>(parentWidget());
  auto* m = grid ? dynamic_cast<GridModel*>(grid->model()) : nullptr;
  // Only the model's current row gets the marker; with no GridModel or current row -1, nothing
  // more is drawn.
  if (!m || logicalIndex != m->currentRow()) return;
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  // The triangle's height is at most 8. A 20-pixel row gives 8, and a 10-pixel row gives 4.
  int h = std::min(rect.height() - 6, 8);
  // With h 8, the tip lies 3 pixels right of centre and the base 1 pixel left of it, so the
  // triangle stays near the middle.
  QPointF tip(rect.center().x() + h / 4.0 + 1, rect.center().y() + 0.5);
  QPainterPath triangle;
  triangle.moveTo(tip.x() - h / 2.0, tip.y() - h / 2.0);
  triangle.lineTo(tip);
  triangle.lineTo(tip.x() - h / 2.0, tip.y() + h / 2.0);
  triangle.closeSubpath();
  // The marker takes the header's button text colour.
  painter->fillPath(triangle, palette().color(QPalette::ButtonText));
  painter->restore();
}

}  // namespace kx::gui
