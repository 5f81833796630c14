// The launch flow in a real window: start-up with the Qt plugins on a private X server, the auth state played
// by the test, a screenshot of each page the gate leads through.
#include "app/app.h"
#include "features/auth/domain/auth_providers.h"
#include "features/invites/domain/membership_providers.h"
#include "features/profile/domain/profile_providers.h"
#include "platform/router/router.h"
#include "platform/state/stream_controller.h"

#include "tests/window/running_app.h"
#include "tests/window/window_test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTest>

namespace larkspan {
namespace {

using AuthState = std::optional<AuthUser>;

using testing::screenshotPath;

// Waits until the router is at `location` and the window has painted it, then saves the window.
void expectPage(QWidget& window, LarkspanApp& app, const QString& location, const QString& name) {
  ASSERT_TRUE(QTest::qWaitFor([&] { return app.router()->location() == location; }, 3000))
      << "at " << app.router()->location().toStdString() << ", expected " << location.toStdString();
  QTest::qWait(150);
  const QImage shot = window.grab().toImage();
  ASSERT_TRUE(shot.save(screenshotPath(name)));
  // Something is drawn: the page's title in the primary text colour.
  int bright = 0;
  for (int y = 0; y < shot.height(); y += 2)
    for (int x = 0; x < shot.width(); x += 2)
      bright += qGray(shot.pixel(x, y)) > 200;
  EXPECT_GT(bright, 20) << name.toStdString();
}

TEST(LaunchFlow, TheGateLeadsFromTheLaunchPageToSignInAndOnToTheCircles) {
  state::StreamController<AuthState> auth;
  const Membership membership{.uid = "u1", .joinedAt = QDateTime::currentDateTimeUtc(), .isAdmin = false};
  const Profile profile{.uid = "u1", .displayName = "Ann", .createdAt = QDateTime::currentDateTimeUtc()};
  testing::RunningApp running({authStateProvider.overrideWith([&](state::Ref) { return auth.stream(); }),
                               currentMembershipProvider.overrideWithValue(membership),
                               currentProfileProvider.overrideWithValue(profile)});
  ASSERT_TRUE(running.started());
  ASSERT_FALSE(running.exitCode());
  QWidget& window = running.window();
  LarkspanApp* app = running.app();
  ASSERT_NE(app, nullptr);

  expectPage(window, *app, "/launch", "launch-1-launch");
  auth.add(std::nullopt);
  expectPage(window, *app, "/sign-in", "launch-2-sign-in");
  auth.add(AuthUser{.uid = "u1",
                    .email = "ann@example.com",
                    .emailVerified = true,
                    .displayName = std::nullopt,
                    .providers = {AuthProviderKind::password}});
  expectPage(window, *app, "/circles", "launch-3-circles");
}

}  // namespace
}  // namespace larkspan
