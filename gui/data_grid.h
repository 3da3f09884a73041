// CDataGrid: a read-only grid that shows a data set through its DataLink.
//
// The grid's model (gui/data_grid_model.h) reads the cell texts from the
// data set only when Qt draws them, and holds the columns: the visible
// fields in the grid's own order, each with what the script set for it.
// The current record and the grid's current row follow each other; a
// change that comes from the data set moves the grid without moving the
// data set back.  Every script event may free the grid, so the slots find
// it again by handle after each one.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include <QPointer>

#include "classes/data_link.h"
#include "gui/view.h"

class QTableView;

namespace kx::gui {

class GridModel;

class CDataGrid : public CView, public classes::DataLinkObserver {
  KX_SCRIPT_CLASS(CDataGrid, CView)

 public:
  // The grid's own events, in the order of their handler fields.
  enum GridEvent : int32_t { OnCellClick, OnTitleClick, OnColEnter, OnColExit, OnColumnMoved, OnGetCellStyle, kGridEventCount };
  std::array<int32_t, kGridEventCount> gridHandlers{};

  CDataGrid(int32_t left, int32_t top, int32_t width, int32_t height);
  ~CDataGrid() override;

  QTableView& table() const;
  GridModel& model() const;
  int32_t defaultColor() const override { return clWindow; }

  // The data set shown, nil for none.  Setting an object that is not a data
  // set raises "Invalid class typecast".
  classes::CObject* dataSet() const;
  void setDataSet(classes::CObject* dataSet);
  classes::DataLink* link() const noexcept { return link_; }

  // Columns; index raises "List index out of bounds (%d)" outside them.
  int32_t columnCount() const;
  void checkColumn(int32_t index) const;
  int32_t selectedColumn() const noexcept { return currentColumn_; }
  void setSelectedColumn(int32_t index);
  // The width of a column in pixels; a negative width goes back to the
  // field's display width.
  void setColumnWidth(int32_t index, int32_t width);
  void setColumnVisible(int32_t index, bool visible);

  // Fixed cells (titles and indicator) and title font colour.
  int32_t fixedColor = clBtnFace;
  void setFixedColor(int32_t color);
  int32_t titleFontColor = clWindowText;
  void setTitleFontColor(int32_t color);

  // Options.
  bool showColLines = true;
  bool showRowLines = true;
  bool alwaysShowSelection = false;
  void setShowTitles(bool on);
  bool showTitles() const;
  void setShowIndicator(bool on);
  bool showIndicator() const;
  void setAllowColumnResize(bool on);
  bool allowColumnResize() const;

  // Fires one of the grid's events if its handler is set.
  template <class... A>
  void fireGrid(GridEvent event, A... args);

  // The user's changes, from the widget's signals (the view may be gone
  // after each call; callers find it again by handle).
  void currentCellChanged(int32_t row, int32_t column);
  void columnDragged(int32_t from, int32_t to);

  // DataLinkObserver.
  void linkReset() override;
  void linkCurrentChanged(int32_t row) override;
  void linkFieldsChanged() override;
  void linkGone() override;

 private:
  void detach();
  void reload();
  // Fires OnColExit for the current column and OnColEnter for the new one;
  // false when the grid was freed by a handler.
  bool changeColumn(int32_t column);
  // Puts the grid's current cell on row without moving the data set.
  void showCurrentRow(int32_t row);
  void applyFixedPalette();
  void applyColumnSizes();

  classes::DataLink* link_ = nullptr;
  QPointer<GridModel> model_;
  int32_t currentColumn_ = -1;
  bool syncing_ = false;  // the grid follows the data set: no linkMoveTo
  bool stale_ = false;    // a change came while controls were disabled
  bool allowResize_ = true;
};

// The grid whose handle is h, or nullptr.
CDataGrid* gridFromHandle(uint32_t h) noexcept;

template <class... A>
void CDataGrid::fireGrid(GridEvent event, A... args) {
  int32_t handler = gridHandlers[size_t(event)];
  if (handler == 0) return;
  runHandler([&] { classes::fireEvent(handler, static_cast<classes::CObject*>(this), args...); });
}

}  // namespace kx::gui
