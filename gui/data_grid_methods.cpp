// The published methods of CDataGrid.
#include <algorithm>
#include <cctype>
#include <string>

#include <QFont>
#include <QHeaderView>
#include <QTableView>

#include "classes/class_builder.h"
#include "gui/data_grid.h"
#include "gui/data_grid_model.h"
#include "gui/gui_classes.h"
#include "vm/strings.h"

namespace kx::gui {
namespace {

using classes::CObject;
using runtime::Str;

// Raised by SetSelectedField when no field of the data set has the given name.
KX_DECLARE_EXCEPTION(EDatabaseError, Exception);

// Compares byte by byte after lowering each byte as an unsigned char, so "Name" and "NAME" match.
// Strings of different lengths are unequal before any byte is looked at.
bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// checkColumn raises the list-index error before the vector is indexed. The reference points into
// the model's column list, so it is only good until the next reload rebuilds that list.
GridColumn& columnOf(CDataGrid& self, int32_t index) {
  self.checkColumn(index);
  return self.model().columns()[size_t(index)];
}

CDataGrid* CreateDataGrid(int32_t left, int32_t top, int32_t width, int32_t height, classes::NoObject) {
  return new CDataGrid(left, top, width, height);
}

// --- Data set and selection -------------------------------------------------------

CObject* GetDataSet(CDataGrid& self) { return self.dataSet(); }
void SetDataSet(CObject* dataSet, CDataGrid& self) { self.setDataSet(dataSet); }
int32_t ColumnCount(CDataGrid& self) { return self.columnCount(); }
int32_t GetSelectedColumn(CDataGrid& self) {
  self.widget();
  return self.selectedColumn();
}
void SetSelectedColumn(int32_t index, CDataGrid& self) { self.setSelectedColumn(index); }

// Returns an empty string when there is no link, no selected column (-1), a column past the end,
// or a column whose field index is at or past the link's current field count.
String GetSelectedField(CDataGrid& self) {
  int32_t column = self.selectedColumn();
  if (!self.link() || column < 0 || column >= self.columnCount()) return String();
  int32_t field = self.model().columns()[size_t(column)].field;
  return self.model().fieldExists(field) ? String(self.link()->linkFieldName(field)) : String();
}
// Fields are searched in order by case-insensitive name, and the first match wins. With no link
// the call does nothing. An unknown name raises EDatabaseError. A known field with no column
// leaves the selection as it was.
void SetSelectedField(Str name, CDataGrid& self) {
  classes::DataLink* link = self.link();
  if (!link) return;
  int32_t field = -1;
  for (int32_t f = 0, n = link->linkFieldCount(); f < n && field < 0; ++f)
    if (sameName(link->linkFieldName(f), name.view())) field = f;
  if (field < 0) throw EDatabaseError("Field '" + std::string(name.view()) + "' not found");
  const auto& columns = self.model().columns();
  for (size_t i = 0; i < columns.size(); ++i)
    if (columns[i].field == field) return self.setSelectedColumn(int32_t(i));
  // A hidden field has no column to select.
}

// --- Columns ----------------------------------------------------------------------

String GetColumnTitle(int32_t index, CDataGrid& self) {
  // Reads through headerData, so it returns the text the header shows: the script's title, else
  // the field's display label, else the stored name. An index outside the columns gives an empty
  // string rather than the bounds error.
  return String(scriptText(self.model().headerData(index, Qt::Horizontal, Qt::DisplayRole).toString()));
}
void SetColumnTitle(int32_t index, Str title, CDataGrid& self) {
  // The column's title is stored in the model's column list; columnChanged then makes the header
  // and the column's cells repaint.
  columnOf(self, index).title = std::string(title.view());
  self.model().columnChanged(index);
}
// A negative width means none was set, so the field's default applies. For example, width -1 with
// defaultWidth 64 returns 64.
int32_t GetColumnWidth(int32_t index, CDataGrid& self) {
  const GridColumn& c = columnOf(self, index);
  return c.width >= 0 ? c.width : c.defaultWidth;
}
void SetColumnWidth(int32_t index, int32_t width, CDataGrid& self) { self.setColumnWidth(index, width); }
// An alignment the script set takes precedence. Otherwise the field's own alignment is used while
// the field exists, and 0 otherwise.
int32_t GetColumnAlignment(int32_t index, CDataGrid& self) {
  const GridColumn& c = columnOf(self, index);
  if (c.alignment) return *c.alignment;
  return self.model().fieldExists(c.field) ? self.link()->linkAlignment(c.field) : 0;
}
void SetColumnAlignment(int32_t index, int32_t alignment, CDataGrid& self) {
  // Once stored, this value stays in front of the field's alignment for later reads and drawing.
  columnOf(self, index).alignment = alignment;
  self.model().columnChanged(index);
}
// Title alignment has no fallback from the field; it is the plain stored value.
int32_t GetColumnTitleAlignment(int32_t index, CDataGrid& self) { return columnOf(self, index).titleAlignment; }
void SetColumnTitleAlignment(int32_t index, int32_t alignment, CDataGrid& self) {
  columnOf(self, index).titleAlignment = alignment;
  self.model().columnChanged(index);
}
bool GetColumnVisible(int32_t index, CDataGrid& self) { return columnOf(self, index).visible; }
void SetColumnVisible(int32_t index, bool visible, CDataGrid& self) { self.setColumnVisible(index, visible); }

// --- Title font and fixed cells ------------------------------------------------------

QHeaderView& titles(CDataGrid& self) { return *self.table().horizontalHeader(); }

String GetTitleFontName(CDataGrid& self) { return String(scriptText(titles(self).font().family())); }
void SetTitleFontName(Str name, CDataGrid& self) {
  QFont f = titles(self).font();
  f.setFamily(qtText(name.view()));
  titles(self).setFont(f);
}
// When the font's whole point size is not positive, its fractional size is read and truncated
// instead.
int32_t GetTitleFontSize(CDataGrid& self) {
  QFont f = titles(self).font();
  return f.pointSize() > 0 ? f.pointSize() : int32_t(f.pointSizeF());
}
void SetTitleFontSize(int32_t size, CDataGrid& self) {
  QFont f = titles(self).font();
  // A size of 0 or below leaves the size as it was, but the font is still set again.
  if (size > 0) f.setPointSize(size);
  titles(self).setFont(f);
}
int32_t GetTitleFontColor(CDataGrid& self) {
  self.widget();
  return self.titleFontColor;
}
void SetTitleFontColor(int32_t color, CDataGrid& self) { self.setTitleFontColor(color); }
// Packs the style as bits: 1 bold, 2 italic, 4 underline, 8 strike-out. Bold and underline give 5.
int32_t GetTitleFontStyle(CDataGrid& self) {
  QFont f = titles(self).font();
  return (f.bold() ? 1 : 0) | (f.italic() ? 2 : 0) | (f.underline() ? 4 : 0) | (f.strikeOut() ? 8 : 0);
}
void SetTitleFontStyle(int32_t style, CDataGrid& self) {
  QFont f = titles(self).font();
  // Each of the four bits sets or clears its attribute, and higher bits are ignored. For example,
  // 5 turns bold and underline on and italic and strike-out off.
  f.setBold(style & 1);
  f.setItalic(style & 2);
  f.setUnderline(style & 4);
  f.setStrikeOut(style & 8);
  titles(self).setFont(f);
}
int32_t GetFixedColor(CDataGrid& self) {
  self.widget();
  return self.fixedColor;
}
void SetFixedColor(int32_t color, CDataGrid& self) { self.setFixedColor(color); }
// Any frame shape other than NoFrame counts as a visible border; the setter uses StyledPanel for
// on.
bool GetBorderVisible(CDataGrid& self) { return self.table().frameShape() != QFrame::NoFrame; }
void SetBorderVisible(bool on, CDataGrid& self) { self.table().setFrameShape(on ? QFrame::StyledPanel : QFrame::NoFrame); }

// --- Options ----------------------------------------------------------------------

bool GetShowTitles(CDataGrid& self) { return self.showTitles(); }
void SetShowTitles(bool on, CDataGrid& self) { self.setShowTitles(on); }
bool GetShowIndicator(CDataGrid& self) { return self.showIndicator(); }
void SetShowIndicator(bool on, CDataGrid& self) { self.setShowIndicator(on); }
bool GetAllowColumnResize(CDataGrid& self) {
  self.widget();
  return self.allowColumnResize();
}
void SetAllowColumnResize(bool on, CDataGrid& self) { self.setAllowColumnResize(on); }
bool GetShowColLines(CDataGrid& self) {
  self.widget();
  return self.showColLines;
}
void SetShowColLines(bool on, CDataGrid& self) {
  // The delegate reads this flag each time it paints a cell, so repainting the viewport is enough
  // to show the change.
  self.showColLines = on;
  self.table().viewport()->update();
}
bool GetShowRowLines(CDataGrid& self) {
  self.widget();
  return self.showRowLines;
}
void SetShowRowLines(bool on, CDataGrid& self) {
  self.showRowLines = on;
  self.table().viewport()->update();
}
// Maps to the table's Tab key navigation between cells.
bool GetUseTabs(CDataGrid& self) { return self.table().tabKeyNavigation(); }
void SetUseTabs(bool on, CDataGrid& self) { self.table().setTabKeyNavigation(on); }
bool GetRowSelect(CDataGrid& self) { return self.table().selectionBehavior() == QAbstractItemView::SelectRows; }
void SetRowSelect(bool on, CDataGrid& self) {
  self.table().setSelectionBehavior(on ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
  // Re-running the current-row handling selects the current row or cell again under the new
  // selection behaviour.
  self.linkCurrentChanged(self.model().currentRow());  // select the current row or cell again
}
bool GetAlwaysShowSelection(CDataGrid& self) {
  self.widget();
  return self.alwaysShowSelection;
}
void SetAlwaysShowSelection(bool on, CDataGrid& self) {
  // The delegate checks this flag when the table lacks focus; the repaint shows the change at
  // once.
  self.alwaysShowSelection = on;
  self.table().viewport()->update();
}

// --- Events -----------------------------------------------------------------------

// A new cell-style handler shows at once.
void SetOnGetCellStyle(int32_t proc, CDataGrid& self) {
  // Writes the handler slot directly. The repaint only happens while the widget exists.
  self.gridHandlers[size_t(CDataGrid::OnGetCellStyle)] = proc;
  if (QWidget* w = self.widgetIfAlive()) static_cast<QTableView*>(w)->viewport()->update();
}

}  // namespace

// Publishes each wrapper under its script name. Five events use handler<> over gridHandlers.
// OnGetCellStyle instead gets an explicit getter and setter pair, so that setting it goes through
// SetOnGetCellStyle and repaints.
void registerDataGridClass() {
  auto c = classes::publishClass<CDataGrid>();
  c.method<&CreateDataGrid>("__Create");
  c.method<&GetDataSet>("GetDataSet");
  c.method<&SetDataSet>("SetDataSet");
  c.method<&ColumnCount>("ColumnCount");
  c.method<&GetSelectedColumn>("GetSelectedColumn");
  c.method<&SetSelectedColumn>("SetSelectedColumn");
  c.method<&GetSelectedField>("GetSelectedField");
  c.method<&SetSelectedField>("SetSelectedField");
  c.method<&GetColumnTitle>("GetColumnTitle");
  c.method<&SetColumnTitle>("SetColumnTitle");
  c.method<&GetColumnWidth>("GetColumnWidth");
  c.method<&SetColumnWidth>("SetColumnWidth");
  c.method<&GetColumnAlignment>("GetColumnAlignment");
  c.method<&SetColumnAlignment>("SetColumnAlignment");
  c.method<&GetColumnTitleAlignment>("GetColumnTitleAlignment");
  c.method<&SetColumnTitleAlignment>("SetColumnTitleAlignment");
  c.method<&GetColumnVisible>("GetColumnVisible");
  c.method<&SetColumnVisible>("SetColumnVisible");
  c.method<&GetTitleFontName>("GetTitleFontName");
  c.method<&SetTitleFontName>("SetTitleFontName");
  c.method<&GetTitleFontSize>("GetTitleFontSize");
  c.method<&SetTitleFontSize>("SetTitleFontSize");
  c.method<&GetTitleFontColor>("GetTitleFontColor");
  c.method<&SetTitleFontColor>("SetTitleFontColor");
  c.method<&GetTitleFontStyle>("GetTitleFontStyle");
  c.method<&SetTitleFontStyle>("SetTitleFontStyle");
  c.method<&GetFixedColor>("GetFixedColor");
  c.method<&SetFixedColor>("SetFixedColor");
  c.method<&GetBorderVisible>("GetBorderVisible");
  c.method<&SetBorderVisible>("SetBorderVisible");
  c.method<&GetShowTitles>("GetShowTitles");
  c.method<&SetShowTitles>("SetShowTitles");
  c.method<&GetShowIndicator>("GetShowIndicator");
  c.method<&SetShowIndicator>("SetShowIndicator");
  c.method<&GetAllowColumnResize>("GetAllowColumnResize");
  c.method<&SetAllowColumnResize>("SetAllowColumnResize");
  c.method<&GetShowColLines>("GetShowColLines");
  c.method<&SetShowColLines>("SetShowColLines");
  c.method<&GetShowRowLines>("GetShowRowLines");
  c.method<&SetShowRowLines>("SetShowRowLines");
  c.method<&GetUseTabs>("GetUseTabs");
  c.method<&SetUseTabs>("SetUseTabs");
  c.method<&GetRowSelect>("GetRowSelect");
  c.method<&SetRowSelect>("SetRowSelect");
  c.method<&GetAlwaysShowSelection>("GetAlwaysShowSelection");
  c.method<&SetAlwaysShowSelection>("SetAlwaysShowSelection");
  c.handler<&CDataGrid::gridHandlers, CDataGrid::OnCellClick>("OnCellClick");
  c.handler<&CDataGrid::gridHandlers, CDataGrid::OnTitleClick>("OnTitleClick");
  c.handler<&CDataGrid::gridHandlers, CDataGrid::OnColEnter>("OnColEnter");
  c.handler<&CDataGrid::gridHandlers, CDataGrid::OnColExit>("OnColExit");
  c.handler<&CDataGrid::gridHandlers, CDataGrid::OnColumnMoved>("OnColumnMoved");
  c.method<&classes::getHandlerElement<CDataGrid, &CDataGrid::gridHandlers, CDataGrid::OnGetCellStyle>>(
      "GetOnGetCellStyle");
  c.method<&SetOnGetCellStyle>("SetOnGetCellStyle");
}

}  // namespace kx::gui
