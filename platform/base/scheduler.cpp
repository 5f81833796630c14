/*
 * Lets a task be run or cancelled once through the control that scheduler and handle share;
 * whichever comes first clears `active`, and the other then does nothing.
 */
#include "platform/base/scheduler.h"

#include <utility>

namespace base {

namespace detail {

void TaskControl::run() {
  if (!active)
    return;
  active = false;
  release = nullptr;
  // Moved to a local, so what the task captured is freed when this call ends, even while a handle
  // keeps the control.
  auto work = std::move(task);
  task = nullptr;
  if (work)
    work();
}

void TaskControl::cancel() {
  if (!active)
    return;
  active = false;
  task = nullptr;
  if (auto free = std::move(release))
    free();
}

}  // namespace detail

ScheduledTask::ScheduledTask(std::shared_ptr<detail::TaskControl> control) : control_(std::move(control)) {}

ScheduledTask& ScheduledTask::operator=(ScheduledTask&& other) noexcept {
  if (this != &other) {
    cancel();
    control_ = std::move(other.control_);
  }
  return *this;
}

ScheduledTask::~ScheduledTask() {
  cancel();
}

bool ScheduledTask::isActive() const {
  return control_ && control_->active;
}

void ScheduledTask::cancel() {
  if (control_)
    control_->cancel();
  control_.reset();
}

}  // namespace base
