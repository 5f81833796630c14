/*
 * Reads typed fields out of a decoded map for the record classes, and turns times and texts back
 * into map values. Every reader looks its key up through present(), which treats an absent key and
 * a stored null alike; the require readers then throw, while the optional ones give none or a
 * fallback. A value of the wrong type throws in both kinds, so optional excuses absence only.
 * Nothing is kept between calls.
 */
#include "features/invites/domain/invite_fields.h"

#include "core/firestore/timestamp_converter.h"

#include <cmath>

namespace larkspan::invite_fields {

namespace {

[[noreturn]] void fault(const QString& key, const QString& what) {
  throw InviteFormatException(QStringLiteral("\"%1\" %2").arg(key, what));
}

// The reference points into `map`, so it must not outlive it.
const Value& required(const MapValue& map, const QString& key) {
  const Value* value = present(map, key);
  if (!value)
    fault(key, QStringLiteral("is missing"));
  return *value;
}

// The range check must come before the cast, because casting a double that qint64 cannot hold is
// undefined. The bound lies just under 2^63, about 9.22e18. 3.9 gives 3 and -3.9 gives -3.
qint64 truncated(const Value& value, const QString& key) {
  if (value.type() == Value::Type::Integer)
    return value.toInteger();
  if (value.type() != Value::Type::Double)
    fault(key, QStringLiteral("is not a number"));
  const double number = value.toDouble();
  // Beyond what an integer holds (or NaN) is not a count the client can use.
  if (!std::isfinite(number) || std::fabs(number) >= 9.2e18)
    fault(key, QStringLiteral("is out of range"));
  return static_cast<qint64>(std::trunc(number));
}

// The part below a millisecond is dropped: 1999 microseconds become 1 ms.
QDateTime utcOf(const DateTime& time) {
  return QDateTime::fromMSecsSinceEpoch(time.microsSinceEpoch() / 1000, Qt::UTC);
}

}  // namespace

const Value* present(const MapValue& map, const QString& key) {
  auto it = map.find(key);
  if (it == map.end() || it->second.isNull())
    return nullptr;
  return &it->second;
}

QString requireText(const MapValue& map, const QString& key) {
  const Value& value = required(map, key);
  if (value.type() != Value::Type::String)
    fault(key, QStringLiteral("is not text"));
  return value.toString();
}

std::optional<QString> optionalText(const MapValue& map, const QString& key) {
  const Value* value = present(map, key);
  if (!value)
    return std::nullopt;
  if (value->type() != Value::Type::String)
    fault(key, QStringLiteral("is not text"));
  return value->toString();
}

qint64 requireInteger(const MapValue& map, const QString& key) {
  return truncated(required(map, key), key);
}

qint64 optionalInteger(const MapValue& map, const QString& key, qint64 fallback) {
  const Value* value = present(map, key);
  return value ? truncated(*value, key) : fallback;
}

bool optionalBool(const MapValue& map, const QString& key) {
  const Value* value = present(map, key);
  if (!value)
    return false;
  if (value->type() != Value::Type::Boolean)
    fault(key, QStringLiteral("is not a bool"));
  return value->toBool();
}

// A missing or null key fails in required() with InviteFormatException; a present value is judged
// by the converter, whose own exception passes through.
QDateTime requireTime(const MapValue& map, const QString& key) {
  return utcOf(DateTimeValueConverter::fromJson(required(map, key)));
}

std::optional<QDateTime> optionalTime(const MapValue& map, const QString& key) {
  const Value* value = present(map, key);
  if (!value)
    return std::nullopt;
  return utcOf(DateTimeValueConverter::fromJson(*value));
}

Value timeValue(const std::optional<QDateTime>& time) {
  if (!time)
    return Value();
  return isoDateTimeText(DateTime::fromQDateTime(*time));
}

Value textValue(const std::optional<QString>& text) {
  return text ? Value(*text) : Value();
}

QString orNone(const std::optional<QString>& text) {
  return text ? *text : QStringLiteral("none");
}

// Converted to UTC first, so equal moments print alike whatever zone they carry.
QString orNone(const std::optional<QDateTime>& time) {
  return time ? time->toUTC().toString(Qt::ISODateWithMs) : QStringLiteral("none");
}

}  // namespace larkspan::invite_fields
