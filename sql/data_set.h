// CDataSet and its two kinds: the results of a query, buffered, with a
// current record that moves both ways.
//
// Opening runs the SQL text and reads every row into memory; navigation,
// field access and the grids work on those rows.  Editing changes one
// record in a buffer; Post writes it back with an UPDATE, INSERT or DELETE
// of the table the fields come from, keyed by the table's primary key (or,
// without one, by every original value), and changes the buffered row.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include "classes/component.h"
#include "classes/data_link.h"
#include "sql/connection.h"
#include "sql/sql_text.h"
#include "vm/host_budget.h"
#include "vm/strings.h"
#include "vm/value_types.h"

namespace kx::sql {

enum DataSetState : int32_t { dsInactive = 0, dsBrowse = 1, dsEdit = 2, dsInsert = 3 };

class CDataSet : public CComponent, public classes::DataLink {
  KX_SCRIPT_CLASS(CDataSet, CComponent)

 public:
  int32_t onOpen = 0, onClose = 0, onScroll = 0, onGetFieldText = 0;

  // State and connection.
  void open();
  void close();
  bool active() const { return active_; }
  void setActive(bool value) { value ? open() : close(); }
  CDataConnection* connection() const;
  void setConnection(CDataConnection* connection);
  uint32_t sql();  // the SQL list's handle

  // Navigation; rows are 0-based here, RecNo is row + 1.
  void first();
  void last();
  void next();
  void prior();
  int32_t moveBy(int32_t distance);
  bool bof() const { return bof_; }
  bool eof() const { return eof_; }
  bool isEmpty() const { return rows_.empty(); }
  int32_t recordCount() const { return int32_t(rows_.size()); }
  int32_t recNo() const;

  // Fields of the current record.
  int32_t fieldCount() const { return active_ ? int32_t(fields_.count()) : 0; }
  std::string fieldName(int32_t index) const;
  int32_t fieldIndex(std::string_view name) const;  // -1 when absent
  int32_t fieldIndexOrRaise(std::string_view name) const;
  int32_t fieldType(int32_t index) const;
  int32_t fieldSize(int32_t index) const;
  bool fieldIsRequired(int32_t index) const;
  bool isIndexField(int32_t index) const;
  const QVariant& value(int32_t index) const;
  // The value as a Variant (type: the field's type number, 0 for a
  // parameter); a text points into the last text.
  Variant variant(const QVariant& value, int32_t type = 0);
  void setValue(int32_t index, const QVariant& value);  // in Edit or Insert state

  // Display properties of the fields.
  std::string displayLabel(int32_t index) const;
  void setDisplayLabel(int32_t index, std::string_view text);
  int32_t displayWidth(int32_t index) const;
  void setDisplayWidth(int32_t index, int32_t width);
  int32_t alignment(int32_t index) const;
  void setAlignment(int32_t index, int32_t alignment);
  bool fieldVisible(int32_t index) const;
  void setFieldVisible(int32_t index, bool visible);

  // Editing.
  DataSetState state() const { return active_ ? state_ : dsInactive; }
  void edit();
  void insert();
  void append();
  void post();
  void cancel();
  void remove();

  // Attached grids.
  void disableControls() { ++disabled_; }
  void enableControls();
  bool controlsDisabled() const { return disabled_ > 0; }

  // Statements and parameters.
  int32_t execSQL();
  void prepare();
  void unprepare();
  bool prepared() const { return prepared_; }
  int32_t paramCount();
  int32_t paramIndex(std::string_view name);  // raises for an unknown name
  QVariant& param(int32_t index);
  void setParam(int32_t index, const QVariant& value);

  // Reads the rows again and goes back to the same record (used when a
  // retaining commit or rollback ends a transaction).
  void reopenAtSameRecord();
  // The connection is going: close and forget it.
  void connectionGone();
  // The SQL list changed: closes, unprepares, reads the text again.
  void sqlChanged();

  // DataLink.
  classes::CObject& linkObject() override { return *this; }
  bool linkActive() const override { return active_; }
  int32_t linkRowCount() const override { return recordCount(); }
  int32_t linkFieldCount() const override { return fieldCount(); }
  std::string linkFieldName(int32_t field) const override { return fieldName(field); }
  std::string linkDisplayLabel(int32_t field) const override { return displayLabel(field); }
  int32_t linkDisplayWidth(int32_t field) const override { return displayWidth(field); }
  classes::FieldAlignment linkAlignment(int32_t field) const override {
    return classes::FieldAlignment(alignment(field));
  }
  bool linkVisible(int32_t field) const override { return fieldVisible(field); }
  std::string linkText(int32_t row, int32_t field, bool display, bool useEvent) override;
  int32_t linkCurrentRow() const override { return rows_.empty() ? -1 : row_; }
  void linkMoveTo(int32_t row) override;
  bool linkControlsDisabled() const override { return controlsDisabled(); }

 protected:
  CDataSet(CDataConnection* connection);
  ~CDataSet() override;

 private:
  struct Display {
    std::string name;  // of the field it was made for
    std::string label;
    int32_t width = 0;
    int32_t alignment = 0;
    bool visible = true;
  };
  struct FieldInfo {
    int32_t type = 0, size = 0;
    bool required = false, key = false;
  };
  const FieldInfo& info(int32_t index) const;  // index checked
  Display& display(int32_t index);  // index checked
  const Display& display(int32_t index) const;
  CDataConnection& requireConnection();
  bool isA(CDataConnection* connection) const;  // a connection of the right kind
  void checkActive() const;
  void startInsert(bool atEnd);
  void checkField(int32_t index) const;
  void scanText();
  // Runs the SQL text with the parameters; a prepared statement is reused.
  QSqlQuery statement();
  QSqlQuery& run();
  void doneWithQuery();
  void readAll();
  void readRows(QSqlQuery& query);
  void describeFields(int charBytes);
  void describeTables();
  void moveTo(int32_t row);  // checks the state, posts an edit, fires OnScroll
  void setRow(int32_t row);
  void changed();            // tells the grids unless disabled
  void writeBack(DataSetState kind);
  QString tableName() const;

  bool active_ = false;
  DataSetState state_ = dsBrowse;
  uint32_t connection_ = 0;
  uint32_t sql_ = 0;
  QSqlRecord fields_;
  std::vector<Display> display_;
  std::vector<FieldInfo> info_;
  std::vector<std::vector<QVariant>> rows_;
  HostCharge charge_;  // the rows' host memory
  std::vector<QVariant> buffer_;  // the record being edited or inserted
  int32_t row_ = 0;               // current row; rows_.size() only while empty
  int32_t insertAt_ = 0;
  bool bof_ = true, eof_ = true;
  int32_t disabled_ = 0;
  bool resetPending_ = false, currentPending_ = false;
  // Parameters, scanned from the SQL text when first needed.
  SqlText text_;
  bool textKnown_ = false;
  std::vector<QVariant> params_;
  QSqlQuery query_;  // the prepared statement, when prepared_
  bool prepared_ = false;
  // The last text: a block of machine memory that each new text overwrites,
  // so a Variant read earlier points at the newest text.  A text too long
  // for it moves to a bigger block; the old one is emptied and kept until
  // the data set goes, so no earlier Variant ever points at foreign memory.
  Addr lastText_ = 0;
  size_t lastCapacity_ = 0;
  std::vector<Addr> retiredTexts_;
  Addr storeLastText(std::string_view text);
};

class CAdoDataSet : public CDataSet {
  KX_SCRIPT_CLASS(CAdoDataSet, CDataSet)

 public:
  explicit CAdoDataSet(CDataConnection* connection) : CDataSet(connection) {}
};

class CIBDataSet : public CDataSet {
  KX_SCRIPT_CLASS(CIBDataSet, CDataSet)

 public:
  explicit CIBDataSet(CDataConnection* connection) : CDataSet(connection) {}
};

}  // namespace kx::sql
