#pragma once

#include "platform/base/clock.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace base {

using Duration = std::chrono::milliseconds;

namespace detail {
struct TaskControl;
}

// A task given to a Scheduler. Destroying the handle cancels the task unless it ran already, so a member
// handle ties a timer to its owner's life. Move-only.
class ScheduledTask {
 public:
  ScheduledTask() = default;
  explicit ScheduledTask(std::shared_ptr<detail::TaskControl> control);
  ScheduledTask(ScheduledTask&&) noexcept = default;
  ScheduledTask& operator=(ScheduledTask&& other) noexcept;
  ~ScheduledTask();

  // Pending and not cancelled.
  bool isActive() const;
  void cancel();

 private:
  std::shared_ptr<detail::TaskControl> control_;
};

// The one source of time and delayed work for every layer. Every delayed operation has a name,
// "<layer>.<what>"
// ("state.retry", "firestore.listen-backoff", "outbox.retry"), each layer keeping its names in one place, so
// a test can run a fake clock up to "the next retry" without sleeping.
//
// Thread: the thread that created it (the UI thread); every call comes from there, and tasks run there, each
// in an event-loop turn of its own after the call that scheduled it.
class Scheduler : public Clock {
 public:
  // Monotonic time since the scheduler started.
  virtual Duration elapsed() const = 0;

  // Runs `task` once after `delay` (0: in the next turn), unless the handle is cancelled or destroyed first.
  [[nodiscard]] virtual ScheduledTask schedule(const QString& name, Duration delay,
                                               std::function<void()> task) = 0;
  // Runs `task` in a coming turn; cannot be cancelled.
  virtual void post(const QString& name, std::function<void()> task) = 0;
};

namespace detail {

// Shared by a scheduler's queue entry and the ScheduledTask handle.
struct TaskControl {
  QString name;
  std::function<void()> task;
  std::function<void()> release;  // frees the scheduler's resources for a cancelled task
  bool active = true;

  // Runs the task once, if still active.
  void run();
  void cancel();
};

}  // namespace detail

}  // namespace base
