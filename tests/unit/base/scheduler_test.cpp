// The schedulers: the fake runs named tasks in due order on its own clock; the Qt one runs them on the event
// loop and honours cancellation.
#include "platform/base/fake_scheduler.h"
#include "platform/base/qt_scheduler.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <vector>

namespace base {
namespace {

using namespace std::chrono_literals;

// Time stands still until the test moves it. The clock goes from 0 to 100 ms for early, whose
// posted follow-up runs at that same time, and then to 500 ms for late.
TEST(BaseScheduler, FakeRunsTasksInDueOrderOnlyWhenAsked) {
  FakeScheduler scheduler;
  std::vector<QString> ran;
  auto late = scheduler.schedule("late", 500ms, [&] { ran.push_back("late"); });
  auto early = scheduler.schedule("early", 100ms, [&] {
    ran.push_back("early");
    scheduler.post("follow-up", [&] { ran.push_back("follow-up"); });
  });
  auto cancelled = scheduler.schedule("cancelled", 200ms, [&] { ran.push_back("cancelled"); });
  cancelled.cancel();
  {
    // The returned handle owns the task: leaving this block destroys it and cancels the task, so
    // callers must keep the handle for as long as they want the task to run.
    auto dropped = scheduler.schedule("dropped", 300ms, [&] { ran.push_back("dropped"); });
  }

  // Runs only what is due now and does not advance the clock.
  scheduler.runUntilIdle();
  EXPECT_TRUE(ran.empty()) << "nothing is due at time zero";
  EXPECT_EQ(scheduler.pending(), (std::vector<FakeScheduler::Entry>{{"early", 100ms}, {"late", 500ms}}));

  EXPECT_TRUE(scheduler.runUntil("late"));
  EXPECT_EQ(ran, (std::vector<QString>{"early", "follow-up", "late"}));
  EXPECT_EQ(scheduler.elapsed(), 500ms);
  EXPECT_EQ(scheduler.log("follow-up"), (std::vector<FakeScheduler::Entry>{{"follow-up", 100ms}}));
  // Returns false because no task of that name is left.
  EXPECT_FALSE(scheduler.runUntil("late"));
  // The fake wall clock starts at midnight UTC on 1 January 2024 and moves along with the elapsed
  // time.
  EXPECT_EQ(scheduler.now(), QDateTime(QDate(2024, 1, 1), QTime(0, 0, 0, 500), Qt::UTC));
}

TEST(BaseScheduler, FakeRunAllMovesTheClockThroughEverythingScheduledOnTheWay) {
  FakeScheduler scheduler;
  std::vector<QString> ran;
  // Declared outside the callback because a handle local to it would be destroyed on return and
  // cancel the second backoff.
  base::ScheduledTask again;
  auto first = scheduler.schedule("backoff", 1s, [&] {
    ran.push_back("backoff");
    again = scheduler.schedule("backoff", 2s, [&] { ran.push_back("backoff again"); });
  });
  auto dropped = scheduler.schedule("dropped", 10s, [&] { ran.push_back("dropped"); });
  dropped.cancel();
  EXPECT_TRUE(scheduler.has("backoff"));
  EXPECT_FALSE(scheduler.has("dropped"));

  scheduler.runAll();
  EXPECT_EQ(ran, (std::vector<QString>{"backoff", "backoff again"}));
  // 1 s plus the 2 s scheduled on the way. The cancelled task at 10 s does not pull the clock
  // forward.
  EXPECT_EQ(scheduler.elapsed(), 3s);
  EXPECT_FALSE(scheduler.has("backoff"));
}

TEST(BaseScheduler, QtRunsOnTheEventLoopAndDropsCancelledTasks) {
  std::vector<QString> ran;
  {
    QtScheduler scheduler;
    auto kept = scheduler.schedule("kept", 0ms, [&] { ran.push_back("kept"); });
    auto cancelled = scheduler.schedule("cancelled", 0ms, [&] { ran.push_back("cancelled"); });
    cancelled.cancel();
    scheduler.post("posted", [&] { ran.push_back("posted"); });
    // Far enough away to be still pending when the block ends, where its handle and the scheduler
    // are destroyed.
    auto timer = scheduler.schedule("timer", 60s, [&] { ran.push_back("timer"); });
    EXPECT_TRUE(ran.empty()) << "never inside the call that scheduled";
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, (std::vector<QString>{"kept", "posted"}));
    EXPECT_TRUE(timer.isActive());
  }
  QCoreApplication::processEvents();  // the scheduler is gone: nothing of it may run now
  EXPECT_EQ(ran.size(), 2u);
}

}  // namespace
}  // namespace base
