#pragma once

#include "platform/base/failure.h"
#include "platform/firebase/firestore/model/timestamp.h"
#include "platform/firebase/firestore/model/value.h"

#include <QDateTime>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace larkspan {

// A field that is not a date: "Not a date: <type>", or the date parser's own message for a text that is not
// an ISO-8601 date-time. The model reader that asked fails with it.
class DateFormatException : public base::Failure {
 public:
  using base::Failure::Failure;
};

// Time fields stored as backend timestamps (chat messages, inbox entries, members, posts, get-togethers).
// Read as local date-times of the same instant. QDateTime holds milliseconds, so finer digits are dropped.
struct NullableTimestampConverter {
  static std::optional<QDateTime> fromJson(const fb::firestore::Value& value);
  static fb::firestore::Value toJson(const std::optional<QDateTime>& value);
};

// Time fields of models read both from documents (timestamps) and from callable results (ISO-8601 texts).
// Written as UTC ISO-8601 text: "2024-03-05T07:08:09.120Z"; years outside 0..9999 with a sign and six digits.
struct DateTimeValueConverter {
  static QDateTime fromJson(const fb::firestore::Value& value);
  static QDateTime fromJson(const QJsonValue& value);
  static QString toJson(const QDateTime& value);
};

// DateTimeValueConverter with none for a missing or null field.
struct NullableDateTimeValueConverter {
  static std::optional<QDateTime> fromJson(const fb::firestore::Value& value);
  static std::optional<QDateTime> fromJson(const QJsonValue& value);
  static std::optional<QString> toJson(const std::optional<QDateTime>& value);
};

// The ISO-8601 text of the instant, as DateTimeValueConverter writes it.
QString isoDateTimeText(const QDateTime& value);

}  // namespace larkspan
