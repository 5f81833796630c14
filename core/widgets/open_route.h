#pragma once

#include <QString>
#include <QVariant>

class QWidget;

namespace larkspan {

// The two navigation routines every screen uses. `context` is any widget of a page placed by the router; when
// it is in no router's view (not yet placed, or already gone) nothing happens.

// Pushes `location` on top of the current page, handing `extra` to the new route; going back returns here.
// Does not wait for the pushed page to close.
void openRoute(const QWidget* context, const QString& location, const QVariant& extra = {});

// Back buttons and forms that close after saving: pops the top page when there is one to pop, else goes to
// `fallback` (replacing the page stack).
void popOrGo(const QWidget* context, const QString& fallback);

}  // namespace larkspan
