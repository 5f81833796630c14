/*
 * Builds and converts points in time and geographic coordinates, and rejects out-of-range values
 * at construction. The clock, QDateTime and microsecond factories split their count into whole
 * seconds and a remainder, then go through the checking constructor. Nanoseconds therefore count
 * forward from the second even before 1970, and comparing seconds first, then nanoseconds, gives
 * time order.
 */
#include "platform/firebase/firestore/model/timestamp.h"

#include "platform/firebase/firestore/util/status.h"

#include <QTimeZone>

#include <chrono>
#include <cmath>

namespace fb::firestore {

namespace {
constexpr int64_t kMinSeconds = -62135596800;  // 0001-01-01T00:00:00Z
constexpr int64_t kMaxSeconds = 253402300799;  // 9999-12-31T23:59:59Z
}  // namespace

Timestamp::Timestamp(int64_t seconds, int32_t nanoseconds) : seconds_(seconds), nanos_(nanoseconds) {
  if (nanoseconds < 0 || nanoseconds > 999999999) {
    throwInvalidArgument(QStringLiteral("Timestamp nanoseconds out of range: %1").arg(nanoseconds));
  }
  if (seconds < kMinSeconds || seconds > kMaxSeconds) {
    throwInvalidArgument(QStringLiteral("Timestamp seconds out of range: %1").arg(seconds));
  }
}

Timestamp Timestamp::now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  int64_t seconds = nanos / 1000000000;
  int64_t rest = nanos % 1000000000;
  // Division rounds toward zero, so a clock before 1970 leaves a negative remainder; borrowing one
  // second brings it back into range.
  if (rest < 0) {
    rest += 1000000000;
    --seconds;
  }
  return Timestamp(seconds, static_cast<int32_t>(rest));
}

Timestamp Timestamp::fromDateTime(const QDateTime& time) {
  const qint64 ms = time.toMSecsSinceEpoch();
  int64_t seconds = ms / 1000;
  int64_t rest = ms % 1000;
  if (rest < 0) {
    rest += 1000;
    --seconds;
  }
  return Timestamp(seconds, static_cast<int32_t>(rest * 1000000));
}

Timestamp Timestamp::fromMicros(int64_t micros) {
  int64_t seconds = micros / 1000000;
  int64_t rest = micros % 1000000;
  // For -1 microsecond the division gives 0 and -1; the borrow turns that into second -1 with
  // 999,999,000 nanoseconds.
  if (rest < 0) {
    rest += 1000000;
    --seconds;
  }
  return Timestamp(seconds, static_cast<int32_t>(rest * 1000));
}

QDateTime Timestamp::toDateTime() const {
  // The nanoseconds are not negative, so dropping digits moves to the earlier millisecond on both
  // sides of 1970.
  return QDateTime::fromMSecsSinceEpoch(seconds_ * 1000 + nanos_ / 1000000, Qt::UTC);
}

QString Timestamp::toString() const {
  const QDateTime base = QDateTime::fromSecsSinceEpoch(seconds_, Qt::UTC);
  return base.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) +
         QStringLiteral(".%1Z").arg(nanos_, 9, 10, QChar('0'));
}

GeoPoint::GeoPoint(double latitude, double longitude) : latitude_(latitude), longitude_(longitude) {
  // NaN passes both range comparisons, so only the isfinite test catches it.
  if (!std::isfinite(latitude) || latitude < -90 || latitude > 90) {
    throwInvalidArgument(QStringLiteral("Latitude must be in [-90, 90]: %1").arg(latitude));
  }
  if (!std::isfinite(longitude) || longitude < -180 || longitude > 180) {
    throwInvalidArgument(QStringLiteral("Longitude must be in [-180, 180]: %1").arg(longitude));
  }
}

}  // namespace fb::firestore
