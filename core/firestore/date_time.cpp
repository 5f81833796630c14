/*
 * Splits microsecond counts so that the local time and its leftover microseconds add up.
 */
#include "core/firestore/date_time.h"

namespace larkspan {

namespace {
// Plain division rounds toward zero; this rounds down: floorDiv(-1, 1000) is -1, leaving 999 us.
int64_t floorDiv(int64_t a, int64_t b) {
  return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0);
}
}  // namespace

DateTime DateTime::fromTimestamp(const fb::firestore::Timestamp& timestamp) {
  return DateTime(timestamp.seconds() * 1000000 + timestamp.nanoseconds() / 1000);
}

QDateTime DateTime::toLocalDateTime() const {
  return QDateTime::fromMSecsSinceEpoch(floorDiv(micros_, 1000), Qt::LocalTime);
}

int DateTime::microsecondOfMillisecond() const {
  return static_cast<int>(micros_ - floorDiv(micros_, 1000) * 1000);
}

}  // namespace larkspan
