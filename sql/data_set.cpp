// Data sets: running the SQL text, the buffered rows, navigation, fields
// and parameters.  Editing is in data_set_edit.cpp.
#include "sql/data_set.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlIndex>

#include "classes/cstrings.h"
#include "classes/events.h"
#include "sql/errors.h"
#include "sql/field_values.h"
#include "sql/qt_text.h"
#include "sql/text.h"
#include "vm/heap.h"

namespace kx::sql {
namespace {

// The SQL list: a string list that tells its data set of every change.
class SqlLines final : public classes::Strings {
 public:
  explicit SqlLines(uint32_t dataSet) : dataSet_(dataSet) {}
  // The list keeps its data set as a handle, not as a pointer.
  int32_t count() const override { return int32_t(lines_.size()); }
  std::string get(int32_t index) const override {
    check(index);
    return lines_[size_t(index)];
  }
  void put(int32_t index, std::string_view s) override {
    check(index);
    lines_[size_t(index)] = std::string(s);
    changed();
  }
  void insert(int32_t index, std::string_view s) override {
    // insert accepts index == count, which appends.
    if (index < 0 || index > count()) indexError(index);
    lines_.insert(lines_.begin() + index, std::string(s));
    changed();
  }
  void remove(int32_t index) override {
    check(index);
    lines_.erase(lines_.begin() + index);
    changed();
  }
  void clear() override {
    lines_.clear();
    changed();
  }

 private:
  void check(int32_t index) const {
    if (index < 0 || index >= count()) indexError(index);
  }
  void changed() {
    // The data set is looked up by handle on every change, so a list that outlives its data set
    // changes nothing. Otherwise the change makes the data set scan its text again, close and drop
    // its prepared statement.
    if (auto* ds = dynamic_cast<CDataSet*>(classes::findObject(dataSet_))) ds->sqlChanged();
  }
  uint32_t dataSet_;
  std::vector<std::string> lines_;
};

// Firebird states text lengths in bytes, and pads a CHAR value to that many
// bytes: in UTF8 four times its length.  The bytes per character of the
// connection's character set give the length in characters.
int firebirdCharBytes(const QSqlDatabase& db) {
  // Returns 0 for drivers other than Firebird, 4 when the options name UTF8 and 1 otherwise. For
  // example, a CHAR(10) column reported as 40 bytes in UTF8 comes out as 10 characters.
  if (db.driverName() != QLatin1String("QIBASE")) return 0;
  return db.connectOptions().contains(QLatin1String("LC_CTYPE=UTF8"), Qt::CaseInsensitive) ? 4 : 1;
}

[[noreturn]] void throwClosed() { throw EDatabaseError("Cannot perform this operation on a closed dataset"); }

}  // namespace

CDataSet::CDataSet(CDataConnection* connection) {
  if (connection) setConnection(connection);
}

CDataSet::~CDataSet() {
  // Observers are detached and the connection is told first; the query is released before the SQL
  // list and the text blocks are freed.
  detachObservers();
  if (CDataConnection* c = connection()) c->detach(*this);
  query_ = QSqlQuery();
  classes::freeObject(sql_);
  for (Addr block : retiredTexts_) mem::release(block);
  if (lastText_) mem::release(lastText_);
}

// Copies the text up to its first NUL into a block of script memory and returns that block's
// address. A new block's capacity is the smallest power of two from 64 that holds the text and its
// terminator: 100 characters need 101 bytes, so 128. An outgrown block is turned into an empty
// string and kept until destruction, so addresses already handed out still point at a string.
Addr CDataSet::storeLastText(std::string_view text) {
  const size_t length = std::min(text.size(), text.find('\0'));
  if (length + 1 > lastCapacity_) {
    size_t capacity = 64;
    while (capacity < length + 1) capacity *= 2;
    const Addr block = mem::allocate(capacity);
    if (lastText_) {
      mem::store<uint8_t>(lastText_, 0);
      retiredTexts_.push_back(lastText_);
    }
    lastText_ = block;
    lastCapacity_ = capacity;
  }
  uint8_t* chars = mem::bytes(lastText_, length + 1);
  std::memcpy(chars, text.data(), length);
  chars[length] = 0;
  return lastText_;
}

CDataConnection* CDataSet::connection() const {
  return dynamic_cast<CDataConnection*>(classes::findObject(connection_));
}

void CDataSet::setConnection(CDataConnection* connection) {
  requireMainThread();
  // An ADO data set accepts only an ADO connection; other data sets accept any connection.
  if (connection && !isA(connection)) throw EConvertError("Invalid class typecast");
  if (connection == this->connection()) return;
  // The data set is closed and its prepared statement dropped before switching, because that
  // statement belongs to the old connection's database.
  close();
  unprepare();
  if (CDataConnection* old = this->connection()) old->detach(*this);
  connection_ = connection ? connection->handle() : 0;
  if (connection) connection->attach(*this);
}

bool CDataSet::isA(CDataConnection* connection) const {
  if (dynamic_cast<const CAdoDataSet*>(this)) return dynamic_cast<CAdoConnection*>(connection) != nullptr;
  return true;
}

void CDataSet::connectionGone() {
  // Drops rows, buffer and query and forgets the connection handle without firing onClose; the
  // grids are still told of the reset.
  active_ = false;
  state_ = dsBrowse;
  rows_.clear();
  buffer_.clear();
  query_ = QSqlQuery();
  prepared_ = false;
  connection_ = 0;
  changed();
}

CDataConnection& CDataSet::requireConnection() {
  CDataConnection* c = connection();
  if (!c) throw EDatabaseError("The data set has no connection");
  return *c;
}

uint32_t CDataSet::sql() {
  // The list is made again whenever the script has freed it.
  if (!classes::findObject(sql_)) {
    auto* list = new classes::CStrings(std::make_unique<SqlLines>(handle()));
    sql_ = list->handle();
  }
  return sql_;
}

void CDataSet::sqlChanged() {
  textKnown_ = false;
  if (active_) close();
  unprepare();
}

// The SQL text with its parameters; values of parameters whose names stay
// are kept when the text changes.
void CDataSet::scanText() {
  // Values carry over by parameter name. With old names a,b holding 1,2 and new text naming b,c, b
  // keeps 2 and c starts null. Parameters without a name never carry over.
  if (textKnown_) return;
  auto* list = dynamic_cast<classes::CStrings*>(classes::findObject(sql()));
  SqlText text = scanSqlText(list ? list->list().text() : std::string());
  std::vector<QVariant> values(text.names.size());
  for (size_t i = 0; i < text.names.size(); ++i)
    for (size_t j = 0; j < text_.names.size() && j < params_.size(); ++j)
      if (!text.names[i].empty() && text.names[i] == text_.names[j]) values[i] = params_[j];
  text_ = std::move(text);
  params_ = std::move(values);
  textKnown_ = true;
}

// The SQL text as a statement on the connection, prepared.
QSqlQuery CDataSet::statement() {
  QSqlQuery query(requireConnection().database());
  scanText();
  // The query is forward-only because readAll copies every row into rows_ once.
  query.setForwardOnly(true);
  if (!query.prepare(qtText(text_.text))) throwDatabaseError(query.lastError(), "The statement failed");
  return query;
}

QSqlQuery& CDataSet::run() {
  requireMainThread();
  if (!prepared_) query_ = statement();
  // positions maps each placeholder to a parameter, so a name used twice in the text binds the
  // same value twice.
  for (size_t k = 0; k < text_.positions.size(); ++k) query_.bindValue(int(k), params_[size_t(text_.positions[k])]);
  if (!query_.exec()) {
    // The error is taken before doneWithQuery, since finishing or dropping the query would lose
    // it.
    const QSqlError error = query_.lastError();
    doneWithQuery();
    throwDatabaseError(error, "The statement failed");
  }
  return query_;
}

// A prepared statement is kept for the next run; any other goes.
void CDataSet::doneWithQuery() {
  query_.finish();
  if (!prepared_) query_ = QSqlQuery();
}

void CDataSet::prepare() {
  if (prepared_) return;
  query_ = statement();
  prepared_ = true;
}

void CDataSet::unprepare() {
  prepared_ = false;
  query_ = QSqlQuery();
}

void CDataSet::open() {
  if (active_) return;
  readAll();
  row_ = 0;
  bof_ = true;
  eof_ = rows_.empty();
  changed();
  classes::fireEvent(onOpen, this);
}

// Runs the query and reads every row: the data set is then active, in
// browse state, and its current row is for the caller to set.
void CDataSet::readAll() {
  // The data set stays inactive unless every row was read, so a failed run or read leaves it
  // closed.
  active_ = false;
  state_ = dsBrowse;
  buffer_.clear();
  QSqlQuery& query = run();
  if (!query.isSelect()) {
    doneWithQuery();
    throw EDatabaseError("The SQL text returns no records");
  }
  try {
    readRows(query);
  } catch (...) {
    doneWithQuery();
    throw;
  }
  doneWithQuery();
  active_ = true;
}

void CDataSet::readRows(QSqlQuery& query) {
  fields_ = query.record();
  const int n = fields_.count();
  const int charBytes = firebirdCharBytes(requireConnection().database());
  describeFields(charBytes);
  rows_.clear();
  charge_.set(0);
  // The rows draw on the host memory budget, so that a query of more rows
  // than the machine can hold fails with "Out of memory" instead of taking
  // the host down.
  const size_t rowBytes = sizeof(std::vector<QVariant>) + size_t(n) * sizeof(QVariant);
  while (query.next()) {
    std::vector<QVariant>& row = rows_.emplace_back(size_t(n));
    size_t bytes = rowBytes;
    for (int i = 0; i < n; ++i) {
      QVariant& v = row[size_t(i)] = query.value(i);
      const int id = v.metaType().id();
      const int32_t size = info_[size_t(i)].size;
      // Only text values of a sized field with UTF8 padding are trimmed. A CHAR(3) value "ab"
      // arriving as twelve characters keeps "ab " once the part past three is blank.
      if (charBytes > 1 && size > 0 && id == QMetaType::QString) {
        // Only the padding past the field's length goes.
        QString s = v.toString();
        if (s.size() > size && s.mid(size).trimmed().isEmpty()) {
          s.truncate(size);
          v = s;
        }
      }
      // The row's cost estimate counts two bytes per UTF-16 unit of text and the length of binary
      // data.
      if (id == QMetaType::QString) bytes += size_t(v.toString().size()) * 2;
      else if (id == QMetaType::QByteArray) bytes += size_t(v.toByteArray().size());
    }
    try {
      charge_.add(bytes);
    } catch (...) {
      // When the budget refuses a row, every row read so far is dropped and the charge cleared
      // before the error goes on.
      rows_.clear();
      charge_.set(0);
      throw;
    }
  }
  // Only once every row is read: asking of the tables runs queries of its
  // own, which some engines (PostgreSQL) answer by dropping the rest of a
  // result still being read.
  describeTables();
}

// Types and sizes of the fields, and display properties for the fields
// that are new.
void CDataSet::describeFields(int charBytes) {
  const int n = fields_.count();
  // Display settings are kept for a field whose name still sits at the same position, so
  // script-set labels and widths survive a reopen.
  info_.assign(size_t(n), FieldInfo{});
  for (int i = 0; i < n; ++i) {
    const QSqlField field = fields_.field(i);
    FieldInfo& info = info_[size_t(i)];
    info.type = fieldTypeOf(field);
    info.size = info.type == ftString && field.length() > 0 ? int32_t(field.length()) : 0;
    if (charBytes > 1) info.size /= charBytes;
    if (size_t(i) >= display_.size() || display_[size_t(i)].name != field.name().toStdString()) {
      Display d;
      d.name = field.name().toStdString();
      d.label = d.name;
      const bool number = info.type == ftSmallint || info.type == ftInteger || info.type == ftWord ||
                          info.type == ftFloat || info.type == ftLargeint || info.type == ftAutoInc;
      d.alignment = number ? classes::faRight : classes::faLeft;
      // The width is the text size capped at 40; otherwise it is 10 for numbers, 18 for dates and
      // 20 for anything else, and never narrower than the label. A string of size 100 gets 40, and
      // an integer "ID" gets 10.
      int32_t width = info.size > 0 ? std::min<int32_t>(info.size, 40) : number ? 10 : info.type == ftDateTime ? 18 : 20;
      d.width = std::max<int32_t>(width, int32_t(d.label.size()));
      if (size_t(i) < display_.size()) display_[size_t(i)] = d;
      else display_.push_back(d);
    }
  }
  // Entries past the current field count are dropped.
  display_.resize(size_t(n));
}

// What the fields' tables say of them: keys and required columns, asked
// once per table.
void CDataSet::describeTables() {
  QSqlDatabase& db = requireConnection().database();
  const QString common = tableName();  // for fields the driver gives no table
  QString known;                       // the table whose columns and key are below
  QSqlRecord columns;
  QSqlIndex key;
  for (int i = 0; i < fields_.count(); ++i) {
    const QSqlField field = fields_.field(i);
    const QString table = field.tableName().isEmpty() ? common : field.tableName();
    if (table.isEmpty()) continue;
    // Columns and key are cached while consecutive fields share a table; fields that alternate
    // between tables ask again each time.
    if (table != known) {
      known = table;
      columns = db.record(table);
      key = db.primaryIndex(table);
    }
    FieldInfo& info = info_[size_t(i)];
    const int at = columns.indexOf(field.name());
    // required changes only when the table has the column; key is false when the table has no
    // primary index containing the field.
    if (at >= 0) info.required = columns.field(at).requiredStatus() == QSqlField::Required;
    info.key = key.contains(field.name());
  }
}

void CDataSet::close() {
  // onClose fires only for an open data set.
  if (!active_) return;
  active_ = false;
  state_ = dsBrowse;
  rows_.clear();
  charge_.set(0);
  buffer_.clear();
  changed();
  classes::fireEvent(onClose, this);
}

void CDataSet::reopenAtSameRecord() {
  if (!active_) return;
  const int32_t row = row_;
  readAll();
  // The row is clamped to the new rows: having been on row 7 of a result that now has 5 rows
  // leaves row 4 (counting from 0).
  row_ = rows_.empty() ? 0 : std::min<int32_t>(row, int32_t(rows_.size()) - 1);
  bof_ = row_ == 0;
  eof_ = rows_.empty();
  changed();
}

int32_t CDataSet::execSQL() {
  // Statements that change no rows give 0, as rowsChanged explains.
  const int32_t affected = rowsChanged(run());
  doneWithQuery();
  return affected;
}

// Navigation.

void CDataSet::checkActive() const {
  if (!active_) throwClosed();
}

void CDataSet::moveTo(int32_t row) {
  checkActive();
  // A pending edit is posted before the row changes.
  if (state_ != dsBrowse) post();
  const int32_t last = int32_t(rows_.size()) - 1;
  row = std::clamp(row, 0, std::max(last, 0));
  // Staying on the same row fires no scroll event and no notification.
  if (row == row_) return;
  row_ = row;
  // While controls are disabled, the move is only remembered and reported by enableControls.
  if (disabled_) currentPending_ = true;
  else notifyCurrentChanged(row_);
  classes::fireEvent(onScroll, this);
}

void CDataSet::first() {
  moveTo(0);
  bof_ = true;
  eof_ = rows_.empty();
}

void CDataSet::last() {
  moveTo(int32_t(rows_.size()) - 1);
  eof_ = true;
  bof_ = rows_.empty();
}

void CDataSet::next() { moveBy(1); }
void CDataSet::prior() { moveBy(-1); }

int32_t CDataSet::moveBy(int32_t distance) {
  checkActive();
  if (distance == 0) return 0;
  // The target is reckoned in 64 bits so that a large distance cannot overflow. bof and eof follow
  // the unclamped target: from row 2 of 5, moveBy(10) aims at 12, stops at 4, returns 2 and sets
  // eof.
  const int64_t target = int64_t(row_) + distance;
  const int64_t last = int64_t(rows_.size()) - 1;
  const int32_t to = int32_t(std::clamp<int64_t>(target, 0, std::max<int64_t>(last, 0)));
  const int32_t moved = to - row_;
  moveTo(to);
  bof_ = target < 0 || rows_.empty();
  eof_ = target > last || rows_.empty();
  return moved;
}

int32_t CDataSet::recNo() const {
  checkActive();
  // Record numbers start at 1; an empty data set gives 0.
  return rows_.empty() ? 0 : row_ + 1;
}

void CDataSet::linkMoveTo(int32_t row) {
  moveTo(row);
  bof_ = row_ == 0 && rows_.empty();
  eof_ = rows_.empty();
}

// Fields.

void CDataSet::checkField(int32_t index) const {
  if (index < 0 || index >= fieldCount()) classes::Strings::indexError(index);
}

std::string CDataSet::fieldName(int32_t index) const {
  checkField(index);
  return fields_.fieldName(index).toStdString();
}

int32_t CDataSet::fieldIndex(std::string_view name) const {
  // Names match without regard to case; a closed data set finds nothing and gives -1.
  if (!active_) return -1;
  const QString wanted = qtText(name);
  for (int i = 0; i < fields_.count(); ++i)
    if (fields_.fieldName(i).compare(wanted, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

int32_t CDataSet::fieldIndexOrRaise(std::string_view name) const {
  const int32_t index = fieldIndex(name);
  if (index < 0) throw EDatabaseError("Field '" + std::string(name) + "' not found");
  return index;
}

const CDataSet::FieldInfo& CDataSet::info(int32_t index) const {
  checkField(index);
  return info_[size_t(index)];
}

int32_t CDataSet::fieldType(int32_t index) const { return info(index).type; }
int32_t CDataSet::fieldSize(int32_t index) const { return info(index).size; }
bool CDataSet::fieldIsRequired(int32_t index) const { return info(index).required; }
bool CDataSet::isIndexField(int32_t index) const { return info(index).key; }

const QVariant& CDataSet::value(int32_t index) const {
  checkField(index);
  static const QVariant null;
  // Outside browse state the edit buffer is read instead of the stored row; an empty data set
  // gives a shared null.
  if (state_ != dsBrowse) return buffer_[size_t(index)];
  if (rows_.empty()) return null;
  return rows_[size_t(row_)][size_t(index)];
}

Variant CDataSet::variant(const QVariant& value, int32_t type) {
  std::string text;
  Variant v = variantOf(value, type, text);
  // A string comes back as the address of the shared text block, which the next stored string
  // overwrites in place when it fits.
  if (v.VType == vtString) v.setInt(int32_t(storeLastText(text)));
  return v;
}

std::string CDataSet::linkText(int32_t row, int32_t field, bool display, bool useEvent) {
  // Out-of-range rows or fields and a closed data set give empty text. While editing, the current
  // row shows the edit buffer.
  if (!active_ || field < 0 || field >= fieldCount() || row < 0 || row >= int32_t(rows_.size())) return {};
  const QVariant& v = state_ != dsBrowse && row == row_ ? buffer_[size_t(field)] : rows_[size_t(row)][size_t(field)];
  std::string text = textOf(v);
  if (onGetFieldText) {
    // The script decides the text; while it may not run, there is none.
    if (!useEvent) return {};
    classes::fireEvent(onGetFieldText, this, field, classes::textVarArg(text), display);
  }
  return text;
}

// Display properties.

CDataSet::Display& CDataSet::display(int32_t index) {
  checkField(index);
  return display_[size_t(index)];
}
const CDataSet::Display& CDataSet::display(int32_t index) const {
  checkField(index);
  return display_[size_t(index)];
}

std::string CDataSet::displayLabel(int32_t index) const { return display(index).label; }
int32_t CDataSet::displayWidth(int32_t index) const { return display(index).width; }
int32_t CDataSet::alignment(int32_t index) const { return display(index).alignment; }
bool CDataSet::fieldVisible(int32_t index) const { return display(index).visible; }

void CDataSet::setDisplayLabel(int32_t index, std::string_view text) {
  display(index).label = std::string(text);
  notifyFieldsChanged();
}
void CDataSet::setDisplayWidth(int32_t index, int32_t width) {
  // Widths are held to 0 through 1000, and alignment to 0 through 2.
  display(index).width = std::clamp(width, 0, 1000);
  notifyFieldsChanged();
}
void CDataSet::setAlignment(int32_t index, int32_t alignment) {
  display(index).alignment = std::clamp(alignment, 0, 2);
  notifyFieldsChanged();
}
void CDataSet::setFieldVisible(int32_t index, bool visible) {
  display(index).visible = visible;
  notifyFieldsChanged();
}

// Grids.

void CDataSet::changed() {
  // While controls are disabled, the reset is only remembered and sent by enableControls.
  if (disabled_) {
    resetPending_ = true;
    return;
  }
  notifyReset();
  notifyCurrentChanged(linkCurrentRow());
}

void CDataSet::enableControls() {
  // disabled_ counts nested disables, so only the last enable sends what was pending; an enable
  // with nothing disabled does nothing.
  if (disabled_ == 0 || --disabled_ > 0) return;
  if (resetPending_) notifyReset();
  if (resetPending_ || currentPending_) notifyCurrentChanged(linkCurrentRow());
  resetPending_ = currentPending_ = false;
}

// Parameters.

int32_t CDataSet::paramCount() {
  scanText();
  return int32_t(params_.size());
}

int32_t CDataSet::paramIndex(std::string_view name) {
  scanText();
  // The wanted name is lower-cased before comparing, and an empty name never matches, so it raises
  // the same error as an unknown one.
  const std::string wanted = lowerAscii(name);
  for (size_t i = 0; i < text_.names.size(); ++i)
    if (!wanted.empty() && text_.names[i] == wanted) return int32_t(i);
  throw EDatabaseError("Parameter '" + std::string(name) + "' not found");
}

QVariant& CDataSet::param(int32_t index) {
  scanText();
  // Out-of-range indexes raise the string list's index error.
  if (index < 0 || index >= int32_t(params_.size())) classes::Strings::indexError(index);
  return params_[size_t(index)];
}

void CDataSet::setParam(int32_t index, const QVariant& value) { param(index) = value; }

}  // namespace kx::sql
