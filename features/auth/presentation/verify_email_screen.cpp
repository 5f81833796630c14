/*
 * Shows the waiting page and ties its widgets to the verification controller. build() copies the
 * watched provider values into members, and arrange() makes a whole new body from those members on
 * the first build, when the address changes and when the layout turns wide or narrow. Other
 * changes are pushed into the existing widgets, so whatever build() updates there must match what
 * arrange() sets up. The repeating timer and the application state lead to silent checks, while
 * the button asks for one that reports its result.
 */
#include "features/auth/presentation/verify_email_screen.h"

#include "core/theme/app_theme.h"
#include "core/theme/lark_style.h"
#include "core/theme/lark_tokens.h"
#include "core/widgets/accessible_node.h"
#include "core/widgets/icon_tile.h"
#include "core/widgets/info_card.h"
#include "core/widgets/screen_title.h"
#include "core/widgets/tap_target.h"
#include "core/widgets/text_nav_bar.h"
#include "features/auth/domain/auth_providers.h"
#include "features/auth/presentation/widgets/auth_icons.h"
#include "features/auth/presentation/widgets/auth_layout.h"
#include "features/auth/presentation/widgets/auth_text.h"
#include "features/auth/presentation/widgets/delete_account_link.h"
#include "features/auth/presentation/widgets/resend_link_button.h"
#include "platform/router/router.h"

#include <QGuiApplication>
#include <QVBoxLayout>

#include <algorithm>

namespace larkspan {

VerifyEmailScreen::VerifyEmailScreen(state::ProviderContainer& container, AuthRoutes routes, QWidget* parent)
    : ConsumerWidget(container, parent), routes_(std::move(routes)) {
  topBar_ = new TextNavBar(
      QStringLiteral("Back"), [this] { back(); }, routes_.signIn);
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  layout_ = new AuthLayout(topBar_, new QWidget, new DeleteAccountLink(routes_.deleteAccount, true));
  page->addWidget(layout_);
  connect(layout_, &AuthLayout::wideChanged, this, [this] { arrange(); });
  connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
          [this](Qt::ApplicationState state) { setApplicationState(state); });
  rebuild();
  scheduleTick();
}

// The state is stored before the check because backgroundCheck() reads it. The other way round,
// coming back to the front would still look inactive and the check would be dropped.
void VerifyEmailScreen::setApplicationState(Qt::ApplicationState state) {
  applicationState_ = state;
  if (state == Qt::ApplicationActive)
    backgroundCheck();
}

// Each run arms the next one before checking, so the ticks go on when backgroundCheck() returns
// early. Being inactive or covered by another page skips the check, not the timer.
void VerifyEmailScreen::scheduleTick() {
  tick_ = container().scheduler().schedule(QStringLiteral("auth.verify.check"), kCheckInterval, [this] {
    scheduleTick();
    backgroundCheck();
  });
}

// Without a router around it the screen counts as the top page.
bool VerifyEmailScreen::isTopPage() const {
  const router::Router* router = router::Router::of(this);
  return router == nullptr || router->currentPage() == this;
}

// Until a first application state is reported the optional is empty, which counts as active. A
// tick that comes while an earlier check is still running does nothing, as checkNow() refuses it.
void VerifyEmailScreen::backgroundCheck() {
  if (applicationState_ && *applicationState_ != Qt::ApplicationActive)
    return;
  if (!isTopPage())
    return;
  container().notifier(verifyEmailControllerProvider)->checkNow(false);
}

// What is needed after signing out is copied into locals first, since the screen may be gone when
// the coroutine resumes. The QPointer turns null if the router itself is destroyed meanwhile. As
// signOut() swallows repository failures, the page is left after a failed sign-out too.
QCoro::Task<void> VerifyEmailScreen::back() {
  QPointer<router::Router> router = router::Router::of(this);
  const QString signIn = routes_.signIn;
  auto controller = container().notifier(verifyEmailControllerProvider);
  co_await controller->signOut();
  if (router)
    router->go(signIn);
}

void VerifyEmailScreen::build() {
  const VerifyEmailState next = watch(verifyEmailControllerProvider);
  const auto auth = watch(authStateProvider);
  std::optional<QString> email;
  // Two tests are needed: the pointer is null when there is no auth value, and the value it points
  // to can itself hold no user.
  if (const auto* user = auth.value(); user && *user)
    email = (*user)->email;
  const std::optional<QDateTime> sentAt = watch(verificationEmailSentAtProvider);
  // Only watched: the launcher stays made while the page shows.
  (void)watch(mailAppLauncherProvider);
  // Both comparisons need the previous values, so they must come before the members are
  // overwritten below. An empty opened_ means that no body has been built yet, or that its button
  // has been destroyed.
  const bool noticeChanged = next.notice != state_.notice;
  const bool rearrange = email != email_ || !opened_;
  state_ = next;
  email_ = email;
  sentAt_ = sentAt;
  if (rearrange) {
    arrange();
  } else {
    // An empty function disables the button while a check runs.
    opened_->setOnPressed(state_.checking ? std::function<void()>() : std::function<void()>([this] {
      container().notifier(verifyEmailControllerProvider)->checkNow(true);
    }));
    resend_->setOptions(
        {.sentAt = sentAt_,
         .busy = state_.resending,
         .onResend = [this] { container().notifier(verifyEmailControllerProvider)->resend(); },
         .flush = layout_->isWide()});
    error_->setMessage(state_.errorMessage.value_or(QString()));
    error_->setVisible(state_.errorMessage.has_value());
    notice_->setText(state_.notice.value_or(QString()));
    notice_->setAccessibleName(notice_->text());
  }
  // Announced only after the label has its new text, on either path above. resend() clears the
  // notice before sending, so a second "Link sent." counts as a change again once a build has seen
  // the cleared state.
  if (noticeChanged && state_.notice)
    announceLiveRegion(notice_);
}

void VerifyEmailScreen::arrange() {
  const bool wide = layout_->isWide();
  const LarkTokens t = LarkTokens::builtIn();
  const TextTheme& text = AppTheme::of(this)->textTheme;
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // Truncates to whole pixels and stops at zero, since the gaps reduced by the overhang could go
  // negative: 12 less 14 adds 0, not -2.
  const auto gap = [column](qreal size) { column->addSpacing(static_cast<int>(std::max<qreal>(0, size))); };
  const qreal overhang = textButtonTapOverhang(this, text.bodyMedium);
  const LarkTextStyle bodyStyle = text.bodyLarge.withColor(t.textSecondary());

  column->addWidget(new IconTile(authIcon(AuthIcon::mailOutline, IconTile::kIconSize)), 0, Qt::AlignLeft);
  gap(t.spaceLg);
  column->addWidget(
      new ScreenTitle(QStringLiteral("Check your email"), wide ? text.displaySmall : text.headlineLarge));
  gap(t.spaceSm);
  // The address is missing until the auth state has a user. When it arrives, build() sees the
  // change and arranges again, which swaps this wording.
  if (email_) {
    lead_ = authLeadWithAddress(QStringLiteral("We sent a link to "), *email_,
                                QStringLiteral(". Open it on this device and you're in."), bodyStyle);
  } else {
    lead_ =
        authParagraph(QStringLiteral("We sent you a link. Open it on this device and you're in."), bodyStyle);
  }
  column->addWidget(lead_);
  gap(t.spaceMd);
  column->addWidget(
      authParagraph(QStringLiteral("Verification isn't red tape here — until your email is confirmed, "
                                   "nobody can find you by it and you can't connect to anyone."),
                    text.labelLarge));
  gap(t.spaceMd);
  // The row is added even without an error and merely hidden, so build() can show it later without
  // a new body.
  error_ = new InlineError(state_.errorMessage.value_or(QString()));
  error_->setVisible(state_.errorMessage.has_value());
  column->addWidget(error_);
  gap(t.spaceLg);
  opened_ = new AuthPrimaryButton(QStringLiteral("I've opened the link"),
                                  state_.checking ? std::function<void()>() : std::function<void()>([this] {
                                    container().notifier(verifyEmailControllerProvider)->checkNow(true);
                                  }),
                                  wide);
  column->addWidget(opened_, 0, opened_->columnAlignment());
  gap(t.spaceMd - overhang);
  resend_ = new ResendLinkButton(
      {.sentAt = sentAt_,
       .busy = state_.resending,
       .onResend = [this] { container().notifier(verifyEmailControllerProvider)->resend(); },
       .flush = wide},
      container().scheduler());
  column->addWidget(resend_, 0, wide ? Qt::AlignLeft : Qt::AlignHCenter);
  // Stays in the column with empty text when there is no notice, so that build() has a label to
  // fill and to announce from.
  notice_ = authParagraph(state_.notice.value_or(QString()), text.labelLarge);
  notice_->setAlignment(wide ? Qt::AlignLeft : Qt::AlignHCenter);
  setAccessibleRole(notice_, QAccessible::AlertMessage);
  notice_->setAccessibleName(notice_->text());
  column->addWidget(notice_);
  gap(t.spaceLg - overhang);
  column->addWidget(
      new InfoCard(QStringLiteral("Next"), QStringLiteral("Name and photo, then we'll offer contact "
                                                          "matching — hashed on device, never uploaded.")));
  // The column has already made the rows children of body, so handing over this one widget passes
  // on the whole page.
  layout_->setBody(body);
}

}  // namespace larkspan
