#pragma once

#include "platform/base/scheduler.h"
#include "platform/base/thread_affinity.h"

#include <QElapsedTimer>
#include <QObject>

namespace base {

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
  ThreadAffinity thread_;
  QObject context_;  // parent of the timers; queued calls die with it
  QElapsedTimer clock_;
};

}  // namespace base
