/*
 * Gives each navigator its router, its key and an object name made from the key, and finds the
 * nearest navigator by walking up from a widget through its parents.
 */
#include "platform/router/navigator.h"

#include "platform/router/router.h"

namespace router {

Navigator::Navigator(Router* router, QString key, QWidget* parent)
    : QStackedWidget(parent), router_(router), key_(std::move(key)) {
  setObjectName(QStringLiteral("navigator:") + key_);
}

Router* Navigator::router() const {
  return router_;
}

Navigator* Navigator::of(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    if (auto* navigator = qobject_cast<Navigator*>(const_cast<QWidget*>(w)))
      return navigator;
  }
  return nullptr;
}

}  // namespace router
