// The data grid's Qt side: the table model over a DataLink, the delegate
// that lets the script style cells, and the indicator column.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QStyledItemDelegate>

#include "classes/data_link.h"

namespace kx::gui {

// A column of the grid: a visible field and what the script set for it.
struct GridColumn {
  int32_t field = 0;
  std::string name;                   // keeps the settings across a reset
  std::optional<std::string> title;   // else the field's display label
  std::optional<int32_t> alignment;   // else the field's alignment
  int32_t titleAlignment = 0;
  int32_t width = -1;                 // pixels the script or the user set, -1 = from the field
  int32_t defaultWidth = 0;           // pixels from the field's display width
  bool visible = true;
};

class GridModel : public QAbstractTableModel {
 public:
  using QAbstractTableModel::QAbstractTableModel;

  // Takes the link's rows and visible fields again; columns of fields that
  // stay keep their settings and their order, new fields follow.
  void reload(classes::DataLink* link);
  classes::DataLink* link() const noexcept { return link_; }

  // Whether the data set still has the field (it may have lost fields
  // while its controls were disabled and the grid kept its columns).
  bool fieldExists(int32_t field) const;

  std::vector<GridColumn>& columns() noexcept { return columns_; }
  const std::vector<GridColumn>& columns() const noexcept { return columns_; }
  void moveColumn(int32_t from, int32_t to);
  // Tells the views that a column's title or texts look different now.
  void columnChanged(int32_t column);

  int32_t currentRow() const noexcept { return currentRow_; }
  void setCurrentRow(int32_t row) noexcept { currentRow_ = row; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  QString cellText(int row, int column) const;

  classes::DataLink* link_ = nullptr;
  std::vector<GridColumn> columns_;
  int32_t rows_ = 0;
  int32_t currentRow_ = -1;
  // A failing OnGetFieldText waits for its report with the plain texts.
  mutable bool textEventSuspended_ = false;
};

// Qt alignment flags of a script alignment (0 left, 1 right, 2 centre).
Qt::Alignment gridAlignment(int32_t alignment);

// Draws the data cells: the script's OnGetCellStyle first, then the default
// way with its style, then the column and row lines the options ask for.
class GridDelegate : public QStyledItemDelegate {
 public:
  GridDelegate(uint32_t grid, QObject* parent) : QStyledItemDelegate(parent), grid_(grid) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

 private:
  struct CellStyle {
    int32_t fontStyle, fontSize, fontColor, brushColor;
  };
  uint32_t grid_;
  mutable std::optional<CellStyle> style_;  // the script's style of the cell being drawn
  mutable bool styleSuspended_ = false;      // a failing OnGetCellStyle waits for its report
};

// The indicator column: a narrow vertical header with a triangle at the
// current record.
class IndicatorHeader : public QHeaderView {
 public:
  explicit IndicatorHeader(QWidget* parent);
  QSize sizeHint() const override;

 protected:
  void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
};

}  // namespace kx::gui
