/*
 * Provides one process-wide clock that reads UTC; the first call constructs it, thread-safely.
 */
#include "platform/base/clock.h"

namespace base {

namespace {

class SystemClock final : public Clock {
 public:
  QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
};

}  // namespace

const Clock& systemClock() {
  static const SystemClock clock;
  return clock;
}

}  // namespace base
