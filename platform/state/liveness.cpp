/*
 * Decides whether work begun under a provider may still write, from the shared life record, a
 * build number and an optional chain of conditions.
 */
#include "platform/state/liveness.h"

#include "platform/state/detail/element.h"

#include <utility>

namespace state {

Liveness::Liveness(std::shared_ptr<detail::ElementLife> life, std::uint64_t generation)
    : life_(std::move(life)), generation_(generation) {}

bool Liveness::isLive() const {
  if (!life_ || !life_->element)
    return false;
  if (generation_ != 0 && life_->generation != generation_)
    return false;
  return !condition_ || condition_();
}

Liveness Liveness::andWhile(std::function<bool()> stillValid) const {
  Liveness next = *this;
  // Earlier conditions run first: a.andWhile(b).andWhile(c) asks b, and asks c only if b held.
  next.condition_ = [previous = condition_, stillValid = std::move(stillValid)] {
    return (!previous || previous()) && stillValid();
  };
  return next;
}

}  // namespace state
