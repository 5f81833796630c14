#pragma once

#include "core/widgets/placeholder_screen.h"

#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

namespace larkspan {

// The page a route shows until its screen is built: the screen's name as title, the phase that builds it,
// and one line per argument the screen will take ("circleId: abc"). Each route calls this once, so a real
// screen replaces exactly one call.
std::unique_ptr<QWidget> pendingScreen(const QString& screen, int phase,
                                       std::vector<PlaceholderScreen::Detail> arguments = {});

}  // namespace larkspan
