#pragma once

#include "platform/router/route_state.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace router {

class ShellContext;
class NavigationShell;

// The key of the router's own navigator, for routes that cover the whole window, shells included.
inline const QString kRootNavigatorKey = QStringLiteral("root");

// Builders run on the UI thread inside the router's build pass (see FramePhase) and return a new widget
// without a parent; the router owns it from then on. They must not return null.
using ScreenBuilder = std::function<std::unique_ptr<QWidget>(const RouteState&)>;
// A route's own redirect: the location to go to instead, or none to stay. Returning the location it was given
// also means stay.
using RouteRedirect = std::function<std::optional<QString>(const RouteState&)>;
// A shell's builder embeds context.navigator() where the shell's pages go. The context lives as long as the
// widget and tells it, through stateChanged, when the shown page changes.
using ShellBuilder = std::function<std::unique_ptr<QWidget>(ShellContext& context)>;
using StatefulShellBuilder = std::function<std::unique_ptr<QWidget>(NavigationShell& shell)>;

struct Route;
struct ShellRoute;
struct StatefulShellRoute;
// One entry of a route table. Entries are tried in declaration order, depth first, and the first route whose
// pattern takes the whole path wins; so list literal segments before a parameter in the same place
// ("new" before ":circleId").
using RouteNode = std::variant<Route, ShellRoute, StatefulShellRoute>;

// A route: a pattern, and a screen builder or a redirect (or both; the redirect is asked first). A route's
// page goes on the navigator of its nearest enclosing shell, or of its parent route's page when that one
// named another navigator, unless parentNavigatorKey names one of the enclosing navigators, such as
// kRootNavigatorKey. Children's patterns are relative to this one ("details" below "/circles/:circleId").
struct Route {
  QString path;
  QString name;  // optional; unique in the table
  ScreenBuilder builder;
  RouteRedirect redirect;
  PageKind page = PageKind::standard;
  QString parentNavigatorKey;
  std::vector<RouteNode> routes;
};

// A shell: a page of its own around a navigator that holds the pages of its routes. The shell's page stays
// while navigation moves among its routes; it is built afresh when the value of one of keyParameters changes
// (for example a circle's shell for another circle), and removed when navigation leaves its routes.
struct ShellRoute {
  QString name;          // for descriptions and page keys only
  QString navigatorKey;  // optional; unique in the table
  ShellBuilder builder;
  PageKind page = PageKind::standard;
  QStringList keyParameters;
  std::vector<RouteNode> routes;
};

// One branch of a stateful shell: its own navigator and page stack.
struct StatefulShellBranch {
  QString navigatorKey;  // optional; unique in the table
  QString
      initialLocation;  // empty: the pattern of the branch's first route, which must then have no parameter
  std::vector<RouteNode> routes;
};

// A shell with one navigator per branch in an indexed stack: one branch shown, the others kept with their
// page stacks. A branch's navigator is created when the branch is first shown.
struct StatefulShellRoute {
  QString name;
  StatefulShellBuilder builder;
  PageKind page = PageKind::standard;
  std::vector<StatefulShellBranch> branches;
};

}  // namespace router
