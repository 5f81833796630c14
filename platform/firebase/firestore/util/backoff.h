#pragma once

#include "platform/firebase/firestore/util/timers.h"

#include <QString>

#include <functional>
#include <memory>
#include <random>

namespace fb::firestore {

// Exponential backoff with jitter for reconnecting streams and resending writes: the first retry runs at
// once, then 1 s, growing by 1.5 up to 60 s, each delay jittered by +/- 50 %. reset() after a success.
class ExponentialBackoff {
 public:
  // `timer` names the delayed attempts on the scheduler (one of TimerId).
  ExponentialBackoff(Scheduler& scheduler, QString timer,
                     std::chrono::milliseconds initial = std::chrono::seconds(1), double factor = 1.5,
                     std::chrono::milliseconds max = std::chrono::seconds(60));

  void backoffAndRun(std::function<void()> operation);
  void reset() { current_ = std::chrono::milliseconds(0); }
  // The next attempt goes at the longest delay (after a resource-exhausted answer).
  void resetToMax() { current_ = max_; }
  void cancel() { pending_.cancel(); }
  bool pending() const { return pending_.isActive(); }

 private:
  Scheduler& scheduler_;
  QString timer_;
  std::chrono::milliseconds initial_;
  double factor_;
  std::chrono::milliseconds max_;
  std::chrono::milliseconds current_{0};
  base::ScheduledTask pending_;
  std::minstd_rand random_{std::random_device{}()};
};

}  // namespace fb::firestore
