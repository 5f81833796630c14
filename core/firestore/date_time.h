#pragma once

#include "platform/firebase/firestore/model/timestamp.h"

#include <QDateTime>

#include <compare>
#include <cstdint>

namespace larkspan {

// An instant with microsecond precision, the time of the system's models. QDateTime stops at milliseconds, so
// a time read from a document and written back (or used as a query cursor) through it would move by up to
// 999 us; this keeps every microsecond. Shown as a local QDateTime.
class DateTime {
 public:
  DateTime() = default;  // the epoch
  static DateTime fromMicrosSinceEpoch(int64_t micros) { return DateTime(micros); }
  static DateTime fromQDateTime(const QDateTime& time) { return DateTime(time.toMSecsSinceEpoch() * 1000); }
  // The backend's nanoseconds beyond the microsecond are dropped, rounding down (also before the epoch).
  static DateTime fromTimestamp(const fb::firestore::Timestamp& timestamp);

  int64_t microsSinceEpoch() const { return micros_; }
  // Throws invalid-argument outside the backend's years 1 to 9999.
  fb::firestore::Timestamp toTimestamp() const { return fb::firestore::Timestamp::fromMicros(micros_); }
  // The same instant in local time, rounded down to the millisecond.
  QDateTime toLocalDateTime() const;
  int microsecondOfMillisecond() const;  // 0..999

  friend auto operator<=>(const DateTime&, const DateTime&) = default;

 private:
  explicit DateTime(int64_t micros) : micros_(micros) {}
  int64_t micros_ = 0;
};

}  // namespace larkspan
