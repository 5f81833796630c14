/*
 * Builds the page frame and progress bar of the circle screens and holds their helpers for request
 * liveness, layout clearing, navigation and notices. The helpers keep no state; navigation and
 * notices look up a router or message host from the given widget and do nothing when there is
 * none.
 */
#include "features/circles/presentation/circle_view_parts.h"

#include "core/theme/lark_style.h"
#include "core/theme/lark_tokens.h"
#include "core/widgets/settings_layout.h"
#include "core/widgets/transient_message_host.h"
#include "features/circles/domain/circle_providers.h"
#include "platform/router/router.h"
#include "platform/state/provider_container.h"

#include <QLayout>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>

#include <chrono>

namespace larkspan {

SettingsLayout* circlePage(QWidget* screen, QWidget* topBar, const QString& title) {
  auto* outer = new QVBoxLayout(screen);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* frame = new SettingsLayout(topBar, title, screen);
  frame->column()->setSpacing(qRound(LarkTokensContext::tokens(screen).spaceMd));
  outer->addWidget(frame);
  // The page scrolls; its controls are the tab stops, not the scroll area.
  for (QScrollArea* scroll : frame->findChildren<QScrollArea*>())
    scroll->setFocusPolicy(Qt::NoFocus);
  return frame;
}

QProgressBar* circleProgressBar(const QString& accessibleName, QWidget* parent) {
  auto* bar = new QProgressBar(parent);
  // A range of 0 to 0 makes Qt show a busy indicator without a percentage.
  bar->setRange(0, 0);
  bar->setTextVisible(false);
  bar->setMaximumHeight(4);
  bar->setAccessibleName(accessibleName);
  return bar;
}

base::Liveness whileMember(const base::Lifetime& lifetime, state::ProviderContainer& container,
                           std::optional<QString> uid) {
  // The container is held by reference and must outlive the result; the uid is moved in, so it
  // stays the one read at the start.
  return lifetime.liveness().andWhile(
      [&container, uid = std::move(uid)] { return container.read(circleMemberUidProvider) == uid; });
}

void clearLayout(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    // Deleting a layout item leaves its widget alive on the parent, so the widget is deleted
    // separately, and later, in case it is still handling an event.
    if (QWidget* widget = item->widget())
      widget->deleteLater();
    if (QLayout* inner = item->layout())
      clearLayout(inner);
    delete item;
  }
}

void goToLocation(const QWidget* context, const QString& location) {
  if (router::Router* router = router::Router::of(context))
    router->go(location);
}

void showNotice(const QWidget* context, const QString& text) {
  if (TransientMessageHost* host = TransientMessageHost::of(context))
    host->showTransientMessage(text, std::chrono::seconds(4));
}

}  // namespace larkspan
