// Values between the database and the script: field types, the Variant
// records fields and parameters cross in, and the texts of values.
#pragma once

#include <cstdint>
#include <string>

#include <QVariant>

#include "vm/value_types.h"

class QSqlField;

namespace kx::sql {

// Field type numbers as scripts know them.
enum FieldType : int32_t {
  ftUnknown = 0, ftString = 1, ftSmallint = 2, ftInteger = 3, ftWord = 4, ftBoolean = 5, ftFloat = 6,
  ftCurrency = 7, ftBCD = 8, ftDate = 9, ftTime = 10, ftDateTime = 11, ftBytes = 12, ftVarBytes = 13,
  ftAutoInc = 14, ftBlob = 15, ftMemo = 16, ftLargeint = 25
};

// The type number of a field, from the type the driver declares for it.
FieldType fieldTypeOf(const QSqlField& field);

// A field's value as a Variant: integers code 0, wider integers and
// floating-point numbers code 3, dates and times code 14, Booleans code 2
// (payload 1 or 0), texts code 4 with their text stored in lastText (the
// payload is then the machine address of lastText's copy, which the caller
// makes), everything else (null, bytes) code 7.  For code 4 the caller
// fills the payload.
// A value of a field of an integer type (2, 3, 4, 14) that fits 32 bits
// is code 0 whatever width the driver handed it over in.
Variant variantOf(const QVariant& value, int32_t fieldType, std::string& text);

// A parameter's value from a script Variant: codes 0, 5, 6, 12 integer; 1
// a one-character text; 2 Boolean; 3 double; 4 text; 8 and 9 the payload as
// an integer, null when 0; 14 a date and time; anything else null.
QVariant valueOf(const Variant& v);

// The text of a value as scripts write it (numbers and dates as the
// runtime formats them, null as '').
std::string textOf(const QVariant& value);
int32_t integerOf(const QVariant& value);
double realOf(const QVariant& value);
double dateTimeOf(const QVariant& value);
bool booleanOf(const QVariant& value);

// TDateTime and Qt's dates.
double toDateTime(const QDateTime& value);
QDateTime fromDateTime(double value);

}  // namespace kx::sql
