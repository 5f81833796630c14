#pragma once

#include "platform/router/location.h"

#include <QMap>
#include <QString>
#include <QVariant>

#include <optional>

namespace router {

// How a page enters and leaves its navigator. Qt Widgets has no page transition of its own on the desktop,
// so a standard page also switches at once there; the kind is kept so a navigator can animate standard pages
// without any route changing. A no-transition page switches at once everywhere. Both kinds keep their widget,
// and so their state, while covered.
enum class PageKind { standard, noTransition };

// Why a navigation ended on the error page.
struct RouteError {
  enum class Kind {
    noMatch,          // no route matches the location
    invalidLocation,  // the text is not a location (it does not begin with "/")
    redirectLimit,    // more redirects than the router allows for one navigation
    redirectLoop,     // a redirect back to a location already visited in the same navigation
  };
  Kind kind = Kind::noMatch;
  // The failed location: the one that matched nothing, or for a redirect fault the one first asked for.
  QString location;
  // For the log; never shown as is.
  QString message;
  // Every location the navigation went through, the asked one first.
  QStringList visited;
};

// What a page is built from: the route's match. The leaf page of a navigation gets the full location with its
// query and the navigation's extra value; the pages of its parent routes beneath it get their own matched
// location (no query, no extra), which is also where popping back to them lands. A shell's state is that of
// the page it shows and follows it.
struct RouteState {
  Location location;
  QString matchedLocation;  // the route's pattern with the parameters filled in, encoded: "/circles/a%20b"
  QString fullPattern;      // "/circles/:circleId"
  QString name;             // the route's name; empty for unnamed routes and shells
  QMap<QString, QString> pathParameters;  // decoded
  QVariant extra;
  QString pageKey;  // identifies the page within its navigator
  PageKind pageKind = PageKind::standard;
  std::optional<RouteError> error;  // set on the error page only

  // The decoded path parameter; empty when the pattern has no such parameter.
  QString pathParameter(const QString& name) const { return pathParameters.value(name); }
  // The first decoded value of the query parameter; none when absent.
  std::optional<QString> queryParameter(const QString& name) const { return location.queryValue(name); }
};

}  // namespace router
