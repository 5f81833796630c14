/*
 * Builds the join form once in the constructor and afterwards keeps it in step with two sources.
 * The InviteJoinState given to setState goes through apply(), which sets the enabled fields, the
 * error row and the primary button's label and handler. The field errors are the form's own:
 * join() sets them from validation and typing clears them. A choice leaves through the Actions
 * callbacks, and its result comes back as a new state through setState.
 */
#include "features/invites/presentation/join_method_form.h"

#include "core/theme/app_theme.h"
#include "core/theme/lark_style.h"
#include "core/theme/lark_tokens.h"
#include "core/widgets/accent_rule.h"
#include "core/widgets/button_progress.h"
#include "core/widgets/fading_divider.h"
#include "core/widgets/inline_error.h"
#include "core/widgets/labeled_field.h"
#include "core/widgets/password_field.h"
#include "core/widgets/screen_title.h"
#include "features/auth/domain/auth_validation.h"
#include "features/auth/presentation/widgets/auth_form_views.h"
#include "features/invites/presentation/invite_layout_parts.h"

#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace larkspan {

namespace {
const QString kPasswordHint = QStringLiteral("At least 8 characters.");
}

// Counts UTF-16 code units, not visible characters: seven letters fail and eight pass, but so do
// four emoji that take two units each. 4096 units pass and 4097 fail. Spaces count too, since
// nothing is trimmed.
std::optional<QString> joinPasswordError(const QString& password) {
  if (password.size() < 8)
    return QStringLiteral("Use at least 8 characters.");
  if (password.size() > 4096)
    return QStringLiteral("Use 4096 characters or fewer.");
  return std::nullopt;
}

JoinMethodForm::JoinMethodForm(const QString& title, const QString& message, InviteJoinState state,
                               Actions actions, bool wide, QWidget* parent)
    : QWidget(parent), state_(std::move(state)), actions_(std::move(actions)) {
  const LarkTokens t = LarkTokens::builtIn();
  const TextTheme& text = AppTheme::of(this)->textTheme;
  setProperty("autofillGroup", true);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // Layout spacing is a whole number of pixels, so a fractional token loses its fraction here.
  const auto gap = [column](qreal size) { column->addSpacing(static_cast<int>(size)); };

  column->addWidget(new AccentRule(44), 0, Qt::AlignLeft);
  gap(t.spaceLg);
  column->addWidget(new ScreenTitle(title, inviteTitleStyle(this, wide)));
  gap(t.spaceSm);
  auto* sentence = new QLabel(message);
  sentence->setWordWrap(true);
  // QLabel guesses the format by default; plain text keeps markup-like characters in the message
  // from being rendered as rich text.
  sentence->setTextFormat(Qt::PlainText);
  applyTextStyle(sentence, text.bodyMedium.withColor(t.textSecondary()));
  column->addWidget(sentence);
  gap(t.spaceLg);

  social_ = new SocialSignInButtons({.compact = wide,
                                     .showApple = false,
                                     .busy = std::nullopt,
                                     .onGoogle =
                                         [this] {
                                           // The callback is looked up at the time of the press,
                                           // and an owner that gave none gets no call.
                                           if (actions_.onGoogle)
                                             actions_.onGoogle();
                                         },
                                     .onApple = {}});
  column->addWidget(social_);
  gap(t.spaceLg);
  column->addWidget(new FadingDivider(wide ? QStringLiteral("or") : QStringLiteral("or use your email")));
  gap(t.spaceLg);

  email_ = new AuthEmailField({.errorText = std::nullopt,
                               .inputAction = FieldInputAction::next,
                               .onChanged =
                                   [this](const QString&) {
                                     // The field's own error goes at the first edit after it
                                     // appeared. onClearError below runs on each edit, whether or
                                     // not an error shows, since the form leaves it to the owner
                                     // to know what there is to clear.
                                     if (emailError_) {
                                       emailError_.reset();
                                       email_->setErrorText(std::nullopt);
                                     }
                                     if (actions_.onClearError)
                                       actions_.onClearError();
                                   },
                               .onSubmitted = {},
                               .enabled = true});
  column->addWidget(email_);
  gap(t.spaceMd);
  password_ = new PasswordField({.showToggle = !wide,
                                 .errorText = std::nullopt,
                                 .onSubmitted =
                                     [this](const QString&) {
                                       // Enter reaches this handler without going through the
                                       // primary button, so the handler apply() puts on that
                                       // button does not guard it. A completion that can be
                                       // retried still counts as busy, so Enter does nothing then
                                       // and only the button retries.
                                       if (!busy())
                                         join();
                                     },
                                 .onChanged =
                                     [this](const QString&) {
                                       if (passwordError_)
                                         showPasswordError(std::nullopt);
                                       if (actions_.onClearError)
                                         actions_.onClearError();
                                     },
                                 .autofillHints = {QStringLiteral("newPassword")},
                                 .semanticLabel = QStringLiteral("Password"),
                                 .enabled = true});
  passwordLabel_ = new LabeledField(QStringLiteral("Password"), password_, kPasswordHint);
  column->addWidget(passwordLabel_);
  gap(t.spaceMd);
  error_ = new InlineError;
  column->addWidget(error_);
  gap(t.spaceLg);

  // This handler lasts only until the apply() call at the end of the constructor, which sets the
  // one that fits the initial state.
  primary_ = new AuthPrimaryButton(
      QStringLiteral("Join"), [this] { join(); }, wide);
  primaryLabel_ = new BusyButtonLabel(primary_, QStringLiteral("Join"),
                                      {.progressColor = std::nullopt,
                                       .busySemanticLabel = QStringLiteral("Joining"),
                                       .semanticLabel = std::nullopt,
                                       .baseStyle = std::nullopt});
  addActionTo(column, primary_, wide);
  // Must come last: apply() uses the social buttons, both fields, the error row, the primary
  // button and its label, which all have to exist by now.
  apply();
}

// The completing step counts as busy even after it failed and can be retried. The method is linked
// by then, so the fields stay locked and the form offers a retry instead of a new join.
bool JoinMethodForm::busy() const {
  return state_.step == InviteJoinStep::linking || state_.step == InviteJoinStep::completing ||
         state_.cancelling;
}

void JoinMethodForm::setState(const InviteJoinState& state) {
  // Worked out before state_ is overwritten, because it needs the old step and the new one. Only
  // the move from linking to completing with the email method counts; a later completing state,
  // such as a failure or a retry, does not emit the signal again.
  const bool linkedEmail = state_.step == InviteJoinStep::linking &&
                           state.step == InviteJoinStep::completing &&
                           state.method == InviteJoinMethod::email;
  state_ = state;
  apply();
  if (linkedEmail)
    emit autofillContextCommitted();
}

// Safe to repeat: it derives the widgets' state from state_ alone and leaves the typed texts and
// the field errors as they are.
void JoinMethodForm::apply() {
  const bool isBusy = busy();
  const bool failedCompletion = state_.step == InviteJoinStep::completing && state_.canRetry;
  const bool busyWithGoogle = isBusy && state_.method == InviteJoinMethod::google;
  const bool busyWithEmail = isBusy && state_.method == InviteJoinMethod::email;
  // Stays empty when idle. While busy, Google is named only for a Google join that has not failed
  // at completion. Google at the linking step gives google; Google at the completing step with
  // canRetry gives email, as the primary button then carries the retry; a cancel with the email
  // method gives email.
  std::optional<AuthBusyAction> busyAction;
  if (isBusy) {
    if (failedCompletion || !busyWithGoogle)
      busyAction = AuthBusyAction::email;
    else
      busyAction = AuthBusyAction::google;
  }
  social_->setBusy(busyAction);
  email_->setFieldEnabled(!isBusy);
  // The options are read, changed and written back, so that the error text set by
  // showPasswordError() survives a change of the enabled flag.
  auto options = password_->options();
  options.enabled = !isBusy;
  password_->setOptions(options);
  error_->setMessage(state_.errorMessage.value_or(QString()));
  error_->setVisible(state_.errorMessage.has_value());

  // The member is declared as a plain QPushButton, and the cast relies on the constructor having
  // put an AuthPrimaryButton there.
  auto* button = static_cast<AuthPrimaryButton*>(primary_);
  if (failedCompletion) {
    // busy() is still true in this case, yet the button has to work, so the progress is switched
    // off and the handler becomes the retry instead of join().
    primaryLabel_->setBusy(false);
    primaryLabel_->setLabel(QStringLiteral("Try again"));
    button->setOnPressed([this] {
      if (actions_.onRetry)
        actions_.onRetry();
    });
  } else {
    primaryLabel_->setLabel(QStringLiteral("Join"));
    // Progress shows here only for the email method. During a Google join the button keeps its
    // plain label but still loses its handler below.
    primaryLabel_->setBusy(busyWithEmail);
    // The empty function takes join() away while a request runs, so a press cannot start a second
    // one.
    button->setOnPressed(isBusy ? std::function<void()>() : std::function<void()>([this] { join(); }));
  }
}

// Sets passwordError_ and the field together; the typing handler and join() test the member to
// learn whether an error shows.
void JoinMethodForm::showPasswordError(std::optional<QString> error) {
  passwordError_ = std::move(error);
  auto options = password_->options();
  options.errorText = passwordError_;
  password_->setOptions(options);
  // The hint shows only while there is no error.
  passwordLabel_->setCaption(passwordError_ ? std::nullopt : std::optional<QString>(kPasswordHint));
}

void JoinMethodForm::takeTypedFrom(const JoinMethodForm& other) {
  {
    // setText emits textChanged just as typing does. Blocked here, the copy does not reach the
    // onChanged handlers by that signal, which would clear errors and call onClearError.
    const QSignalBlocker emailQuiet(email_->lineEdit());
    const QSignalBlocker passwordQuiet(password_->lineEdit());
    email_->lineEdit()->setText(other.email_->lineEdit()->text());
    password_->lineEdit()->setText(other.password_->lineEdit()->text());
  }
  // The errors follow the texts, so that they end up matching what the other form showed.
  emailError_ = other.emailError_;
  email_->setErrorText(emailError_);
  showPasswordError(other.passwordError_);
}

// Does not check busy() itself: the Enter handler and the button handler set by apply() do that
// before calling it.
void JoinMethodForm::join() {
  const QString email = email_->lineEdit()->text();
  const QString password = password_->lineEdit()->text();
  emailError_ = validateEmail(email);
  email_->setErrorText(emailError_);
  // Runs even when the email has failed, so both errors appear at once instead of one after the
  // other.
  showPasswordError(joinPasswordError(password));
  if (emailError_ || passwordError_ || !actions_.onEmail)
    return;
  // The returned task is not awaited. A QCoro task starts at once and runs on by itself, and the
  // form learns of its progress through setState.
  actions_.onEmail(email, password);
}

}  // namespace larkspan
