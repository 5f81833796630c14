#pragma once

#include "core/firestore/date_time.h"
#include "platform/base/failure.h"
#include "platform/firebase/firestore/model/value.h"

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

// Time fields stored as backend timestamps (chat messages, inbox entries, members, posts, get-togethers), to
// the microsecond both ways: a time read and written back, or used as a cursor, is the same timestamp.
struct NullableTimestampConverter {
  static std::optional<DateTime> fromJson(const fb::firestore::Value& value);
  static fb::firestore::Value toJson(const std::optional<DateTime>& value);
};

// Time fields of models read both from documents (timestamps) and from callable results (ISO-8601 texts,
// with up to nine digits of fraction, kept to the microsecond). Written as UTC ISO-8601 text:
// "2024-03-05T07:08:09.120Z", "2024-03-05T07:08:09.120456Z" when there are microseconds; years outside
// 0..9999 with a sign and six digits.
struct DateTimeValueConverter {
  static DateTime fromJson(const fb::firestore::Value& value);
  static DateTime fromJson(const QJsonValue& value);
  static QString toJson(const DateTime& value);
};

// DateTimeValueConverter with none for a missing or null field.
struct NullableDateTimeValueConverter {
  static std::optional<DateTime> fromJson(const fb::firestore::Value& value);
  static std::optional<DateTime> fromJson(const QJsonValue& value);
  static std::optional<QString> toJson(const std::optional<DateTime>& value);
};

// The ISO-8601 text of the instant, as DateTimeValueConverter writes it.
QString isoDateTimeText(const DateTime& value);

}  // namespace larkspan
