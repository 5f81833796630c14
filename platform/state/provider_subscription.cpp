/*
 * Owns one listener's registration and ends it on close, destruction or move-assignment, using the
 * raw listener pointer only while the life record still has an element.
 */
#include "platform/state/provider_subscription.h"

#include "platform/state/detail/element.h"
#include "platform/state/detail/graph.h"

#include <utility>

namespace state {

ProviderSubscription::ProviderSubscription(std::shared_ptr<detail::ElementLife> life,
                                           detail::ListenerBase* listener)
    : life_(std::move(life)), listener_(listener) {}

ProviderSubscription::ProviderSubscription(ProviderSubscription&& other) noexcept
    : life_(std::move(other.life_)), listener_(std::exchange(other.listener_, nullptr)) {}

ProviderSubscription& ProviderSubscription::operator=(ProviderSubscription&& other) noexcept {
  if (this != &other) {
    // The listener held so far must go first: overwriting the pointer would leave it registered
    // with nothing able to remove it.
    close();
    life_ = std::move(other.life_);
    listener_ = std::exchange(other.listener_, nullptr);
  }
  return *this;
}

ProviderSubscription::~ProviderSubscription() {
  close();
}

bool ProviderSubscription::isActive() const {
  return life_ && life_->element && listener_;
}

void ProviderSubscription::close() {
  // Both members are emptied before removal, so a repeated or nested close() finds nothing to do.
  auto life = std::move(life_);
  auto* listener = std::exchange(listener_, nullptr);
  if (life && life->element && listener) {
    life->element->graph().checkThread();
    life->element->removeListener(listener);
  }
}

}  // namespace state
