/*
 * Keeps tasks in a map ordered by due time and then by a running number, beside a clock that moves
 * only when a run call moves it. Both schedule() and post() queue through add(); the run calls
 * take tasks out through runOneDueBy(), which sets the clock to the due time before the task runs.
 * Qt's events are processed before the first task and after each one, so whatever they schedule
 * joins the same run.
 */
#include "platform/base/fake_scheduler.h"

#include <QCoreApplication>

#include <algorithm>
#include <stdexcept>

namespace base {

namespace {

// A loop that never goes idle is a fault in the code under test; stop it instead of hanging the test.
constexpr int kMaxTasksPerRun = 100'000;

}  // namespace

FakeScheduler::FakeScheduler(QDateTime start)
    : start_(start.isValid() ? start : QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC)) {}

FakeScheduler::~FakeScheduler() {
  // Handles that outlive the scheduler must not reach back into it.
  for (auto& [key, control] : queue_)
    control->release = nullptr;
}

QDateTime FakeScheduler::now() const {
  return start_.addMSecs(now_.count());
}

std::shared_ptr<detail::TaskControl> FakeScheduler::add(const QString& name, Duration delay,
                                                        std::function<void()> task) {
  thread_.check("FakeScheduler");
  auto control = std::make_shared<detail::TaskControl>();
  control->name = name;
  control->task = std::move(task);
  // A negative delay counts as zero, and the sequence number keeps equal due times apart and in
  // scheduling order. With now_ at 500 ms, delays of -20 and 0 both give 500 and run in the order
  // they were added.
  const Key key{now_ + std::max(delay, Duration::zero()), sequence_++};
  queue_.emplace(key, control);
  control->release = [this, key] { queue_.erase(key); };
  return control;
}

ScheduledTask FakeScheduler::schedule(const QString& name, Duration delay, std::function<void()> task) {
  return ScheduledTask(add(name, delay, std::move(task)));
}

void FakeScheduler::post(const QString& name, std::function<void()> task) {
  // The handle is not given out, so the queue entry alone keeps the control alive until the task
  // runs.
  add(name, Duration::zero(), std::move(task));
}

bool FakeScheduler::runOneDueBy(Duration limit) {
  if (queue_.empty() || queue_.begin()->first.first > limit)
    return false;
  // The entry leaves the queue before the task runs, so the task may itself schedule, cancel or
  // move the clock.
  auto node = queue_.extract(queue_.begin());
  auto control = std::move(node.mapped());
  now_ = std::max(now_, node.key().first);
  control->release = nullptr;
  log_.push_back({control->name, now_});
  control->run();
  return true;
}

void FakeScheduler::processQtEvents() {
  if (QCoreApplication::instance())
    QCoreApplication::processEvents();
}

void FakeScheduler::runUntilIdle() {
  thread_.check("FakeScheduler");
  int ran = 0;
  processQtEvents();
  while (runOneDueBy(now_)) {
    if (++ran > kMaxTasksPerRun)
      throw std::logic_error("FakeScheduler: never became idle");
    processQtEvents();
  }
}

void FakeScheduler::advance(Duration by) {
  thread_.check("FakeScheduler");
  // From 0 with tasks due at 30 and 80, advance(100) runs them with the clock at 30 and 80, then
  // leaves it at 100.
  const Duration target = now_ + by;
  int ran = 0;
  processQtEvents();
  while (runOneDueBy(target)) {
    if (++ran > kMaxTasksPerRun)
      throw std::logic_error("FakeScheduler: never became idle");
    processQtEvents();
  }
  now_ = std::max(now_, target);
}

bool FakeScheduler::runUntil(const QString& name) {
  for (const auto& [key, control] : queue_) {
    if (control->name == name) {
      // The map is in due order, so the first match is the earliest. Running tasks changes the
      // queue, so the loop must not go on after this call.
      advance(key.first - now_);
      return true;
    }
  }
  return false;
}

void FakeScheduler::runAll() {
  thread_.check("FakeScheduler");
  int ran = 0;
  processQtEvents();
  while (!queue_.empty()) {
    // The limit is the earliest due time itself, so each pass runs one task. A task that keeps
    // rescheduling itself ends in the exception below.
    runOneDueBy(queue_.begin()->first.first);
    if (++ran > kMaxTasksPerRun)
      throw std::logic_error("FakeScheduler: never became idle");
    processQtEvents();
  }
}

bool FakeScheduler::has(const QString& name) const {
  return std::any_of(queue_.begin(), queue_.end(),
                     [&](const auto& entry) { return entry.second->name == name; });
}

std::vector<FakeScheduler::Entry> FakeScheduler::pending() const {
  std::vector<Entry> out;
  for (const auto& [key, control] : queue_)
    out.push_back({control->name, key.first});
  return out;
}

std::vector<FakeScheduler::Entry> FakeScheduler::pending(const QString& name) const {
  std::vector<Entry> out;
  for (const auto& [key, control] : queue_) {
    if (control->name == name)
      out.push_back({control->name, key.first});
  }
  return out;
}

std::vector<FakeScheduler::Entry> FakeScheduler::log(const QString& name) const {
  std::vector<Entry> out;
  for (const auto& entry : log_) {
    if (entry.name == name)
      out.push_back(entry);
  }
  return out;
}

}  // namespace base
