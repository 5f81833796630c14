/*
 * Shows the state of an e-mail action link as one of three bodies: a waiting row, the new password
 * form or a result page. build watches the controller and calls show, which makes a fresh body
 * each time; show also runs when the layout width class changes and when the typed password breaks
 * the local rule. A result page is first described as plain data by authResultContent and then
 * laid out by resultBody, whose buttons lead to run. The password field and its label are made
 * once and moved between bodies, so typed text outlives a redraw.
 */
#include "features/auth/presentation/auth_action_screen.h"

#include "core/theme/app_theme.h"
#include "core/theme/lark_style.h"
#include "core/theme/lark_tokens.h"
#include "core/widgets/accent_rule.h"
#include "core/widgets/accessible_node.h"
#include "core/widgets/button_progress.h"
#include "core/widgets/icon_tile.h"
#include "core/widgets/labeled_field.h"
#include "core/widgets/password_field.h"
#include "core/widgets/screen_title.h"
#include "core/widgets/tap_target.h"
#include "features/auth/domain/auth_validation.h"
#include "features/auth/presentation/auth_form_state.h"
#include "features/auth/presentation/widgets/announcement.h"
#include "features/auth/presentation/widgets/auth_layout.h"
#include "features/auth/presentation/widgets/auth_text.h"
#include "platform/router/router.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace larkspan {

using View = AuthActionView;
using A = AuthResultAction;

// The two modes that offer a new link do so in opposite cases: a password reset when signed out,
// an e-mail confirmation when signed in. For example, verifyEmail while signed out gives "Sign
// in". Other modes, and no mode, never offer a new link.
AuthResultButton linkProblemAction(std::optional<AuthActionMode> mode, bool signedIn) {
  const AuthResultButton back{QStringLiteral("Back to Larkspan"), A::toApp};
  const AuthResultButton signIn{QStringLiteral("Sign in"), A::signIn};
  if (mode == AuthActionMode::resetPassword)
    return signedIn ? back : AuthResultButton{QStringLiteral("Get a new link"), A::newResetLink};
  if (mode == AuthActionMode::verifyEmail)
    return signedIn ? AuthResultButton{QStringLiteral("Get a new link"), A::newVerifyLink} : signIn;
  return signedIn ? back : signIn;
}

// None means that the view has nothing to announce, which build relies on.
std::optional<QString> authActionTitle(AuthActionView view) {
  switch (view) {
    case View::checking:
      return std::nullopt;
    case View::newPassword:
      return QStringLiteral("Choose a new password");
    case View::passwordChanged:
      return QStringLiteral("Password changed");
    case View::emailConfirmed:
      return QStringLiteral("Email confirmed");
    case View::alreadyConfirmed:
      return QStringLiteral("Already confirmed");
    case View::emailRestored:
      return QStringLiteral("Email restored");
    case View::emailChanged:
      return QStringLiteral("Email changed");
    case View::expired:
      return QStringLiteral("This link has expired");
    case View::invalid:
      return QStringLiteral("This link doesn't work");
    case View::failed:
      return QStringLiteral("We couldn't check this link");
  }
  // Each view returns above. A new view needs its own case, since reaching this point is undefined
  // behaviour.
  Q_UNREACHABLE();
}

namespace {

// The lead with the address when there is one, else the text without it.
AuthResultLead leadOf(const std::optional<QString>& email, QString before, QString after, QString without) {
  // The address stays a separate part so that resultBody can set it apart from the words around
  // it. For a changed password the parts are "Sign in to ", the address and " with your new
  // password.".
  if (email)
    return AuthResultLead{std::move(before), email, std::move(after)};
  return AuthResultLead{std::move(without), std::nullopt, QString()};
}

AuthResultLead plain(QString text) {
  return AuthResultLead{std::move(text), std::nullopt, QString()};
}

}  // namespace

// Depends on the state alone and creates no widgets. The checking and newPassword views get no
// more than a title here, because show builds their bodies without this content.
AuthResultContent authResultContent(const AuthActionState& state) {
  AuthResultContent c;
  c.title = authActionTitle(state.view).value_or(QString());
  const auto& email = state.email;
  // Also fits when nobody is signed in: signOutFirst then finds no account, skips the sign-out,
  // and the sign-in page opens.
  const AuthResultButton signInAfterSignOut{QStringLiteral("Sign in"), A::signOutThenSignIn};
  switch (state.view) {
    case View::checking:
    case View::newPassword:
      break;
    case View::passwordChanged:
      // The address is the one found when the reset code was verified; saving the password leaves
      // it in the state.
      c.lead = leadOf(email, QStringLiteral("Sign in to "), QStringLiteral(" with your new password."),
                      QStringLiteral("Sign in with your new password."));
      c.primary = signInAfterSignOut;
      break;
    case View::emailConfirmed:
      c.lead = leadOf(email, QString(), QStringLiteral(" is confirmed."),
                      QStringLiteral("Your email is confirmed."));
      if (!state.signedIn)
        c.note = QStringLiteral("Sign in to carry on.");
      c.primary = state.signedIn ? AuthResultButton{QStringLiteral("Continue"), A::toApp}
                                 : AuthResultButton{QStringLiteral("Sign in"), A::signIn};
      break;
    case View::alreadyConfirmed:
      // The controller reaches this view just when someone is signed in, so there is no sign-in
      // variant of the button.
      c.lead = plain(QStringLiteral("This email was confirmed before, so there's nothing more to do."));
      c.primary = {QStringLiteral("Continue"), A::toApp};
      break;
    case View::emailRestored:
      c.icon = AuthIcon::mailOutline;
      c.lead = leadOf(email, QStringLiteral("Your sign-in email is "), QStringLiteral(" again."),
                      QStringLiteral("Your sign-in email is restored."));
      c.note = QStringLiteral(
          "If you didn't ask to change it, someone else may know your password. Choose a new "
          "one now.");
      // Resetting comes first because the change may have been made by someone who knows the
      // password; plain sign-in is the second choice.
      c.primary = {QStringLiteral("Reset password"), A::signOutThenResetPassword};
      c.secondary = signInAfterSignOut;
      break;
    case View::emailChanged:
      c.lead = leadOf(email, QStringLiteral("Your sign-in email is now "), QStringLiteral("."),
                      QStringLiteral("Your sign-in email is changed."));
      c.note = QStringLiteral("Sign in again with it.");
      c.primary = signInAfterSignOut;
      break;
    case View::expired:
      c.icon = AuthIcon::brokenLink;
      // The last branch serves the links that restore or change an address, for which no new link
      // can be asked here.
      if (state.mode == AuthActionMode::verifyEmail)
        c.lead =
            plain(QStringLiteral("Links to confirm an email stop working after a while. Ask for a new one on "
                                 "the Check your email screen."));
      else if (state.mode == AuthActionMode::resetPassword)
        c.lead = plain(QStringLiteral("Password reset links stop working after a while. Ask for a new one."));
      else
        c.lead = plain(QStringLiteral("This link stopped working after a while."));
      // The same choice as for an invalid link, so both pages offer the same way out.
      c.primary = linkProblemAction(state.mode, state.signedIn);
      break;
    case View::failed:
      c.icon = AuthIcon::errorOutline;
      c.error = state.errorMessage.value_or(kAuthFormFallbackMessage);
      c.primary = {QStringLiteral("Try again"), A::retry};
      c.secondary = state.signedIn ? AuthResultButton{QStringLiteral("Back to Larkspan"), A::toApp}
                                   : AuthResultButton{QStringLiteral("Sign in"), A::signIn};
      break;
    case View::invalid:
      c.icon = AuthIcon::brokenLink;
      c.lead =
          plain(QStringLiteral("It may have been used already, or it wasn't copied in full. Each link in "
                               "Larkspan's emails works once."));
      c.primary = linkProblemAction(state.mode, state.signedIn);
      break;
  }
  return c;
}

AuthActionScreen::AuthActionScreen(state::ProviderContainer& container, AuthRoutes routes,
                                   std::optional<QString> mode, std::optional<QString> oobCode,
                                   QWidget* parent)
    : ConsumerWidget(container, parent),
      routes_(std::move(routes)),
      key_(std::move(mode), std::move(oobCode)) {
  password_ = new PasswordField({.showToggle = true,
                                 .errorText = std::nullopt,
                                 .onSubmitted =
                                     [this](const QString&) {
                                       // Enter in the field does not go through the button, so the
                                       // busy state is tested here as well.
                                       if (!controller()->state().busy)
                                         savePassword();
                                     },
                                 .onChanged =
                                     [this](const QString&) {
                                       // The error stays until the first edit. Later edits find
                                       // none and return, so the options are not rewritten on each
                                       // key.
                                       if (!passwordError_)
                                         return;
                                       passwordError_.reset();
                                       auto options = password_->options();
                                       options.errorText = std::nullopt;
                                       password_->setOptions(options);
                                       // The caption was taken away while the error showed, and
                                       // comes back together with the error's removal.
                                       if (auto* label = qobject_cast<LabeledField*>(passwordLabel_.data()))
                                         label->setCaption(QStringLiteral("At least 8 characters."));
                                     },
                                 .autofillHints = {QStringLiteral("newPassword")},
                                 .semanticLabel = QStringLiteral("New password"),
                                 .enabled = true});
  passwordLabel_ =
      new LabeledField(QStringLiteral("New password"), password_, QStringLiteral("At least 8 characters."));
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  // An empty widget fills the place until show sets the first real body.
  layout_ = new AuthLayout(nullptr, new QWidget, nullptr);
  page->addWidget(layout_);
  // Text styles and button alignment depend on the width, so the body is made again. Calling show
  // and not build keeps the title from being announced a second time.
  connect(layout_, &AuthLayout::wideChanged, this, [this] { show(controller()->state()); });
  rebuild();
}

AuthActionScreen::~AuthActionScreen() = default;

std::shared_ptr<AuthActionController> AuthActionScreen::controller() {
  return container().notifier(authActionControllerProvider(key_));
}

void AuthActionScreen::build() {
  const AuthActionState state = watch(authActionControllerProvider(key_));
  // Both values must be read before show, which overwrites them.
  const AuthActionView previous = shown_;
  const bool first = !shownOnce_;
  show(state);
  // Sent on the step from form to success and not on a first showing, so a password manager hears
  // of it once the new password has been accepted.
  if (!first && previous == View::newPassword && state.view == View::passwordChanged)
    emit autofillContextFinished();
  // Updates within one view, such as busy turning on or an error appearing, do not repeat the
  // title.
  if ((first || previous != state.view) && authActionTitle(state.view))
    announce(this, *authActionTitle(state.view));
}

void AuthActionScreen::show(const AuthActionState& state) {
  shown_ = state.view;
  shownOnce_ = true;
  // A widget is deleted along with its parent, so the label, with the field inside it, must leave
  // the old body before that is replaced. Otherwise the field and its typed text could be lost.
  passwordLabel_->setParent(nullptr);
  QWidget* body = nullptr;
  if (state.view == View::checking)
    body = checkingBody();
  else if (state.view == View::newPassword)
    body = newPasswordBody(state);
  else
    body = resultBody(state);
  // Outside the form the label is parked in the new body: it then has an owner, and can't turn up
  // as a window of its own.
  if (state.view != View::newPassword)
    passwordLabel_->setParent(body);
  // Qt hides a widget when its parent changes, so the label has to be shown explicitly even when
  // it goes back into the form.
  passwordLabel_->setVisible(state.view == View::newPassword);
  layout_->setBody(body);
}

QWidget* AuthActionScreen::checkingBody() {
  const LarkTokens t = LarkTokens::builtIn();
  const TextTheme& text = AppTheme::of(this)->textTheme;
  // These pointers refer to widgets of the body being replaced, so they are cleared where the new
  // body has no counterpart.
  primary_ = nullptr;
  secondary_ = nullptr;
  error_ = nullptr;
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(static_cast<int>(t.spaceLg));
  column->addWidget(new AccentRule(44), 0, Qt::AlignLeft);
  column->addWidget(new ScreenTitle(QStringLiteral("Larkspan"), text.displayMedium));
  auto* row = new QWidget;
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(static_cast<int>(t.spaceSm));
  line->addWidget(new ButtonProgress);
  line->addWidget(authParagraph(QStringLiteral("Checking your link…"), text.bodyMedium), 1);
  // This view has no title to announce, so the row carries the text for assistive technology
  // itself.
  setAccessibleRole(row, QAccessible::AlertMessage);
  row->setAccessibleName(QStringLiteral("Checking your link…"));
  column->addWidget(row);
  return body;
}

QWidget* AuthActionScreen::newPasswordBody(const AuthActionState& state) {
  const LarkTokens t = LarkTokens::builtIn();
  const TextTheme& text = AppTheme::of(this)->textTheme;
  const bool wide = layout_->isWide();
  secondary_ = nullptr;
  auto* body = new QWidget;
  body->setProperty("autofillGroup", true);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  const auto gap = [column](qreal size) { column->addSpacing(static_cast<int>(size)); };
  column->addWidget(new AccentRule(44), 0, Qt::AlignLeft);
  gap(t.spaceLg);
  column->addWidget(new ScreenTitle(QStringLiteral("Choose a new password"),
                                    wide ? text.displaySmall : text.headlineLarge));
  if (state.email) {
    gap(t.spaceSm);
    column->addWidget(authLeadWithAddress(QStringLiteral("For "), *state.email, QStringLiteral("."),
                                          text.bodyLarge.withColor(t.textSecondary())));
    // For password managers only: the account the new password belongs to.
    auto* account = new QLineEdit(*state.email);
    account->setObjectName(QStringLiteral("autofillUsername"));
    account->setReadOnly(true);
    account->setFocusPolicy(Qt::NoFocus);
    account->setProperty("autofillHints", QStringList{QStringLiteral("username"), QStringLiteral("email")});
    // The line above already gives the address to a screen reader, so this copy is kept out.
    setAccessibilityHidden(account);
    account->hide();
    column->addWidget(account);
  }
  gap(t.spaceXl);
  // Starts from the current options so that the callbacks and hints set in the constructor are
  // kept; just the busy and error parts change.
  auto options = password_->options();
  options.enabled = !state.busy;
  options.errorText = passwordError_;
  password_->setOptions(options);
  // The cast holds because the constructor puts a LabeledField there. An error takes the place of
  // the caption, so the rule is not stated twice.
  static_cast<LabeledField*>(passwordLabel_.data())
      ->setCaption(passwordError_ ? std::nullopt
                                  : std::optional<QString>(QStringLiteral("At least 8 characters.")));
  // Adding the label to the layout also makes body its parent.
  column->addWidget(passwordLabel_);
  gap(t.spaceMd);
  // Made even without a message and then hidden. It shows the backend's failure, while
  // passwordError_ under the field comes from the local rule.
  error_ = new InlineError(state.errorMessage.value_or(QString()));
  error_->setVisible(state.errorMessage.has_value());
  column->addWidget(error_);
  gap(t.spaceLg);
  // While a save runs, the button gets an empty function and so has nothing to call.
  auto* save = new AuthPrimaryButton(
      QStringLiteral("Save password"),
      state.busy ? std::function<void()>() : std::function<void()>([this] { savePassword(); }), wide);
  auto* label = new BusyButtonLabel(save, QStringLiteral("Save password"),
                                    {.busySemanticLabel = QStringLiteral("Saving password")});
  label->setBusy(state.busy);
  primary_ = save;
  column->addWidget(save, 0, save->columnAlignment());
  return body;
}

QWidget* AuthActionScreen::resultBody(const AuthActionState& state) {
  const LarkTokens t = LarkTokens::builtIn();
  const TextTheme& text = AppTheme::of(this)->textTheme;
  const bool wide = layout_->isWide();
  // Title, texts and buttons are decided there; the code below just lays them out and leaves out
  // the parts that are none.
  const AuthResultContent content = authResultContent(state);
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  const auto gap = [column](qreal size) { column->addSpacing(static_cast<int>(size)); };
  column->addWidget(new IconTile(authIcon(content.icon, IconTile::kIconSize)), 0, Qt::AlignLeft);
  gap(t.spaceLg);
  column->addWidget(new ScreenTitle(content.title, wide ? text.displaySmall : text.headlineLarge));
  const LarkTextStyle leadStyle = text.bodyLarge.withColor(t.textSecondary());
  if (content.lead) {
    gap(t.spaceSm);
    column->addWidget(content.lead->address
                          ? authLeadWithAddress(content.lead->before, *content.lead->address,
                                                content.lead->after, leadStyle)
                          : authParagraph(content.lead->text(), leadStyle));
  }
  if (content.note) {
    gap(t.spaceMd);
    column->addWidget(authParagraph(*content.note, text.labelLarge));
  }
  error_ = nullptr;
  if (content.error) {
    gap(t.spaceMd);
    error_ = new InlineError(*content.error);
    column->addWidget(error_);
  }
  gap(t.spaceXl);
  // Sets up either button in the same way. state is used by reference just during this call; the
  // click handler keeps its own copy, as the reference would be gone by the time of a click.
  const auto button = [this, &state](const AuthResultButton& b, QPushButton* target) {
    auto* label = new BusyButtonLabel(target, b.label);
    // While a sign-out runs both buttons are disabled, but just the pressed one shows progress. On
    // the emailRestored page, pressing "Sign in" makes the second button busy, and "Reset
    // password" is merely disabled.
    label->setBusy(state.busy && pending_ == b.action);
    target->setEnabled(!state.busy);
    connect(target, &QPushButton::clicked, this, [this, action = b.action, state] { run(action, state); });
  };
  auto* primary = new AuthPrimaryButton(content.primary.label, {}, wide);
  button(content.primary, primary);
  primary_ = primary;
  column->addWidget(primary, 0, primary->columnAlignment());
  secondary_ = nullptr;
  if (content.secondary) {
    gap(t.spaceMd);
    auto* secondary = new QPushButton(content.secondary->label);
    secondary->setFlat(true);
    setButtonKind(secondary, ButtonKind::Text);
    // On a wide layout the text button is aligned left and gets the flush style; on a narrow one
    // it is centred.
    if (wide)
      setButtonStyle(secondary, flushTextButtonStyle(this, text.labelLarge));
    button(*content.secondary, secondary);
    secondary_ = secondary;
    column->addWidget(secondary, 0, wide ? Qt::AlignLeft : Qt::AlignHCenter);
  }
  return body;
}

void AuthActionScreen::savePassword() {
  // The text is not trimmed, so spaces count. A passing check also clears the error of an earlier
  // attempt.
  passwordError_ = validateNewPassword(password_->lineEdit()->text());
  if (passwordError_) {
    // The controller's state has not changed, so nothing else would redraw the form. With 7
    // characters typed, the field shows "Use at least 8 characters." and no request is made.
    show(controller()->state());
    return;
  }
  controller()->savePassword(password_->lineEdit()->text());
}

// A coroutine can outlast the screen that started it. What is needed after an await is therefore
// held in locals or by-value parameters, and this is not used after the sign-out.
QCoro::Task<void> AuthActionScreen::run(AuthResultAction action, AuthActionState state) {
  // Becomes null if the router is destroyed during the sign-out; go then does nothing.
  QPointer<router::Router> router = router::Router::of(this);
  // The shared pointer keeps the controller alive while retry or signOutFirst runs.
  auto notifier = controller();
  const AuthRoutes routes = routes_;
  const auto go = [&router](const QString& location, const QVariant& extra = {}) {
    if (router)
      router->go(location, extra);
  };
  switch (action) {
    case A::toApp:
      go(routes.home);
      co_return;
    case A::signIn:
      go(routes.signIn);
      co_return;
    case A::newResetLink:
      go(routes.forgotPassword);
      co_return;
    case A::newVerifyLink:
      go(routes.verifyEmail);
      co_return;
    // Stays on this screen; the result arrives through the watched state.
    case A::retry:
      co_await notifier->retry();
      co_return;
    case A::signOutThenSignIn:
    case A::signOutThenResetPassword:
      break;
  }
  // Set before signOutFirst turns busy on, so that the redraw it causes finds the pressed action.
  pending_ = action;
  // Returns normally even if the sign-out failed or was not needed, so the navigation below
  // follows in those cases too.
  co_await notifier->signOutFirst();
  // The reset page gets the address as extra data, or an empty QVariant when the link gave none.
  if (action == A::signOutThenSignIn)
    go(routes.signIn);
  else
    go(routes.forgotPassword, state.email ? QVariant(*state.email) : QVariant());
}

}  // namespace larkspan
