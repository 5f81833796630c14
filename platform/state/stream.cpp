/*
 * Runs a held cancel function at most once, on cancel(), destruction or being assigned over; moves
 * hand it on.
 */
#include "platform/state/stream.h"

namespace state {

StreamSubscription::StreamSubscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}

StreamSubscription::StreamSubscription(StreamSubscription&& other) noexcept
    : cancel_(std::move(other.cancel_)) {
  // A moved-from std::function is unspecified and could otherwise cancel again.
  other.cancel_ = nullptr;
}

StreamSubscription& StreamSubscription::operator=(StreamSubscription&& other) noexcept {
  if (this != &other) {
    cancel();
    cancel_ = std::move(other.cancel_);
    other.cancel_ = nullptr;
  }
  return *this;
}

StreamSubscription::~StreamSubscription() {
  cancel();
}

void StreamSubscription::cancel() {
  if (auto cancel = std::move(cancel_)) {
    // Emptied before the call, so a nested cancel() does nothing.
    cancel_ = nullptr;
    cancel();
  }
}

}  // namespace state
