/*
 * Reads typed members of a JSON object and throws instead of converting between types. The
 * optional readers take a missing member and an explicit null alike as none, while the required
 * ones fail on both.
 */
#include "features/chat/domain/json_read.h"

#include "features/chat/domain/chat_json_error.h"

#include <QJsonValue>

#include <cmath>
#include <limits>

namespace larkspan::json_read {

namespace {

[[noreturn]] void wrongType(const QString& key) {
  throw ChatJsonError(QStringLiteral("The stored member \"%1\" has the wrong type.").arg(key));
}

qint64 wholeNumber(const QJsonValue& value, const QString& key) {
  if (!value.isDouble())
    wrongType(key);
  constexpr qint64 kNotIntegral = std::numeric_limits<qint64>::min();
  // The exact path comes first because a double cannot hold every integer above 2^53. The minimum
  // value serves as the mark for "not a whole number".
  const qint64 exact = value.toInteger(kNotIntegral);
  if (exact != kNotIntegral)
    return exact;
  const double real = std::trunc(value.toDouble());
  // 2.9 arrives here as 2 and -2.9 as -2. The bound lies just below 2^63 (about 9.223e18), so the
  // cast that follows stays in range.
  if (!std::isfinite(real) || std::abs(real) > 9.2e18)
    wrongType(key);
  return static_cast<qint64>(real);
}

}  // namespace

QString requiredString(const QJsonObject& object, const QString& key) {
  const QJsonValue value = object.value(key);
  if (!value.isString())
    wrongType(key);
  return value.toString();
}

std::optional<QString> optionalString(const QJsonObject& object, const QString& key) {
  const QJsonValue value = object.value(key);
  if (value.isUndefined() || value.isNull())
    return std::nullopt;
  if (!value.isString())
    wrongType(key);
  return value.toString();
}

qint64 requiredInteger(const QJsonObject& object, const QString& key) {
  return wholeNumber(object.value(key), key);
}

std::optional<qint64> optionalInteger(const QJsonObject& object, const QString& key) {
  const QJsonValue value = object.value(key);
  if (value.isUndefined() || value.isNull())
    return std::nullopt;
  return wholeNumber(value, key);
}

}  // namespace larkspan::json_read
