/*
 * Turns stored time fields into DateTime values and back. Backend timestamps go straight through
 * DateTime::fromTimestamp, while texts go through parseIso, which reads the fraction apart from
 * the rest. The nullable date-time converter answers null itself and hands the remainder to the
 * strict one; the timestamp converter takes no texts at all. A value of the wrong type ends in
 * notADate, with typeName supplying the word for the message. All text output comes from
 * isoDateTimeText.
 */
#include "core/firestore/timestamp_converter.h"

#include <QRegularExpression>

#include <cstdlib>

namespace larkspan {

namespace {

using fb::firestore::Value;

QString typeName(const Value& value) {
  switch (value.type()) {
    case Value::Type::Null:
      return QStringLiteral("null");
    case Value::Type::Boolean:
      return QStringLiteral("bool");
    case Value::Type::Integer:
      return QStringLiteral("int");
    case Value::Type::Double:
      return QStringLiteral("double");
    case Value::Type::Timestamp:
      return QStringLiteral("Timestamp");
    case Value::Type::ServerTimestamp:
      return QStringLiteral("ServerTimestamp");
    case Value::Type::String:
      return QStringLiteral("String");
    case Value::Type::Bytes:
      return QStringLiteral("Bytes");
    case Value::Type::Reference:
      return QStringLiteral("DocumentReference");
    case Value::Type::GeoPoint:
      return QStringLiteral("GeoPoint");
    case Value::Type::Array:
      return QStringLiteral("List");
    case Value::Type::Map:
      return QStringLiteral("Map");
    case Value::Type::Sentinel:
      return QStringLiteral("FieldValue");
  }
  return QStringLiteral("unknown");
}

QString typeName(const QJsonValue& value) {
  switch (value.type()) {
    case QJsonValue::Null:
      return QStringLiteral("null");
    case QJsonValue::Bool:
      return QStringLiteral("bool");
    case QJsonValue::Double:
      // toInteger gives 0 for a number with a fraction, so 2.0 compares equal and is "int", while
      // 2.5 is compared with 0 and is "double".
      return value.toDouble() == static_cast<double>(value.toInteger()) ? QStringLiteral("int")
                                                                        : QStringLiteral("double");
    case QJsonValue::String:
      return QStringLiteral("String");
    case QJsonValue::Array:
      return QStringLiteral("List");
    case QJsonValue::Object:
      return QStringLiteral("Map");
    case QJsonValue::Undefined:
      return QStringLiteral("null");
  }
  return QStringLiteral("unknown");
}

// Being noreturn, it may stand as the last statement of a function that must return a value.
[[noreturn]] void notADate(const QString& type) {
  throw DateFormatException("Not a date: " + type);
}

DateTime parseIso(const QString& text) {
  // Qt reads at most milliseconds: the fraction is read here, the rest by Qt.
  static const QRegularExpression fraction(QStringLiteral("^(.*T\\d{2}:\\d{2}:\\d{2})[.,](\\d{1,9})(.*)$"));
  const QString trimmed = text.trimmed();
  QString base = trimmed;
  int64_t micros = 0;
  if (const auto m = fraction.match(trimmed); m.hasMatch()) {
    base = m.captured(1) + m.captured(3);
    // Padding on the right before cutting keeps the digits' place value: "5" becomes 500000, and
    // "1204567" becomes 120456, with the seventh digit dropped.
    micros = m.captured(2).leftJustified(6, QLatin1Char('0')).left(6).toLongLong();
  }
  // An offset or "Z" stays in base and is honoured; a text with neither is read as local time.
  const QDateTime parsed = QDateTime::fromString(base, Qt::ISODate);
  if (!parsed.isValid())
    throw DateFormatException("Invalid date format: " + text);
  // The fraction counts forward from the whole second, before 1970 too: "1969-12-31T23:59:59.25Z"
  // gives -1000000 + 250000 = -750000.
  return DateTime::fromMicrosSinceEpoch(parsed.toMSecsSinceEpoch() * 1000 + micros);
}

}  // namespace

QString isoDateTimeText(const DateTime& value) {
  // The milliseconds are rounded down, as microsecondOfMillisecond expects, so the two join
  // without a carry: -1 us is written as 1969-12-31T23:59:59.999999Z.
  const QDateTime utc = value.toLocalDateTime().toUTC();
  const QDate date = utc.date();
  const QTime time = utc.time();
  const int year = date.year();
  QString yearText;
  // Four digits cover the usual years; year 12000 becomes "+012000".
  if (year >= 0 && year <= 9999)
    yearText = QStringLiteral("%1").arg(year, 4, 10, QLatin1Char('0'));
  else
    yearText = (year < 0 ? QStringLiteral("-") : QStringLiteral("+")) +
               QStringLiteral("%1").arg(std::abs(year), 6, 10, QLatin1Char('0'));
  QString fraction = QStringLiteral("%1").arg(time.msec(), 3, 10, QLatin1Char('0'));
  if (const int micro = value.microsecondOfMillisecond())
    fraction += QStringLiteral("%1").arg(micro, 3, 10, QLatin1Char('0'));
  return QStringLiteral("%1-%2-%3T%4:%5:%6.%7Z")
      .arg(yearText)
      .arg(date.month(), 2, 10, QLatin1Char('0'))
      .arg(date.day(), 2, 10, QLatin1Char('0'))
      .arg(time.hour(), 2, 10, QLatin1Char('0'))
      .arg(time.minute(), 2, 10, QLatin1Char('0'))
      .arg(time.second(), 2, 10, QLatin1Char('0'))
      .arg(fraction);
}

std::optional<DateTime> NullableTimestampConverter::fromJson(const Value& value) {
  if (value.isNull())
    return std::nullopt;
  // ServerTimestamp is a type of its own and is refused here like any other non-timestamp.
  if (value.type() != Value::Type::Timestamp)
    notADate(typeName(value));
  return DateTime::fromTimestamp(value.toTimestamp());
}

Value NullableTimestampConverter::toJson(const std::optional<DateTime>& value) {
  if (!value)
    return Value();
  return Value(value->toTimestamp());
}

DateTime DateTimeValueConverter::fromJson(const Value& value) {
  if (value.type() == Value::Type::Timestamp)
    return DateTime::fromTimestamp(value.toTimestamp());
  if (value.type() == Value::Type::String)
    return parseIso(value.toString());
  notADate(typeName(value));
}

DateTime DateTimeValueConverter::fromJson(const QJsonValue& value) {
  // A JSON number is refused, never taken as a count since the epoch.
  if (value.isString())
    return parseIso(value.toString());
  notADate(typeName(value));
}

QString DateTimeValueConverter::toJson(const DateTime& value) {
  return isoDateTimeText(value);
}

std::optional<DateTime> NullableDateTimeValueConverter::fromJson(const Value& value) {
  if (value.isNull())
    return std::nullopt;
  return DateTimeValueConverter::fromJson(value);
}

std::optional<DateTime> NullableDateTimeValueConverter::fromJson(const QJsonValue& value) {
  // Looking up an absent key in a QJsonObject gives Undefined, so a missing field and an explicit
  // null both end as none.
  if (value.isNull() || value.isUndefined())
    return std::nullopt;
  return DateTimeValueConverter::fromJson(value);
}

std::optional<QString> NullableDateTimeValueConverter::toJson(const std::optional<DateTime>& value) {
  if (!value)
    return std::nullopt;
  return DateTimeValueConverter::toJson(*value);
}

}  // namespace larkspan
