/*
 * Shows the reset form or, once the controller reports a sent address, the confirmation in its
 * place. State arrives through build() and apply(), which updates the current widgets or has
 * arrange() make a new body when the view changes. A change of the layout's width also calls
 * arrange(). The email field, top bar and layout are made once and outlive these bodies, while the
 * buttons, labels and error row belong to one body.
 */
#include "features/auth/presentation/forgot_password_screen.h"

#include "core/theme/app_theme.h"
#include "core/theme/lark_style.h"
#include "core/theme/lark_tokens.h"
#include "core/widgets/accent_rule.h"
#include "core/widgets/button_progress.h"
#include "core/widgets/icon_tile.h"
#include "core/widgets/inline_error.h"
#include "core/widgets/open_route.h"
#include "core/widgets/screen_title.h"
#include "core/widgets/tap_target.h"
#include "core/widgets/text_nav_bar.h"
#include "features/auth/domain/auth_providers.h"
#include "features/auth/domain/auth_validation.h"
#include "features/auth/presentation/widgets/announcement.h"
#include "features/auth/presentation/widgets/auth_form_views.h"
#include "features/auth/presentation/widgets/auth_layout.h"
#include "features/auth/presentation/widgets/mail_icon.h"
#include "platform/router/router.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace larkspan {

namespace {

// Plain text is the default, so markup in a text is shown as typed; a caller that passes
// Qt::RichText must escape inserted values itself. The label has no parent until a layout takes
// it.
QLabel* paragraph(const QString& text, const LarkTextStyle& style, Qt::TextFormat format = Qt::PlainText) {
  auto* label = new QLabel(text);
  label->setWordWrap(true);
  label->setTextFormat(format);
  applyTextStyle(label, style);
  return label;
}

}  // namespace

ForgotPasswordScreen::ForgotPasswordScreen(state::ProviderContainer& container, AuthRoutes routes,
                                           std::optional<QString> from, std::optional<QString> prefill,
                                           QWidget* parent)
    : ConsumerWidget(container, parent), routes_(std::move(routes)), from_(std::move(from)) {
  // Created once and moved between bodies, so the typed address survives a width change and the
  // way back from the sent view.
  email_ = new AuthEmailField({.errorText = std::nullopt,
                               .inputAction = FieldInputAction::send,
                               .onChanged =
                                   [this](const QString&) {
                                     // Typing removes the validation error at once; the text is
                                     // checked again at the next send().
                                     if (emailError_) {
                                       emailError_.reset();
                                       email_->setErrorText(std::nullopt);
                                     }
                                   },
                               .onSubmitted =
                                   [this] {
                                     // The keyboard can submit while a request runs, when the
                                     // button has no callback, so the state is checked here too.
                                     if (!state_.busy)
                                       send();
                                   },
                               .enabled = true});
  if (prefill)
    email_->lineEdit()->setText(*prefill);
  topBar_ = new TextNavBar(
      QStringLiteral("Sign in"), [this] { popOrGo(this, returnLocation()); }, returnLocation());
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  // The empty widget is a placeholder until arrange() sets the first body.
  layout_ = new AuthLayout(topBar_, new QWidget, nullptr);
  page->addWidget(layout_);
  connect(layout_, &AuthLayout::wideChanged, this, [this] { arrange(); });
  arrange();
  rebuild();
}

// Used by the top bar and the sent view's button, so both ways back keep the location the user
// came from.
QString ForgotPasswordScreen::returnLocation() const {
  return routes_.signInWithFrom(from_);
}

void ForgotPasswordScreen::build() {
  watch(authRepositoryProvider);
  const ForgotPasswordState next = watch(forgotPasswordControllerProvider);
  // Compared before apply() overwrites state_. The announcement is made just on the step from no
  // sent address to one, so a later build with the same address does not repeat it.
  const bool announceSent = !state_.sentTo && next.sentTo;
  apply(next);
  if (announceSent)
    announce(this, QStringLiteral("Check your email"));
}

// Builds a fresh body for the current state_ and width, then calls apply() to fill in the busy and
// error state. It has to run again whenever either of the two choices, form or sent and wide or
// narrow, changes.
void ForgotPasswordScreen::arrange() {
  const bool wide = layout_->isWide();
  const LarkTokens t = LarkTokens::builtIn();
  const TextTheme& text = AppTheme::of(this)->textTheme;
  // The field leaves the old body first, so it is no longer that body's child when setBody()
  // replaces it.
  email_->setParent(nullptr);
  const bool sent = state_.sentTo.has_value();
  // Set before the apply() at the end, which compares against it. With the old value, apply()
  // would see a change again and call arrange() without end.
  shownSent_ = sent;

  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  const auto gap = [column](qreal size) { column->addSpacing(static_cast<int>(size)); };
  const LarkTextStyle titleStyle = wide ? text.displaySmall : text.headlineLarge;
  const LarkTextStyle bodyStyle = text.bodyLarge.withColor(t.textSecondary());
  // Both pointers refer to the previous body, and each branch below sets just its own one; apply()
  // relies on error_ being null when there is no error row.
  different_ = nullptr;
  error_ = nullptr;

  if (!sent) {
    column->addWidget(new AccentRule(44), 0, Qt::AlignLeft);
    gap(t.spaceLg);
    column->addWidget(new ScreenTitle(QStringLiteral("Reset your password"), titleStyle));
    gap(t.spaceSm);
    column->addWidget(
        paragraph(QStringLiteral("Enter the email you sign in with. If it has an account with a "
                                 "password, we'll send a link to choose a new password."),
                  bodyStyle));
    gap(t.spaceXl);
    column->addWidget(email_);
    gap(t.spaceMd);
    error_ = new InlineError;
    column->addWidget(error_);
    gap(t.spaceLg);
    // Made without a callback; the closing apply() connects it to send(), or leaves it empty if a
    // request is running.
    primary_ = new AuthPrimaryButton(QStringLiteral("Send reset link"), {}, wide);
    primaryLabel_ = new BusyButtonLabel(primary_, QStringLiteral("Send reset link"));
    column->addWidget(primary_, 0, primary_->columnAlignment());
  } else {
    primaryLabel_ = nullptr;
    column->addWidget(new IconTile(mailOutlineIcon(IconTile::kIconSize)), 0, Qt::AlignLeft);
    gap(t.spaceLg);
    column->addWidget(new ScreenTitle(QStringLiteral("Check your email"), titleStyle));
    gap(t.spaceSm);
    // The address goes into a rich text label, so it is escaped: a "<" in it would otherwise start
    // a tag.
    const QString address = state_.sentTo->toHtmlEscaped();
    auto* lead =
        paragraph(QStringLiteral("If <span style=\"color:%1; font-weight:500\">%2</span> has an account "
                                 "with a password, a link to choose a new password is on its way.")
                      .arg(t.textPrimary.name(), address),
                  bodyStyle, Qt::RichText);
    // The visible text contains span markup, so assistive technology gets the same sentence in
    // plain form, with the address unescaped.
    lead->setAccessibleName(QStringLiteral("If %1 has an account with a password, a link to choose a new "
                                           "password is on its way.")
                                .arg(*state_.sentTo));
    column->addWidget(lead);
    gap(t.spaceMd);
    column->addWidget(
        paragraph(QStringLiteral("Open the link, choose a new password, then come back and sign in. "
                                 "Joined with Google or Apple? Sign in with that instead."),
                  text.labelLarge));
    gap(t.spaceXl);
    primary_ = new AuthPrimaryButton(
        QStringLiteral("Back to sign in"),
        [this] {
          // Without a router around the page the click does nothing.
          if (auto* router = router::Router::of(this))
            router->go(returnLocation());
        },
        wide);
    column->addWidget(primary_, 0, primary_->columnAlignment());
    gap(t.spaceMd);
    different_ = new QPushButton(QStringLiteral("Use a different email"));
    different_->setFlat(true);
    setButtonKind(different_, ButtonKind::Text);
    if (wide)
      setButtonStyle(different_, flushTextButtonStyle(this, text.labelLarge));
    // The reset empties sentTo. The watched state then reaches apply(), which finds shownSent_
    // still true and has arrange() bring back the form with the address still in the field.
    connect(different_, &QPushButton::clicked, this,
            [this] { this->container().notifier(forgotPasswordControllerProvider)->reset(); });
    column->addWidget(different_, 0, wide ? Qt::AlignLeft : Qt::AlignHCenter);
  }
  if (sent) {
    // The sent view does not show the field, but body still takes it as a child, so it keeps an
    // owner until the next arrange() takes it out.
    email_->setParent(body);
    email_->hide();
  } else {
    // setParent() above hid the field, so it must be shown again. This comes after addWidget() has
    // made it a child of body, as show() on a widget without a parent opens a separate window.
    email_->show();
  }
  layout_->setBody(body);
  apply(state_);
}

void ForgotPasswordScreen::apply(const ForgotPasswordState& state) {
  // Compares with the view that was built, not with the old state_. Example: the form is up
  // (shownSent_ false) and sentTo arrives, so true != false and arrange() runs; it sets shownSent_
  // to true and calls apply() again, which now finds no change and goes on below.
  const bool arrangementChanged = state.sentTo.has_value() != shownSent_;
  state_ = state;
  if (arrangementChanged) {
    arrange();
    return;
  }
  // Leaving through the top bar is blocked during a request.
  topBar_->setNavEnabled(!state.busy);
  if (!state.sentTo) {
    if (primaryLabel_)
      primaryLabel_->setBusy(state.busy);
    // An empty function takes the action away while busy, so a second click cannot send again.
    if (primary_)
      primary_->setOnPressed(state.busy ? std::function<void()>()
                                        : std::function<void()>([this] { send(); }));
    if (error_) {
      error_->setMessage(state.errorMessage.value_or(QString()));
      error_->setVisible(state.errorMessage.has_value());
    }
  }
}

// Validates first and stops at an invalid address, so the controller is not called and the error
// stays at the field.
void ForgotPasswordScreen::send() {
  emailError_ = validateEmail(email_->lineEdit()->text());
  email_->setErrorText(emailError_);
  if (emailError_)
    return;
  // The returned task is not awaited: the outcome comes back through the watched state. The raw
  // text is passed on, as the controller trims it.
  container().notifier(forgotPasswordControllerProvider)->send(email_->lineEdit()->text());
}

}  // namespace larkspan
