/*
 * Walks the member through deleting the account, with the state of deleteAccountControllerProvider
 * deciding what is on the page. The delete button asks for confirmation and starts the deletion
 * through run(). If the controller then moves to needsReauth, build() hides that button and shows
 * a panel made by rebuildPanel() for the account's sign-in method. Confirming there goes through
 * run() again, and a true result from either route leads to the sign-in page. Apart from the
 * empty-password message, which the page keeps itself, errors and progress come from the
 * controller's state.
 */
#include "features/settings/presentation/delete_account_screen.h"

#include "core/theme/app_theme.h"
#include "core/theme/lark_style.h"
#include "core/theme/lark_tokens.h"
#include "core/widgets/button_progress.h"
#include "core/widgets/google_sign_in_button.h"
#include "core/widgets/inline_error.h"
#include "core/widgets/labeled_field.h"
#include "core/widgets/password_field.h"
#include "core/widgets/settings_layout.h"
#include "core/widgets/surface_card.h"
#include "core/widgets/tap_target.h"
#include "core/widgets/text_nav_bar.h"
#include "core/widgets/transient_message_host.h"
#include "features/auth/domain/auth_providers.h"
#include "features/auth/presentation/widgets/auth_text.h"
#include "platform/router/router.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace larkspan {

// The first match wins, so an account with both a password and Google is asked for the password.
// With no user, or a user with none of the three methods, the result is none.
ReauthKind reauthKindFor(const std::optional<AuthUser>& user) {
  if (!user)
    return ReauthKind::none;
  if (user->hasPassword())
    return ReauthKind::password;
  if (user->hasProvider(AuthProviderKind::google))
    return ReauthKind::google;
  if (user->hasProvider(AuthProviderKind::apple))
    return ReauthKind::apple;
  return ReauthKind::none;
}

namespace {

// "Delete your account?": true for Delete, false for Cancel, none when dismissed otherwise.
std::optional<bool> askToDelete(QWidget* parent) {
  // The dialog lives on the stack and exec() returns only after it closes, so the handlers below
  // can hold references to the local variables.
  QDialog dialog(parent);
  dialog.setWindowTitle(QStringLiteral("Delete your account?"));
  const TextTheme& text = AppTheme::of(parent)->textTheme;
  auto* column = new QVBoxLayout(&dialog);
  column->addWidget(authParagraph(QStringLiteral("Delete your account?"), text.titleLarge));
  column->addWidget(authParagraph(
      QStringLiteral("Your profile, photo, sign-in and invite links are deleted straight away."),
      text.bodyMedium));
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"));
  cancel->setFlat(true);
  setButtonKind(cancel, ButtonKind::Text);
  auto* remove = new QPushButton(QStringLiteral("Delete"));
  setButtonKind(remove, ButtonKind::Primary);
  row->addWidget(cancel);
  row->addWidget(remove);
  column->addLayout(row);
  // Kept apart from the dialog's own result because Escape also ends in reject(), and that result
  // could not tell it from Cancel. Escape leaves this empty, while Cancel sets it to false.
  std::optional<bool> answer;
  QObject::connect(cancel, &QPushButton::clicked, &dialog, [&] {
    answer = false;
    dialog.reject();
  });
  QObject::connect(remove, &QPushButton::clicked, &dialog, [&] {
    answer = true;
    dialog.accept();
  });
  dialog.exec();
  return answer;
}

// The card of what is deleted: an overline in the link colour, then one line per item.
QWidget* deletedCard(const QWidget* context) {
  const LarkTokens t = LarkTokens::builtIn();
  const TextTheme& text = AppTheme::of(context)->textTheme;
  auto* card = new SurfaceCard(nullptr, SurfaceCard::Corners::large);
  auto* column = new QVBoxLayout(card);
  const int pad = static_cast<int>(t.spaceLg);
  column->setContentsMargins(pad, pad, pad, pad);
  column->setSpacing(static_cast<int>(t.spaceXs));
  auto* overline =
      authParagraph(QStringLiteral("WHAT GETS DELETED"), LarkTextStyles::overline(t).withColor(t.link()));
  // Assistive technology gets the heading in sentence case, while the label shows it in capitals.
  overline->setAccessibleName(QStringLiteral("What gets deleted"));
  column->addWidget(overline);
  for (const QString& line :
       {QStringLiteral("Your profile: name, photo and bio"), QStringLiteral("Your sign-in and email address"),
        QStringLiteral("Your entry in contact matching, so nobody can find you by email or phone"),
        QStringLiteral("Your invite links, which stop working")})
    column->addWidget(authParagraph(line, text.labelLarge.withColor(t.textSecondary())));
  return card;
}

}  // namespace

DeleteAccountScreen::DeleteAccountScreen(state::ProviderContainer& container, Locations locations,
                                         AccountDeletionHooks hooks, QWidget* parent)
    : ConsumerWidget(container, parent), confirm(&askToDelete), locations_(std::move(locations)) {
  const LarkTokens t = LarkTokens::builtIn();
  const TextTheme& text = AppTheme::of(this)->textTheme;
  // The hooks go to the controller before the page can start a deletion.
  controller()->setHooks(std::move(hooks));
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  topBar_ = new TextNavBar(locations_.backLabel, locations_.back);
  layout_ = new SettingsLayout(topBar_, QStringLiteral("Delete account"));
  page->addWidget(layout_);
  QVBoxLayout* column = layout_->column();
  layout_->addGap(t.spaceLg);
  column->addWidget(
      authParagraph(QStringLiteral("This deletes your account and everything in it. It can't be undone."),
                    text.bodyLarge.withColor(t.textSecondary())));
  layout_->addGap(t.spaceLg);
  column->addWidget(deletedCard(this));
  layout_->addGap(t.spaceLg);
  column->addWidget(
      authParagraph(QStringLiteral("What stays: a record that an account joined through an invite, with "
                                   "no name or sign-in, so Larkspan's growth numbers stay right. People "
                                   "you invited stay members."),
                    text.labelLarge.withColor(t.textMuted)));
  layout_->addGap(t.spaceMd);
  column->addWidget(authParagraph(QStringLiteral("You'll be signed out."), text.labelLarge));
  layout_->addGap(t.spaceMd);
  error_ = new InlineError;
  error_->hide();
  column->addWidget(error_);
  layout_->addGap(t.spaceLg);
  delete_ = new QPushButton(QStringLiteral("Delete my account"));
  setButtonKind(delete_, ButtonKind::Primary);
  delete_->setMinimumHeight(48);
  delete_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // The label is not stored in a member; build() finds it again as a child of the button to switch
  // the busy state.
  new BusyButtonLabel(delete_, QStringLiteral("Delete my account"),
                      {.busySemanticLabel = QStringLiteral("Deleting account")});
  column->addWidget(delete_);
  panel_ = new QWidget;
  // The layout is installed once and stays empty for now. build() takes an empty layout as the
  // sign that the panel has not been filled yet, and rebuildPanel() relies on it being a
  // QVBoxLayout.
  new QVBoxLayout(panel_);
  panel_->layout()->setContentsMargins(0, 0, 0, 0);
  panel_->hide();
  column->addWidget(panel_);
  column->addStretch(1);
  connect(delete_, &QPushButton::clicked, this, [this] {
    // An empty confirm function counts as a yes, so the deletion then starts without a question.
    const std::optional<bool> answer = confirm ? confirm(this) : std::optional<bool>(true);
    // Both false and an empty answer fail this comparison, so only a clear Delete goes on.
    if (answer == true)
      run([c = controller()] { return c->deleteAccount(); });
  });
  // Must follow the creation of the widgets, since build() uses topBar_, error_, delete_ and
  // panel_ without checking them.
  rebuild();
}

std::shared_ptr<DeleteAccountController> DeleteAccountScreen::controller() {
  return container().notifier(deleteAccountControllerProvider);
}

void DeleteAccountScreen::build() {
  const DeleteAccountState state = watch(deleteAccountControllerProvider);
  const auto auth = watch(authStateProvider);
  // Covers both steps in which a request is running. Navigation from the top bar is off during
  // them, so the member does not leave halfway.
  const bool busy =
      state.step == DeleteAccountStep::deleting || state.step == DeleteAccountStep::reauthenticating;
  topBar_->setNavEnabled(!busy);
  error_->setMessage(state.errorMessage.value_or(QString()));
  error_->setVisible(state.errorMessage.has_value());
  // Stays true while the re-authentication runs, so the panel remains in place and shows its
  // progress instead of giving way to the delete button.
  const bool reauth =
      state.step == DeleteAccountStep::needsReauth || state.step == DeleteAccountStep::reauthenticating;
  delete_->setVisible(!reauth);
  delete_->setEnabled(!busy);
  if (auto* label = delete_->findChild<BusyButtonLabel*>())
    label->setBusy(state.step == DeleteAccountStep::deleting);
  panel_->setVisible(reauth);
  // There are two levels here: the pointer is null when the provider has no value, and the
  // optional is empty when nobody is signed in. Both end as ReauthKind::none.
  const std::optional<AuthUser>* user = auth.value();
  const ReauthKind kind = reauthKindFor(user ? *user : std::nullopt);
  // The panel is rebuilt only for a new kind or when still empty, because a rebuild on each state
  // change would throw away the typed password. The empty check matters for the kind none: kind_
  // starts as none, so comparing kinds alone would leave that panel blank, without even its Cancel
  // button.
  if (reauth && (kind != kind_ || panel_->layout()->count() == 0))
    rebuildPanel(kind);
  const bool reauthenticating = state.step == DeleteAccountStep::reauthenticating;
  // The panel's widgets are held in QPointers, which become null when a widget is destroyed. Each
  // is therefore checked, as the panel may not exist yet or may be of another kind.
  if (password_) {
    // Starts from the current options so that the callbacks and labels given in rebuildPanel() are
    // kept.
    auto options = password_->options();
    options.enabled = !reauthenticating;
    options.errorText = passwordError_;
    password_->setOptions(options);
  }
  if (confirm_) {
    confirm_->setEnabled(!reauthenticating);
    if (auto* label = confirm_->findChild<BusyButtonLabel*>())
      label->setBusy(reauthenticating);
  }
  if (auto* google = qobject_cast<GoogleSignInButton*>(google_.data())) {
    google->setBusy(reauthenticating);
    // While the request runs the handler is an empty function, so another press cannot start a
    // second one. The next build() after it ends puts the handler back.
    google->setOnPressed(reauthenticating ? std::function<void()>() : std::function<void()>([this] {
      run([c = controller()] { return c->reauthenticateWithGoogle(); });
    }));
  }
  if (cancel_)
    cancel_->setEnabled(!reauthenticating);
}

void DeleteAccountScreen::rebuildPanel(ReauthKind kind) {
  kind_ = kind;
  const LarkTokens t = LarkTokens::builtIn();
  const TextTheme& text = AppTheme::of(this)->textTheme;
  QLayout* box = panel_->layout();
  // Emptying the layout takes two deletes, since a layout item does not own its widget. For a
  // spacing item widget() is null, and deleting null does nothing.
  while (QLayoutItem* item = box->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  auto* column = static_cast<QVBoxLayout*>(box);
  column->addWidget(authParagraph(QStringLiteral("For your security, confirm it's you first."),
                                  text.bodyMedium.withColor(t.textSecondary())));
  column->addSpacing(static_cast<int>(t.spaceMd));
  // Shared by the Enter key and the button. The error is stored first and rebuild() then carries
  // it into the field, which also clears an older message when the password is filled in. Only an
  // empty field is refused here; a password of spaces goes on to the controller.
  const auto confirmWithPassword = [this] {
    passwordError_ = password_->lineEdit()->text().isEmpty()
                         ? std::optional<QString>(QStringLiteral("Enter your password."))
                         : std::nullopt;
    rebuild();
    if (passwordError_)
      return;
    const QString password = password_->lineEdit()->text();
    run([c = controller(), password] { return c->reauthenticateWithPassword(password); });
  };
  switch (kind) {
    case ReauthKind::password: {
      password_ = new PasswordField({.showToggle = true,
                                     .onSubmitted =
                                         [this, confirmWithPassword](const QString&) {
                                           // Enter does not pass through the confirm button, so
                                           // that button being disabled would not stop it. The
                                           // controller is asked directly instead.
                                           if (!controller()->busy())
                                             confirmWithPassword();
                                         },
                                     .onChanged =
                                         [this](const QString&) {
                                           // Typing takes the message away. Without a message
                                           // there is nothing to update, so ordinary key presses
                                           // cause no rebuild.
                                           if (passwordError_) {
                                             passwordError_.reset();
                                             rebuild();
                                           }
                                         },
                                     .autofillHints = {QStringLiteral("password")},
                                     .semanticLabel = QStringLiteral("Password")});
      column->addWidget(new LabeledField(QStringLiteral("Password"), password_));
      column->addSpacing(static_cast<int>(t.spaceMd));
      confirm_ = new QPushButton(QStringLiteral("Confirm and delete"));
      setButtonKind(confirm_, ButtonKind::Primary);
      confirm_->setMinimumHeight(48);
      new BusyButtonLabel(confirm_, QStringLiteral("Confirm and delete"),
                          {.busySemanticLabel = QStringLiteral("Deleting account")});
      connect(confirm_, &QPushButton::clicked, this, confirmWithPassword);
      column->addWidget(confirm_);
      break;
    }
    case ReauthKind::google:
      google_ = new GoogleSignInButton(QStringLiteral("Continue with Google"), {}, false, 48);
      column->addWidget(google_);
      break;
    // This kind has no way to confirm on this page, so the panel offers just the text and Cancel.
    case ReauthKind::apple:
      column->addWidget(authParagraph(QStringLiteral("Open Larkspan on your iPhone to delete this account."),
                                      text.bodyMedium.withColor(t.textSecondary())));
      break;
    case ReauthKind::none:
      break;
  }
  // Added for each kind, including none, so there is a way back from the panel to the delete
  // button.
  cancel_ = new QPushButton(QStringLiteral("Cancel"));
  cancel_->setFlat(true);
  setMutedTextButton(cancel_);
  connect(cancel_, &QPushButton::clicked, this, [this] { controller()->cancelReauth(); });
  column->addWidget(cancel_, 0, Qt::AlignHCenter);
}

// Takes the action by value so that it lives in the coroutine's frame. Its captured shared pointer
// thus keeps the controller alive until the work ends, even if the page is gone by then.
QCoro::Task<void> DeleteAccountScreen::run(std::function<QCoro::Task<bool>()> action) {
  // The router, the message host and the sign-in location are fetched before the wait, because the
  // page may be destroyed during it. Nothing after co_await uses the page.
  QPointer<router::Router> router = router::Router::of(this);
  TransientMessageHost* messages = TransientMessageHost::of(this);
  const QString signIn = locations_.signIn;
  const bool deleted = co_await action();
  // On false the member stays here, and build() shows whatever step or error the controller has
  // set.
  if (!deleted)
    co_return;
  if (router)
    router->go(signIn);
  if (messages)
    messages->showTransientMessage(QStringLiteral("Your account has been deleted."), std::chrono::seconds(4));
}

}  // namespace larkspan
