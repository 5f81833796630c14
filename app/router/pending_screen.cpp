/*
 * Builds a placeholder page and hands its ownership to the caller; the screen's name doubles as
 * its object name.
 */
#include "app/router/pending_screen.h"

namespace larkspan {

std::unique_ptr<QWidget> pendingScreen(const QString& screen, int phase,
                                       std::vector<PlaceholderScreen::Detail> arguments) {
  auto page = std::make_unique<PlaceholderScreen>(screen, QString::number(phase), std::move(arguments));
  page->setObjectName(screen);
  return page;
}

}  // namespace larkspan
