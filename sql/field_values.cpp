// Conversions of field and parameter values (see field_values.h).
#include "sql/field_values.h"

#include <cmath>

#include <QDateTime>
#include <QSqlField>
#include <QTimeZone>

#include "runtime/datetimefuncs.h"
#include "runtime/value_text.h"
#include "runtime/variants.h"
#include "sql/qt_text.h"
#include "vm/errors.h"

namespace kx::sql {
namespace {

// Day 0 of the script's date numbers: a date becomes the number of days from here, plus the time
// as a fraction of a day.
const QDate kDayZero(1899, 12, 30);

// Types narrow enough for toInt to hold exactly; 64-bit integers are left out and are
// range-checked where they are used.
bool isIntegerType(int id) {
  switch (id) {
    case QMetaType::Int: case QMetaType::Short: case QMetaType::UShort: case QMetaType::UInt:
    case QMetaType::Char: case QMetaType::SChar: case QMetaType::UChar:
      return true;
    default:
      return false;
  }
}

}  // namespace

FieldType fieldTypeOf(const QSqlField& field) {
  switch (field.metaType().id()) {
    case QMetaType::QString: return ftString;
    case QMetaType::Short: case QMetaType::SChar: case QMetaType::Char: return ftSmallint;
    case QMetaType::UShort: case QMetaType::UChar: return ftWord;
    // A column the driver marks as filled automatically is reported as AutoInc, whether it is 32
    // or 64 bits wide.
    case QMetaType::Int: case QMetaType::UInt: return field.isAutoValue() ? ftAutoInc : ftInteger;
    case QMetaType::LongLong: case QMetaType::ULongLong: return field.isAutoValue() ? ftAutoInc : ftLargeint;
    case QMetaType::Bool: return ftBoolean;
    case QMetaType::Double: case QMetaType::Float: return ftFloat;
    case QMetaType::QDate: return ftDate;
    case QMetaType::QTime: return ftTime;
    case QMetaType::QDateTime: return ftDateTime;
    case QMetaType::QByteArray: return ftBlob;
    default: return ftUnknown;
  }
}

double toDateTime(const QDateTime& value) {
  // For example, 1900-01-01 12:00 gives 2 days and a time of 0.5, which compose joins into one
  // number.
  const qint64 days = kDayZero.daysTo(value.date());
  const double time = value.time().msecsSinceStartOfDay() / double(rt::date::kMSecsPerDay);
  return rt::date::compose(days, time);
}

QDateTime fromDateTime(double value) {
  // The upper bound is kMaxDate + 1, exclusive, so every time of day on the last valid day is
  // accepted.
  if (!std::isfinite(value) || value < rt::date::kMinDate || value >= rt::date::kMaxDate + 1)
    throw EConvertError("Invalid date and time");
  const rt::date::Stamp stamp = rt::date::stampOf(value);
  return QDateTime(kDayZero.addDays(stamp.days), QTime::fromMSecsSinceStartOfDay(stamp.msOfDay));
}

Variant variantOf(const QVariant& value, int32_t fieldType, std::string& text) {
  // A null of any type is code 7, so a null integer field does not read as 0.
  if (value.isNull()) return Variant::ofInt(vtVoid, 0);
  const int id = value.metaType().id();
  if (isIntegerType(id)) return Variant::ofInt(vtInteger, value.toInt());
  // A value from a Largeint field stays a real even when it is small; only fields of the narrower
  // integer types are narrowed to code 0.
  if ((id == QMetaType::LongLong || id == QMetaType::ULongLong) &&
      (fieldType == ftSmallint || fieldType == ftInteger || fieldType == ftWord || fieldType == ftAutoInc)) {
    const qlonglong n = value.toLongLong();
    // toLongLong wraps a huge unsigned value, e.g. 2^64 - 1 becomes -1, so the unsigned value is
    // checked against INT32_MAX as well.
    if (n >= INT32_MIN && n <= INT32_MAX && !(id == QMetaType::ULongLong && value.toULongLong() > INT32_MAX))
      return Variant::ofInt(vtInteger, int32_t(n));
  }
  switch (id) {
    case QMetaType::LongLong: case QMetaType::ULongLong: case QMetaType::Double: case QMetaType::Float:
      return Variant::ofReal(vtReal, value.toDouble());
    case QMetaType::Bool:
      return Variant::ofInt(vtBoolean, value.toBool() ? 1 : 0);
    case QMetaType::QDate: case QMetaType::QTime: case QMetaType::QDateTime:
      return Variant::ofReal(vtDateTime, dateTimeOf(value));
    case QMetaType::QString:
      // Only the text is returned here; the Variant's payload stays 0 until the caller stores the
      // text and sets its address.
      text = value.toString().toStdString();
      return Variant::ofInt(vtString, 0);
    default:
      return Variant::ofInt(vtVoid, 0);
  }
}

QVariant valueOf(const Variant& v) {
  switch (v.VType) {
    case vtInteger: case vtByte: case vtWord: case vtEnum: return v.asInt();
    // The character's first payload word becomes one UTF-16 unit.
    case vtChar: return QString(QChar(char16_t(v.Value[0])));
    case vtBoolean: return v.asInt() != 0;
    case vtReal: return v.asReal();
    case vtString: return qtText(runtime::variantText(v));
    case vtPointer: case vtObject: return v.asInt() ? QVariant(v.asInt()) : QVariant();
    // A date outside the supported range raises EConvertError here, before the value reaches a
    // field or parameter.
    case vtDateTime: return fromDateTime(v.asReal());
    default: return QVariant();
  }
}

std::string textOf(const QVariant& value) {
  if (value.isNull()) return {};
  const int id = value.metaType().id();
  if (isIntegerType(id)) return std::to_string(value.toInt());
  switch (id) {
    case QMetaType::LongLong: return std::to_string(value.toLongLong());
    case QMetaType::ULongLong: return std::to_string(value.toULongLong());
    case QMetaType::Double: case QMetaType::Float: return runtime::floatToText(value.toDouble());
    case QMetaType::Bool: return value.toBool() ? "True" : "False";
    case QMetaType::QDate: case QMetaType::QTime: case QMetaType::QDateTime:
      return runtime::dateTimeToText(dateTimeOf(value));
    // Bytes are copied unchanged, without any decoding.
    case QMetaType::QByteArray: return value.toByteArray().toStdString();
    default: return value.toString().toStdString();
  }
}

int32_t integerOf(const QVariant& value) {
  if (value.isNull()) return 0;
  const int id = value.metaType().id();
  if (isIntegerType(id) || id == QMetaType::Bool) return value.toInt();
  if (id == QMetaType::LongLong || id == QMetaType::ULongLong) {
    const qlonglong n = value.toLongLong();
    // For example, 5000000000 raises with the text '5000000000' is not a valid integer value.
    if (n < INT32_MIN || n > INT32_MAX) throw EConvertError("'" + std::to_string(n) + "' is not a valid integer value");
    return int32_t(n);
  }
  if (id == QMetaType::Double || id == QMetaType::Float) {
    const double r = value.toDouble();
    // The bounds let every number that rounds into 32 bits through: 2147483647.4 gives 2147483647,
    // 2147483647.5 raises; NaN fails the test and raises as well.
    if (!(r >= -2147483648.5 && r < 2147483647.5)) throw EConvertError("Invalid integer value");
    // lround takes halves away from zero: 2.5 gives 3 and -2.5 gives -3.
    return int32_t(std::lround(r));
  }
  return runtime::textToInt(textOf(value));
}

double realOf(const QVariant& value) {
  if (value.isNull()) return 0;
  const int id = value.metaType().id();
  if (isIntegerType(id) || id == QMetaType::LongLong || id == QMetaType::ULongLong || id == QMetaType::Double ||
      id == QMetaType::Float || id == QMetaType::Bool)
    return value.toDouble();
  // Dates and times are read as day numbers, so a date field read as a real gives the same number
  // FieldAsDateTime does.
  if (id == QMetaType::QDate || id == QMetaType::QTime || id == QMetaType::QDateTime) return dateTimeOf(value);
  return runtime::textToFloat(textOf(value));
}

double dateTimeOf(const QVariant& value) {
  if (value.isNull()) return 0;
  switch (value.metaType().id()) {
    case QMetaType::QDate: return toDateTime(QDateTime(value.toDate(), QTime(0, 0)));
    // A time alone has no day part: 06:00 gives 0.25.
    case QMetaType::QTime: return value.toTime().msecsSinceStartOfDay() / double(rt::date::kMSecsPerDay);
    case QMetaType::QDateTime: return toDateTime(value.toDateTime());
    case QMetaType::QString: {
      // Engines that keep dates as text (SQLite) give them in ISO form.
      const QString text = value.toString();
      // A date with time is tried first, then a date alone, then the runtime's own date text.
      const QDateTime iso = QDateTime::fromString(text, Qt::ISODateWithMs);
      if (iso.isValid()) return toDateTime(iso);
      const QDate day = QDate::fromString(text, Qt::ISODate);
      if (day.isValid()) return toDateTime(QDateTime(day, QTime(0, 0)));
      return runtime::textToDateTime(text.toStdString());
    }
    // Any other type is taken as a day number, as realOf reads it.
    default: return realOf(value);
  }
}

bool booleanOf(const QVariant& value) {
  if (value.isNull()) return false;
  const int id = value.metaType().id();
  if (id == QMetaType::QString || id == QMetaType::QByteArray) {
    const std::string text = textOf(value);
    // Engines that store Booleans as 0/1 or t/f are read before the runtime's rules, so "t" is
    // True and "0" is False.
    if (text == "0" || text == "1" || text == "t" || text == "f") return text == "1" || text == "t";
    return runtime::textToBool(text);
  }
  return realOf(value) != 0;
}

}  // namespace kx::sql
