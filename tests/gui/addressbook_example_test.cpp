// examples/addressbook.kxs as a user sees it: people added from the boxes
// appear in the grid, choosing a row fills the boxes, Save changes the
// entry and Delete removes it after asking; the file keeps what was saved.
// The picture is docs/images/addressbook.png.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <QAbstractButton>
#include <QApplication>
#include <QTableView>
#include <QTextEdit>

#include "tests/gui/harness.h"
#include "tests/gui/script_harness.h"
#include "tests/unit/temp_dir.h"

namespace kx::gui {
namespace {

namespace fs = std::filesystem;

std::string example() {
  fs::path file = fs::path(KX_SOURCE_UNITS_DIR).parent_path() / "examples" / "addressbook.kxs";
  std::ifstream in(file);
  std::stringstream source;
  source << in.rdbuf();
  return source.str();
}

QString cell(QTableView& grid, int row, int column) {
  return grid.model()->index(row, column).data().toString();
}

TEST(AddressBookExample, AddChooseSaveAndDelete) {
  test::TempDir dir;
  const std::string db = (fs::path(dir.path()) / "book.db").string();
  std::string program = example();
  const std::string name = "'addressbook.db'";
  ASSERT_NE(program.find(name), std::string::npos);
  program.replace(program.find(name), name.size(), "'" + db + "'");

  int rowsAfterAdding = -1;
  QString titles, first, shownAfterChoosing, afterSave, afterDelete;
  test::afterShown("Address book", [&](QWidget& w) {
    auto* grid = w.findChild<QTableView*>();
    auto boxes = w.findChildren<QTextEdit*>();
    ASSERT_TRUE(grid);
    ASSERT_EQ(boxes.size(), 3);
    QAbstractButton* add = test::button(w, "&Add");
    QAbstractButton* save = test::button(w, "&Save");
    QAbstractButton* remove = test::button(w, "&Delete");
    ASSERT_TRUE(add && save && remove);
    const char* people[][3] = {{"Zoe Quill", "555 0101", "zoe@example.org"},
                               {"Adam Reed", "555 0199", "adam@example.org"},
                               {"Maria Lopez", "555 0142", "maria@example.org"}};
    for (auto& person : people) {
      for (int i = 0; i < 3; ++i) boxes[i]->setPlainText(person[i]);
      add->click();
    }
    rowsAfterAdding = grid->model()->rowCount();
    for (int c = 0; c < grid->model()->columnCount(); ++c)
      titles += grid->model()->headerData(c, Qt::Horizontal).toString() + ";";
    first = cell(*grid, 0, 0);
    // Choosing the second row shows that entry in the boxes.
    grid->setCurrentIndex(grid->model()->index(1, 0));
    QApplication::processEvents();
    shownAfterChoosing = boxes[0]->toPlainText() + "/" + boxes[1]->toPlainText();
    boxes[1]->setPlainText("555 0000");
    save->click();
    afterSave = cell(*grid, 1, 1);
    test::saveShot(w, "addressbook");
    // Delete asks first: the answer is Yes.
    test::whenModalShown([](QWidget& box) {
      for (auto* b : box.findChildren<QAbstractButton*>())
        if (b->text().remove('&') == "Yes") b->click();
    });
    grid->setCurrentIndex(grid->model()->index(0, 0));
    QApplication::processEvents();
    remove->click();
    for (int r = 0; r < grid->model()->rowCount(); ++r) afterDelete += cell(*grid, r, 0) + ";";
    w.close();
  });
  auto r = test::runScript(program);
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(rowsAfterAdding, 3);
  EXPECT_EQ(titles.toStdString(), "Name;Phone;E-mail;");
  // Entries appear where they were added; reading the file again sorts them.
  EXPECT_EQ(first.toStdString(), "Zoe Quill");
  EXPECT_EQ(shownAfterChoosing.toStdString(), "Adam Reed/555 0199");
  EXPECT_EQ(afterSave.toStdString(), "555 0000");
  EXPECT_EQ(afterDelete.toStdString(), "Adam Reed;Maria Lopez;");

  // What was saved is in the file.
  auto again = test::runScript(R"(
var c: CAdoConnection; ds: CAdoDataSet;
begin
  c := CAdoConnection.Create;
  c.ConnectionString := 'Data Source=)" + db + R"(';
  ds := CAdoDataSet.Create(c);
  ds.SQL.Text := 'select name, phone from people order by name';
  ds.Open;
  while not ds.Eof do begin WriteLn(ds.FieldAsString(0) + ' ' + ds.FieldAsString(1)); ds.Next; end;
end.
)");
  EXPECT_EQ(again.error, "");
  EXPECT_EQ(again.output, "Adam Reed 555 0000\nMaria Lopez 555 0142\n");
}

}  // namespace
}  // namespace kx::gui
