/*
 * Builds the sign-in form and keeps it in step with the controller's state. The constructor makes
 * just the two fields and an empty layout; arrange() builds the rest around them at first showing
 * and again whenever the width class changes. State arrives through build(), which passes it to
 * apply(), and arrange() calls apply() again for the widgets it has just made. Input goes the
 * other way: submit() checks the fields, and the sign-in coroutines call the controller, whose
 * answer comes back as watched state.
 */
#include "features/auth/presentation/sign_in_screen.h"

#include "core/theme/app_theme.h"
#include "core/theme/lark_style.h"
#include "core/theme/lark_tokens.h"
#include "core/widgets/accent_rule.h"
#include "core/widgets/button_progress.h"
#include "core/widgets/fading_divider.h"
#include "core/widgets/inline_error.h"
#include "core/widgets/labeled_field.h"
#include "core/widgets/open_route.h"
#include "core/widgets/password_field.h"
#include "core/widgets/screen_title.h"
#include "core/widgets/tap_target.h"
#include "features/auth/domain/auth_providers.h"
#include "features/auth/domain/auth_validation.h"
#include "features/auth/presentation/sign_in_controller.h"
#include "features/auth/presentation/widgets/auth_form_views.h"
#include "features/auth/presentation/widgets/auth_layout.h"
#include "features/auth/presentation/widgets/auth_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace larkspan {

SignInScreen::SignInScreen(state::ProviderContainer& container, AuthRoutes routes,
                           std::optional<QString> from, QWidget* parent)
    : ConsumerWidget(container, parent), routes_(std::move(routes)), from_(std::move(from)) {
  email_ = new AuthEmailField({.errorText = std::nullopt,
                               .inputAction = FieldInputAction::next,
                               .onChanged =
                                   [this](const QString&) {
                                     // The this-> is needed: inside the constructor the plain name
                                     // means the parameter, which the lambda does not capture. An
                                     // edit drops both the controller's message and the field's
                                     // own error.
                                     this->container().notifier(signInControllerProvider)->clearError();
                                     if (emailError_) {
                                       emailError_.reset();
                                       email_->setErrorText(std::nullopt);
                                     }
                                   },
                               .onSubmitted = {},
                               .enabled = true});
  password_ = new PasswordField({.showToggle = true,
                                 .errorText = std::nullopt,
                                 .onSubmitted =
                                     [this](const QString&) {
                                       // Enter in the field does not pass through the button, and
                                       // the field stays enabled during a sign-in, so the idle
                                       // check is repeated here to keep a second request from
                                       // starting.
                                       if (form_.isIdle())
                                         submit();
                                     },
                                 .onChanged =
                                     [this](const QString&) {
                                       this->container().notifier(signInControllerProvider)->clearError();
                                       if (passwordError_) {
                                         passwordError_.reset();
                                         // Options are set as a whole, so the current ones are
                                         // copied, one entry is changed and the copy is put back.
                                         // Starting from fresh options would lose the callbacks
                                         // and the toggle setting.
                                         auto options = password_->options();
                                         options.errorText = std::nullopt;
                                         password_->setOptions(options);
                                       }
                                     },
                                 .autofillHints = {QStringLiteral("password")},
                                 .semanticLabel = QStringLiteral("Password"),
                                 .enabled = true});
  passwordLabel_ = new LabeledField(QStringLiteral("Password"), password_);
  // Held by the page until the form is built around them.
  email_->setParent(this);
  passwordLabel_->setParent(this);
  setProperty("autofillGroup", true);

  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  // The plain QWidget stands in as content until arrange() calls setContent.
  layout_ = new AuthLayout(nullptr, new QWidget, nullptr);
  page->addWidget(layout_);
  // Width changes before the first showing are ignored; firstShowing then reads the width that
  // counts.
  connect(layout_, &AuthLayout::wideChanged, this, [this](bool wide) {
    if (arranged_)
      arrange(wide);
  });
  // Only the form of the width class the page is first shown at is built; a page is made before its window
  // gives it a width.
  connect(layout_, &AuthLayout::firstShowing, this, [this] {
    if (!arranged_)
      arrange(layout_->isWide());
  });
  // No form exists yet, so this first build stores the state in form_ and the null checks in
  // apply() skip the form's widgets.
  rebuild();
}

QPushButton* SignInScreen::footerLink() const {
  // The wide footer is asked first while it exists. Before the first arrangement both pointers are
  // null and so is the result.
  if (wideFooter_)
    return wideFooter_->link();
  return narrowFooter_ ? narrowFooter_->link() : nullptr;
}

void SignInScreen::build() {
  // The value is not used here; the watch makes the page depend on the repository for as long as
  // it is shown.
  watch(authRepositoryProvider);
  apply(watch(signInControllerProvider));
}

// Builds a new body and footer for the width class but reuses email_ and passwordLabel_, so text
// typed in a narrow window is still there after it becomes wide.
void SignInScreen::arrange(bool wide) {
  arranged_ = true;
  const LarkTokens t = LarkTokens::builtIn();
  const TextTheme& text = AppTheme::of(this)->textTheme;
  // The fields leave their present parent first, which on a later call is the old body, so they do
  // not share its fate when setContent replaces it.
  email_->setParent(nullptr);
  passwordLabel_->setParent(nullptr);

  auto* body = new QWidget;
  body->setProperty("autofillGroup", true);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // Negative sizes are clamped, as the narrow layout subtracts an overhang that may exceed the
  // gap: 8 less 12 gives -4 and adds 0. Fractions are cut off, so 7.6 adds 7.
  const auto gap = [column](qreal size) { column->addSpacing(static_cast<int>(std::max<qreal>(0, size))); };

  column->addWidget(new AccentRule(44), 0, Qt::AlignLeft);
  gap(t.spaceLg);
  if (wide)
    column->addWidget(new ScreenTitle(QStringLiteral("Welcome back"), text.displayLarge));
  else
    column->addWidget(new ScreenTitle(QStringLiteral("Larkspan"), text.displayMedium));
  gap(t.spaceSm);
  if (wide)
    column->addWidget(authParagraph(QStringLiteral("Same circles, same galleries, on a bigger screen."),
                                    text.bodyLarge.withColor(t.textMuted)));
  else
    column->addWidget(authParagraph(QStringLiteral("Your circles, in order. Nothing public, ever."),
                                    text.bodyMedium.withColor(t.textMuted)));
  gap(t.spaceXl);
  social_ = new SocialSignInButtons({.compact = wide,
                                     .showApple = false,
                                     .busy = form_.busy,
                                     .onGoogle = [this] { signInWithGoogle(); },
                                     .onApple = {}});
  column->addWidget(social_);
  gap(t.spaceLg);
  column->addWidget(new FadingDivider(wide ? QStringLiteral("or") : QStringLiteral("or use your email")));
  gap(t.spaceLg);
  column->addWidget(email_);
  gap(t.spaceMd);
  // Only the toggle differs by width; copying the current options keeps an error already shown on
  // the field.
  auto options = password_->options();
  options.showToggle = !wide;
  password_->setOptions(options);
  column->addWidget(passwordLabel_);

  forgot_ = new QPushButton(QStringLiteral("Forgot password?"));
  forgot_->setFlat(true);
  setButtonKind(forgot_, ButtonKind::Text);
  setButtonStyle(forgot_, flushTextButtonStyle(this, text.bodySmall));
  connect(forgot_, &QPushButton::clicked, this, [this] {
    // The address is read at the click, so the reset page receives what the field holds then,
    // trimmed.
    openRoute(this, routes_.forgotPasswordWithFrom(from_), email_->lineEdit()->text().trimmed());
  });
  error_ = new InlineError;
  signIn_ = new QPushButton(QStringLiteral("Sign in"));
  setButtonKind(signIn_, ButtonKind::Primary);
  signInLabel_ = new BusyButtonLabel(signIn_, QStringLiteral("Sign in"));
  connect(signIn_, &QPushButton::clicked, this, [this] {
    if (form_.isIdle())
      submit();
  });

  if (wide) {
    gap(t.spaceMd);
    column->addWidget(error_);
    gap(t.spaceLg);
    signIn_->setMinimumHeight(44);
    ButtonStyle look = AppTheme::of(this)->primaryButton;
    // Only the side padding is replaced; top and bottom stay as the theme has them.
    look.padding = QMarginsF(t.spaceXl, look.padding.top(), t.spaceXl, look.padding.bottom());
    setButtonStyle(signIn_, look);
    auto* row = new QHBoxLayout;
    row->setSpacing(static_cast<int>(t.spaceLg));
    row->addWidget(signIn_);
    row->addWidget(forgot_);
    row->addStretch(1);
    column->addLayout(row);
  } else {
    // The text button's tap area reaches past its text, so the gaps above and below give up that
    // much to keep the visible spacing near spaceSm.
    const qreal overhang = textButtonTapOverhang(this, text.bodySmall);
    gap(t.spaceSm - overhang);
    column->addWidget(forgot_, 0, Qt::AlignRight);
    gap(t.spaceSm - overhang);
    column->addWidget(error_);
    gap(t.spaceMd);
    signIn_->setMinimumHeight(48);
    signIn_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    column->addWidget(signIn_);
  }

  // Serves only to construct the footer: apply() at the end of this method replaces it with a
  // callback that depends on the form being idle.
  const auto invite = [this] { openRoute(this, routes_.invitePaste); };
  QWidget* footer = nullptr;
  if (wide) {
    wideFooter_ = new WideAuthFooter(QStringLiteral("Larkspan is invite-only. "),
                                     QStringLiteral("Have an invite link? Paste it"), invite);
    footer = wideFooter_;
  } else {
    narrowFooter_ = new AuthFooterLink(QStringLiteral("Larkspan is invite-only."),
                                       QStringLiteral("Have an invite link? Paste it"), invite);
    footer = narrowFooter_;
  }
  layout_->setContent(body, footer);
  // The new widgets know nothing of a running action. Without this call, a width change during a
  // sign-in would bring up an enabled button with no busy mark, and a shown message would vanish
  // until the next state change.
  apply(form_);
}

void SignInScreen::apply(const AuthFormState& form) {
  // Stored before anything else, since the Enter and button handlers test form_ and arrange()
  // replays it. Every widget below may still be null, so each is checked.
  form_ = form;
  const bool idle = form.isIdle();
  if (social_)
    social_->setBusy(form.busy);
  if (signInLabel_)
    signInLabel_->setBusy(form.busy == AuthBusyAction::email);
  if (signIn_)
    signIn_->setEnabled(idle);
  if (forgot_)
    forgot_->setEnabled(idle);
  // While an action runs the footer gets an empty function, so it has no route to open.
  const std::function<void()> invite =
      idle ? std::function<void()>([this] { openRoute(this, routes_.invitePaste); })
           : std::function<void()>();
  if (wideFooter_)
    wideFooter_->setOnPressed(invite);
  if (narrowFooter_)
    narrowFooter_->setOnPressed(invite);
  if (error_) {
    error_->setMessage(form.errorMessage.value_or(QString()));
    error_->setVisible(form.errorMessage.has_value());
  }
}

void SignInScreen::submit() {
  // Both fields are checked before returning, so two mistakes show together. With a valid address
  // and an empty password, emailError_ is empty, passwordError_ is set and no request is sent.
  // Setting both results also wipes errors left from the previous attempt.
  emailError_ = validateEmail(email_->lineEdit()->text());
  passwordError_ = password_->lineEdit()->text().isEmpty()
                       ? std::optional<QString>(QStringLiteral("Enter your password."))
                       : std::nullopt;
  email_->setErrorText(emailError_);
  auto options = password_->options();
  options.errorText = passwordError_;
  password_->setOptions(options);
  if (emailError_ || passwordError_)
    return;
  // The address goes on as typed; the controller trims it.
  signInWithEmail(email_->lineEdit()->text(), password_->lineEdit()->text());
}

QCoro::Task<void> SignInScreen::signInWithEmail(QString email, QString password) {
  // The page may be destroyed while the sign-in is awaited, as success leads away from it, so the
  // signal is sent only if the pointer still holds. A failed sign-in sends none, and its message
  // arrives through the watched state.
  QPointer<SignInScreen> self(this);
  auto controller = container().notifier(signInControllerProvider);
  const bool done = co_await controller->signInWithEmail(email, password);
  if (done && self)
    emit self->autofillContextCommitted();
}

QCoro::Task<void> SignInScreen::signInWithGoogle() {
  auto controller = container().notifier(signInControllerProvider);
  // The result is dropped: no credentials were typed here, so there is nothing to commit.
  co_await controller->signInWithGoogle();
}

}  // namespace larkspan
