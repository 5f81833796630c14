#pragma once

#include <QDateTime>

namespace larkspan {

// The wall clock as code that shows or stamps "now" reads it. Injected wherever a result depends on the
// current time, so that tests can fix it. Implementations are safe to read from any thread.
class Clock {
 public:
  virtual ~Clock() = default;

  // The current moment; any time spec (callers convert as they need).
  virtual QDateTime now() const = 0;
};

// The computer's clock. Stateless; lives as long as the process.
const Clock& systemClock();

}  // namespace larkspan
