// The update state over a scripted updater: the transition table, stale checks, the timers, and the install
// that ends the program.
#include "core/desktop/desktop_update_providers.h"
#include "desktop_updates_test_support.h"
#include "platform/base/fake_scheduler.h"
#include "platform/plugins/recording_notification_area.h"
#include "platform/plugins/recording_window_manager.h"
#include "platform/state/provider_container.h"

#include <gtest/gtest.h>

namespace larkspan {
namespace {

using S = DesktopUpdateStatus;

using testing::releaseOf;

// Each check and download waits at its gate until the test releases it with the scripted outcome.
class ScriptedUpdater final : public DesktopUpdater {
 public:
  ScriptedUpdater() : DesktopUpdater(testing::testFeed()) {}

  // Results are handed out in the order the gates open, not the order the calls were made: the
  // coroutine takes the front entry after its wait. One must be queued before the matching gate is
  // released.
  std::deque<std::function<std::optional<DesktopRelease>()>> checkResults;
  std::deque<std::function<QString(const ProgressCallback&)>> downloadResults;
  testing::Gates checks, downloads;
  QStringList installed;
  bool installFails = false;
  int checkCalls = 0;
  int downloadCalls = 0;
  int cancelCalls = 0;

  QCoro::Task<std::optional<DesktopRelease>> check() override {
    // Counted before the wait, so a test can see that a check has started while its answer is
    // still held back.
    ++checkCalls;
    co_await checks.wait();
    auto result = checkResults.front();
    // Popped before the result runs, so a result that throws is used up too and the next check
    // gets the next entry.
    checkResults.pop_front();
    co_return result();
  }
  // The callback is taken by value, so the coroutine frame keeps it alive while the download waits
  // at its gate.
  QCoro::Task<QString> download(DesktopRelease, ProgressCallback progress) override {
    ++downloadCalls;
    co_await downloads.wait();
    auto result = downloadResults.front();
    downloadResults.pop_front();
    co_return result(progress);
  }
  // A cancel ends the waiting download as the real one does: it fails with cancelled.
  void cancelDownload() override {
    ++cancelCalls;
    // With no download waiting, releaseOne would throw, and the queued failure would hit the next
    // download instead.
    if (downloads.waiting() == 0)
      return;
    // Pushed to the front so the waiting download takes this failure instead of the result
    // scripted for it. That result stays queued: with x.exe scripted, a cancel leaves x.exe for
    // the next download.
    downloadResults.push_front([](const ProgressCallback&) -> QString {
      throw DesktopUpdateFailure(DesktopUpdateFailure::Code::cancelled, QStringLiteral("cancelled"));
    });
    downloads.releaseOne();
  }
  QCoro::Task<> install(QString file) override {
    // The co_return below makes this a coroutine, so the exception is held in the task and reaches
    // whoever awaits it, not the code that merely calls install.
    if (installFails)
      throw DesktopUpdateFailure(DesktopUpdateFailure::Code::untrusted, QStringLiteral("unsigned"));
    installed << file;
    co_return;
  }
};

// Makes a scripted answer that runs only when a check's gate opens, so the release is built, or in
// fails() the exception thrown, inside the check's own coroutine.
auto offers(int build) {
  return [build] { return std::optional<DesktopRelease>(releaseOf(build)); };
}
// An empty optional is a successful answer: the check ends in upToDate, not failed.
auto nothing() {
  return [] { return std::optional<DesktopRelease>(); };
}
// The return type is spelled out because a lambda that only throws would be deduced as returning
// void.
auto fails() {
  return []() -> std::optional<DesktopRelease> {
    throw DesktopUpdateFailure(DesktopUpdateFailure::Code::feedUnavailable, QStringLiteral("down"));
  };
}

// Members are destroyed in reverse order, so the container and the notifier it holds go first,
// while the scheduler, window and updater still exist. The two recorders come before the window
// because it is built from them.
struct UpdatesFixture {
  std::shared_ptr<ScriptedUpdater> updater = std::make_shared<ScriptedUpdater>();
  plugins::RecordingWindowManager windowManager;
  plugins::RecordingNotificationArea notificationArea;
  std::shared_ptr<DesktopWindow> window = std::make_shared<DesktopWindow>(windowManager, notificationArea);
  std::shared_ptr<base::FakeScheduler> scheduler = std::make_shared<base::FakeScheduler>();
  // Optional so that a test can dispose of the container early with reset() and still look at the
  // scheduler and updater.
  std::optional<state::ProviderContainer> container;
  UpdatesFixture() {
    container.emplace(scheduler,
                      std::vector<state::Override>{desktopUpdaterProvider.overrideWithValue(
                                                       std::static_pointer_cast<DesktopUpdater>(updater)),
                                                   desktopWindowProvider.overrideWithValue(window)});
  }

  // The first read also builds the notifier, so a test that needs the untouched initial state must
  // look before it runs the scheduler.
  DesktopUpdateState state() { return container->read(desktopUpdatesProvider); }
  std::shared_ptr<DesktopUpdates> updates() { return container->notifier(desktopUpdatesProvider); }
  // Builds the notifier and lets its first check start.
  void start() {
    // Read only for its effect of building the notifier. The first check is queued on the
    // scheduler rather than run during the build, and once started it stops at its gate, leaving
    // the state at checking.
    state();
    scheduler->runUntilIdle();
  }
  void settle() { scheduler->runUntilIdle(); }
  // Starts a check and lets it end with `result`.
  void checkWith(std::function<std::optional<DesktopRelease>()> result) {
    updater->checkResults.push_back(std::move(result));
    updates()->check();
    updater->checks.releaseOne();
    settle();
  }
  // Quitting shows up as a destroy call recorded by the window manager, so the test process itself
  // keeps running.
  bool quit() const { return windowManager.calls().contains(QStringLiteral("destroy")); }
};

TEST(DesktopUpdates, ChecksRightAfterTheBuildAndEverySixHours) {
  UpdatesFixture f;
  EXPECT_EQ(f.state(), DesktopUpdateState{});
  // Building the notifier must not call the updater yet; the check waits for the scheduler's next
  // run.
  EXPECT_EQ(f.updater->checkCalls, 0);
  f.updater->checkResults = {nothing(), offers(14)};
  f.scheduler->runUntilIdle();
  EXPECT_EQ(f.updater->checkCalls, 1);
  EXPECT_EQ(f.state().status, S::checking);
  // Releasing a gate resumes the coroutine inline, so the new state can be read on the next line
  // without running the scheduler again.
  f.updater->checks.releaseOne();
  EXPECT_EQ(f.state().status, S::upToDate);

  // Stops at 5:59:59, where the count must still be 1; the one second added next reaches six hours
  // and starts the second check.
  f.scheduler->advance(std::chrono::hours(6) - std::chrono::seconds(1));
  EXPECT_EQ(f.updater->checkCalls, 1);
  f.scheduler->advance(std::chrono::seconds(1));
  EXPECT_EQ(f.updater->checkCalls, 2);
  f.updater->checks.releaseOne();
  EXPECT_EQ(f.state(), (DesktopUpdateState{S::available, releaseOf(14), std::nullopt}));
  // Two checks have run by now, yet one timer is pending: arming the next one must not leave older
  // ones behind.
  EXPECT_EQ(f.scheduler->pending(QString::fromLatin1(DesktopUpdates::kTimerName)).size(), 1u);

  // Disposal must also cancel the timer, or it would fire into a notifier that is gone.
  f.container.reset();
  EXPECT_TRUE(f.scheduler->pending(QString::fromLatin1(DesktopUpdates::kTimerName)).empty());
}

TEST(DesktopUpdates, CheckTransitions) {
  struct Case {
    const char* name;
    std::optional<DesktopRelease> before;  // reached through an earlier check offering it
    std::function<std::optional<DesktopRelease>()> result;
    DesktopUpdateState after;
  } cases[] = {
      {"nothing newer", std::nullopt, nothing(), {S::upToDate, std::nullopt, std::nullopt}},
      {"nothing newer drops the offer", releaseOf(14), nothing(), {S::upToDate, std::nullopt, std::nullopt}},
      {"a release", std::nullopt, offers(14), {S::available, releaseOf(14), std::nullopt}},
      {"a newer release replaces the offer",
       releaseOf(14),
       offers(15),
       {S::available, releaseOf(15), std::nullopt}},
      {"failure without an offer", std::nullopt, fails(), {S::failed, std::nullopt, std::nullopt}},
      {"failure keeps the offer", releaseOf(14), fails(), {S::available, releaseOf(14), std::nullopt}},
  };
  for (auto& c : cases) {
    UpdatesFixture f;
    // The first check sets up the starting state: available with the given build, or upToDate when
    // there is no earlier offer.
    if (c.before)
      f.updater->checkResults.push_back(offers(int(c.before->build)));
    else
      f.updater->checkResults.push_back(nothing());
    f.start();
    f.updater->checks.releaseOne();
    // Queued after the first check has taken its own entry, so this result goes to the second
    // check.
    f.updater->checkResults.push_back(c.result);
    f.updates()->check();
    // An earlier offer stays in the state during a new check. That is what lets a failed check
    // fall back to available with build 14, while the same failure without an offer ends in
    // failed.
    EXPECT_EQ(f.state(), (DesktopUpdateState{S::checking, c.before, std::nullopt})) << c.name;
    f.updater->checks.releaseOne();
    EXPECT_EQ(f.state(), c.after) << c.name;
  }
}

TEST(DesktopUpdates, InstallDownloadsWithProgressStartsTheInstallerAndQuits) {
  UpdatesFixture f;
  f.updater->checkResults = {offers(14)};
  f.start();
  f.updater->checks.releaseOne();
  std::vector<DesktopUpdateState> seen;
  // Attached after the first check has ended, so the recorded states begin with the download.
  auto listening = f.container->listen(desktopUpdatesProvider,
                                       [&](const auto*, const DesktopUpdateState& s) { seen.push_back(s); });
  f.updater->downloadResults.push_back([&](const DesktopUpdater::ProgressCallback& progress) {
    progress(0.0);
    progress(0.5);
    progress(1.0);
    return QStringLiteral("/tmp/Larkspan-Setup-14.exe");
  });
  f.updates()->install();
  EXPECT_EQ(f.state(), (DesktopUpdateState{S::downloading, releaseOf(14), std::nullopt}));
  f.updates()->install();  // a second request during the download does nothing
  EXPECT_EQ(f.updater->downloadCalls, 1);
  // This one release runs the progress reports, the install and the quit, since nothing after the
  // download's gate waits again.
  f.updater->downloads.releaseOne();
  EXPECT_EQ(f.updater->installed, QStringList{QStringLiteral("/tmp/Larkspan-Setup-14.exe")});
  EXPECT_TRUE(f.quit());
  // No progress is kept apart from 0.0: it is empty until the first report and empty again once
  // installing. The list also shows that the refused second request published no state.
  const std::vector<DesktopUpdateState> expected = {{S::downloading, releaseOf(14), std::nullopt},
                                                    {S::downloading, releaseOf(14), 0.0},
                                                    {S::downloading, releaseOf(14), 0.5},
                                                    {S::downloading, releaseOf(14), 1.0},
                                                    {S::installing, releaseOf(14), std::nullopt}};
  EXPECT_EQ(seen, expected);
}

TEST(DesktopUpdates, AFailedDownloadOrInstallKeepsTheReleaseToTryAgain) {
  // With false the download itself fails on its checksum; with true the download succeeds and
  // install throws. Both must end in the same state.
  for (bool installFails : {false, true}) {
    UpdatesFixture f;
    f.updater->checkResults = {offers(14)};
    f.start();
    f.updater->checks.releaseOne();
    f.updater->installFails = installFails;
    f.updater->downloadResults.push_back([&](const auto&) -> QString {
      if (!installFails)
        throw DesktopUpdateFailure(DesktopUpdateFailure::Code::checksum, QStringLiteral("mismatch"));
      return QStringLiteral("/tmp/x.exe");
    });
    f.updates()->install();
    f.updater->downloads.releaseOne();
    // Unlike a failed check, which returns to available, a failed install ends in failed but still
    // carries release 14, so a retry needs no new check.
    EXPECT_EQ(f.state(), (DesktopUpdateState{S::failed, releaseOf(14), std::nullopt}));
    EXPECT_FALSE(f.quit());
    // "Try again" runs install from failed.
    f.updater->downloadResults.push_back([](const auto&) { return QStringLiteral("/tmp/x.exe"); });
    f.updater->installFails = false;
    f.updates()->install();
    EXPECT_EQ(f.state().status, S::downloading);
    f.updater->downloads.releaseOne();
    EXPECT_TRUE(f.quit());
  }
}

TEST(DesktopUpdates, ACancelledDownloadOffersTheReleaseAgainAndCancelDoesNothingOtherwise) {
  UpdatesFixture f;
  f.updater->checkResults = {offers(14)};
  f.start();
  // The state ignores a cancel outside a download without even calling the updater, which is why
  // cancelCalls stays 0 below.
  f.updates()->cancelDownload();  // checking
  f.updater->checks.releaseOne();
  f.updates()->cancelDownload();  // available
  EXPECT_EQ(f.updater->cancelCalls, 0);

  // This result outlives the cancel, which brings its own, and serves the second install at the
  // end of the test.
  f.updater->downloadResults.push_back([](const auto&) { return QStringLiteral("/tmp/x.exe"); });
  f.updates()->install();
  ASSERT_EQ(f.state().status, S::downloading);
  f.updates()->cancelDownload();
  EXPECT_EQ(f.updater->cancelCalls, 1);
  // A cancel is not reported as a failure: the state goes back to available, not failed.
  EXPECT_EQ(f.state(), (DesktopUpdateState{S::available, releaseOf(14), std::nullopt}));
  EXPECT_FALSE(f.quit());
  EXPECT_TRUE(f.updater->installed.isEmpty());

  // The offer stands: installing again downloads again.
  f.updates()->install();
  EXPECT_EQ(f.state().status, S::downloading);
  f.updater->downloads.releaseOne();
  EXPECT_TRUE(f.quit());
}

TEST(DesktopUpdates, InstallNeedsAnOffer) {
  UpdatesFixture f;
  f.updater->checkResults = {nothing()};
  f.start();
  // The first check is still waiting, so there is no release to download yet and the request is
  // dropped, not remembered for later.
  f.updates()->install();  // checking
  f.updater->checks.releaseOne();
  f.updates()->install();  // upToDate
  EXPECT_EQ(f.updater->downloadCalls, 0);
  EXPECT_EQ(f.state().status, S::upToDate);
}

TEST(DesktopUpdates, AChecksDuringADownloadChangesNothingAndAStaleCheckIsDropped) {
  UpdatesFixture f;
  f.updater->checkResults = {offers(14)};
  f.start();
  f.updater->checks.releaseOne();

  // Two checks overlap; the first to finish offers 14, and the user installs before the other finishes.
  f.updater->checkResults = {offers(14), offers(14)};
  f.updates()->check();
  f.updates()->check();
  // Releases the newer check and leaves the older one waiting, to finish during the download.
  f.updater->checks.releaseOne(/*fromBack=*/true);
  EXPECT_EQ(f.state().status, S::available);
  f.updater->downloadResults.push_back([](const auto&) { return QStringLiteral("/tmp/x.exe"); });
  f.updates()->install();
  EXPECT_EQ(f.state().status, S::downloading);

  // A check requested now does nothing; the older one finishing late must not offer the release again.
  f.updates()->check();
  // The startup check and the two overlapping ones make 3; the request made during the download
  // never reached the updater.
  EXPECT_EQ(f.updater->checkCalls, 3);
  f.updater->checks.releaseOne();
  EXPECT_EQ(f.state(), (DesktopUpdateState{S::downloading, releaseOf(14), std::nullopt}));
  // Had the late answer put the state back to available, this would start a second download.
  f.updates()->install();
  EXPECT_EQ(f.updater->downloadCalls, 1);

  f.updater->downloads.releaseOne();
  EXPECT_EQ(f.updater->installed.size(), 1);
}

TEST(DesktopUpdates, OfOverlappingChecksTheLatestStartedWins) {
  UpdatesFixture f;
  f.updater->checkResults = {nothing()};
  f.start();
  f.updater->checks.releaseOne();
  // The check started second is released first and takes 15; the one started first then takes 14,
  // which must not replace the newer check's answer.
  f.updater->checkResults = {offers(15), offers(14)};
  f.updates()->check();  // will answer 15 (first result taken by the first released)
  f.updates()->check();
  f.updater->checks.releaseOne(/*fromBack=*/true);  // the later check ends first: 15
  f.updater->checks.releaseOne();                   // the earlier, stale one: dropped
  EXPECT_EQ(f.state(), (DesktopUpdateState{S::available, releaseOf(15), std::nullopt}));
}

TEST(DesktopUpdates, AResultArrivingAfterDisposalIsDropped) {
  UpdatesFixture f;
  f.updater->checkResults = {offers(14)};
  f.start();
  // Holding the notifier keeps it alive past the container, so its state can still be read after
  // the late answer arrives.
  auto notifier = f.updates();
  f.container.reset();
  f.updater->checks.releaseOne();
  EXPECT_EQ(notifier->state().status, S::checking);
}

}  // namespace
}  // namespace larkspan
