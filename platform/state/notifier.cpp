/*
 * Ties a notifier to its provider through the shared life record, whose null element marks
 * disposal.
 */
#include "platform/state/notifier.h"

namespace state {

NotifierBase::~NotifierBase() = default;

base::Liveness NotifierBase::liveness() const {
  return detail::livenessOf(life_, 0);
}

base::Liveness NotifierBase::buildLiveness() const {
  // Reads the generation at the moment of the call: a token first taken after a co_await could
  // belong to a newer build.
  return detail::livenessOf(life_, life_ ? life_->generation : 0);
}

Ref& NotifierBase::ref() {
  if (!element() || !ref_)
    throwDisposed();
  return *ref_;
}

KeepAliveLink NotifierBase::keepAlive() {
  if (!element())
    throwDisposed();
  return KeepAliveLink(life_);
}

detail::ElementBase* NotifierBase::element() const {
  return life_ ? life_->element : nullptr;
}

void NotifierBase::throwDisposed() const {
  throw DisposedError(life_ ? life_->name : QStringLiteral("a notifier"));
}

}  // namespace state
