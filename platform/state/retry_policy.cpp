/*
 * Answers how long to wait before a failed build is tried again by asking one stored function,
 * where an empty function means no retry.
 */
#include "platform/state/retry_policy.h"

#include <algorithm>
#include <utility>

namespace state {

namespace {

constexpr std::chrono::milliseconds kFirstDelay{200};
constexpr std::chrono::milliseconds kLongestDelay{6400};
constexpr int kMaxRetries = 10;

}  // namespace

RetryPolicy::RetryPolicy(Decide decide) : decide_(std::move(decide)) {}

RetryPolicy RetryPolicy::standard() {
  return RetryPolicy(
      [](int retriesSoFar, const std::exception_ptr&) -> std::optional<std::chrono::milliseconds> {
        // Counts 0 to 9 get a delay, 10 gets none: 200, 400, 800, 1600, 3200, then 6400 ms for
        // counts 5 to 9.
        if (retriesSoFar >= kMaxRetries)
          return std::nullopt;
        // Shift at most 5 places: 200 << 5 is the longest delay already, and a larger shift would overflow.
        return std::min(std::chrono::milliseconds(kFirstDelay.count() << std::min(retriesSoFar, 5)),
                        kLongestDelay);
      });
}

RetryPolicy RetryPolicy::never() {
  return RetryPolicy(nullptr);
}

RetryPolicy RetryPolicy::custom(Decide decide) {
  return RetryPolicy(std::move(decide));
}

std::optional<std::chrono::milliseconds> RetryPolicy::delayFor(int retriesSoFar,
                                                               const std::exception_ptr& error) const {
  // Covers never() and a custom() given an empty function; calling an empty std::function would
  // throw std::bad_function_call.
  if (!decide_)
    return std::nullopt;
  return decide_(retriesSoFar, error);
}

}  // namespace state
