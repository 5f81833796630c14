/*
 * Gives the shell tests a window with a working router, replaceable providers and plain labels in
 * place of the real pages. shellRoutes() builds the route table around the real HomeShell and
 * CircleShell, and ShellHarness joins it to a provider container and shows the result. Both shells
 * hold on to that container, so it has to be created before the router and outlive it. Navigation
 * and provider updates finish in the event loop, which is why the harness calls settle() after
 * each step it takes itself, and a test must do so after a click.
 */
#pragma once

#include "app/shell/circle_shell.h"
#include "app/shell/home_shell.h"
#include "core/theme/app_theme.h"
#include "features/calls/data/call_providers.h"
#include "features/circles/domain/circle_providers.h"
#include "features/connections/domain/connection_providers.h"
#include "features/profile/domain/profile_providers.h"
#include "platform/router/router.h"
#include "platform/router/routes.h"
#include "platform/state/provider_container.h"
#include "platform/state/stream_controller.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <memory>
#include <vector>

namespace larkspan::testing {

// A plain page naming its location, for the routes the shells frame.
inline router::ScreenBuilder page(const QString& name) {
  // The name is captured by value, because the builder is kept in the route table and runs long
  // after page() has returned.
  return [name](const router::RouteState& state) -> std::unique_ptr<QWidget> {
    // The label shows the name and the location: the chat of "g" reads "chat /circles/g/chat".
    auto label = std::make_unique<QLabel>(name + QStringLiteral(" ") + state.location.text());
    label->setObjectName(name);
    return label;
  };
}

// The home and circle shells over a small table shaped like the app's: four branches, the circle shell
// inside the circles branch, full-window pages on the root navigator.
inline std::vector<router::RouteNode> shellRoutes(state::ProviderContainer& container) {
  using router::PageKind;
  using router::Route;
  using router::ShellRoute;
  using router::StatefulShellBranch;
  using router::StatefulShellRoute;
  // The key names the circle's id, so the three tabs of one circle share a shell. The viewer below
  // the gallery names the root navigator as its parent and so covers the shell instead of
  // appearing inside it.
  ShellRoute circleShell{.name = QStringLiteral("circleShell"),
                         .navigatorKey = QStringLiteral("circle"),
                         .builder = [&container](router::ShellContext& context) -> std::unique_ptr<QWidget> {
                           return std::make_unique<CircleShell>(container, context);
                         },
                         .page = PageKind::noTransition,
                         .keyParameters = {QStringLiteral("circleId")},
                         .routes = {
                             Route{.path = QStringLiteral(":circleId/chat"),
                                   .builder = page("chat"),
                                   .page = PageKind::noTransition},
                             Route{.path = QStringLiteral(":circleId/gallery"),
                                   .builder = page("gallery"),
                                   .page = PageKind::noTransition,
                                   .routes = {Route{.path = QStringLiteral(":mediaId"),
                                                    .builder = page("viewer"),
                                                    .parentNavigatorKey = router::kRootNavigatorKey}}},
                             Route{.path = QStringLiteral(":circleId/activity"),
                                   .builder = page("activity"),
                                   .page = PageKind::noTransition},
                         }};
  // The fixed paths "new" and "archived" stand ahead of ":circleId", whose pattern would fit them
  // too. Details lies beside the circle shell and not in it, so it is shown without the shell's
  // heading and tabs.
  Route circles{.path = QStringLiteral("/circles"),
                .builder = page("circles"),
                .routes = {
                    Route{.path = QStringLiteral("new"), .builder = page("newCircle")},
                    Route{.path = QStringLiteral("archived"), .builder = page("archived")},
                    Route{.path = QStringLiteral(":circleId"),
                          .redirect = [](const router::RouteState& state) -> std::optional<QString> {
                            // A bare circle path has no page of its own: "/circles/g" is sent on
                            // to "/circles/g/chat".
                            return QStringLiteral("/circles/") +
                                   state.pathParameter(QStringLiteral("circleId")) + QStringLiteral("/chat");
                          }},
                    Route{.path = QStringLiteral(":circleId/details"), .builder = page("details")},
                    circleShell,
                    Route{.path = QStringLiteral(":circleId/call/:callId"),
                          .builder = page("call"),
                          .parentNavigatorKey = router::kRootNavigatorKey},
                }};
  // The branches stand in the order circles, events, feed, people. Each keeps its own place, which
  // is what lets a tab return to where it was left.
  StatefulShellRoute home{
      .name = QStringLiteral("home"),
      .builder = [&container](router::NavigationShell& shell) -> std::unique_ptr<QWidget> {
        return std::make_unique<HomeShell>(container, shell);
      },
      .branches = {
          StatefulShellBranch{.routes = {circles}},
          StatefulShellBranch{.routes = {Route{.path = QStringLiteral("/events"),
                                               .builder = page("events"),
                                               .routes = {Route{.path = QStringLiteral("new"),
                                                                .builder = page("newEvent")}}}}},
          StatefulShellBranch{.routes = {Route{.path = QStringLiteral("/feed"), .builder = page("feed")}}},
          StatefulShellBranch{
              .routes = {Route{
                  .path = QStringLiteral("/people"),
                  .builder = page("people"),
                  .routes = {Route{.path = QStringLiteral("invite"), .builder = page("invite")},
                             Route{.path = QStringLiteral(":uid"), .builder = page("person")}}}}},
      }};
  // Settings is a sibling of the home shell, so opening it covers the whole shell, rail included.
  return {home, Route{.path = QStringLiteral("/settings"), .builder = page("settings")}};
}

// The archive time and the hidden flag keep their defaults. A test that needs them sets them on
// the returned entry.
inline CircleInbox inboxEntry(const QString& id, const QString& name, int unread = 0) {
  return CircleInbox{.id = id,
                     .name = name,
                     .updatedAt = DateTime::fromQDateTime(QDateTime::currentDateTimeUtc()),
                     .unreadCount = unread};
}

// The circles' details for the shells' headings: circle "d" is the direct circle with Sam Okafor (calls
// supported), every other one "Book club" of 6 members; 3 media items each.
inline std::vector<state::Override> circleDetailsOverrides() {
  return {
      circleDetailsProvider.overrideWith([](state::Ref, QString id) {
        // Any id is answered at once, so with these overrides no heading is loading or
        // unavailable.
        return state::Stream<std::optional<Circle>>::just(Circle{.id = id,
                                                                 .name = id == "d" ? "Sam & me" : "Book club",
                                                                 .isDirect = id == "d",
                                                                 .memberCount = 6,
                                                                 .mediaCount = 3});
      }),
      directPartnerProvider.overrideWith([](state::Ref, QString id) -> std::optional<QString> {
        return id == "d" ? std::optional<QString>("sam") : std::nullopt;
      }),
      personProfileProvider.overrideWith([](state::Ref, QString uid) {
        // The id is passed through, but the name is the same for whoever is asked for.
        return state::Stream<std::optional<Profile>>::just(Profile{.uid = uid, .displayName = "Sam Okafor"});
      }),
      callsSupportedProvider.overrideWithValue(true),
  };
}

// Runs the event loop until provider updates, rebuilds and deferred navigations have settled.
inline void settle() {
  // One round is not enough, as handling an event can post further ones: a provider update leads
  // to a rebuild, which may lead to a navigation.
  for (int i = 0; i < 5; ++i) {
    QApplication::processEvents();
    // processEvents() leaves deferred deletions pending, so they are sent explicitly. A null
    // receiver means those of any object.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The short wait lets timers fire that a pass over the posted events would miss. Over five
    // rounds it comes to at least 10 ms.
    QTest::qWait(2);
  }
}

// A window of a given size holding a router over shellRoutes(), with provider overrides.
class ShellHarness {
 public:
  ShellHarness(std::vector<state::Override> overrides, const QString& location, QSize size = {1280, 800})
      : container_(nullptr, std::move(overrides)) {
    // The theme belongs to the application, not to the window, so a static initialiser applies it
    // once per process, however many harnesses are built.
    static const bool themed = [] {
      applyAppTheme(*qApp, std::make_shared<const AppTheme>(buildAppTheme()));
      return true;
    }();
    (void)themed;
    router::RouterConfig config;
    // The routes keep a reference to container_, which is ready by now because members are
    // initialised before the constructor's body.
    config.routes = shellRoutes(container_);
    config.initialLocation = location;
    router_ = std::make_unique<router::Router>(std::move(config));
    // The size is set before the window is shown, so the shells start in the arrangement under
    // test and do not have to switch into it.
    window_.resize(size);
    auto* layout = new QVBoxLayout(&window_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(router_->view());
    window_.show();
    // On return the first location is built and its widgets can be looked up.
    settle();
  }
  ~ShellHarness() {
    // The router goes first, while the window and the providers its shells refer to still exist.
    // Settling afterwards runs the deletions this leaves behind, before the members are destroyed.
    router_.reset();
    settle();
  }

  state::ProviderContainer& container() { return container_; }
  router::Router& router() { return *router_; }
  QWidget& window() { return window_; }

  // Replaces the location as a link from elsewhere would, without touching a tab or a button.
  void go(const QString& location) {
    router_->go(location);
    settle();
  }
  void resize(int width) {
    // Just the width changes, as the layouts' breakpoint depends on it alone.
    window_.resize(width, window_.height());
    settle();
  }

  // The shown widget of type W (a covered page's widgets are hidden).
  template <class W>
  W* shown() const {
    // The search goes through the view's whole tree and takes the first match that is not hidden,
    // either itself or by a parent below the window. If a page covers the widget, the result is
    // null, so callers must check it where that can happen.
    for (W* widget : router_->view()->findChildren<W*>()) {
      if (widget->isVisibleTo(&window_))
        return widget;
    }
    return nullptr;
  }
  HomeShell* home() const { return shown<HomeShell>(); }
  CircleShell* circle() const { return shown<CircleShell>(); }

 private:
  // Members are destroyed in reverse order, so the container must stay first: it then outlives the
  // window and the router.
  state::ProviderContainer container_;
  QWidget window_;
  std::unique_ptr<router::Router> router_;
};

}  // namespace larkspan::testing
