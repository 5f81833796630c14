// The home and circle shells in real windows on a private X server, one screenshot per arrangement.
#include "app/shell/home_rail.h"
#include "tests/ui/app_shell/shell_test_support.h"

#include "tests/window/window_test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

namespace larkspan {
namespace {

using testing::inboxEntry;
using testing::ShellHarness;

using testing::screenshotPath;

// Renders the app's shells at a wide and a narrow window size with fixed provider data and saves
// each as a picture. Every test builds its overrides from sampleWorld, hands them to a
// ShellHarness with a start location and size, asserts that the expected layout is active, and
// then calls shoot. The circle ids in the routes, such as b and d, are entries of that sample
// inbox, so the two must change together.
std::vector<state::Override> sampleWorld() {
  CircleInbox archived = inboxEntry("old", "Old times");
  archived.archivedAt = DateTime::fromQDateTime(QDateTime::currentDateTimeUtc());
  CircleInbox direct = inboxEntry("d", "Sam & me", 3);
  direct.directPartnerUid = "sam";
  std::vector<state::Override> world = testing::circleDetailsOverrides();
  world.push_back(myCirclesProvider.overrideWithValue(
      {inboxEntry("a", "Climbing on Thursdays"), direct, archived,
       inboxEntry("f", "Family, the extended and noisy edition", 1200), inboxEntry("b", "Book club")}));
  world.push_back(pendingInvitationsCountProvider.overrideWithValue(5));
  world.push_back(currentProfileProvider.overrideWithValue(Profile{.uid = "u1", .displayName = "Ann Lee"}));
  return world;
}

// Saves the window once it has painted, and checks that something besides the canvas was drawn.
void shoot(ShellHarness& harness, const QString& name) {
  QTest::qWait(250);
  const QImage shot = harness.window().grab().toImage();
  // A failing ASSERT here returns from shoot alone and the calling test would go on, so each test
  // calls shoot last.
  ASSERT_FALSE(shot.isNull());
  ASSERT_TRUE(shot.save(screenshotPath(name)));
  int bright = 0;
  // Every second pixel both ways is sampled: a 1280 by 800 shot gives 640 * 400 = 256000 samples,
  // of which at least 21 must be brighter than 180.
  for (int y = 0; y < shot.height(); y += 2)
    for (int x = 0; x < shot.width(); x += 2)
      bright += qGray(shot.pixel(x, y)) > 180;
  EXPECT_GT(bright, 20) << name.toStdString();
}

TEST(ShellScreenshots, HomeWide) {
  ShellHarness harness(sampleWorld(), "/circles/b/chat", {1280, 800});
  ASSERT_TRUE(harness.home()->rail()->isVisible());
  shoot(harness, "home_shell_wide");
}

TEST(ShellScreenshots, HomeWideWhileTheInboxIsRetried) {
  // Declared before the harness so that it is destroyed after it, since the override below
  // captures it by reference.
  state::StreamController<std::vector<CircleInbox>> inbox;
  std::vector<state::Override> world = sampleWorld();
  // The sample world already overrides this provider with a fixed list; the test relies on this
  // later entry taking effect.
  world.push_back(myCirclesProvider.overrideWith([&inbox](state::Ref) { return inbox.stream(); }));
  ShellHarness harness(std::move(world), "/circles", {1280, 800});
  // No list was ever added to the stream, so the rail meets the error with no earlier circles to
  // show.
  inbox.addError(std::make_exception_ptr(std::runtime_error("offline")));
  testing::settle();
  ASSERT_TRUE(harness.home()->rail()->retryButton()->isVisible());
  ASSERT_TRUE(harness.home()->rail()->progressBar()->isVisible());
  shoot(harness, "home_shell_wide_retrying");
}

TEST(ShellScreenshots, HomeNarrow) {
  ShellHarness harness(sampleWorld(), "/circles", {600, 800});
  ASSERT_TRUE(harness.home()->bottomBar()->isVisible());
  shoot(harness, "home_shell_narrow");
}

TEST(ShellScreenshots, CircleWide) {
  ShellHarness harness(sampleWorld(), "/circles/d/gallery", {1280, 800});
  ASSERT_TRUE(harness.circle()->isWideLayout());
  shoot(harness, "circle_shell_wide");
}

TEST(ShellScreenshots, CircleNarrow) {
  ShellHarness harness(sampleWorld(), "/circles", {600, 800});
  harness.go("/circles/d/chat");
  ASSERT_FALSE(harness.circle()->isWideLayout());
  shoot(harness, "circle_shell_narrow");
}

}  // namespace
}  // namespace larkspan
