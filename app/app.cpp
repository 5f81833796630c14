/*
 * Builds the root view: the router's pages inside the call, notification and update widgets, with
 * a short status message floating above them. build() runs from the constructor and again when the
 * watched router provider changes, and replaces the content only for a different router. The
 * message label stays outside the layout, so placeMessage() positions it by hand after each resize
 * or new text.
 */
#include "app/app.h"

#include "app/router/app_router.h"
#include "core/desktop/desktop_update_bar.h"
#include "core/theme/lark_tokens.h"
#include "features/calls/presentation/call_hosts.h"
#include "features/notifications/presentation/notification_hosts.h"
#include "platform/router/router.h"

#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>

namespace larkspan {

LarkspanApp::LarkspanApp(state::ProviderContainer& container, QWidget* parent)
    : ConsumerWidget(container, parent) {
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  setWindowTitle(QString::fromUtf8(kTitle));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  const LarkTokens tokens = LarkTokensContext::tokens(this);
  message_ = new QLabel(this);
  message_->setWordWrap(true);
  message_->setAutoFillBackground(true);
  QPalette colours = message_->palette();
  colours.setColor(QPalette::Window, tokens.surfaceRaised);
  colours.setColor(QPalette::WindowText, tokens.textPrimary);
  message_->setPalette(colours);
  message_->setContentsMargins(int(tokens.spaceLg), int(tokens.spaceMd), int(tokens.spaceLg),
                               int(tokens.spaceMd));
  message_->setAccessibleDescription(QStringLiteral("status"));
  message_->hide();
  messageTimer_.setSingleShot(true);
  connect(&messageTimer_, &QTimer::timeout, message_, &QWidget::hide);
  // Last, because build() adds to the layout and raises message_, so both must exist.
  rebuild();
}

void LarkspanApp::showTransientMessage(const QString& text, std::chrono::milliseconds duration) {
  message_->setText(text);
  placeMessage();
  message_->show();
  message_->raise();
  // Starting a running timer restarts it, so a second message gets its full duration.
  messageTimer_.start(duration);
}

QString LarkspanApp::transientMessage() const {
  // isHidden() and not isVisible(): a message set before the window is on screen already counts.
  return message_->isHidden() ? QString() : message_->text();
}

void LarkspanApp::resizeEvent(QResizeEvent* event) {
  ConsumerWidget::resizeEvent(event);
  placeMessage();
}

void LarkspanApp::placeMessage() {
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  const int margin = int(tokens.spaceLg);
  // With a margin of 16, a window 400 wide gives 368 and one 1000 wide gives the cap of 560.
  const int messageWidth = std::min(width() - 2 * margin, 560);
  message_->setFixedWidth(std::max(messageWidth, 0));
  message_->adjustSize();
  message_->move((this->width() - message_->width()) / 2, height() - message_->height() - margin);
}

void LarkspanApp::build() {
  const std::shared_ptr<router::Router> next = watch(appRouterProvider);
  if (next.get() == router_ && content_)
    return;
  router_ = next.get();
  delete content_;
  state::ProviderContainer& c = container();
  // Until the router has a page, its view is empty and shows nothing.
  QWidget* pages = router_ ? router_->view() : new QWidget;
  auto* page = new OngoingCallBar(c, new DesktopUpdateBar(c, pages));
  content_ = new DesktopNotificationHost(c, new PushHost(c, new CallHost(c, page)));
  layout()->addWidget(content_);
  // The new content was added after message_ and would otherwise cover it.
  message_->raise();
}

}  // namespace larkspan
