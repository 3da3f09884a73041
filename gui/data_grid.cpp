// CDataGrid: the table widget, the data set link, and the current cell kept
// in step with the data set's current record.
#include "gui/data_grid.h"

#include <algorithm>

#include <QEvent>
#include <QHeaderView>
#include <QSignalBlocker>
#include <QTableView>

#include "classes/cstrings.h"
#include "gui/data_grid_model.h"

namespace kx::gui {
namespace {

// Raised by setDataSet when the object given has no data link.
KX_DECLARE_EXCEPTION(EInvalidCast, Exception);

// The table keeps its row height with the font.
class GridTable : public QTableView {
 public:
  // One line of the current font plus 4 pixels: a font 16 pixels high gives rows 20 high.
  void fitRowHeight() { verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4); }

 protected:
  // Refits after the base class has applied the new font, so a font change keeps rows fitting
  // their text.
  void changeEvent(QEvent* event) override {
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange) fitRowHeight();
  }
};

// Sets a flag for the length of a scope.
class Flag {
 public:
  // Saves the old value, sets the flag and restores the saved value on scope exit, also when an
  // exception leaves; nested uses therefore keep the flag set until the outermost one ends.
  explicit Flag(bool& flag) : flag_(flag), old_(flag) { flag_ = true; }
  ~Flag() { flag_ = old_; }
  Flag(const Flag&) = delete;
  Flag& operator=(const Flag&) = delete;

 private:
  bool& flag_;
  bool old_;
};

}  // namespace

// Null when the handle names no object or a non-grid; used again after each call that can run
// script handlers, which may free the grid.
CDataGrid* gridFromHandle(uint32_t h) noexcept { return dynamic_cast<CDataGrid*>(classes::findObject(h)); }

CDataGrid::CDataGrid(int32_t left, int32_t top, int32_t width, int32_t height) : CView(newWidget<GridTable>()) {
  auto& t = static_cast<GridTable&>(table());
  // The model is parented to the table, so Qt frees it with the table.
  auto* m = new GridModel(&t);
  model_ = m;
  t.setModel(m);
  t.setVerticalHeader(new IndicatorHeader(&t));
  t.setItemDelegate(new GridDelegate(handle(), &t));
  // Cells are never edited in place; the grid only shows and selects.
  t.setEditTriggers(QAbstractItemView::NoEditTriggers);
  t.setSelectionMode(QAbstractItemView::SingleSelection);
  t.setSelectionBehavior(QAbstractItemView::SelectItems);
  t.setShowGrid(false);  // the delegate draws the lines the options ask for
  t.setCornerButtonEnabled(false);
  t.setWordWrap(false);
  t.setTabKeyNavigation(true);
  QHeaderView* titles = t.horizontalHeader();
  titles->setSectionsMovable(true);
  titles->setHighlightSections(false);
  titles->setSectionResizeMode(QHeaderView::Interactive);
  titles->setMinimumSectionSize(8);
  // Runs after the header has been replaced, so the new vertical header gets the fitted row
  // height.
  t.fitRowHeight();

  uint32_t self = handle();
  // Invalid indices, such as the one sent when the selection is cleared, are not passed on.
  QObject::connect(t.selectionModel(), &QItemSelectionModel::currentChanged, &t,
                   guarded([self](const QModelIndex& current) {
                     if (CDataGrid* g = gridFromHandle(self); g && current.isValid())
                       g->currentCellChanged(current.row(), current.column());
                   }));
  QObject::connect(&t, &QAbstractItemView::clicked, &t, guarded([self](const QModelIndex& index) {
                     if (CDataGrid* g = gridFromHandle(self); g && index.isValid())
                       g->fireGrid(OnCellClick, int32_t(index.column()));
                   }));
  QObject::connect(titles, &QHeaderView::sectionClicked, &t, guarded([self](int section) {
                     if (CDataGrid* g = gridFromHandle(self)) g->fireGrid(OnTitleClick, int32_t(section));
                   }));
  // Qt gives visual positions for the move; columnDragged immediately undoes the header's move and
  // moves the model column instead.
  QObject::connect(titles, &QHeaderView::sectionMoved, &t, guarded([self](int, int from, int to) {
                     if (CDataGrid* g = gridFromHandle(self)) g->columnDragged(from, to);
                   }));
  QObject::connect(titles, &QHeaderView::sectionResized, &t, guarded([self](int section, int, int size) {
                     // The user's widths stay over a reset; hiding is not a width.
                     CDataGrid* g = gridFromHandle(self);
                     // Widths set while syncing_ is on come from the grid itself and are not
                     // stored as the user's.
                     if (!g || !g->model_ || g->syncing_ || size == 0) return;
                     auto& columns = g->model_->columns();
                     if (size_t(section) < columns.size()) columns[size_t(section)].width = size;
                   }));

  // A negative width or height picks 320 by 120.
  construct(nullptr, left, top, width < 0 ? 320 : width, height < 0 ? 120 : height, "");
  watch(t.viewport());
  applyFixedPalette();
}

CDataGrid::~CDataGrid() {
  // Stops the data set's notifications before the model drops its data.
  detach();
  syncing_ = true;  // the model's reset below is no move of the user's
  if (model_) model_->reload(nullptr);
}

QTableView& CDataGrid::table() const { return static_cast<QTableView&>(widget()); }

GridModel& CDataGrid::model() const {
  // Called for its check alone, so model() raises on a freed control rather than handing out a
  // stale model.
  widget();  // raises when the control is gone
  return *model_;
}

// --- Data set ---------------------------------------------------------------------

classes::CObject* CDataGrid::dataSet() const { return link_ ? &link_->linkObject() : nullptr; }

// The typecast check comes before the widget check; null clears the link, the same link again
// changes nothing, and a new one is observed and reloaded.
void CDataGrid::setDataSet(classes::CObject* dataSet) {
  classes::DataLink* link = nullptr;
  if (dataSet) {
    link = classes::dataLinkOf(dataSet);
    if (!link) throw EInvalidCast("Invalid class typecast");
  }
  widget();
  if (link == link_) return;
  detach();
  link_ = link;
  if (link_) link_->addObserver(this);
  reload();
}

void CDataGrid::detach() {
  if (link_) link_->removeObserver(this);
  link_ = nullptr;
}

void CDataGrid::linkReset() {
  if (!model_) return;
  // While the data set has its controls disabled nothing is redrawn; the stale mark makes the next
  // current-row notice reload everything.
  if (link_ && link_->linkControlsDisabled()) {
    stale_ = true;
    return;
  }
  reload();
}

// Shows the data set afresh: rows, columns, widths and the current row.
void CDataGrid::reload() {
  stale_ = false;
  Flag sync(syncing_);
  model_->reload(link_);
  int32_t columns = int32_t(model_->columns().size());
  // Keeps the current column valid for the new column count: 5 with three columns becomes 2, and
  // with no columns it becomes -1.
  currentColumn_ = columns == 0 ? -1 : std::clamp(currentColumn_, 0, columns - 1);
  applyColumnSizes();
  showCurrentRow(model_->currentRow());
}

void CDataGrid::linkFieldsChanged() { linkReset(); }

void CDataGrid::linkCurrentChanged(int32_t row) {
  if (!model_) return;
  if (link_ && link_->linkControlsDisabled()) {
    stale_ = true;
    return;
  }
  // Enabled again without a reset: catch up with what was missed.
  if (stale_) return linkReset();
  showCurrentRow(row);
}

void CDataGrid::linkGone() {
  // The link is dropped without removeObserver, as the data set is going away.
  link_ = nullptr;
  if (!model_) return;
  Flag sync(syncing_);
  model_->reload(nullptr);
  currentColumn_ = -1;
}

// --- Current cell -----------------------------------------------------------------

void CDataGrid::showCurrentRow(int32_t row) {
  GridModel& m = *model_;
  QTableView& t = table();
  Flag sync(syncing_);
  // With an out-of-range row or no current column, the model's current row becomes the row when it
  // is valid or else -1, and the selection is cleared.
  if (row < 0 || row >= m.rowCount() || currentColumn_ < 0) {
    m.setCurrentRow(row >= 0 && row < m.rowCount() ? row : -1);
    t.selectionModel()->clear();
  } else {
    m.setCurrentRow(row);
    QModelIndex cell = m.index(row, currentColumn_);
    QItemSelectionModel::SelectionFlags flags = QItemSelectionModel::ClearAndSelect;
    if (t.selectionBehavior() == QAbstractItemView::SelectRows) flags |= QItemSelectionModel::Rows;
    // The current index is set only when it differs or is unselected, so an unchanged cell emits
    // no currentChanged; syncing_ keeps any that do from moving the data set.
    if (t.currentIndex() != cell || !t.selectionModel()->isSelected(cell)) t.selectionModel()->setCurrentIndex(cell, flags);
    t.scrollTo(cell);
  }
  // Both viewports are repainted so the row indicator and the current-row drawing follow the new
  // row.
  t.verticalHeader()->viewport()->update();
  t.viewport()->update();
}

// Handles the user's moves only: a new column first runs OnColExit and OnColEnter, which may free
// the grid, then the data set moves to the row.
void CDataGrid::currentCellChanged(int32_t row, int32_t column) {
  if (syncing_) return;
  if (column != currentColumn_ && !changeColumn(column)) return;
  if (!link_ || row == link_->linkCurrentRow()) return;
  uint32_t self = handle();
  try {
    // If the move raises, the grid returns to the data set's current row, if it still exists, and
    // the error is rethrown.
    link_->linkMoveTo(row);
  } catch (...) {
    // The data set stayed where it was: so does the grid.
    if (CDataGrid* g = gridFromHandle(self); g && g->link_ && g->model_) g->showCurrentRow(g->link_->linkCurrentRow());
    throw;
  }
}

// OnColExit runs only when a column was current; returns false when a handler has freed the grid,
// and the caller must then touch no member.
bool CDataGrid::changeColumn(int32_t column) {
  uint32_t self = handle();
  if (currentColumn_ >= 0) {
    fireGrid(OnColExit);
    if (!gridFromHandle(self)) return false;
  }
  currentColumn_ = column;
  fireGrid(OnColEnter);
  return gridFromHandle(self) != nullptr;
}

// After the handlers, the cell is redrawn only when the grid survives and no handler chose another
// column.
void CDataGrid::setSelectedColumn(int32_t index) {
  checkColumn(index);
  if (index == currentColumn_) return;
  uint32_t self = handle();
  if (!changeColumn(index)) return;
  CDataGrid* g = gridFromHandle(self);
  if (g && g->model_ && g->currentColumn_ == index) g->showCurrentRow(g->model_->currentRow());
}

// --- Columns ----------------------------------------------------------------------

int32_t CDataGrid::columnCount() const { return int32_t(model().columns().size()); }

void CDataGrid::checkColumn(int32_t index) const {
  if (index < 0 || index >= columnCount())
    throw classes::EStringListError("List index out of bounds (" + std::to_string(index) + ")");
}

// A stored user width wins; otherwise the default is the field's display width in digits, 10
// characters when unknown, capped at 1000 pixels, plus a 12-pixel margin, but never narrower than
// the title: 8 characters at 7 pixels give 68, beating a 40-pixel title's 52.
void CDataGrid::applyColumnSizes() {
  QTableView& t = table();
  Flag sync(syncing_);
  auto& columns = model_->columns();
  QFontMetrics cells = t.fontMetrics();
  QFontMetrics titles = t.horizontalHeader()->fontMetrics();
  int digit = cells.horizontalAdvance(QLatin1Char('0'));
  for (size_t i = 0; i < columns.size(); ++i) {
    GridColumn& c = columns[i];
    int chars = model_->fieldExists(c.field) ? link_->linkDisplayWidth(c.field) : 0;
    QString title = model_->headerData(int(i), Qt::Horizontal, Qt::DisplayRole).toString();
    // A digit's width per character, as fields measure their display width,
    // and room for the cell's margins.
    c.defaultWidth = std::max(std::min((chars > 0 ? chars : 10) * digit, 1000) + 12,
                              titles.horizontalAdvance(title) + 12);
    t.setColumnWidth(int(i), c.width >= 0 ? c.width : c.defaultWidth);
    t.setColumnHidden(int(i), !c.visible);
  }
}

void CDataGrid::setColumnWidth(int32_t index, int32_t width) {
  checkColumn(index);
  // Any negative width becomes -1, which makes applyColumnSizes use the default width.
  model_->columns()[size_t(index)].width = width < 0 ? -1 : width;
  applyColumnSizes();
}

void CDataGrid::setColumnVisible(int32_t index, bool visible) {
  checkColumn(index);
  model_->columns()[size_t(index)].visible = visible;
  applyColumnSizes();
}

void CDataGrid::columnDragged(int32_t from, int32_t to) {
  QTableView& t = table();
  QHeaderView* titles = t.horizontalHeader();
  {
    // Visual and model order stay the same: the model takes the move.
    QSignalBlocker block(titles);
    // Signals are blocked so undoing the header's move does not emit sectionMoved and re-enter
    // this method.
    titles->moveSection(to, from);
  }
  {
    Flag sync(syncing_);
    model_->moveColumn(from, to);
  }
  applyColumnSizes();
  // Keeps the current column on the same field: with current column 2, a drag from 0 to 3 makes it
  // 1, and one from 3 to 0 makes it 3.
  if (currentColumn_ == from) currentColumn_ = to;
  else if (from < currentColumn_ && currentColumn_ <= to) --currentColumn_;
  else if (to <= currentColumn_ && currentColumn_ < from) ++currentColumn_;
  t.viewport()->update();
  fireGrid(OnColumnMoved, from, to);
}

// --- Appearance -------------------------------------------------------------------

void CDataGrid::applyFixedPalette() {
  QTableView& t = table();
  for (QHeaderView* header : {t.horizontalHeader(), t.verticalHeader()}) {
    QPalette p = header->palette();
    // A colour that toQColor cannot resolve leaves the header's palette entry unchanged.
    if (std::optional<QColor> c = toQColor(fixedColor, t.palette())) {
      p.setColor(QPalette::Button, *c);
      p.setColor(QPalette::Window, *c);
    }
    if (std::optional<QColor> c = toQColor(titleFontColor, t.palette())) {
      p.setColor(QPalette::ButtonText, *c);
      p.setColor(QPalette::WindowText, *c);
    }
    header->setPalette(p);
  }
}

void CDataGrid::setFixedColor(int32_t color) {
  fixedColor = color;
  applyFixedPalette();
}

void CDataGrid::setTitleFontColor(int32_t color) {
  titleFontColor = color;
  applyFixedPalette();
}

void CDataGrid::setShowTitles(bool on) { table().horizontalHeader()->setVisible(on); }
// isHidden reports the explicit setting, so the answer is right even before the grid itself is
// shown.
bool CDataGrid::showTitles() const { return !table().horizontalHeader()->isHidden(); }
void CDataGrid::setShowIndicator(bool on) { table().verticalHeader()->setVisible(on); }
bool CDataGrid::showIndicator() const { return !table().verticalHeader()->isHidden(); }

void CDataGrid::setAllowColumnResize(bool on) {
  table().horizontalHeader()->setSectionResizeMode(on ? QHeaderView::Interactive : QHeaderView::Fixed);
  // Kept separately, since the resize mode alone is not read back.
  allowResize_ = on;
}
bool CDataGrid::allowColumnResize() const { return allowResize_; }

}  // namespace kx::gui
