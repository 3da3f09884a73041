// The published methods of the connections and data sets.
#include "classes/class_builder.h"
#include "classes/component.h"
#include "sql/connection.h"
#include "sql/data_set.h"
#include "sql/errors.h"
#include "sql/field_values.h"

namespace kx::sql {
namespace {

using classes::ClassBuilder;
using classes::NoObject;
using runtime::Str;
using runtime::Var;

// Connections.
void Open(CDataConnection& self) { self.open(); }
// Each wrapper only forwards to the object, which comes last after the script's arguments.
void Close(CDataConnection& self) { self.close(); }
bool GetConnected(CDataConnection& self) { return self.connected(); }
void SetConnected(bool value, CDataConnection& self) { self.setConnected(value); }
bool GetLoginPrompt(CDataConnection& self) { return self.loginPrompt; }
void SetLoginPrompt(bool value, CDataConnection& self) { self.loginPrompt = value; }
// Two forms of one call: ADO connections publish the function, which returns the connection's
// result, and IB connections publish the procedure.
int32_t BeginTransaction(CDataConnection& self) { return self.beginTransaction(); }
void BeginTransactionProc(CDataConnection& self) { self.beginTransaction(); }
void Commit(CDataConnection& self) { self.commit(); }
void Rollback(CDataConnection& self) { self.rollback(); }
void CommitRetaining(CDataConnection& self) { self.commitRetaining(); }
void RollbackRetaining(CDataConnection& self) { self.rollbackRetaining(); }
bool InTransaction(CDataConnection& self) { return self.inTransaction(); }

// NoObject marks a constructor that is called without an instance; it returns a new connection.
CAdoConnection* CreateAdo(NoObject) { return new CAdoConnection; }
String GetConnectionString(CAdoConnection& self) { return String(self.connectionString); }
void SetConnectionString(Str value, CAdoConnection& self) { self.connectionString = std::string(value.view()); }
int32_t Execute(Str sql, CAdoConnection& self) { return self.execute(sql.view()); }

CIBConnection* CreateIB(NoObject) { return new CIBConnection; }
String GetDatabaseName(CIBConnection& self) { return String(self.databaseName); }
void SetDatabaseName(Str value, CIBConnection& self) { self.databaseName = std::string(value.view()); }
// The handle is narrowed to int32_t because script integers are 32 bits wide.
int32_t Params(CIBConnection& self) { return int32_t(self.params()); }

// Data sets.
void DsOpen(CDataSet& self) { self.open(); }
void DsClose(CDataSet& self) { self.close(); }
bool GetActive(CDataSet& self) { return self.active(); }
void SetActive(bool value, CDataSet& self) { self.setActive(value); }
CDataConnection* GetConnection(CDataSet& self) { return self.connection(); }
void SetConnection(CDataConnection* connection, CDataSet& self) { self.setConnection(connection); }
// The data set's SQL list is returned as its handle, narrowed to 32 bits like Params.
int32_t SQL(CDataSet& self) { return int32_t(self.sql()); }
void First(CDataSet& self) { self.first(); }
void Last(CDataSet& self) { self.last(); }
void Next(CDataSet& self) { self.next(); }
void Prior(CDataSet& self) { self.prior(); }
int32_t MoveBy(int32_t distance, CDataSet& self) { return self.moveBy(distance); }
bool Bof(CDataSet& self) { return self.bof(); }
bool Eof(CDataSet& self) { return self.eof(); }
bool IsEmpty(CDataSet& self) { return self.isEmpty(); }
int32_t RecordCount(CDataSet& self) { return self.recordCount(); }
int32_t RecNo(CDataSet& self) { return self.recNo(); }
int32_t FieldCount(CDataSet& self) { return self.fieldCount(); }
String FieldName(int32_t index, CDataSet& self) { return String(self.fieldName(index)); }
int32_t FieldIndex(Str name, CDataSet& self) { return self.fieldIndex(name.view()); }
int32_t FieldType(int32_t index, CDataSet& self) { return self.fieldType(index); }
int32_t FieldSize(int32_t index, CDataSet& self) { return self.fieldSize(index); }
bool FieldIsNull(int32_t index, CDataSet& self) { return self.value(index).isNull(); }
bool FieldIsRequired(int32_t index, CDataSet& self) { return self.fieldIsRequired(index); }
bool IsIndexField(int32_t index, CDataSet& self) { return self.isIndexField(index); }
// An unknown name raises here through fieldIndexOrRaise.
bool FieldByNameIsNull(Str name, CDataSet& self) { return self.value(self.fieldIndexOrRaise(name.view())).isNull(); }
// The field's own type number is passed, so a small value a driver hands over as a 64-bit integer
// still reads as code 0 for an integer field.
Variant Fields(int32_t index, CDataSet& self) { return self.variant(self.value(index), self.fieldType(index)); }
Variant FieldByName(Str name, CDataSet& self) { return Fields(self.fieldIndex(name.view()), self); }
// The Variant is converted before setValue, so a date that cannot be converted raises before the
// record enters Edit state.
void SetFields(int32_t index, Variant value, CDataSet& self) { self.setValue(index, valueOf(value)); }
void SetFieldByName(Str name, Variant value, CDataSet& self) {
  self.setValue(self.fieldIndexOrRaise(name.view()), valueOf(value));
}
// The As readers give '', 0, 0, 0 and False for a null field, through the converters in
// field_values.
String FieldAsString(int32_t index, CDataSet& self) { return String(textOf(self.value(index))); }
int32_t FieldAsInteger(int32_t index, CDataSet& self) { return integerOf(self.value(index)); }
double FieldAsReal(int32_t index, CDataSet& self) { return realOf(self.value(index)); }
double FieldAsDateTime(int32_t index, CDataSet& self) { return dateTimeOf(self.value(index)); }
bool FieldAsBoolean(int32_t index, CDataSet& self) { return booleanOf(self.value(index)); }
// A null written into an inserted record leaves that column to the table's default when the record
// is posted.
void ClearField(int32_t index, CDataSet& self) { self.setValue(index, QVariant()); }
String GetDisplayLabel(int32_t index, CDataSet& self) { return String(self.displayLabel(index)); }
void SetDisplayLabel(int32_t index, Str text, CDataSet& self) { self.setDisplayLabel(index, text.view()); }
int32_t GetDisplayWidth(int32_t index, CDataSet& self) { return self.displayWidth(index); }
void SetDisplayWidth(int32_t index, int32_t width, CDataSet& self) { self.setDisplayWidth(index, width); }
int32_t GetFieldAlignment(int32_t index, CDataSet& self) { return self.alignment(index); }
void SetFieldAlignment(int32_t index, int32_t value, CDataSet& self) { self.setAlignment(index, value); }
bool GetFieldVisible(int32_t index, CDataSet& self) { return self.fieldVisible(index); }
void SetFieldVisible(int32_t index, bool value, CDataSet& self) { self.setFieldVisible(index, value); }
void DisableControls(CDataSet& self) { self.disableControls(); }
void EnableControls(CDataSet& self) { self.enableControls(); }
bool ControlsDisabled(CDataSet& self) { return self.controlsDisabled(); }
void Edit(CDataSet& self) { self.edit(); }
void Insert(CDataSet& self) { self.insert(); }
void Append(CDataSet& self) { self.append(); }
void Post(CDataSet& self) { self.post(); }
void Cancel(CDataSet& self) { self.cancel(); }
void Delete(CDataSet& self) { self.remove(); }
int32_t State(CDataSet& self) { return self.state(); }

// The connection is the script's argument; NoObject marks that no instance is needed.
CAdoDataSet* CreateAdoDataSet(CDataConnection* connection, NoObject) { return new CAdoDataSet(connection); }
CIBDataSet* CreateIBDataSet(CDataConnection* connection, NoObject) { return new CIBDataSet(connection); }
int32_t ExecSQL(CDataSet& self) { return self.execSQL(); }
// Parameters are read with type 0, so a 64-bit integer parameter comes back as a real rather than
// code 0.
Variant GetParams(int32_t index, CDataSet& self) { return self.variant(self.param(index)); }
void SetParams(int32_t index, Var<Variant> value, CDataSet& self) { self.setParam(index, valueOf(value.get())); }
Variant GetParamByName(Str name, CDataSet& self) { return self.variant(self.param(self.paramIndex(name.view()))); }
void SetParamByName(Str name, Var<Variant> value, CDataSet& self) {
  self.setParam(self.paramIndex(name.view()), valueOf(value.get()));
}
int32_t ParamCount(CDataSet& self) { return self.paramCount(); }
void Prepare(CDataSet& self) { self.prepare(); }
void UnPrepare(CDataSet& self) { self.unprepare(); }

// The bases are entered in the registry, without a constructor, because the
// script reaches their methods under their own names.
void publishConnection() {
  // Methods that both connection kinds share are published once on the base; each kind adds its
  // own constructor and calls.
  auto c = classes::publishClass<CDataConnection>();
  c.method<&Open>("Open");
  c.method<&Close>("Close");
  c.method<&GetConnected>("GetConnected");
  c.method<&SetConnected>("SetConnected");
  c.method<&GetLoginPrompt>("GetLoginPrompt");
  c.method<&SetLoginPrompt>("SetLoginPrompt");
  c.method<&Commit>("Commit");
  c.method<&Rollback>("Rollback");
  c.method<&InTransaction>("InTransaction");
  // Each handler name is bound to the field that stores the script's handler.
  c.handler<&CDataConnection::onConnect>("OnConnect");
  c.handler<&CDataConnection::onDisconnect>("OnDisconnect");
  c.handler<&CDataConnection::onLogin>("OnLogin");

  auto ado = classes::publishClass<CAdoConnection>();
  ado.method<&CreateAdo>("__Create");
  ado.method<&GetConnectionString>("GetConnectionString");
  ado.method<&SetConnectionString>("SetConnectionString");
  ado.method<&Execute>("Execute");
  ado.method<&BeginTransaction>("BeginTransaction");

  auto ib = classes::publishClass<CIBConnection>();
  ib.method<&CreateIB>("__Create");
  ib.method<&GetDatabaseName>("GetDatabaseName");
  ib.method<&SetDatabaseName>("SetDatabaseName");
  ib.method<&Params>("Params");
  ib.method<&BeginTransactionProc>("BeginTransaction");
  // The retaining commit and rollback are published only on IB connections.
  ib.method<&CommitRetaining>("CommitRetaining");
  ib.method<&RollbackRetaining>("RollbackRetaining");
}

void publishDataSet() {
  // As with connections, every method the two data set kinds share is published on the base, which
  // gets no constructor.
  auto c = classes::publishClass<CDataSet>();
  c.method<&DsOpen>("Open");
  c.method<&DsClose>("Close");
  c.method<&GetActive>("GetActive");
  c.method<&SetActive>("SetActive");
  c.method<&GetConnection>("GetConnection");
  c.method<&SetConnection>("SetConnection");
  c.method<&SQL>("SQL");
  c.method<&First>("First");
  c.method<&Last>("Last");
  c.method<&Next>("Next");
  c.method<&Prior>("Prior");
  c.method<&MoveBy>("MoveBy");
  c.method<&Bof>("Bof");
  c.method<&Eof>("Eof");
  c.method<&IsEmpty>("IsEmpty");
  c.method<&RecordCount>("RecordCount");
  c.method<&RecNo>("RecNo");
  c.method<&FieldCount>("FieldCount");
  c.method<&FieldName>("FieldName");
  c.method<&FieldIndex>("FieldIndex");
  c.method<&FieldType>("FieldType");
  c.method<&FieldSize>("FieldSize");
  c.method<&FieldIsNull>("FieldIsNull");
  c.method<&FieldIsRequired>("FieldIsRequired");
  c.method<&IsIndexField>("IsIndexField");
  c.method<&FieldByNameIsNull>("FieldByNameIsNull");
  c.method<&Fields>("Fields");
  c.method<&FieldByName>("FieldByName");
  c.method<&SetFields>("SetFields");
  c.method<&SetFieldByName>("SetFieldByName");
  c.method<&FieldAsString>("FieldAsString");
  c.method<&FieldAsInteger>("FieldAsInteger");
  c.method<&FieldAsReal>("FieldAsReal");
  c.method<&FieldAsDateTime>("FieldAsDateTime");
  c.method<&FieldAsBoolean>("FieldAsBoolean");
  c.method<&ClearField>("ClearField");
  c.method<&GetDisplayLabel>("GetDisplayLabel");
  c.method<&SetDisplayLabel>("SetDisplayLabel");
  c.method<&GetDisplayWidth>("GetDisplayWidth");
  c.method<&SetDisplayWidth>("SetDisplayWidth");
  c.method<&GetFieldAlignment>("GetFieldAlignment");
  c.method<&SetFieldAlignment>("SetFieldAlignment");
  c.method<&GetFieldVisible>("GetFieldVisible");
  c.method<&SetFieldVisible>("SetFieldVisible");
  c.method<&DisableControls>("DisableControls");
  c.method<&EnableControls>("EnableControls");
  c.method<&ControlsDisabled>("ControlsDisabled");
  c.method<&Edit>("Edit");
  c.method<&Insert>("Insert");
  c.method<&Append>("Append");
  c.method<&Post>("Post");
  c.method<&Cancel>("Cancel");
  c.method<&Delete>("Delete");
  c.method<&State>("State");
  c.method<&ExecSQL>("ExecSQL");
  c.method<&GetParams>("GetParams");
  c.method<&SetParams>("SetParams");
  c.method<&GetParamByName>("GetParamByName");
  c.method<&SetParamByName>("SetParamByName");
  c.method<&ParamCount>("ParamCount");
  // The handler fields start at 0, which the data set treats as no handler set.
  c.handler<&CDataSet::onOpen>("OnOpen");
  c.handler<&CDataSet::onClose>("OnClose");
  c.handler<&CDataSet::onScroll>("OnScroll");
  c.handler<&CDataSet::onGetFieldText>("OnGetFieldText");

  // ADO data sets add only a constructor; Prepare and UnPrepare are published only for IB data
  // sets.
  classes::publishClass<CAdoDataSet>().method<&CreateAdoDataSet>("__Create");
  auto ib = classes::publishClass<CIBDataSet>();
  ib.method<&CreateIBDataSet>("__Create");
  ib.method<&Prepare>("Prepare");
  ib.method<&UnPrepare>("UnPrepare");
}

}  // namespace

void registerDatabaseClasses() {
  // The component class is registered first, and each of the two calls after it publishes its base
  // before the kinds.
  classes::registerComponentClass();
  publishConnection();
  publishDataSet();
}

}  // namespace kx::sql
