#pragma once

#include "platform/router/frame_phase.h"
#include "platform/router/listenable.h"
#include "platform/router/redirect_resolver.h"
#include "platform/router/routes.h"

#include <QString>

#include <memory>
#include <vector>

namespace router {

struct RouterConfig {
  std::vector<RouteNode> routes;
  // Asked first on every navigation; see RedirectResolver.
  TopRedirect redirect;
  // When it notifies, the router evaluates its current location again, redirects included. The router keeps
  // it alive and stops listening when it is destroyed.
  std::shared_ptr<Listenable> refreshListenable;
  // The error page, given the failed location in state.error. Without one, a plain label names the location.
  ScreenBuilder errorBuilder;
  QString initialLocation = QStringLiteral("/");
  int redirectLimit = 5;
  // Shared with whoever needs to defer work past the router's frames; the router makes its own without one.
  std::shared_ptr<FramePhase> framePhase;
};

}  // namespace router
