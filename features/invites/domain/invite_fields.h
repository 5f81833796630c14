#pragma once

#include "platform/base/failure.h"
#include "platform/firebase/firestore/model/value.h"

#include <QDateTime>
#include <QString>

#include <optional>

// The strict field readers behind the invitation records: a required key that is missing, null or of the
// wrong type, and an enumerated value that is missing, throw InviteFormatException; a time that is neither a
// timestamp nor ISO-8601 text throws DateFormatException.

namespace larkspan {

class InviteFormatException : public base::Failure {
 public:
  using base::Failure::Failure;
};

namespace invite_fields {

using fb::firestore::MapValue;
using fb::firestore::Value;

// The field, or null when it is absent or null.
const Value* present(const MapValue& map, const QString& key);

QString requireText(const MapValue& map, const QString& key);
std::optional<QString> optionalText(const MapValue& map, const QString& key);
// A number, truncated toward zero.
qint64 requireInteger(const MapValue& map, const QString& key);
// A number, truncated; absent or null gives `fallback`.
qint64 optionalInteger(const MapValue& map, const QString& key, qint64 fallback);
// A boolean; absent or null gives false.
bool optionalBool(const MapValue& map, const QString& key);
// A timestamp or an ISO-8601 text, as a UTC date-time.
QDateTime requireTime(const MapValue& map, const QString& key);
std::optional<QDateTime> optionalTime(const MapValue& map, const QString& key);

// ISO-8601 text in UTC, or null.
Value timeValue(const std::optional<QDateTime>& time);
Value textValue(const std::optional<QString>& text);

// The fixed stand-in for a credential in a text form.
inline const QString kRedacted = QStringLiteral("<redacted>");
// "none" or the value's text, for text forms.
QString orNone(const std::optional<QString>& text);
QString orNone(const std::optional<QDateTime>& time);

}  // namespace invite_fields

}  // namespace larkspan
