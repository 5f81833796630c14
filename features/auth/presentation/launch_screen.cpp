/*
 * Shows the app name while the auth, membership and profile sources settle, with a notice once one
 * of them fails or the wait grows long. The constructor makes the widget tree once; build() then
 * only switches visibility and spoken text from the three watched values and slow_. Each build
 * also records the failures in lastFailures_, from which tryAgain() works out what to invalidate.
 * The timer and tryAgain() call rebuild() themselves, because slow_ is a plain member that no
 * watch reports.
 */
#include "features/auth/presentation/launch_screen.h"

#include "core/theme/app_theme.h"
#include "core/theme/lark_style.h"
#include "core/theme/lark_tokens.h"
#include "core/widgets/accent_rule.h"
#include "core/widgets/accessible_node.h"
#include "core/widgets/inline_error.h"
#include "core/widgets/screen_title.h"
#include "core/widgets/tap_target.h"
#include "features/auth/domain/auth_providers.h"
#include "features/profile/domain/profile_providers.h"
#include "platform/router/router.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace larkspan {

// A failed auth state is retried alone, whatever else failed: auth and profile both failing gives
// only {auth}.
LaunchRetry launchRetryFor(const LaunchFailures& failures) {
  if (failures.auth)
    return LaunchRetry{.auth = true};
  // Nothing failed, so the press came from the slow notice. Membership and profile are read again,
  // and auth joins them only if it has no value yet; an auth state that already delivered one is
  // left alone.
  if (!failures.membership && !failures.profile)
    return LaunchRetry{.auth = !failures.authHasValue, .membership = true, .profile = true};
  // Only the failed sources restart: a membership failure by itself leaves a loaded profile
  // untouched.
  return LaunchRetry{.membership = failures.membership, .profile = failures.profile};
}

namespace {

class PageBackground : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), LarkTokensContext::tokens(this).canvas);
  }
};

}  // namespace

LaunchScreen::LaunchScreen(state::ProviderContainer& container,
                           const state::StreamProvider<std::optional<Membership>>& membership, QString signIn,
                           QWidget* parent)
    : ConsumerWidget(container, parent), membership_(membership), signIn_(std::move(signIn)) {
  const LarkTokens t = LarkTokens::builtIn();
  const TextTheme& text = AppTheme::of(this)->textTheme;
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* background = new PageBackground;
  outer->addWidget(background);
  auto* page = new QVBoxLayout(background);
  page->addStretch(1);
  auto* column = new QVBoxLayout;
  column->setSpacing(static_cast<int>(t.spaceLg));
  brand_ = new QWidget;
  auto* brand = new QVBoxLayout(brand_);
  brand->setContentsMargins(0, 0, 0, 0);
  brand->setSpacing(static_cast<int>(t.spaceMd));
  auto* rule = new AccentRule(44);
  brand->addWidget(rule, 0, Qt::AlignHCenter);
  auto* name = new ScreenTitle(QStringLiteral("Larkspan"), text.displayMedium);
  name->setAlignment(Qt::AlignHCenter);
  // The label is hidden from assistive tools because brand_ carries the spoken name, which build()
  // changes between loading and failed.
  setAccessibilityHidden(name);
  brand->addWidget(name, 0, Qt::AlignHCenter);
  setAccessibleRole(brand_, QAccessible::StaticText);
  column->addWidget(brand_, 0, Qt::AlignHCenter);

  notice_ = new QWidget;
  auto* notice = new QVBoxLayout(notice_);
  notice->setContentsMargins(0, 0, 0, 0);
  failure_ = new InlineError(QStringLiteral("We couldn't load your account."));
  notice->addWidget(failure_, 0, Qt::AlignHCenter);
  slowLine_ = new QLabel(QStringLiteral("Still connecting. Check your connection."));
  slowLine_->setAlignment(Qt::AlignHCenter);
  applyTextStyle(slowLine_, text.labelLarge);
  setAccessibleRole(slowLine_, QAccessible::AlertMessage);
  notice->addWidget(slowLine_, 0, Qt::AlignHCenter);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  tryAgain_ = new QPushButton(QStringLiteral("Try again"));
  setButtonKind(tryAgain_, ButtonKind::Primary);
  signOut_ = new QPushButton(QStringLiteral("Sign out"));
  signOut_->setFlat(true);
  setMutedTextButton(signOut_);
  buttons->addWidget(tryAgain_);
  buttons->addWidget(signOut_);
  buttons->addStretch(1);
  notice->addLayout(buttons);
  column->addWidget(notice_);
  page->addLayout(column);
  page->addStretch(1);

  connect(tryAgain_, &QPushButton::clicked, this, [this] { tryAgain(); });
  connect(signOut_, &QPushButton::clicked, this, [this] { signOut(); });
  // These two come last: build() writes through brand_, notice_, failure_ and slowLine_, which
  // have no initial value until the lines above set them.
  startWaiting();
  rebuild();
}

void LaunchScreen::startWaiting() {
  timer_ = container().scheduler().schedule(QStringLiteral("auth.launch.slow"), kSlowAfter, [this] {
    slow_ = true;
    rebuild();
  });
}

void LaunchScreen::build() {
  const auto auth = watch(authStateProvider);
  const auto membership = watch(membership_);
  const auto profile = watch(currentProfileProvider);
  lastFailures_ = LaunchFailures{.auth = auth.hasError(),
                                 .membership = membership.hasError(),
                                 .profile = profile.hasError(),
                                 .authHasValue = auth.value() != nullptr};
  const bool failed = lastFailures_.auth || lastFailures_.membership || lastFailures_.profile;
  brand_->setAccessibleName(failed ? QStringLiteral("Larkspan") : QStringLiteral("Larkspan, loading"));
  // Read before the visibility changes below, so it tells what the previous build showed. Asking
  // relative to this page keeps the answer independent of whether the page itself is on screen.
  const bool wasShown = slowLine_->isVisibleTo(this);
  notice_->setVisible(failed || slow_);
  failure_->setVisible(failed);
  slowLine_->setVisible(!failed && slow_);
  // Announced only when the line goes from hidden to shown; later builds with the line still up
  // stay silent. A failure hides the line even when slow_ is set.
  if (!failed && slow_ && !wasShown)
    announceLiveRegion(slowLine_);
}

void LaunchScreen::tryAgain() {
  const LaunchRetry retry = launchRetryFor(lastFailures_);
  if (retry.auth)
    container().invalidate(authStateProvider);
  if (retry.membership)
    container().invalidate(membership_);
  if (retry.profile)
    container().invalidate(currentProfileProvider);
  // Clearing slow_ before the rebuild lets the notice go unless a source still reports an error,
  // and the new timer gives the retry a full wait of its own.
  slow_ = false;
  startWaiting();
  rebuild();
}

QCoro::Task<void> LaunchScreen::signOut() {
  // The router and the location are copied into locals because this page may be destroyed while
  // the sign-out is awaited. After the co_await no member may be touched.
  QPointer<router::Router> router = router::Router::of(this);
  const QString signIn = signIn_;
  auto repository = container().read(authRepositoryProvider);
  try {
    co_await repository->signOut();
  } catch (...) {
    // Ignored: the sign-in page's gate decides again.
  }
  if (router)
    router->go(signIn);
}

}  // namespace larkspan
