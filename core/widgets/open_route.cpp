/*
 * Both routines look up the router from the context widget on every call and, without one, only
 * log a warning; popOrGo() asks canPop() first, so the fallback is used just when there is nothing
 * to pop.
 */
#include "core/widgets/open_route.h"

#include <QtGlobal>

#include "platform/router/router.h"

namespace larkspan {

void openRoute(const QWidget* context, const QString& location, const QVariant& extra) {
  router::Router* router = router::Router::of(context);
  if (router == nullptr) {
    qWarning("openRoute: %s from a widget outside the router's view", qPrintable(location));
    return;
  }
  router->push(location, extra);
}

void popOrGo(const QWidget* context, const QString& fallback) {
  router::Router* router = router::Router::of(context);
  if (router == nullptr) {
    qWarning("popOrGo: a widget outside the router's view");
    return;
  }
  if (router->canPop()) {
    router->pop();
  } else {
    router->go(fallback);
  }
}

}  // namespace larkspan
