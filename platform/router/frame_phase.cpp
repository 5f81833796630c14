#include "platform/router/frame_phase.h"

#include <QMetaObject>

#include <exception>

namespace router {

void FramePhase::addPostFrameCallback(Callback callback) {
  if (isBuildingFrame()) {
    callbacks_.push_back(std::move(callback));
  } else {
    QMetaObject::invokeMethod(this, std::move(callback), Qt::QueuedConnection);
  }
}

FramePhase::Scope::Scope(FramePhase& phase) : phase_(phase) {
  ++phase_.depth_;
}

FramePhase::Scope::~Scope() {
  phase_.leave();
}

void FramePhase::leave() {
  if (--depth_ > 0)
    return;
  std::vector<Callback> due;
  due.swap(callbacks_);
  // A pass that ends by an exception leaves its callbacks to the event loop rather than run them while
  // unwinding.
  const bool unwinding = std::uncaught_exceptions() > 0;
  for (Callback& callback : due) {
    if (unwinding) {
      QMetaObject::invokeMethod(this, std::move(callback), Qt::QueuedConnection);
    } else {
      callback();
    }
  }
}

}  // namespace router
