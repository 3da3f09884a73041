// The data grid over a real data set (SQLite in memory): the display
// properties of the fields, the texts the script's OnGetFieldText leaves,
// and a grid that catches up when controls are enabled again.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTableView>

#include "tests/gui/harness.h"
#include "tests/gui/script_harness.h"

namespace kx::gui {
namespace {

// Joins the display text of every model column in one row, with a "|" after each one. Row 0 of the
// first test's grid gives "1|<ADA>|2.5|".
QString rowText(QTableView& grid, int row) {
  QString text;
  for (int c = 0; c < grid.model()->columnCount(); ++c) text += grid.model()->index(row, c).data().toString() + "|";
  return text;
}

// The script's field indexes count every column of the table: id 0, name 1, secret 2, amount 3.
// Hiding field 2 drops Secret from both the titles and the row. FieldText changes only field 1, so
// "ada" comes back as "<ADA>".
TEST(DataGridOverDataSet, TextsFromTheScriptAndDisabledControls) {
  QString titles, first;
  test::afterShown("Grid", [&](QWidget& w) {
    auto* grid = w.findChild<QTableView*>();
    ASSERT_TRUE(grid);
    // Header texts are gathered from the model, so a hidden field never shows up among them.
    for (int c = 0; c < grid->model()->columnCount(); ++c)
      titles += grid->model()->headerData(c, Qt::Horizontal).toString() + "|";
    first = rowText(*grid, 0);
    w.close();
  });
  // The window's title "Grid" is what lets afterShown find it once ShowModal opens it.
  auto r = test::runScript(R"(
var W: CWindow; G: CDataGrid; c: CAdoConnection; ds: CAdoDataSet;

procedure FieldText(Sender: CObject; FieldIndex: Integer; var Text: string; DisplayText: Boolean);
begin
  if FieldIndex = 1 then Text := '<' + UpperCase(Text) + '>';
end;

begin
  c := CAdoConnection.Create;
  c.ConnectionString := 'Data Source=:memory:';
  c.Execute('create table t (id integer primary key, name varchar(20), secret varchar(10), amount real)');
  c.Execute('insert into t values (1, ''ada'', ''x'', 2.5), (2, ''bob'', ''y'', 10)');
  ds := CAdoDataSet.Create(c);
  ds.SQL.Text := 'select * from t order by id';
  ds.Open;
  ds.DisplayLabel(1) := 'Who';
  ds.FieldVisible(2) := False;
  ds.OnGetFieldText := @FieldText;
  W := CWindow.Create(nil, 'Grid', 0, 0, 400, 200, 0);
  G := CDataGrid.Create(0, 0, 400, 200);
  G.DataSet := ds;
  W.Insert(G);
  W.ShowModal;
end.
)");
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(titles.toStdString(), "id|Who|amount|");
  EXPECT_EQ(first.toStdString(), "1|<ADA>|2.5|");
}

// All 50 rows are posted while the controls are disabled. The grid must still show 50 once
// EnableControls runs, before the window is shown.
TEST(DataGridOverDataSet, ControlsDisabledKeepWhatIsShownUntilEnabled) {
  QString before;
  test::afterShown("Grid", [&](QWidget& w) {
    auto* grid = w.findChild<QTableView*>();
    ASSERT_TRUE(grid);
    // The count is read as soon as the window is shown, so it reflects EnableControls and not any
    // later redraw.
    before = QString::number(grid->model()->rowCount());
    // Lets queued events run before the window closes.
    QApplication::processEvents();
    w.close();
  });
  auto r = test::runScript(R"(
var W: CWindow; G: CDataGrid; c: CAdoConnection; ds: CAdoDataSet; i: Integer;
begin
  c := CAdoConnection.Create;
  c.ConnectionString := 'Data Source=:memory:';
  c.Execute('create table t (id integer primary key, name varchar(20))');
  ds := CAdoDataSet.Create(c);
  ds.SQL.Text := 'select * from t order by id';
  ds.Open;
  W := CWindow.Create(nil, 'Grid', 0, 0, 400, 200, 0);
  G := CDataGrid.Create(0, 0, 400, 200);
  G.DataSet := ds;
  W.Insert(G);
  ds.DisableControls;
  for i := 1 to 50 do begin ds.Append; ds.SetFields(0, i); ds.SetFields(1, 'n' + IntToStr(i)); ds.Post; end;
  WriteLn('disabled ' + BoolToStr(ds.ControlsDisabled) + ', rows ' + IntToStr(ds.RecordCount));
  ds.EnableControls;
  WriteLn('enabled ' + BoolToStr(not ds.ControlsDisabled) + ', selected field ' + G.SelectedField);
  W.ShowModal;
end.
)");
  EXPECT_EQ(r.error, "");
  // BoolToStr gives "True". After EnableControls the grid selects its first visible column, which
  // is "id".
  EXPECT_EQ(r.output, "disabled True, rows 50\nenabled True, selected field id\n");
  EXPECT_EQ(before.toStdString(), "50");
}

}  // namespace
}  // namespace kx::gui
