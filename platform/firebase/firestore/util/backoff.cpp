/*
 * Spaces out repeated attempts: a call schedules the operation after the current delay, jittered,
 * then raises that delay for the next call.
 */
#include "platform/firebase/firestore/util/backoff.h"

#include <algorithm>

namespace fb::firestore {

ExponentialBackoff::ExponentialBackoff(Scheduler& scheduler, QString timer, std::chrono::milliseconds initial,
                                       double factor, std::chrono::milliseconds max)
    : scheduler_(scheduler), timer_(std::move(timer)), initial_(initial), factor_(factor), max_(max) {}

void ExponentialBackoff::backoffAndRun(std::function<void()> operation) {
  std::uniform_real_distribution<double> jitter(-0.5, 0.5);
  const auto base = current_.count();
  // A base of 1000 ms gives roughly 500 to 1500 ms; a base of 0 stays 0.
  const auto delay = std::chrono::milliseconds(
      std::max<long long>(0, base + static_cast<long long>(base * jitter(random_))));
  pending_ = scheduler_.schedule(timer_, delay, std::move(operation));
  // Zero cannot grow by multiplication, so it steps to initial_ first; by default 1000 ms then
  // becomes 1500, from the unjittered value.
  if (current_.count() == 0) {
    current_ = initial_;
  } else {
    current_ = std::min(max_, std::chrono::milliseconds(static_cast<long long>(current_.count() * factor_)));
  }
}

}  // namespace fb::firestore
