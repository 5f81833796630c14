#pragma once

#include <QDateTime>
#include <QString>

#include <compare>
#include <cstdint>

namespace fb::firestore {

// A point in time with nanosecond precision, as the backend stores it: seconds since the Unix epoch and
// nanoseconds 0..999,999,999. Years 1 to 9999 only.
class Timestamp {
 public:
  Timestamp() = default;
  // Throws invalid-argument outside the backend's range.
  Timestamp(int64_t seconds, int32_t nanoseconds);

  static Timestamp now();
  static Timestamp fromDateTime(const QDateTime& time);  // millisecond precision, as QDateTime holds it
  static Timestamp fromMicros(int64_t micros);

  int64_t seconds() const { return seconds_; }
  int32_t nanoseconds() const { return nanos_; }
  QDateTime toDateTime() const;  // UTC, truncated to milliseconds
  int64_t toMicros() const { return seconds_ * 1000000 + nanos_ / 1000; }
  QString toString() const;  // RFC 3339 with nanoseconds

  friend auto operator<=>(const Timestamp&, const Timestamp&) = default;

 private:
  int64_t seconds_ = 0;
  int32_t nanos_ = 0;
};

// A snapshot version: the commit or read time a document state belongs to. Zero (the default) means none.
using SnapshotVersion = Timestamp;

// A latitude and longitude in degrees.
class GeoPoint {
 public:
  GeoPoint() = default;
  // Throws invalid-argument for a latitude outside [-90, 90] or a longitude outside [-180, 180].
  GeoPoint(double latitude, double longitude);
  double latitude() const { return latitude_; }
  double longitude() const { return longitude_; }
  friend auto operator<=>(const GeoPoint&, const GeoPoint&) = default;

 private:
  double latitude_ = 0;
  double longitude_ = 0;
};

}  // namespace fb::firestore
