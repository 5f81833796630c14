#pragma once

#include "platform/router/route_table.h"

#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

namespace router {

// The router's top-level redirect: asked first for every location, before matching, even for one that matches
// no route. Returns the location to go to instead, or none (or the same location) to stay.
using TopRedirect = std::function<std::optional<QString>(const Location& location)>;

// Where a navigation ends: a location and its match, or the error page.
struct Resolution {
  std::optional<Location> location;
  std::optional<MatchChain> chain;
  std::optional<RouteError> error;
  QStringList visited;  // every location gone through, the asked one first
};

// Follows redirects for one navigation. For each location: the top-level redirect is asked first; when it
// stays, the location is matched and the redirects of the matched routes are asked, outermost first; the
// first redirect that moves starts the processing over with its location.
//
// At most `limit` redirects are followed, and a redirect to a location already visited in the navigation is a
// loop. Both end on the error page, as do a location that matches nothing, a text that is not a location and
// a matched route without a page.
class RedirectResolver {
 public:
  RedirectResolver(const RouteTable& table, TopRedirect topRedirect, int limit);

  Resolution resolve(const QString& location, const QVariant& extra) const;

 private:
  const RouteTable& table_;
  TopRedirect topRedirect_;
  int limit_;
};

}  // namespace router
