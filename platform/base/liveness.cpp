/*
 * Checks the owner's weak reference before the conditions, and asks those in the order they were
 * added, stopping at the first that fails.
 */
#include "platform/base/liveness.h"

#include <utility>

namespace base {

bool Liveness::isLive() const {
  if (anchor_.expired())
    return false;
  return !condition_ || condition_();
}

Liveness Liveness::andWhile(std::function<bool()> stillValid) const {
  Liveness next = *this;
  next.condition_ = [previous = condition_, stillValid = std::move(stillValid)] {
    return (!previous || previous()) && stillValid();
  };
  return next;
}

Lifetime::Lifetime() : anchor_(std::make_shared<const char>(0)) {}

}  // namespace base
