/*
 * Checks that work requested while the router is building waits until the frame has ended. The
 * first tests drive FramePhase alone, where scopes nest and queued callbacks run once the
 * outermost scope closes, or on the next event loop turn if none is open. The router tests then
 * observe the same phase from builders, shell handlers, signals and a status relay. In those, the
 * onSignIn hook is set before the router is created. The last test covers listeners that change
 * the list while it is being notified.
 */
#include "tests/unit/router/router_fixture.h"

#include <QCoreApplication>

namespace router::testing {
namespace {

TEST(RouterFramePhaseTest, CallbacksRunOnceAfterTheOutermostPassInOrder) {
  FramePhase phase;
  QStringList log;
  EXPECT_FALSE(phase.isBuildingFrame());
  {
    FramePhase::Scope outer(phase);
    // Logs the phase as seen from inside the callback. The expected "first 0" shows that the frame
    // is already over when callbacks run, so they may navigate or notify freely.
    phase.addPostFrameCallback([&] { log.append("first " + QString::number(phase.isBuildingFrame())); });
    {
      FramePhase::Scope inner(phase);
      phase.addPostFrameCallback([&] { log.append(QStringLiteral("second")); });
    }
    EXPECT_TRUE(phase.isBuildingFrame());
    EXPECT_EQ(log, QStringList());
  }
  EXPECT_EQ(log, (QStringList{"first 0", "second"}));
  // Gives a stray second run the chance to happen; the size of two then proves that each callback
  // ran once.
  QCoreApplication::processEvents();
  EXPECT_EQ(log.size(), 2);
}

TEST(RouterFramePhaseTest, CallbackAddedOutsideAFrameRunsOnTheNextEventLoopTurn) {
  FramePhase phase;
  int runs = 0;
  phase.addPostFrameCallback([&] { ++runs; });
  EXPECT_EQ(runs, 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(runs, 1);
}

// Builders and shells' handlers run inside the frame; the navigation's caller sees it ended.
TEST_F(RouterTest, FrameSpansBuildersAndShellHandlers) {
  QStringList phases;
  onSignIn = [&](const RouteState& state) {
    // The router pointer is empty until the router has been created, so a builder running before
    // that logs -1 instead of dereferencing null.
    phases.append("builder " + QString::number(router ? router->framePhase().isBuildingFrame() : -1));
    return page()(state);
  };
  start(QStringLiteral("/circles/a/chat"));
  // Connected after the start, so the phases of the first build stay out of the list.
  QObject::connect(home(), &ShellContext::stateChanged, [&] {
    phases.append("shell " + QString::number(router->framePhase().isBuildingFrame()));
  });
  QObject::connect(router.get(), &Router::locationChanged, [&] {
    phases.append("signal " + QString::number(router->framePhase().isBuildingFrame()));
  });
  router->go(QStringLiteral("/circles/a/gallery"));
  router->go(QStringLiteral("/sign-in"));
  EXPECT_FALSE(router->framePhase().isBuildingFrame());
  // Moving from chat to gallery stays within the shell and changes its state, while /sign-in is
  // built as a page of its own, so the shell logs nothing the second time. The location signal is
  // still sent inside the frame.
  EXPECT_EQ(phases, (QStringList{"shell 1", "signal 1", "builder 1", "signal 1"}));
}

// A navigation asked for while the router builds runs once the build is done, not inside it.
TEST_F(RouterTest, NavigationAskedInsideAFrameRunsAfterIt) {
  // The frame is open at this point, so the request has to be queued.
  onSignIn = [&](const RouteState& state) {
    router->go(QStringLiteral("/settings"));
    return page()(state);
  };
  start(QStringLiteral("/circles"));
  router->go(QStringLiteral("/sign-in"));
  flush();
  EXPECT_EQ(router->describe(), QStringLiteral("[/settings]"));
  // The sign-in page is created before /settings and removed after it, so the interrupted
  // navigation was completed first and not dropped halfway.
  EXPECT_EQ(takeLog(),
            (QStringList{"+home", "+/circles", "+/sign-in", "+/settings", "-/circles", "-/sign-in"}));
}

// The relay a gate uses: a status that changes while the router builds reaches the refresh source once, after
// the frame, as the last value; outside a frame it goes straight through.
class StatusRelay {
 public:
  // The phase is held by reference and must outlive the relay.
  StatusRelay(FramePhase& phase, std::shared_ptr<ValueNotifier<QString>> source)
      : phase_(phase), source_(std::move(source)) {}

  // Within a frame only the first status queues a callback; later ones just replace latest_.
  // "unknown" followed by "signedOut" therefore sets the source once, to "signedOut".
  void onStatus(const QString& status) {
    latest_ = status;
    if (!phase_.isBuildingFrame()) {
      source_->setValue(status);
      return;
    }
    if (pending_)
      return;
    pending_ = true;
    phase_.addPostFrameCallback([this] {
      // Cleared before the value is set, because setting it can start a refresh with a frame of
      // its own. A status arriving in that frame must be able to queue again, or it would be lost.
      pending_ = false;
      source_->setValue(latest_);
    });
  }

 private:
  FramePhase& phase_;
  std::shared_ptr<ValueNotifier<QString>> source_;
  QString latest_;
  bool pending_ = false;
};

TEST_F(RouterTest, StatusChangesDuringAFrameRefreshOnceWithTheLastValue) {
  // The relay and the router must share this one phase, otherwise the relay could not tell that
  // the router is building.
  auto phase = std::make_shared<FramePhase>();
  auto status = std::make_shared<ValueNotifier<QString>>("ready");
  StatusRelay relay(*phase, status);
  QStringList seen;  // the status each refresh's gate sees
  int notifications = 0;
  status->addListener([&] { ++notifications; });

  RouterConfig config;
  config.routes = routes();
  config.refreshListenable = status;
  config.framePhase = phase;
  config.redirect = [&](const Location& location) -> std::optional<QString> {
    seen.append(status->value());
    // The sign-in page itself is exempt, so the redirect does not point at the page it is already
    // on.
    if (status->value() == QStringLiteral("signedOut") && location.path() != QStringLiteral("/sign-in")) {
      return QStringLiteral("/sign-in");
    }
    return std::nullopt;
  };
  onSignIn = [&](const RouteState& state) {
    relay.onStatus(QStringLiteral("unknown"));  // a provider settling while the page is built
    relay.onStatus(QStringLiteral("signedOut"));
    return page()(state);
  };
  router = std::make_unique<Router>(std::move(config));
  // Drops what the gate saw while the router was being created, leaving only the navigation below.
  seen.clear();

  router->go(QStringLiteral("/sign-in"));
  EXPECT_EQ(notifications, 1);
  EXPECT_EQ(status->value(), QStringLiteral("signedOut"));
  EXPECT_EQ(seen, (QStringList{"ready", "signedOut"}));  // the navigation, then one refresh

  relay.onStatus(QStringLiteral("ready"));  // outside a frame: at once
  EXPECT_EQ(notifications, 2);
}

TEST(RouterChangeNotifierTest, ListenerRemovedDuringNotificationIsNotCalled) {
  ChangeNotifier notifier;
  QStringList log;
  // The first listener captures this id by reference, because the second is registered, and its id
  // known, only afterwards.
  Listenable::ListenerId second = 0;
  notifier.addListener([&] {
    log.append(QStringLiteral("first"));
    notifier.removeListener(second);
    notifier.addListener([&] { log.append(QStringLiteral("added")); });
  });
  second = notifier.addListener([&] { log.append(QStringLiteral("second")); });
  notifier.notifyListeners();
  // The removed listener is skipped although the round had already begun, and the one added
  // meanwhile is not called in this round.
  EXPECT_EQ(log, QStringList{"first"});
}

}  // namespace
}  // namespace router::testing
