#pragma once

#include "platform/router/route_state.h"
#include "platform/router/route_table.h"

#include <QString>
#include <QVariant>

#include <vector>

namespace router {

// A page a navigation wants, before it is built: the route, its key, its state and, for a shell, the pages of
// the navigator (of the branch) it shows. Internal to the router.
struct PagePlan {
  const CompiledRoute* node = nullptr;  // null: the error page
  QString key;
  RouteState state;
  bool pushed = false;
  int branch = 0;  // shells: the branch shown (0 for a plain shell)
  std::vector<PagePlan> children;

  bool isShell() const { return node && node->isShell(); }
};

// The pages of a matched location, as the list of the root navigator. Each route with a builder gives a page
// on its navigator: the leaf gets the location itself and the extra, the routes above it their matched
// locations. A shell gives a page holding the pages of its navigator.
std::vector<PagePlan> pagesForMatch(const MatchChain& chain, const Location& location, const QVariant& extra);

// The error page, alone on the root navigator.
std::vector<PagePlan> pagesForError(const RouteError& error, const QVariant& extra);

// The leaf of a list of pages: the last page, descending into the last shell.
PagePlan& leafOf(std::vector<PagePlan>& pages);

// The state a shell shows: its own fields with the location, parameters and extra of the page it shows.
RouteState shownState(const RouteState& shell, const RouteState& shown);

}  // namespace router
