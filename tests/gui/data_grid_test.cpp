// The data grid over a small data set of the test's own, and the login
// prompt: model texts and titles, the current record followed both ways,
// column events, cell styles (and none while the error handler runs),
// detaching, index errors; the login dialog and the password read from a
// terminal without echo.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QTableView>
#include <QTest>

#include "classes/class_builder.h"
#include "classes/data_link.h"
#include "gui/application.h"
#include "gui/data_grid.h"
#include "gui/data_grid_model.h"
#include "gui/gui.h"
#include "gui/login_dialog.h"
#include "runtime/exports.h"
#include "tests/gui/harness.h"
#include "tests/gui/script_harness.h"

namespace kx::gui {
namespace {

using classes::FieldAlignment;

// Four people in a data set: ID, Name, a hidden Secret, City.  Texts asked
// for with the script's event come back in angle brackets, as a script's
// OnGetFieldText might change them.
class CFakeDataSet : public classes::CObject, public classes::DataLink {
  KX_SCRIPT_CLASS(CFakeDataSet, classes::CObject)

 public:
  // One column as the link reports it. A field whose visible flag is false stays out of the grid's
  // columns.
  struct Field {
    std::string name, label;
    int32_t width;
    FieldAlignment alignment;
    bool visible;
  };
  // Secret starts hidden, so the grid begins with three columns titled No., Name and City.
  std::vector<Field> fields{{"ID", "No.", 4, classes::faRight, true},
                            {"Name", "Name", 12, classes::faLeft, true},
                            {"Secret", "Secret", 6, classes::faLeft, false},
                            {"City", "City", 8, classes::faCenter, true}};
  // Each row holds one text per field, in the same order as fields, including the hidden Secret.
  std::vector<std::vector<std::string>> rows{{"1", "Anna", "x", "Oslo"},
                                             {"2", "Berta", "y", "Bergen"},
                                             {"3", "Carl", "z", "Tromsø"},
                                             {"4", "Dora", "w", "Bodø"}};
  // The data set's own current row. It starts at 0 and changes only through moveTo.
  int32_t current = 0;
  // When false, the data set acts as a closed set: it reports no rows and a current row of -1.
  bool active = true;
  // The value linkControlsDisabled reports. Tests flip it directly to stand for DisableControls
  // and EnableControls.
  bool disabled = false;
  int32_t eventTexts = 0;       // texts asked for with the script's event
  std::vector<int32_t> moves;   // rows the grid moved the data set to

  // Detaching here is what lets a grid see its data set go, as when dataSet() turns null in
  // DetachesFromADataSetThatGoes.
  ~CFakeDataSet() override { detachObservers(); }

  CObject& linkObject() override { return *this; }
  bool linkActive() const override { return active; }
  // A closed set reports 0 rows, so the model reads nothing from it.
  int32_t linkRowCount() const override { return active ? int32_t(rows.size()) : 0; }
  int32_t linkFieldCount() const override { return int32_t(fields.size()); }
  // at() throws for an index that no longer exists. The disabled-controls test relies on the grid
  // never asking for a field or row that was removed.
  std::string linkFieldName(int32_t f) const override { return fields.at(size_t(f)).name; }
  std::string linkDisplayLabel(int32_t f) const override { return fields.at(size_t(f)).label; }
  int32_t linkDisplayWidth(int32_t f) const override { return fields.at(size_t(f)).width; }
  FieldAlignment linkAlignment(int32_t f) const override { return fields.at(size_t(f)).alignment; }
  bool linkVisible(int32_t f) const override { return fields.at(size_t(f)).visible; }
  // The unnamed flag is ignored. With useEvent set, the text is counted in eventTexts and
  // bracketed, so "Berta" becomes "<Berta>".
  std::string linkText(int32_t row, int32_t f, bool, bool useEvent) override {
    const std::string& text = rows.at(size_t(row)).at(size_t(f));
    if (!useEvent) return text;
    ++eventTexts;
    return "<" + text + ">";
  }
  // Reports -1 while closed, matching the zero rows of linkRowCount.
  int32_t linkCurrentRow() const override { return active ? current : -1; }
  // Records the grid's request before moving, so moves lists only moves the grid asked for, never
  // the data set's own.
  void linkMoveTo(int32_t row) override {
    moves.push_back(row);
    moveTo(row);
  }
  bool linkControlsDisabled() const override { return disabled; }

  // What the data set does by itself; the views are told even while their
  // controls are disabled, and decide themselves.
  void moveTo(int32_t row) {
    // Moving to the row that is already current sends no notification.
    if (row == current) return;
    current = row;
    notifyCurrentChanged(row);
  }
  // Tells every attached view to rebuild from scratch. A view whose controls are disabled may
  // ignore it.
  void reset() { notifyReset(); }
  void fieldsChanged() { notifyFieldsChanged(); }
};

// The rows whose indicator cell has dark pixels (the triangle).
std::vector<int> markedRows(QHeaderView& indicator) {
  // Renders the header to an image. A row counts as marked if any pixel inside its section has a
  // lightness below 100. The y loop stops at the image's height, so a section scrolled out of view
  // is cut short.
  QImage image = indicator.grab().toImage();
  std::vector<int> rows;
  for (int row = 0; row < indicator.count(); ++row) {
    int top = indicator.sectionViewportPosition(row);
    bool dark = false;
    for (int y = top; y < top + indicator.sectionSize(row) && y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) dark = dark || image.pixelColor(x, y).lightness() < 100;
    if (dark) rows.push_back(row);
  }
  return rows;
}

// --- Through C++ ------------------------------------------------------------------

struct DataGrid : ::testing::Test {
  // Both objects are freed in TearDown by FreeAllObjects, not by the fixture.
  CFakeDataSet* data = nullptr;
  CDataGrid* grid = nullptr;

  // The application object must exist before any widget is built, so application() comes before
  // the grid is created.
  void SetUp() override {
    registerExports();
    application();
    data = new CFakeDataSet;
    grid = new CDataGrid(0, 0, 420, 160);
  }
  // Frees every object the test left behind, so each test starts with none.
  void TearDown() override { classes::FreeAllObjects(); }

  // The text the model gives for display. It comes through linkText with the event on, hence the
  // brackets.
  QString text(int row, int column) { return grid->model().index(row, column).data().toString(); }
  QString title(int column) { return grid->model().headerData(column, Qt::Horizontal, Qt::DisplayRole).toString(); }
  QModelIndex currentCell() { return grid->table().currentIndex(); }
};

TEST_F(DataGrid, ModelShowsTheVisibleFieldsWithTheirTitlesAndAlignment) {
  grid->setDataSet(data);
  GridModel& m = grid->model();
  // There are four fields, but Secret is hidden, so 3 columns.
  ASSERT_EQ(m.columnCount(), 3);
  EXPECT_EQ(m.rowCount(), 4);
  EXPECT_EQ(title(0) + "," + title(1) + "," + title(2), "No.,Name,City");
  // Model row 1, column 1 is field Name of the second person, bracketed by linkText.
  EXPECT_EQ(text(1, 1), "<Berta>");
  EXPECT_EQ(text(2, 2), "<Tromsø>");
  // Only the horizontal bits are compared. faRight maps to AlignRight and faCenter to
  // AlignHCenter.
  EXPECT_EQ(m.index(0, 0).data(Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
  EXPECT_EQ(m.index(0, 2).data(Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
  // The grid shows data only; no cell is editable.
  EXPECT_FALSE(m.flags(m.index(0, 0)) & Qt::ItemIsEditable);
  // Widths follow the fields' display widths.
  EXPECT_GT(grid->table().columnWidth(1), grid->table().columnWidth(0));

  // A hidden field shown later comes last; the grid's own settings stay.
  m.columns()[1].title = "Who";
  // Showing Secret after the fact makes it column 3, at the end, not at its field position 2. The
  // title "Who" set on the grid survives fieldsChanged.
  data->fields[2].visible = true;
  data->fieldsChanged();
  ASSERT_EQ(m.columnCount(), 4);
  EXPECT_EQ(title(1) + "," + title(3), "Who,Secret");
  // Column 3 now reads field 2, so row 0 gives "<x>".
  EXPECT_EQ(text(0, 3), "<x>");

  // Closed: no rows, and nothing read from the data set.
  data->active = false;
  // With active false, the reset leaves 0 rows and current row -1.
  data->reset();
  EXPECT_EQ(m.rowCount(), 0);
  EXPECT_EQ(m.currentRow(), -1);
}

TEST_F(DataGrid, CurrentRecordAndSelectionFollowEachOther) {
  // The current row is set before attaching, so setDataSet picks it up as the first selection.
  data->current = 1;
  grid->setDataSet(data);
  grid->table().show();
  EXPECT_EQ(currentCell().row(), 1);
  EXPECT_EQ(grid->model().currentRow(), 1);

  // The data set moves: the grid follows without moving it back.
  data->moveTo(3);
  EXPECT_EQ(currentCell().row(), 3);
  EXPECT_TRUE(grid->table().selectionModel()->isSelected(currentCell()));
  EXPECT_TRUE(data->moves.empty());
  // The indicator's triangle is drawn only on the current row, 3.
  EXPECT_EQ(markedRows(*grid->table().verticalHeader()), std::vector<int>{3});

  // The user clicks and types: the data set follows.
  QTableView& t = grid->table();
  // Clicking row 0 in column 2 moves the set to 0 and selects column 2. Key_Down then moves the
  // set to 1.
  QTest::mouseClick(t.viewport(), Qt::LeftButton, {}, t.visualRect(grid->model().index(0, 2)).center());
  EXPECT_EQ(data->moves, std::vector<int32_t>{0});
  EXPECT_EQ(grid->selectedColumn(), 2);
  QTest::keyClick(&t, Qt::Key_Down);
  EXPECT_EQ(data->moves, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(data->current, 1);

  // Controls disabled: the grid keeps what it shows until the next reset,
  // and asks nothing of rows and fields the data set no longer has.
  data->disabled = true;
  data->moveTo(2);
  data->rows.pop_back();
  data->fields.pop_back();
  data->reset();
  EXPECT_EQ(currentCell().row(), 1);
  EXPECT_EQ(grid->model().rowCount(), 4);
  // Row 3 and field City (field 3) no longer exist. The model gives empty text instead of asking,
  // and asking would throw from at().
  EXPECT_EQ(text(3, 1), "");
  EXPECT_EQ(text(0, 2), "");
  EXPECT_EQ(title(2), "City");
  // Drawing must also avoid the missing row and field.
  t.grab();
  data->disabled = false;
  // A reset with controls enabled rebuilds the grid: 3 rows, 2 columns (ID and Name, with Secret
  // still hidden) and current row 2.
  data->reset();
  EXPECT_EQ(grid->model().rowCount(), 3);
  EXPECT_EQ(grid->model().columnCount(), 2);
  EXPECT_EQ(currentCell().row(), 2);
  EXPECT_EQ(markedRows(*grid->table().verticalHeader()), std::vector<int>{2});

  // Enabled again without a reset: the next move brings the grid up to date.
  data->disabled = true;
  // This leaves 2 rows. The move to 1 is ignored while disabled.
  data->rows.pop_back();
  data->moveTo(1);
  data->disabled = false;
  // The first move after enabling, with no reset, rebuilds the grid: 2 rows, current row 0.
  data->moveTo(0);
  EXPECT_EQ(grid->model().rowCount(), 2);
  EXPECT_EQ(currentCell().row(), 0);
  // Only the click and the key press, from earlier, are in moves.
  EXPECT_EQ(data->moves.size(), 2u) << "the grid never moved the data set back";
}

TEST_F(DataGrid, DetachesFromADataSetThatGoesAndLeavesOneItLeaves) {
  grid->setDataSet(data);
  // The grid is not a data set. The throw leaves the old data set attached.
  EXPECT_THROW(grid->setDataSet(grid), Exception) << "not a data set";
  EXPECT_EQ(grid->dataSet(), data);
  // Freeing the data set detaches it from the grid, which drops to no columns and no rows.
  classes::freeObject(data);
  EXPECT_EQ(grid->dataSet(), nullptr);
  EXPECT_EQ(grid->columnCount(), 0);
  EXPECT_EQ(grid->model().rowCount(), 0);
  grid->table().grab();  // draws without touching the freed data set

  // A freed grid is no longer told of changes.
  auto* other = new CFakeDataSet;
  grid->setDataSet(other);
  // The grid is freed before the data set. The reset and move that follow must not reach it.
  classes::freeObject(grid);
  other->reset();
  other->moveTo(2);
  classes::freeObject(other);
}

// --- Through scripts ----------------------------------------------------------------

// The test's data set and a hook the script calls at chosen points.
CFakeDataSet* g_data = nullptr;
// Set by each script test. GridProbe calls it with the grid and the step number the script passes.
std::function<void(CDataGrid&, int32_t)> g_probe;

// Created on the first call and returned unchanged after that. This is why the script's comparison
// G.DataSet = GridTestDataSet holds.
classes::CObject* GridTestDataSet() {
  if (!g_data) g_data = new CFakeDataSet;
  return g_data;
}
// A non-grid argument or an unset probe does nothing.
void GridProbe(classes::CObject* grid, int32_t step) {
  if (auto* g = dynamic_cast<CDataGrid*>(grid); g && g_probe) g_probe(*g, step);
}

struct DataGridScript : ::testing::Test {
  void SetUp() override {
    registerExports();
    // The names are the ones declared external in kDeclarations.
    runtime::exportFunction<&GridTestDataSet>("GridTestDataSet");
    runtime::exportFunction<&GridProbe>("GridProbe");
    // Cleared so a pointer from an earlier test's freed objects is never reused.
    g_data = nullptr;
    g_probe = nullptr;
  }
  void TearDown() override {
    g_data = nullptr;  // freed with the script's objects
    g_probe = nullptr;
  }
};

// Prefixed to each script. Check prints only on failure, so an expected output holds no "wrong"
// lines.
const char* kDeclarations = R"(
function GridTestDataSet: CObject; external;
procedure GridProbe(Grid: CObject; Step: Integer); external;
var G: CDataGrid; W: CWindow; Log: string;
procedure Check(Name: string; Ok: Boolean);
begin
  if not Ok then WriteLn('wrong ' + Name);
end;
)";

// Bad column indexes raise "List index out of bounds (n)", whether above the 3 columns or below 0.
// An unknown field name and a non-data-set raise their own messages. Each failure is caught in
// Fails, so all six are printed.
TEST_F(DataGridScript, PropertiesRoundTripAndErrors) {
  auto r = test::runScript(std::string(kDeclarations) + R"(
procedure Fails(Step: Integer);
begin
  try
    case Step of
      0: G.ColumnTitle(3) := 'x';
      1: G.ColumnWidth(-1);
      2: G.SelectedColumn := 3;
      3: G.ColumnVisible(7);
      4: G.SelectedField := 'Nope';
      5: G.DataSet := G;
    end;
    WriteLn(IntToStr(Step) + ': no error');
  except
    WriteLn(IntToStr(Step) + ': ' + ErrMessage);
  end;
end;
var i: Integer;
begin
  G := CDataGrid.Create(0, 0, -1, -1);
  Check('empty', (G.ColumnCount = 0) and (G.SelectedColumn = -1) and (G.SelectedField = '') and (G.DataSet = nil));
  G.SelectedField := 'Nope';  { nothing without a data set }
  Check('defaults', G.ShowTitles and G.ShowIndicator and G.AllowColumnResize and G.ShowColLines
    and G.ShowRowLines and G.UseTabs and not G.RowSelect and not G.AlwaysShowSelection and G.BorderVisible
    and (G.FixedColor = clBtnFace) and (G.Width = 320));
  G.DataSet := GridTestDataSet;
  Check('DataSet', G.DataSet = GridTestDataSet);
  Check('columns', (G.ColumnCount = 3) and (G.ColumnTitle(0) = 'No.') and (G.ColumnTitle(2) = 'City'));
  Check('alignments', (G.ColumnAlignment(0) = 1) and (G.ColumnAlignment(1) = 0) and (G.ColumnAlignment(2) = 2));
  Check('first column selected', (G.SelectedColumn = 0) and (G.SelectedField = 'ID'));
  G.SelectedField := 'city';
  Check('SelectedField', (G.SelectedColumn = 2) and (G.SelectedField = 'City'));
  G.SelectedField := 'Secret';
  Check('a hidden field is not selected', G.SelectedColumn = 2);
  G.ColumnTitle(1) := 'Who';           Check('ColumnTitle', G.ColumnTitle(1) = 'Who');
  G.ColumnWidth(1) := 150;             Check('ColumnWidth', G.ColumnWidth(1) = 150);
  G.ColumnVisible(1) := False;         Check('ColumnVisible', not G.ColumnVisible(1) and (G.ColumnWidth(1) = 150));
  G.ColumnVisible(1) := True;
  G.ColumnAlignment(1) := 2;           Check('ColumnAlignment', G.ColumnAlignment(1) = 2);
  G.ColumnTitleAlignment(1) := 1;      Check('ColumnTitleAlignment', G.ColumnTitleAlignment(1) = 1);
  G.ColumnWidth(1) := -1;              Check('back to the field width', (G.ColumnWidth(1) > 40) and (G.ColumnWidth(1) < 150));
  G.TitleFontStyle := 5;               Check('TitleFontStyle', G.TitleFontStyle = 5);
  G.TitleFontSize := 14;               Check('TitleFontSize', G.TitleFontSize = 14);
  G.TitleFontColor := clRed;           Check('TitleFontColor', G.TitleFontColor = clRed);
  G.FixedColor := clSilver;            Check('FixedColor', G.FixedColor = clSilver);
  G.BorderVisible := False;            Check('BorderVisible', not G.BorderVisible);
  G.ShowTitles := False;               Check('ShowTitles', not G.ShowTitles);
  G.ShowIndicator := False;            Check('ShowIndicator', not G.ShowIndicator);
  G.AllowColumnResize := False;        Check('AllowColumnResize', not G.AllowColumnResize);
  G.ShowColLines := False;             Check('ShowColLines', not G.ShowColLines);
  G.ShowRowLines := False;             Check('ShowRowLines', not G.ShowRowLines);
  G.UseTabs := False;                  Check('UseTabs', not G.UseTabs);
  G.RowSelect := True;                 Check('RowSelect', G.RowSelect);
  G.AlwaysShowSelection := True;       Check('AlwaysShowSelection', G.AlwaysShowSelection);
  for i := 0 to 5 do Fails(i);
  G.DataSet := nil;
  Check('detached', (G.ColumnCount = 0) and (G.DataSet = nil) and (G.SelectedField = ''));
  WriteLn('done');
end.
)");
  // Any failing Check would have added a "wrong ..." line before "done".
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(r.output,
            "0: List index out of bounds (3)\n"
            "1: List index out of bounds (-1)\n"
            "2: List index out of bounds (3)\n"
            "3: List index out of bounds (7)\n"
            "4: Field 'Nope' not found\n"
            "5: Invalid class typecast\n"
            "done\n");
}

TEST_F(DataGridScript, ColumnEventsComeInOrder) {
  g_probe = [](CDataGrid& g, int32_t step) {
    QTableView& t = g.table();
    switch (step) {
      // Dragging the first title to the last place makes the grid reorder its columns. The titles
      // become Name, City, No., and the selected City column becomes 1.
      case 0:  // the user drags the first title to the last place
        t.horizontalHeader()->moveSection(0, 2);
        break;
      case 1:  // a click on a cell of another column, then on a title
        // After the drag, the grid's column 0 is Name. This clicks row 2 of Name, then the title
        // of column 1, giving exit 1, enter 0, cell 0, title 1.
        QTest::mouseClick(t.viewport(), Qt::LeftButton, {}, t.visualRect(g.model().index(2, 0)).center());
        QTest::mouseClick(t.horizontalHeader()->viewport(), Qt::LeftButton, {},
                          QPoint(t.horizontalHeader()->sectionViewportPosition(1) + 5, 5));
        break;
    }
  };
  auto r = test::runScript(std::string(kDeclarations) + R"(
procedure ColEnter(Sender: CObject); begin Log := Log + 'enter ' + IntToStr(G.SelectedColumn) + ';'; end;
procedure ColExit(Sender: CObject); begin Log := Log + 'exit ' + IntToStr(G.SelectedColumn) + ';'; end;
procedure Moved(Sender: CObject; FromIndex, ToIndex: Integer);
begin
  Log := Log + 'moved ' + IntToStr(FromIndex) + ' ' + IntToStr(ToIndex) + ';';
end;
procedure CellClick(Sender: CObject; ColumnIndex: Integer); begin Log := Log + 'cell ' + IntToStr(ColumnIndex) + ';'; end;
procedure TitleClick(Sender: CObject; ColumnIndex: Integer); begin Log := Log + 'title ' + IntToStr(ColumnIndex) + ';'; end;
begin
  W := CWindow.Create(nil, 'Grid', 10, 10, 440, 180, 0);
  G := CDataGrid.Create(0, 0, 420, 160);
  W.Insert(G);
  G.DataSet := GridTestDataSet;
  G.OnColEnter := @ColEnter; G.OnColExit := @ColExit; G.OnColumnMoved := @Moved;
  G.OnCellClick := @CellClick; G.OnTitleClick := @TitleClick;
  W.Show;
  G.SelectedColumn := 2;
  G.SelectedColumn := 2;
  WriteLn(Log); Log := '';
  GridProbe(G, 0);
  WriteLn(Log + G.ColumnTitle(0) + ',' + G.ColumnTitle(1) + ',' + G.ColumnTitle(2) + ' at ' + IntToStr(G.SelectedColumn));
  Log := '';
  GridProbe(G, 1);
  WriteLn(Log);
end.
)");
  ASSERT_EQ(r.error, "");
  // Setting SelectedColumn to 2 twice fires exit and enter only once.
  EXPECT_EQ(r.output,
            "exit 0;enter 2;\n"
            "moved 0 2;Name,City,No. at 1\n"
            "exit 1;enter 0;cell 0;title 1;\n");
}

// ColExit frees the grid during the click's column change. The rest of the click must stop: no
// enter, no cell, no data set move.
TEST_F(DataGridScript, AHandlerMayFreeTheGridInTheMiddleOfAClick) {
  bool gridGone = false, widgetWaited = false, widgetGone = false, moved = true;
  g_probe = [&](CDataGrid& g, int32_t) {
    // The handle is kept because g is gone once the click returns.
    uint32_t handle = g.handle();
    QPointer<QTableView> table = &g.table();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(g.model().index(2, 1)).center());
    gridGone = gridFromHandle(handle) == nullptr;
    moved = !g_data->moves.empty();
    // The widget is still there after the click and goes only when posted DeferredDelete events
    // are sent.
    widgetWaited = !table.isNull();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    widgetGone = table.isNull();
  };
  auto r = test::runScript(std::string(kDeclarations) + R"(
procedure ColExit(Sender: CObject); begin Log := Log + 'exit;'; G.Free; end;
procedure ColEnter(Sender: CObject); begin Log := Log + 'enter;'; end;
procedure CellClick(Sender: CObject; ColumnIndex: Integer); begin Log := Log + 'cell;'; end;
begin
  W := CWindow.Create(nil, 'Grid', 10, 10, 440, 180, 0);
  G := CDataGrid.Create(0, 0, 420, 160);
  W.Insert(G);
  G.DataSet := GridTestDataSet;
  G.OnColExit := @ColExit; G.OnColEnter := @ColEnter; G.OnCellClick := @CellClick;
  W.Show;
  GridProbe(G, 0);
  WriteLn(Log + IntToStr(W.ComponentCount));
end.
)");
  ASSERT_EQ(r.error, "");
  // Only "exit;" was logged, and the window holds 0 components once the grid is freed.
  EXPECT_EQ(r.output, "exit;0\n");
  EXPECT_TRUE(gridGone);
  EXPECT_TRUE(widgetWaited) << "the widget went while its own signal was delivered";
  EXPECT_TRUE(widgetGone);
  EXPECT_FALSE(moved) << "the click went on after the grid was freed";
}

TEST_F(DataGridScript, CellStylesAreAppliedAndNoScriptRunsInTheErrorHandler) {
  struct Seen {
    int32_t textsInHandler = -1, textsAfter = -1;
    QImage shot;
    std::vector<QPoint> cells;  // inside row 1 of columns 0 and 1
    std::vector<int> marked;
  } seen;
  // eventTexts is counted around a grab, so texts shows how many field texts that drawing asked
  // for through the script's event.
  g_probe = [&seen](CDataGrid& g, int32_t step) {
    int32_t before = g_data->eventTexts;
    QImage image = g.table().grab().toImage();
    int32_t texts = g_data->eventTexts - before;
    if (step == 1) seen.textsInHandler = texts;
    if (step == 2) {
      seen.textsAfter = texts;
      seen.shot = image;
      test::saveShot(*g.widget().window(), "data_grid");
      seen.marked = markedRows(*g.table().verticalHeader());
      QTableView& t = g.table();
      for (int column : {0, 1}) {
        QRect cell = t.visualRect(g.model().index(1, column));
        // A point 2 pixels inside each cell, mapped from viewport to table coordinates, because
        // the grab is of the whole table.
        seen.cells.push_back(t.viewport()->mapTo(&t, cell.topLeft() + QPoint(2, 2)));
      }
    }
  };
  // OnColEnter is set to Fail just before SelectedColumn := 1. The raise runs OnError, and OnError
  // probes step 1 while the error handler is still running.
  auto r = test::runScript(std::string(kDeclarations) + R"(
var Calls: Integer; First: string;
procedure Style(Sender: CObject; DataCol, State: Integer; var Style: TCellStyle);
begin
  Calls := Calls + 1;
  if First = '' then
    First := IntToStr(Style.FontStyle) + ' ' + IntToHex(Style.FontColor, 6) + ' ' + IntToHex(Style.BrushColor, 6);
  if DataCol = 1 then
  begin
    Style.BrushColor := $00FFFF;  { yellow }
    Style.FontStyle := 1;
    Style.FontColor := clRed;
  end;
end;
procedure Fail(Sender: CObject);
begin
  raise 'broken';
end;
procedure OnError(Sender: CObject; Message: string);
begin
  Calls := 0;
  GridProbe(G, 1);
  WriteLn(Message + ': ' + IntToStr(Calls) + ' styles in the handler');
end;
begin
  CApplication.OnException := @OnError;
  W := CWindow.Create(nil, 'Grid', 10, 10, 440, 180, 0);
  G := CDataGrid.Create(0, 0, 420, 160);
  W.Insert(G);
  G.DataSet := GridTestDataSet;
  G.OnGetCellStyle := @Style;
  G.FixedColor := $F0D8C0;
  G.TitleFontStyle := 1;
  W.Show;
  G.OnColEnter := @Fail;
  G.SelectedColumn := 1;
  Calls := 0;
  GridProbe(G, 2);
  WriteLn(First);
  Check('styles after the handler', Calls >= 12);
end.
)");
  ASSERT_EQ(r.error, "");
  // "0 000000 FFFFFF" is the default style the script saw first. The error handler ran no style
  // calls.
  EXPECT_EQ(r.output, "broken: 0 styles in the handler\n0 000000 FFFFFF\n");
  EXPECT_EQ(seen.textsInHandler, 0) << "OnGetFieldText ran in the error handler";
  // Outside the handler, drawing asks for field texts again.
  EXPECT_GT(seen.textsAfter, 0);
  ASSERT_FALSE(seen.shot.isNull());
  ASSERT_EQ(seen.cells.size(), 2u);
  // Column 0 keeps its background; only column 1 (DataCol 1) is painted yellow.
  EXPECT_EQ(seen.shot.pixelColor(seen.cells[0]).name(), "#ffffff");
  EXPECT_EQ(seen.shot.pixelColor(seen.cells[1]).name(), "#ffff00");
  // The current row is still 0, so only row 0 carries the indicator.
  EXPECT_EQ(seen.marked, std::vector<int>{0});
}

// The style handler raises on every cell. The error is reported once, after drawing, when events
// are processed. It is not reported per cell or inside the grab.
TEST_F(DataGridScript, AFailingCellStyleIsReportedAfterTheDrawingOnce) {
  g_probe = [](CDataGrid& g, int32_t step) {
    // Step 0 draws the grid; any other step runs the event loop three times so the report can
    // arrive.
    if (step == 0) g.table().grab();
    else for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  };
  // The grid is not shown, so only the probe draws it.
  auto r = test::runScript(std::string(kDeclarations) + R"(
procedure Style(Sender: CObject; DataCol, State: Integer; var Style: TCellStyle);
begin
  raise 'bad style';
end;
procedure OnError(Sender: CObject; Message: string);
begin
  Log := Log + Message + ';';
  GridProbe(G, 0);
end;
begin
  CApplication.OnException := @OnError;
  G := CDataGrid.Create(0, 0, 420, 160);
  G.DataSet := GridTestDataSet;
  G.OnGetCellStyle := @Style;
  GridProbe(G, 0); GridProbe(G, 0);
  WriteLn('drawn: ' + Log);
  GridProbe(G, 1);
  WriteLn('reported: ' + Log);
  GridProbe(G, 0); GridProbe(G, 1);
  WriteLn('again: ' + Log);
end.
)");
  ASSERT_EQ(r.error, "");
  // Two draws before processing events give no report and then a single "bad style". One more draw
  // gives one more report.
  EXPECT_EQ(r.output, "drawn: \nreported: bad style;\nagain: bad style;bad style;\n");
}

// --- The login prompt ------------------------------------------------------------

TEST(Login, DialogMasksThePasswordAndReturnsWhatWasTyped) {
  application();
  struct Case {
    const char* key;
    bool accepted;
    std::string user, password;
  };
  // Return accepts and hands back what was typed. Escape returns false and leaves the caller's
  // strings as they were.
  for (const Case& c : {Case{"Return", true, "admin", "s3cret"}, Case{"Escape", false, "sysdba", "old"}}) {
    test::whenModalShown([&c](QWidget& dialog) {
      auto* user = static_cast<QLineEdit*>(test::child(dialog, "edUserName"));
      auto* password = static_cast<QLineEdit*>(test::child(dialog, "edPassword"));
      EXPECT_EQ(user->text(), "sysdba");
      EXPECT_EQ(password->echoMode(), QLineEdit::Password);
      // The user name came in filled, so focus starts in the password box.
      EXPECT_EQ(dialog.focusWidget(), password) << "the name is known: the password is typed";
      user->setText("admin");
      password->setText("s3cret");
      if (c.accepted) test::saveShot(dialog, "login_dialog");
      test::pressKey(dialog, c.key);
    });
    std::string user = "sysdba", password = "old";
    EXPECT_EQ(promptLogin("Orders database", user, password), c.accepted) << c.key;
    EXPECT_EQ(user, c.user);
    EXPECT_EQ(password, c.password);
  }
}

TEST(Login, PasswordFromATerminalIsNotEchoedAndTheTerminalIsRestored) {
  struct Case {
    const char* typed;
    std::optional<std::string> password;
    const char* unseen;  // typed text the terminal must not show
  };
  // 0x7f erases the "b", so "ab", backspace, "c" yields "ac". A bare line break gives an empty
  // password. Ctrl-C, or Ctrl-D on an empty line, gives no password at all.
  const Case cases[] = {
      {"s3cret\n", "s3cret", "s3cret"},
      {"ab\x7f" "c\r", "ac", "ab"},    // backspace, carriage return
      {"\n", "", "\n\n"},
      {"half\x03", std::nullopt, "half"},  // Ctrl-C cancels
      {"\x04", std::nullopt, "^D"},        // Ctrl-D on an empty line
  };
  for (const Case& c : cases) {
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios before{};
    ASSERT_EQ(::tcgetattr(slave, &before), 0);
    // The terminal must start with echo on, or the test could not tell whether readPassword turned
    // it off.
    ASSERT_TRUE(before.c_lflag & ECHO);
    // Type once the prompt is out (switching modes drops what came before).
    std::string shown;
    // This thread acts as the user: it reads until the prompt appears, types the answer, then
    // collects the one line break written after it.
    std::thread user([&] {
      char buffer[256];
      while (shown.find("Password: ") == std::string::npos) {
        ssize_t n = ::read(master, buffer, sizeof buffer);
        // It stops on end of file or an error, so a missing prompt cannot block the test forever.
        if (n <= 0) return;
        shown.append(buffer, size_t(n));
      }
      ASSERT_EQ(::write(master, c.typed, std::strlen(c.typed)), ssize_t(std::strlen(c.typed)));
      ssize_t n = ::read(master, buffer, sizeof buffer);  // the line break after the answer
      if (n > 0) shown.append(buffer, size_t(n));
    });
    std::optional<std::string> got = readPassword(slave, "Password: ");
    user.join();
    termios after{};
    ASSERT_EQ(::tcgetattr(slave, &after), 0);
    EXPECT_EQ(got, c.password) << c.typed;
    // The local modes must match the ones saved before, echo included, whether input ended
    // normally or was cancelled.
    EXPECT_EQ(after.c_lflag, before.c_lflag) << "terminal modes restored after " << c.typed;
    // None of the typed text, and no "^D" or doubled line break, may appear in what the terminal
    // showed.
    EXPECT_EQ(shown.find(c.unseen), std::string::npos) << "echoed: " << shown;
    ::close(master);
    ::close(slave);
  }
}

}  // namespace
}  // namespace kx::gui
