#pragma once

#include "platform/router/location.h"
#include "platform/router/route_pattern.h"
#include "platform/router/routes.h"

#include <QHash>
#include <QMap>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace router {

// One entry of a built route table. Immutable once the table is built.
struct CompiledRoute {
  enum class Kind { route, shell, statefulShell };

  Kind kind = Kind::route;
  int id = 0;                             // unique in the table, in declaration order
  const CompiledRoute* parent = nullptr;  // the enclosing entry
  int branch = -1;                        // for entries directly in a stateful shell: their branch
  RoutePattern pattern;                   // routes: their full pattern
  QString name;
  PageKind page = PageKind::standard;

  ScreenBuilder builder;
  RouteRedirect redirect;
  QString parentNavigatorKey;  // as declared; empty for the default

  ShellBuilder shellBuilder;
  StatefulShellBuilder statefulBuilder;
  QStringList keyParameters;
  QStringList navigatorKeys;     // shells: one; stateful shells: one per branch
  QStringList initialLocations;  // stateful shells: one per branch
  int branchCount = 0;           // shells: 1; stateful shells: their branches

  std::vector<std::unique_ptr<CompiledRoute>> children;

  bool isShell() const { return kind != Kind::route; }
};

// The entries a location goes through, outermost first; the last is a route.
struct MatchChain {
  std::vector<const CompiledRoute*> nodes;
  QMap<QString, QString> parameters;  // decoded, of the last route's pattern
};

// A route table, checked and built once. Throws RouteTableError, with a message naming the route, for: a bad
// or duplicate-parameter pattern, a route with neither builder nor redirect, a shell without builder or
// routes, a duplicate route name or navigator key, a parentNavigatorKey that names no enclosing navigator,
// and a branch whose initial location is missing or does not lead into that branch.
class RouteTable {
 public:
  explicit RouteTable(const std::vector<RouteNode>& routes);
  ~RouteTable();
  RouteTable(const RouteTable&) = delete;
  RouteTable& operator=(const RouteTable&) = delete;

  // The first match in declaration order; none when no route takes the whole path.
  std::optional<MatchChain> match(const Location& location) const;

  // The location of a named route with the given parameters (percent-encoded) and query (form-encoded).
  // Throws std::invalid_argument for an unknown name or a missing or empty parameter.
  QString namedLocation(const QString& name, const QMap<QString, QString>& parameters = {},
                        const std::vector<QueryItem>& query = {}) const;

  const std::vector<std::unique_ptr<CompiledRoute>>& roots() const { return roots_; }

 private:
  class Builder;

  std::vector<std::unique_ptr<CompiledRoute>> roots_;
  QHash<QString, const CompiledRoute*> names_;
};

}  // namespace router
