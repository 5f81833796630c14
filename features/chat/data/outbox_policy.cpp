/*
 * Turns an attempt count into a capped, doubling wait before redelivery.
 */
#include "features/chat/data/outbox_policy.h"

#include <algorithm>

namespace larkspan {

std::chrono::seconds OutboxPolicy::retryDelay(int attempts) {
  return std::chrono::seconds(1LL << std::clamp(attempts, 0, 6));
}

}  // namespace larkspan
