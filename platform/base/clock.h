#pragma once

#include <QDateTime>

namespace base {

// The wall clock, as everything that shows, stamps or compares "now" reads it. Injected wherever a result
// depends on the current time, so tests can fix it; the scheduler is one. Implementations are safe to read
// from any thread.
class Clock {
 public:
  virtual ~Clock() = default;

  // The current moment; any time spec (callers convert as they need).
  virtual QDateTime now() const = 0;
};

// The computer's clock. Stateless; lives as long as the process.
const Clock& systemClock();

}  // namespace base
