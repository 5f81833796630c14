/*
 * Fills the shared placeholder page with the failed location as its one detail and a single link
 * to kCirclesPath.
 */
#include "app/router/not_found_screen.h"

#include "app/router/app_routes.h"

namespace larkspan {

NotFoundScreen::NotFoundScreen(const QString& location, QWidget* parent)
    : PlaceholderScreen(QStringLiteral("Not found"), QStringLiteral("6"),
                        {{QStringLiteral("location"), location}}, {{QStringLiteral("Circles"), kCirclesPath}},
                        parent) {}

}  // namespace larkspan
