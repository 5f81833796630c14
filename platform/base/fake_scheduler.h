#pragma once

#include "platform/base/scheduler.h"
#include "platform/base/thread_affinity.h"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace base {

// A scheduler for tests: time stands still until the test moves it, and tasks run only inside the calls
// below, in order of due time (then of scheduling). Retry schedules, idle timers and disposal are tested
// without sleeping. Each run also lets Qt process its posted events, so coroutines resumed through Qt move on
// too.
class FakeScheduler final : public Scheduler {
 public:
  struct Entry {
    QString name;
    Duration at;  // due time (pending) or run time (log)
    friend bool operator==(const Entry&, const Entry&) = default;
  };

  // Wall-clock time at elapsed() zero; 2024-01-01 00:00 UTC by default.
  explicit FakeScheduler(QDateTime start = {});
  ~FakeScheduler() override;

  Duration elapsed() const override { return now_; }
  QDateTime now() const override;
  ScheduledTask schedule(const QString& name, Duration delay, std::function<void()> task) override;
  void post(const QString& name, std::function<void()> task) override;

  // Runs every task that is due now, and what those schedule for now, until none is left.
  void runUntilIdle();
  // Moves the clock forward by `by`, running each task as its due time is reached, then runs until idle.
  void advance(Duration by);
  // Moves the clock to the next pending task named `name` and runs through it; false when none is pending.
  bool runUntil(const QString& name);
  // Moves the clock through every pending task, and what those schedule, until none is left.
  void runAll();

  bool has(const QString& name) const;

  // Tasks not yet run, by due time.
  std::vector<Entry> pending() const;
  std::vector<Entry> pending(const QString& name) const;
  // Every task run so far, with the time it ran.
  const std::vector<Entry>& log() const { return log_; }
  std::vector<Entry> log(const QString& name) const;

 private:
  using Key = std::pair<Duration, std::uint64_t>;
  std::shared_ptr<detail::TaskControl> add(const QString& name, Duration delay, std::function<void()> task);
  bool runOneDueBy(Duration limit);
  void processQtEvents();

  ThreadAffinity thread_;
  QDateTime start_;
  Duration now_{0};
  std::uint64_t sequence_ = 0;
  std::map<Key, std::shared_ptr<detail::TaskControl>> queue_;
  std::vector<Entry> log_;
};

}  // namespace base
