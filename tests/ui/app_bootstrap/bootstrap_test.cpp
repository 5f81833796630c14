/*
 * Start-up is run from its arguments to a finished root view, with the window, the tray icon and
 * the key storage replaced by doubles. Each test builds a FakeHost, turns it into a StartupHost,
 * runs bootstrap to its end and then inspects the widget tree, the recorded window state and the
 * exit code. Navigation can settle after bootstrap has finished, so locations are polled with a
 * time limit instead of being read once. The last two tests cover start-up that cannot complete.
 */
#include "app/bootstrap.h"
#include "app/app.h"
#include "app/startup_failure_page.h"
#include "core/desktop/desktop_update_bar.h"
#include "core/theme/app_theme.h"
#include "features/auth/domain/auth_providers.h"
#include "features/calls/presentation/call_hosts.h"
#include "features/notifications/presentation/notification_hosts.h"
#include "platform/firebase/app/app.h"
#include "platform/plugins/recording_notification_area.h"
#include "platform/plugins/recording_window_manager.h"
#include "platform/plugins/secure_key_storage_memory.h"
#include "platform/router/router.h"

#include "tests/support/signed_out_auth_repository.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace larkspan {
namespace {

using AuthState = std::optional<AuthUser>;

// A host of doubles: the window and the icon record what start-up does; the root view and the exit code
// are kept here.
struct FakeHost {
  // Members are destroyed in reverse order, so the root view goes before the app registry, the
  // tray and the window that it may still refer to.
  plugins::RecordingWindowManager window;
  plugins::RecordingNotificationArea tray;
  fb::AppRegistry apps;
  std::unique_ptr<QWidget> root;
  std::optional<int> exitCode;

  // The result points into this object and its callbacks capture this, so the FakeHost must stay
  // in place for as long as the app runs. The root view passed to setRootView becomes owned here,
  // and a later one replaces and deletes it.
  StartupHost startupHost(QStringList arguments, std::vector<state::Override> overrides = {}) {
    return StartupHost{
        .arguments = std::move(arguments),
        .window = &window,
        .notificationArea = &tray,
        .apps = &apps,
        .sessionStorage = std::make_shared<plugins::MemorySecureKeyStorage>(),
        .setRootView = [this](QWidget* view) { root.reset(view); },
        .exit = [this](int code) { exitCode = code; },
        .overrides = std::move(overrides),
    };
  }

  void run(StartupHost host) {
    QCoro::Task<void> task = bootstrap(std::move(host));
    // The wait runs the event loop, which lets the suspended start-up continue. A timeout ends
    // only this helper; the calling test goes on to its own checks.
    ASSERT_TRUE(QTest::qWaitFor([&] { return task.isReady(); }, 5000));
  }

  template <class W>
  W* find() const {
    // Searches below the root and does not consider the root itself, which is why the failure test
    // casts the root directly.
    return root ? root->findChild<W*>() : nullptr;
  }
};

// The empty AuthState is a known answer, "nobody is signed in", so the router can decide at once.
// This differs from a session that is still being restored, which has no value yet.
std::vector<state::Override> signedOut() {
  return {authStateProvider.overrideWithValue(AuthState()),
          authRepositoryProvider.overrideWithValue(
              std::shared_ptr<AuthRepository>(std::make_shared<testing::SignedOutAuthRepository>()))};
}

struct MinimizedCase {
  QStringList arguments;
  bool shown;
};

// The argument counts at any position, but another case, an attached value or a leading space
// makes it a different argument, and the window is shown.
TEST(Bootstrap, OnlyTheExactMinimizedArgumentKeepsTheWindowHidden) {
  const std::vector<MinimizedCase> cases = {
      {{}, true},
      {{"--minimized"}, false},
      {{"x", "--minimized", "y"}, false},
      {{"--Minimized"}, true},
      {{"--minimized=1"}, true},
      {{" --minimized"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    // A fresh host for each case keeps the window state of one run from leaking into the next.
    FakeHost host;
    host.run(host.startupHost(c.arguments, signedOut()));
    EXPECT_EQ(host.window.isVisible(), c.shown);
    EXPECT_TRUE(host.tray.isShown());
    EXPECT_EQ(host.tray.toolTip(), "Larkspan");
    EXPECT_EQ(host.window.title(), "Larkspan");
    EXPECT_NE(host.find<LarkspanApp>(), nullptr);
    EXPECT_FALSE(host.exitCode);
  }
}

TEST(Bootstrap, TheRootViewHoldsTheRouterInsideItsHostsWithTheDarkTheme) {
  FakeHost host;
  host.run(host.startupHost({}, signedOut()));
  auto* app = host.find<LarkspanApp>();
  ASSERT_NE(app, nullptr);
  ASSERT_NE(app->router(), nullptr);

  // Outermost to innermost: notifications, push, calls, the return-to-call bar, the update bar, the pages.
  auto* notices = app->findChild<DesktopNotificationHost*>();
  ASSERT_NE(notices, nullptr);
  auto* push = qobject_cast<PushHost*>(notices->child());
  ASSERT_NE(push, nullptr);
  auto* calls = qobject_cast<CallHost*>(push->child());
  ASSERT_NE(calls, nullptr);
  auto* callBar = qobject_cast<OngoingCallBar*>(calls->child());
  ASSERT_NE(callBar, nullptr);
  auto* updateBar = qobject_cast<DesktopUpdateBar*>(callBar->child());
  ASSERT_NE(updateBar, nullptr);
  EXPECT_EQ(updateBar->page(), app->router()->view());

  // Signed out, the first location ends on the sign-in page.
  EXPECT_TRUE(QTest::qWaitFor([&] { return app->router()->location().startsWith("/sign-in"); }, 2000))
      << app->router()->location().toStdString();

  // One theme for light and dark: the root never follows the system's light mode.
  EXPECT_EQ(AppTheme::of(app->router()->view())->brightness, Brightness::Dark);
  // A default-constructed QLocale reads the application's default locale, so this checks the
  // process-wide setting and not one widget's.
  EXPECT_EQ(QLocale().name(), "en_US");
}

TEST(Bootstrap, PagesFindTheRootAsTheirMessengerAndItsMessagesGoAway) {
  FakeHost host;
  host.run(host.startupHost({}, signedOut()));
  auto* app = host.find<LarkspanApp>();
  ASSERT_NE(app, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return app->router()->currentPage() != nullptr; }, 2000));
  TransientMessageHost* messenger = TransientMessageHost::of(app->router()->currentPage());
  ASSERT_EQ(messenger, app);
  // The 50 ms display time is far below the 1000 ms wait that follows, so a slow machine does not
  // fail the test.
  messenger->showTransientMessage("Could not open the link.", std::chrono::milliseconds(50));
  EXPECT_EQ(app->transientMessage(), "Could not open the link.");
  EXPECT_TRUE(QTest::qWaitFor([&] { return app->transientMessage().isEmpty(); }, 1000));
}

TEST(Bootstrap, WhileTheSessionIsRestoredTheLaunchPageShows) {
  FakeHost host;
  // A stream that never emits keeps the session undecided, so the router has no ground to leave
  // the launch page.
  host.run(host.startupHost(
      {}, {authStateProvider.overrideWith([](state::Ref) { return state::Stream<AuthState>::never(); })}));
  auto* app = host.find<LarkspanApp>();
  ASSERT_NE(app, nullptr);
  EXPECT_TRUE(QTest::qWaitFor([&] { return app->router()->location() == "/launch"; }, 2000))
      << app->router()->location().toStdString();
}

TEST(Bootstrap, AFailingStepShowsWhyAndQuitsWithAFailureCode) {
  FakeHost host;
  // Another default app: initialising the backend fails with "duplicate-app".
  fb::AppOptions other = fb::builtInOptions();
  // One differing option is enough to make the two configurations conflict; the rest stays as
  // built in.
  other.apiKey = QStringLiteral("another-key");
  host.apps.initializeApp(other);
  host.run(host.startupHost({"--minimized"}, signedOut()));

  EXPECT_EQ(host.find<LarkspanApp>(), nullptr);
  auto* page = qobject_cast<StartupFailurePage*>(host.root.get());
  ASSERT_NE(page, nullptr);
  EXPECT_FALSE(page->reason().isEmpty());
  bool headingShown = false;
  for (auto* label : page->findChildren<QLabel*>())
    headingShown |= label->text() == "Larkspan could not start.";
  EXPECT_TRUE(headingShown);
  // In words: what failed (the backend step) and what to do; the technical reason apart from them.
  EXPECT_EQ(page->explanation()->text(),
            StartupFailurePage::whatFailed(StartupStep::backend) + " " + StartupFailurePage::whatToDo());
  EXPECT_FALSE(page->explanation()->text().contains(page->reason()));
  EXPECT_EQ(page->reasonLabel()->text(), page->reason());
  // Shown even though it was started minimized: the failure must be seen.
  EXPECT_TRUE(host.window.isVisible());
  // Nothing may exit on its own here: the page has to stay until the button is clicked, and only
  // the click yields code 1.
  EXPECT_FALSE(host.exitCode);

  page->quitButton()->click();
  EXPECT_EQ(host.exitCode, 1);
}

TEST(Bootstrap, WithoutAWindowStartUpEndsAtOnceWithAFailureCode) {
  FakeHost host;
  StartupHost startup = host.startupHost({}, signedOut());
  startup.window = nullptr;
  host.run(std::move(startup));
  // With no window there is nowhere to show a failure page, so no root view is set and the exit
  // code arrives without a click.
  EXPECT_EQ(host.root, nullptr);
  EXPECT_EQ(host.exitCode, 1);
}

}  // namespace
}  // namespace larkspan
