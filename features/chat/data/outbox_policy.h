#pragma once

#include <chrono>

namespace larkspan {

struct OutboxPolicy {
  // 2^attempts seconds, attempts clamped to 0..6: 1, 2, 4 ... 64 s.
  static std::chrono::seconds retryDelay(int attempts);
  // How many leases an operation failing for unknown reasons gets before it is marked failed.
  static constexpr int kUnknownAttempts = 5;
};

}  // namespace larkspan
