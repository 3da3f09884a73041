// Editing a data set: the record buffer, and writing it back to its table.
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlIndex>

#include "classes/events.h"
#include "sql/data_set.h"
#include "sql/errors.h"
#include "sql/field_values.h"

namespace kx::sql {

// Only a record in Browse state is copied into the buffer; in Edit or Insert state the call does
// nothing, and on an empty data set it becomes an Append, so the buffer never copies a row that
// does not exist.
void CDataSet::edit() {
  checkActive();
  if (state_ != dsBrowse) return;
  if (rows_.empty()) return append();
  buffer_ = rows_[size_t(row_)];
  state_ = dsEdit;
}

// Insert puts the new record before the current row; Append puts it after the last row.
void CDataSet::insert() { startInsert(false); }
void CDataSet::append() { startInsert(true); }

// An empty record, to go before the current one or after the last.
void CDataSet::startInsert(bool atEnd) {
  checkActive();
  // A pending edit or insert is posted before the buffer is replaced; if that post raises, the new
  // record is never started and the old buffer stays.
  if (state_ != dsBrowse) post();
  // One null per field: writeBack leaves null fields out of the INSERT, so untouched fields take
  // the table's defaults.
  buffer_.assign(size_t(fields_.count()), QVariant());
  // For example, with 5 rows and row 2 current, Insert gives 2 and Append gives 5; on an empty
  // data set both give 0.
  insertAt_ = atEnd || rows_.empty() ? int32_t(rows_.size()) : row_;
  state_ = dsInsert;
  changed();
}

void CDataSet::setValue(int32_t index, const QVariant& value) {
  checkActive();
  checkField(index);
  // A Browse record goes into Edit first (or into Append when the data set is empty, through
  // edit), so the buffer exists before it is written.
  if (state_ == dsBrowse) edit();
  buffer_[size_t(index)] = value;
  changed();
}

void CDataSet::cancel() {
  // Only the buffer is dropped: an inserted record was never put in rows_, and an edited row still
  // holds its original values.
  if (!active_ || state_ == dsBrowse) return;
  state_ = dsBrowse;
  buffer_.clear();
  changed();
}

void CDataSet::post() {
  checkActive();
  if (state_ == dsBrowse) return;
  // writeBack runs before rows_ changes, so if it raises, the rows, the state and the buffer stay
  // as they were; it may also fill a generated key into buffer_ before the buffer is moved.
  writeBack(state_);
  if (state_ == dsEdit) {
    rows_[size_t(row_)] = std::move(buffer_);
  } else {
    // The new row becomes current and the rows from insertAt_ on shift down one; e.g. with
    // insertAt_ 2 in 5 rows, old rows 2..4 become 3..5.
    rows_.insert(rows_.begin() + insertAt_, std::move(buffer_));
    row_ = insertAt_;
    bof_ = eof_ = false;
  }
  buffer_.clear();
  state_ = dsBrowse;
  changed();
}

void CDataSet::remove() {
  checkActive();
  // A record that is being inserted exists only in the buffer, so deleting it is a cancel.
  if (state_ == dsInsert) return cancel();
  if (rows_.empty()) throw EDatabaseError("Cannot perform this operation on an empty dataset");
  state_ = dsBrowse;
  buffer_.clear();
  // A pending edit is dropped unwritten; the DELETE matches the row by the values in rows_[row_].
  writeBack(dsInactive);
  rows_.erase(rows_.begin() + row_);
  // The current index stays where it was, clamped to the new last row: deleting row 4 of 5 leaves
  // row 3; deleting the only row gives 0.
  row_ = std::max(0, std::min(row_, int32_t(rows_.size()) - 1));
  eof_ = rows_.empty();
  bof_ = rows_.empty();
  changed();
  classes::fireEvent(onScroll, this);
}

// The one table the fields come from: the driver's word when it gives one,
// else the table of a plain "SELECT ... FROM name" text.
QString CDataSet::tableName() const {
  // Fields that name no table are ignored; two fields that name different tables give an empty
  // name, which writeBack rejects.
  QString table;
  for (int i = 0; i < fields_.count(); ++i) {
    const QString t = fields_.field(i).tableName();
    if (t.isEmpty()) continue;
    if (!table.isEmpty() && t != table) return {};
    table = t;
  }
  if (!table.isEmpty()) return table;
  // A match needs exactly one table name, quoted or plain, after FROM, followed only by an
  // optional WHERE, ORDER, LIMIT or GROUP clause and a semicolon; a join or a list of tables does
  // not match.
  static const QRegularExpression plain(
      R"(^\s*select\s.*?\sfrom\s+("[^"]+"|[A-Za-z_][\w$]*)\s*(?:(?:where|order|limit|group)\b.*)?;?\s*$)",
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
  const QRegularExpressionMatch m = plain.match(QString::fromStdString(text_.text));
  if (!m.hasMatch()) return {};
  table = m.captured(1);
  // A quoted name loses its quotes: "My Table" becomes My Table.
  if (table.startsWith('"')) table = table.mid(1, table.size() - 2);
  return table;
}

// Writes the edited or inserted record (kind dsEdit, dsInsert), or deletes
// the current one (dsInactive): one statement that must touch one row.
void CDataSet::writeBack(DataSetState kind) {
  QSqlDatabase& db = requireConnection().database();
  const QString table = tableName();
  if (table.isEmpty()) throw EDatabaseError("The record cannot be written: its fields do not come from one table");
  QSqlDriver* driver = db.driver();
  // Fields that are not columns of the table, such as computed ones, are skipped by both loops
  // below.
  const QSqlRecord columns = db.record(table);
  const QSqlIndex key = db.primaryIndex(table);

  // The row to change: by its key, or by every original value.
  QSqlRecord where;
  if (kind != dsInsert) {
    const std::vector<QVariant>& original = rows_[size_t(row_)];
    for (int i = 0; i < fields_.count(); ++i) {
      const QString name = fields_.fieldName(i);
      // With a primary key only its columns identify the row; without one every column does.
      if (columns.indexOf(name) < 0 || (!key.isEmpty() && !key.contains(name))) continue;
      if (fieldTypeOf(fields_.field(i)) == ftBlob) continue;
      QSqlField f = columns.field(name);
      // The values in rows_ are used, not the buffer, so the statement finds the row as it was
      // read.
      f.setValue(original[size_t(i)]);
      where.append(f);
    }
    if (where.isEmpty()) throw EDatabaseError("The record cannot be written: no field identifies it");
  }
  QSqlRecord values;
  if (kind != dsInactive) {
    for (int i = 0; i < fields_.count(); ++i) {
      const QString name = fields_.fieldName(i);
      if (columns.indexOf(name) < 0) continue;
      const QVariant& v = buffer_[size_t(i)];
      // A field is skipped only when both its value and its nullness match the row, so changing a
      // value to null is still written.
      if (kind == dsEdit && v == rows_[size_t(row_)][size_t(i)] && v.isNull() == rows_[size_t(row_)][size_t(i)].isNull())
        continue;
      if (kind == dsInsert && v.isNull()) continue;  // the table's default (or its key) fills it
      QSqlField f = columns.field(name);
      f.setValue(v);
      values.append(f);
    }
    // An edit that changed nothing writes nothing and does not check that the row still exists.
    if (values.isEmpty() && kind == dsEdit) return;
  }
  QString statement;
  // The last argument asks the driver for placeholders, so the values below are bound instead of
  // written into the text.
  if (kind == dsEdit) statement = driver->sqlStatement(QSqlDriver::UpdateStatement, table, values, true);
  else if (kind == dsInsert) statement = driver->sqlStatement(QSqlDriver::InsertStatement, table, values, true);
  else statement = driver->sqlStatement(QSqlDriver::DeleteStatement, table, values, true);
  // An insert in which every field is null has no column list, so the table's defaults fill the
  // whole row.
  if (kind == dsInsert && values.isEmpty())
    statement = "INSERT INTO " + driver->escapeIdentifier(table, QSqlDriver::TableName) + " DEFAULT VALUES";
  if (kind != dsInsert) statement += ' ' + driver->sqlStatement(QSqlDriver::WhereStatement, table, where, true);

  QSqlQuery query(db);
  if (!query.prepare(statement)) throwDatabaseError(query.lastError(), "The record could not be written");
  int slot = 0;
  // Values are bound first and the WHERE values after them, in the order their placeholders appear
  // in the statement.
  for (int i = 0; i < values.count(); ++i) query.bindValue(slot++, values.value(i));
  for (int i = 0; i < where.count(); ++i)
    if (!where.isNull(i)) query.bindValue(slot++, where.value(i));
  if (!query.exec()) throwDatabaseError(query.lastError(), "The record could not be written");
  // No row changed means the row is gone or no longer holds the original values.
  if (kind != dsInsert && query.numRowsAffected() == 0)
    throw EDatabaseError("Record not found or changed by another user");
  if (kind == dsInsert) {
    // A key the engine made is read back into the new record.
    const QVariant id = query.lastInsertId();
    // The engine's id goes only into a null field of a one-column key, and only when the driver
    // reports an id.
    for (int i = 0; i < fields_.count() && id.isValid(); ++i)
      if (buffer_[size_t(i)].isNull() && key.contains(fields_.fieldName(i)) && key.count() == 1) buffer_[size_t(i)] = id;
  }
}

}  // namespace kx::sql
