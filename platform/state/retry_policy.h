#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <optional>

namespace state {

// When a failed provider is built again. The container asks only for ordinary failures: a programming error
// (see errors.h) and a failure passed on from a dependency are never retried.
class RetryPolicy {
 public:
  // Given the retries made so far in this run of failures (0 for the first failure) and the failure: the
  // delay before the next build, or none to stay failed.
  using Decide =
      std::function<std::optional<std::chrono::milliseconds>(int retriesSoFar, const std::exception_ptr&)>;

  // 200 ms, doubled per retry up to 6,400 ms, at most 10 retries.
  static RetryPolicy standard();
  static RetryPolicy never();
  static RetryPolicy custom(Decide decide);

  std::optional<std::chrono::milliseconds> delayFor(int retriesSoFar, const std::exception_ptr& error) const;

 private:
  explicit RetryPolicy(Decide decide);
  Decide decide_;
};

}  // namespace state
