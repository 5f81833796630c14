#pragma once

#include "platform/state/detail/thread_affinity.h"
#include "platform/state/scheduler.h"

#include <QElapsedTimer>
#include <QObject>

namespace state {

// The production scheduler: Qt timers and queued calls on the thread's event loop. Tasks still pending when
// it is destroyed never run.
class QtScheduler final : public Scheduler {
 public:
  QtScheduler();
  ~QtScheduler() override;

  Duration elapsed() const override;
  QDateTime now() const override;
  ScheduledTask schedule(const QString& name, Duration delay, std::function<void()> task) override;
  void post(const QString& name, std::function<void()> task) override;

 private:
  detail::ThreadAffinity thread_;
  QObject context_;  // parent of the timers; queued calls die with it
  QElapsedTimer clock_;
};

}  // namespace state
