/*
 * Builds a router over a fixed route table whose pages and shells write what happens to them into
 * one log, so a test can compare the order of builds, moves and deletions. start() puts the table
 * and the hooks into a RouterConfig and creates the Router; takeLog() then hands out what was
 * written since its last call. The builders and handlers reach the fixture through a captured
 * this, so the fixture has to outlive the pages. Deletions left to the event loop show up in the
 * log only after flush().
 */
#include "tests/unit/router/router_fixture.h"

#include <QCoreApplication>
#include <QEvent>
#include <QVBoxLayout>

namespace router::testing {

// The object name doubles as the page's log entry and as the key for findChild(). A state with an
// error at "/x" gives "!error(/x)", which cannot be mistaken for a normal location. In the body,
// state is the parameter, not the member.
Page::Page(const RouteState& state) : field(new QLineEdit(this)), state(state) {
  setObjectName(state.error ? QStringLiteral("!error(%1)").arg(state.error->location)
                            : state.location.text());
}

// The order matters: destroying the router may leave pages to deferred deletion, and flush() runs
// those while log still exists. A page deleted later would append to a list that is gone.
RouterTest::~RouterTest() {
  router.reset();
  flush();
}

ScreenBuilder RouterTest::page() {
  return [this](const RouteState& state) {
    auto page = std::make_unique<Page>(state);
    // Copied into the handler below, because destroyed is emitted from the QObject destructor,
    // when the Page part no longer exists.
    const QString name = page->objectName();
    log.append(u'+' + name);
    QObject::connect(page.get(), &QObject::destroyed, [this, name] { log.append(u'-' + name); });
    return page;
  };
}

std::vector<RouteNode> RouterTest::routes() {
  // Adding the navigator to the layout makes the new widget its parent, so the navigator is
  // deleted with that widget unless it is moved out first.
  auto shellWidget = [](QWidget* navigator) {
    auto widget = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(widget.get());
    layout->addWidget(navigator);
    return widget;
  };
  // Looks at onSignIn on each build, not when the table is made, so a test can replace the page
  // after start().
  ScreenBuilder signIn = [this](const RouteState& state) {
    return onSignIn ? onSignIn(state) : page()(state);
  };

  // The fixed words "new" and "archived" are listed ahead of ":circleId", a pattern that the same
  // path segment could also fit.
  return {
      Route{.path = "/", .redirect = [](const RouteState&) { return QStringLiteral("/circles"); }},
      Route{.path = "/sign-in", .name = "signIn", .builder = signIn},
      Route{.path = "/settings",
            .name = "settings",
            .builder = page(),
            .routes = {Route{.path = "profile", .name = "editProfile", .builder = page()}}},
      StatefulShellRoute{
          .name = "home",
          .builder =
              [this, shellWidget](NavigationShell& shell) {
                // Set on each build of the shell. As a QPointer it turns null when that shell is
                // destroyed, so home() is usable only while a home shell exists.
                homeShell = &shell;
                // The handler may hold shell by reference because shell is also the sender: the
                // connection ends with it. Showing branch 2 at "/people" logs "home 2 /people".
                QObject::connect(&shell, &ShellContext::stateChanged, [this, &shell] {
                  log.append(QStringLiteral("home %1 %2").arg(shell.currentIndex()).arg(shell.state().location.text()));
                });
                log.append(QStringLiteral("+home"));
                return shellWidget(shell.navigator());
              },
          .branches =
              {
                  StatefulShellBranch{
                      .routes = {Route{
                          .path = "/circles",
                          .name = "circles",
                          .builder = page(),
                          .routes =
                              {
                                  Route{.path = "new", .name = "newCircle", .builder = page()},
                                  Route{.path = "archived", .name = "archivedCircles", .builder = page()},
                                  Route{.path = ":circleId",
                                        .name = "circle",
                                        .redirect =
                                            [](const RouteState& state) {
                                              // A matched location of "/circles/a" becomes
                                              // "/circles/a/chat", which the keyed shell below
                                              // provides.
                                              return state.matchedLocation + QStringLiteral("/chat");
                                            }},
                                  Route{.path = ":circleId/details", .name = "circleDetails", .builder = page()},
                                  ShellRoute{
                                      .name = "circle",
                                      .builder =
                                          [this, shellWidget](ShellContext& shell) {
                                            QObject::connect(&shell, &ShellContext::stateChanged, [this, &shell] {
                                              log.append(QStringLiteral("circle ") + shell.state().location.text());
                                            });
                                            // The build entry carries only the id, as in "+circle
                                            // a", while the state entries above carry the full
                                            // location, as in "circle /circles/a/chat".
                                            log.append(QStringLiteral("+circle ") +
                                                       shell.state().pathParameter(QStringLiteral("circleId")));
                                            return shellWidget(shell.navigator());
                                          },
                                      .page = PageKind::noTransition,
                                      .keyParameters = {"circleId"},
                                      .routes =
                                          {
                                              Route{.path = ":circleId/chat",
                                                    .name = "circleChat",
                                                    .builder = page(),
                                                    .page = PageKind::noTransition},
                                              Route{.path = ":circleId/gallery",
                                                    .name = "circleGallery",
                                                    .builder = page(),
                                                    .page = PageKind::noTransition,
                                                    .routes = {Route{.path = ":mediaId",
                                                                     .name = "mediaViewer",
                                                                     .builder = page(),
                                                                     .parentNavigatorKey = kRootNavigatorKey}}},
                                          }},
                                  Route{.path = ":circleId/call/:callId",
                                        .name = "call",
                                        .builder = page(),
                                        .parentNavigatorKey = kRootNavigatorKey},
                              }}}},
                  StatefulShellBranch{.routes = {Route{
                                          .path = "/events",
                                          .name = "events",
                                          .builder = page(),
                                          .routes = {Route{.path = ":eventId", .name = "event", .builder = page()}}}}},
                  StatefulShellBranch{
                      .routes = {Route{.path = "/people",
                                       .name = "people",
                                       .builder = page(),
                                       .routes = {Route{.path = "invite", .name = "invitePeople", .builder = page()},
                                                  Route{.path = ":uid", .name = "personProfile", .builder = page()}}}}},
              }},
  };
}

// Must run before shown() or any use of router, which is null until then.
void RouterTest::start(const QString& initialLocation) {
  RouterConfig config;
  config.routes = routes();
  // Wrapped so that gate is read at each call and can be set or changed after start(). Calling an
  // empty function would throw, hence the test; nullopt lets the location through.
  config.redirect = [this](const Location& location) { return gate ? gate(location) : std::nullopt; };
  config.refreshListenable = refreshSource;
  config.errorBuilder = page();
  config.initialLocation = initialLocation;
  router = std::make_unique<Router>(std::move(config));
  // Pages report isVisible() only when the window around them is shown, so the view needs a size
  // and a show() even in a test.
  router->view()->resize(400, 300);
  router->view()->show();
}

// The swap leaves log empty, so each call returns just the entries added since the one before.
QStringList RouterTest::takeLog() {
  QStringList taken;
  taken.swap(log);
  return taken;
}

// A null receiver means every object of this thread. Only deferred deletions are delivered; other
// posted events stay in the queue.
void RouterTest::flush() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace router::testing
