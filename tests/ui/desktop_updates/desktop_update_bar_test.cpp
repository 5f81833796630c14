// The update bar over the real update state with a scripted updater: when it shows, its text by status, its
// buttons, and "Later" putting off one build only.
#include "core/desktop/desktop_update_bar.h"
#include "core/desktop/desktop_update_providers.h"
#include "platform/base/fake_scheduler.h"
#include "platform/plugins/recording_notification_area.h"
#include "platform/plugins/recording_window_manager.h"
#include "platform/state/provider_container.h"

#include "tests/unit/desktop_updates/desktop_updates_test_support.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <deque>

namespace larkspan {
namespace {

using S = DesktopUpdateStatus;

using testing::releaseOf;

// Answers checks at once with the next scripted release.
class InstantUpdater final : public DesktopUpdater {
 public:
  InstantUpdater() : DesktopUpdater(testing::testFeed()) {}
  // One entry is used up by each check, in order; once the list is empty a check finds no release.
  std::deque<std::optional<DesktopRelease>> offers;
  int downloads = 0;
  bool holdDownloads = false;  // a download then waits until it is cancelled
  testing::Gates held;
  QCoro::Task<std::optional<DesktopRelease>> check() override {
    auto next = offers.empty() ? std::nullopt : offers.front();
    if (!offers.empty())
      offers.pop_front();
    co_return next;
  }
  // No download succeeds here. A held one ends as cancelled and any other fails at once on its
  // checksum, which lets the tests tell the two outcomes apart in the bar.
  QCoro::Task<QString> download(DesktopRelease, ProgressCallback) override {
    ++downloads;
    if (holdDownloads) {
      co_await held.wait();
      throw DesktopUpdateFailure(DesktopUpdateFailure::Code::cancelled, QStringLiteral("cancelled"));
    }
    throw DesktopUpdateFailure(DesktopUpdateFailure::Code::checksum, QStringLiteral("mismatch"));
    co_return QString();
  }
  // Lets one held download go on to its cancelled failure; with none waiting it does nothing.
  void cancelDownload() override {
    if (held.waiting() > 0)
      held.releaseOne();
  }
};

TEST(DesktopUpdateBar, TextByStatus) {
  const auto r = releaseOf(14);
  // A missing progress value leaves the percentage out, while 0.0 is a known value and shows as
  // 0%. For 0.125 the exact figure is 12.5, which rounds up to 13.
  struct Case {
    DesktopUpdateState state;
    QString text;
  } cases[] = {
      {{S::available, r, std::nullopt}, QStringLiteral("Larkspan 1.0.14 is ready to install.")},
      {{S::downloading, r, std::nullopt}, QStringLiteral("Downloading the update…")},
      {{S::downloading, r, 0.5}, QStringLiteral("Downloading the update (50%)…")},
      {{S::downloading, r, 0.125}, QStringLiteral("Downloading the update (13%)…")},  // half away from zero
      {{S::downloading, r, 0.0}, QStringLiteral("Downloading the update (0%)…")},
      {{S::installing, r, std::nullopt}, QStringLiteral("Installing. Larkspan restarts.")},
      {{S::failed, r, std::nullopt}, QStringLiteral("The update did not download.")},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DesktopUpdateBar::text(c.state), c.text);

  // The second argument is the build put off with "Later". A check in progress stays hidden even
  // when a release is known, and a failure without a release, with nothing to retry, stays hidden
  // too.
  EXPECT_FALSE(DesktopUpdateBar::isShown({S::checking, r, std::nullopt}, std::nullopt));
  EXPECT_FALSE(DesktopUpdateBar::isShown({S::upToDate, std::nullopt, std::nullopt}, std::nullopt));
  EXPECT_FALSE(DesktopUpdateBar::isShown({S::failed, std::nullopt, std::nullopt}, std::nullopt));
  // Only the same build is hidden: 14 put off hides 14, but 13 put off does not.
  EXPECT_FALSE(DesktopUpdateBar::isShown({S::available, r, std::nullopt}, 14));
  EXPECT_TRUE(DesktopUpdateBar::isShown({S::available, r, std::nullopt}, 13));
  EXPECT_TRUE(DesktopUpdateBar::isShown({S::downloading, r, std::nullopt}, std::nullopt));
}

// The order of the members matters. The container is built from the updater, the two recorders and
// the scheduler, and the bar from the container, so the bar goes first on destruction and the
// recorders outlive what refers to them.
struct BarFixture {
  std::shared_ptr<InstantUpdater> updater = std::make_shared<InstantUpdater>();
  plugins::RecordingWindowManager windowManager;
  plugins::RecordingNotificationArea notificationArea;
  std::shared_ptr<base::FakeScheduler> scheduler = std::make_shared<base::FakeScheduler>();
  state::ProviderContainer container{
      scheduler,
      {desktopUpdaterProvider.overrideWithValue(std::static_pointer_cast<DesktopUpdater>(updater)),
       desktopWindowProvider.overrideWithValue(
           std::make_shared<DesktopWindow>(windowManager, notificationArea))}};
  // Not deleted here: the bar becomes its parent and so its owner.
  QWidget* page = new QLabel(QStringLiteral("page"));
  DesktopUpdateBar bar{container, page};

  BarFixture() { bar.resize(800, 600); }
  // Work run by the scheduler can post Qt events, and those can schedule more work, so the two
  // queues are drained in turn, three times over.
  void settle() {
    for (int i = 0; i < 3; ++i) {
      scheduler->runUntilIdle();
      QCoreApplication::processEvents();
    }
  }
  // Moves only the fake clock, far enough for the next periodic check to fall due, and then lets
  // its result reach the bar.
  void sixHoursLater() {
    scheduler->advance(std::chrono::hours(6));
    settle();
  }
};

TEST(DesktopUpdateBar, TheFirstCheckFollowsTheBarAndOffersTheRelease) {
  BarFixture f;
  f.updater->offers = {releaseOf(14)};
  EXPECT_EQ(f.page->parentWidget(), &f.bar);
  EXPECT_FALSE(f.bar.barVisible());
  f.settle();
  ASSERT_TRUE(f.bar.barVisible());
  EXPECT_EQ(f.bar.barText(), QStringLiteral("Larkspan 1.0.14 is ready to install."));
  // The bar itself is not shown in this test, so isVisible() would be false for its children;
  // isVisibleTo() asks whether they would show along with it.
  EXPECT_TRUE(f.bar.laterButton()->isVisibleTo(&f.bar));
  EXPECT_EQ(f.bar.actionButton()->text(), QStringLiteral("Update and restart"));
}

TEST(DesktopUpdateBar, TheTextShowsWhenTheBarFirstAppearsAndIsCutToItsWidth) {
  BarFixture f;
  f.bar.show();
  f.updater->offers = {releaseOf(14)};
  f.settle();
  ASSERT_TRUE(f.bar.barVisible());
  EXPECT_EQ(f.bar.shownText(), QStringLiteral("Larkspan 1.0.14 is ready to install."))
      << "laid out after the text was set";
  // Too narrow for the sentence, so the label ends in an ellipsis (U+2026). barText() keeps the
  // whole sentence, which is why widening the bar again can bring it back.
  f.bar.resize(420, 600);
  QCoreApplication::processEvents();
  EXPECT_TRUE(f.bar.shownText().endsWith(QChar(0x2026))) << f.bar.shownText().toStdString();
  f.bar.resize(800, 600);
  QCoreApplication::processEvents();
  EXPECT_EQ(f.bar.shownText(), f.bar.barText());
}

TEST(DesktopUpdateBar, AFailedDownloadOffersTryAgain) {
  BarFixture f;
  f.updater->offers = {releaseOf(14)};
  f.settle();
  // holdDownloads is off, so this download fails on its checksum at once.
  QTest::mouseClick(f.bar.actionButton(), Qt::LeftButton);
  f.settle();
  EXPECT_EQ(f.updater->downloads, 1);
  EXPECT_EQ(f.bar.barText(), QStringLiteral("The update did not download."));
  EXPECT_TRUE(f.bar.laterButton()->isVisibleTo(&f.bar));
  EXPECT_EQ(f.bar.actionButton()->text(), QStringLiteral("Try again"));
  // The only scripted offer is used up by now, so the second attempt has to reuse the release kept
  // with the failure.
  QTest::mouseClick(f.bar.actionButton(), Qt::LeftButton);
  f.settle();
  EXPECT_EQ(f.updater->downloads, 2);
}

TEST(DesktopUpdateBar, ADownloadCanBeCancelledFromTheKeyboardAndTheOfferStands) {
  BarFixture f;
  f.updater->offers = {releaseOf(14)};
  f.settle();
  EXPECT_FALSE(f.bar.cancelButton()->isVisibleTo(&f.bar)) << "nothing to cancel yet";
  // Set before the click, so that the download stays under way while the buttons are checked.
  f.updater->holdDownloads = true;
  QTest::mouseClick(f.bar.actionButton(), Qt::LeftButton);
  f.settle();
  ASSERT_EQ(f.container.read(desktopUpdatesProvider).status, S::downloading);
  QPushButton* cancel = f.bar.cancelButton();
  ASSERT_TRUE(cancel->isVisibleTo(&f.bar));
  EXPECT_EQ(cancel->text(), QStringLiteral("Cancel"));
  EXPECT_EQ(cancel->accessibleName(), QStringLiteral("Cancel"));
  EXPECT_TRUE(cancel->focusPolicy() & Qt::TabFocus) << "a Tab stop";
  EXPECT_FALSE(f.bar.laterButton()->isVisibleTo(&f.bar));
  EXPECT_FALSE(f.bar.actionButton()->isVisibleTo(&f.bar));

  // Keyboard focus needs a shown and active window, which the earlier checks did without.
  f.bar.show();
  f.bar.activateWindow();
  cancel->setFocus(Qt::TabFocusReason);
  // Space presses the focused button. The held download then ends as cancelled, and the state goes
  // back to available instead of to failed, as it would for a checksum error.
  QTest::keyClick(cancel, Qt::Key_Space);
  f.settle();
  EXPECT_EQ(f.container.read(desktopUpdatesProvider).status, S::available);
  EXPECT_EQ(f.bar.barText(), QStringLiteral("Larkspan 1.0.14 is ready to install."));
  EXPECT_FALSE(cancel->isVisibleTo(&f.bar));
  EXPECT_EQ(f.bar.actionButton()->text(), QStringLiteral("Update and restart"));
}

TEST(DesktopUpdateBar, LaterHidesOnlyThatBuild) {
  BarFixture f;
  f.updater->offers = {releaseOf(14), releaseOf(14), releaseOf(15)};
  f.settle();
  ASSERT_TRUE(f.bar.barVisible());
  QTest::mouseClick(f.bar.laterButton(), Qt::LeftButton);
  f.settle();
  EXPECT_FALSE(f.bar.barVisible());
  EXPECT_EQ(f.bar.dismissedBuild(), 14);

  f.sixHoursLater();  // offers 14 again
  // The release is on offer again, so it is the put-off build that keeps the bar hidden and not a
  // lack of anything to show.
  EXPECT_EQ(f.container.read(desktopUpdatesProvider).status, S::available);
  EXPECT_FALSE(f.bar.barVisible());

  f.sixHoursLater();  // offers 15
  ASSERT_TRUE(f.bar.barVisible());
  EXPECT_EQ(f.bar.barText(), QStringLiteral("Larkspan 1.0.15 is ready to install."));
}

}  // namespace
}  // namespace larkspan
