/*
 * Turns an asked location into a match or an error by looping: parse, ask the top redirect, match,
 * ask the matched routes' redirects, and start over with the new location when one of them moves.
 * The visited list and the redirect count carry over from round to round; one lambda admits a
 * redirect and advances them, the other words the refusal.
 */
#include "platform/router/redirect_resolver.h"

namespace router {

namespace {

// The chain holds the parameters of the whole match, so only those of this route's own pattern are
// copied. For a parent "/circles/:circleId" of a matched "/circles/a/chat", matchedLocation is
// "/circles/a" while location stays the full one.
RouteState redirectState(const CompiledRoute& route, const MatchChain& chain, const Location& location,
                         const QVariant& extra) {
  RouteState state;
  state.location = location;
  for (const QString& name : route.pattern.parameterNames())
    state.pathParameters.insert(name, chain.parameters.value(name));
  state.matchedLocation = route.pattern.fill(state.pathParameters);
  state.fullPattern = route.pattern.text();
  state.name = route.name;
  state.extra = extra;
  state.pageKind = route.page;
  return state;
}

Resolution failed(Resolution resolution, RouteError::Kind kind, const QString& location,
                  const QString& message) {
  resolution.error = RouteError{kind, location, message, resolution.visited};
  resolution.chain.reset();
  return resolution;
}

}  // namespace

RedirectResolver::RedirectResolver(const RouteTable& table, TopRedirect topRedirect, int limit)
    : table_(table), topRedirect_(std::move(topRedirect)), limit_(limit) {}

Resolution RedirectResolver::resolve(const QString& asked, const QVariant& extra) const {
  Resolution resolution;
  resolution.visited = {asked};
  QString current = asked;
  int redirects = 0;

  // Follows a redirect to `next`, or says why it may not be followed.
  auto follow = [&](const QString& next) -> std::optional<RouteError::Kind> {
    // Counted before the test: with a limit of 5, five redirects pass and the sixth is refused.
    // When a redirect breaks both rules, the limit is the one reported.
    if (++redirects > limit_)
      return RouteError::Kind::redirectLimit;
    if (resolution.visited.contains(next))
      return RouteError::Kind::redirectLoop;
    resolution.visited.append(next);
    current = next;
    return std::nullopt;
  };
  auto redirectFault = [&](RouteError::Kind kind, const QString& next) {
    // The refused location was not added to visited, so it is appended to the text here.
    const QString chain = resolution.visited.join(QStringLiteral(" -> ")) + QStringLiteral(" -> ") + next;
    const QString what = kind == RouteError::Kind::redirectLimit
                             ? QStringLiteral("more than %1 redirects: %2").arg(limit_).arg(chain)
                             : QStringLiteral("redirect loop: %1").arg(chain);
    return failed(std::move(resolution), kind, asked, what);
  };

  for (;;) {
    const std::optional<Location> location = Location::parse(current);
    if (!location) {
      return failed(std::move(resolution), RouteError::Kind::invalidLocation, current,
                    QStringLiteral("\"%1\" is not a location: it must begin with \"/\"").arg(current));
    }
    if (topRedirect_) {
      // The same location means stay. Following it would report a loop, because current is already
      // in visited.
      if (const auto next = topRedirect_(*location); next && *next != current) {
        if (const auto fault = follow(*next))
          return redirectFault(*fault, *next);
        continue;
      }
    }
    std::optional<MatchChain> chain = table_.match(*location);
    if (!chain) {
      return failed(std::move(resolution), RouteError::Kind::noMatch, current,
                    QStringLiteral("no route matches \"%1\"").arg(current));
    }
    std::optional<QString> moved;
    for (const CompiledRoute* node : chain->nodes) {
      if (node->isShell() || !node->redirect)
        continue;
      if (auto next = node->redirect(redirectState(*node, *chain, *location, extra));
          next && *next != current) {
        // Only noted here and followed after the loop, where continue starts a new round instead
        // of moving on to the next node.
        moved = std::move(next);
        break;
      }
    }
    if (moved) {
      if (const auto fault = follow(*moved))
        return redirectFault(*fault, *moved);
      continue;
    }
    if (!chain->nodes.back()->builder) {
      return failed(std::move(resolution), RouteError::Kind::noMatch, current,
                    QStringLiteral("route \"%1\" has no page for \"%2\"")
                        .arg(chain->nodes.back()->pattern.text(), current));
    }
    resolution.location = location;
    resolution.chain = std::move(chain);
    return resolution;
  }
}

}  // namespace router
