/*
 * Finds guards by searching the QObject tree under the page's widget, so a guard needs no
 * registration and goes with its parent.
 */
#include "platform/router/pop_guard.h"

#include <algorithm>

namespace router {

PopGuard::PopGuard(QWidget* inside, std::function<bool()> mayPop)
    : QObject(inside), mayPop_(std::move(mayPop)) {}

bool PopGuard::allows(const QWidget* page) {
  if (!page)
    return true;
  const auto guards = page->findChildren<PopGuard*>();
  return std::all_of(guards.begin(), guards.end(), [](const PopGuard* guard) { return guard->mayPop(); });
}

}  // namespace router
