/*
 * Runs the real invitation screens under a real router and lets a test drive them by clicks and
 * read the resulting location. The constructor creates the bench, lets the test prepare it,
 * registers the routes, shows the first page and flushes. The screens work on the bench's
 * container, so what a test changes in the bench reaches the page at the next flush().
 * Destinations outside the invitation flow are plain labels, enough to prove where a page leads.
 * The bench has to outlive the router, because the route builders refer to its container.
 */
#pragma once

// The invitation pages in a router of their own over the join doubles, in a window of a chosen width, with
// the real gate status over the doubles' account and membership (no profile).

#include "core/providers/auth_gate_status.h"
#include "core/theme/app_theme.h"
#include "features/invites/presentation/finish_joining_screen.h"
#include "features/invites/presentation/invite_screen.h"
#include "features/invites/presentation/not_member_screen.h"
#include "features/invites/presentation/paste_invite_screen.h"
#include "features/profile/domain/profile_providers.h"
#include "platform/router/router.h"
#include "tests/unit/invites/join_test_support.h"

#include <QApplication>
#include <QDir>
#include <QLabel>

namespace larkspan::testing {

// These paths must agree with the routes registered in the constructor, or a screen would navigate
// to a place the router does not know. inviteLink("abc") gives "/invite/abc", which the ":token"
// route picks up.
inline InviteRoutes testInviteRoutes() {
  return InviteRoutes{.signIn = "/sign-in",
                      .invitePaste = "/invite",
                      .circles = "/circles",
                      .notMember = "/not-a-member",
                      .deleteAccount = "/settings/delete-account",
                      .inviteLink = [](const QString& token) { return "/invite/" + token; }};
}

class InvitePageHarness {
 public:
  InvitePageHarness(const QString& initial, QSize size, std::function<void(JoinBench&)> prepare = {}) {
    static const bool themed = [] {
      applyAppTheme(*qApp, std::make_shared<const AppTheme>(buildAppTheme()));
      return true;
    }();
    Q_UNUSED(themed);
    bench = std::make_unique<JoinBench>(
        std::vector<state::Override>{currentProfileProvider.overrideWithValue(std::optional<Profile>())});
    // Runs before any page exists, so the first page already sees the prepared account and
    // scripted failures. An empty function is skipped, since calling one would throw.
    if (prepare)
      prepare(*bench);
    // The route builders keep this reference and use it each time a page is built, so it has to
    // stay valid as long as the router does.
    auto& c = bench->container;
    router::RouterConfig config;
    config.routes.push_back(router::Route{"/invite", "invitePaste", [](const router::RouteState&) {
                                            return std::unique_ptr<QWidget>(
                                                new PasteInviteScreen(testInviteRoutes()));
                                          }});
    config.routes.push_back(
        router::Route{"/invite/:token", "inviteLink", [&c](const router::RouteState& state) {
                        return std::unique_ptr<QWidget>(
                            new InviteScreen(c, testInviteRoutes(), state.pathParameter("token")));
                      }});
    config.routes.push_back(router::Route{"/join", "join", [&c](const router::RouteState&) {
                                            return std::unique_ptr<QWidget>(
                                                new FinishJoiningScreen(c, testInviteRoutes()));
                                          }});
    config.routes.push_back(router::Route{"/not-a-member", "notMember", [&c](const router::RouteState&) {
                                            return std::unique_ptr<QWidget>(
                                                new NotMemberScreen(c, testInviteRoutes()));
                                          }});
    for (const QString& path : {QStringLiteral("/sign-in"), QStringLiteral("/circles"),
                                QStringLiteral("/settings/delete-account")}) {
      // The path is captured by value because the loop variable is gone by the time the router
      // builds the page.
      config.routes.push_back(router::Route{path, QString(), [path](const router::RouteState&) {
                                              auto page = std::make_unique<QLabel>(path);
                                              page->setObjectName(path);
                                              return page;
                                            }});
    }
    config.initialLocation = initial;
    router = std::make_unique<router::Router>(std::move(config));
    // Sized before it is shown, so the first layout already uses the arrangement for that width.
    router->view()->resize(size);
    router->view()->show();
    flush();
  }

  // Takes the pages down while the container is still there, then runs the deletions and updates
  // this has queued.
  ~InvitePageHarness() {
    router.reset();
    flush();
  }

  // Null when the current page is of another type, so tests can also use it to check which page
  // they are on. Fetch it again after navigating, since the old page may be gone.
  template <class Screen>
  Screen* page() const {
    return qobject_cast<Screen*>(router->currentPage());
  }
  QString location() const { return router->location(); }

  // Repeats because a finished task can change a provider, which can navigate, which builds a page
  // with work of its own.
  void flush() {
    for (int i = 0; i < 4; ++i) {
      bench->scheduler->runUntilIdle();
      bench->container.flush();
      QCoreApplication::processEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }

  // Saves the window next to the test program, for a person to look at.
  bool shoot(const QString& name) {
    flush();
    const QString folder = QStringLiteral(LARKSPAN_INVITE_SHOT_DIR) + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    return router->view()->grab().toImage().save(folder + "/" + name + ".png");
  }

  // Declared before the router so that it is destroyed after it.
  std::unique_ptr<JoinBench> bench;
  std::unique_ptr<router::Router> router;
};

}  // namespace larkspan::testing
