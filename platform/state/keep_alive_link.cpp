/*
 * Registers a hold on an element at construction and gives it back once, on release() or
 * destruction. The link shares the life record, so it does nothing once the element is gone.
 */
#include "platform/state/keep_alive_link.h"

#include "platform/state/detail/element.h"
#include "platform/state/detail/graph.h"

#include <utility>

namespace state {

KeepAliveLink::KeepAliveLink(std::shared_ptr<detail::ElementLife> life) : life_(std::move(life)) {
  if (life_ && life_->element) {
    life_->element->graph().checkThread();
    life_->element->addKeepAliveLink();
  } else {
    life_.reset();
  }
}

KeepAliveLink::KeepAliveLink(KeepAliveLink&& other) noexcept : life_(std::move(other.life_)) {}

KeepAliveLink& KeepAliveLink::operator=(KeepAliveLink&& other) noexcept {
  if (this != &other) {
    // Gives back the current hold before life_ is overwritten.
    release();
    life_ = std::move(other.life_);
  }
  return *this;
}

KeepAliveLink::~KeepAliveLink() {
  release();
}

bool KeepAliveLink::isHeld() const {
  return life_ && life_->element;
}

void KeepAliveLink::release() {
  // Emptied first, so a repeated release does nothing.
  auto life = std::move(life_);
  if (life && life->element) {
    life->element->graph().checkThread();
    life->element->releaseKeepAliveLink();
  }
}

}  // namespace state
