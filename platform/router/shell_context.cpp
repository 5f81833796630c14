/*
 * Ties a shell's widget to its router, passing branch selections on.
 */
#include "platform/router/shell_context.h"

#include "platform/router/router.h"

namespace router {

ShellContext::ShellContext(Router* router) : router_(router) {}

Router* ShellContext::router() const {
  return router_;
}

NavigationShell::NavigationShell(Router* router, int branchCount)
    : ShellContext(router), branchCount_(branchCount) {}

void NavigationShell::goBranch(int index, bool initialLocation) {
  // Null once the router is destroyed; the call then does nothing. The router checks the index.
  if (Router* router = this->router())
    router->goBranch(this, index, initialLocation);
}

}  // namespace router
