/*
 * Builds the first-profile page once in the constructor and afterwards only adjusts its widgets.
 * User actions go to the onboarding controller, whose state comes back through build(), which sets
 * what is enabled, busy or shown as an error. The name error is the exception: it lives in the
 * widget, is set by submit() and is cleared by the next change of the text. Signing out bypasses
 * the controller and uses the auth repository directly.
 */
#include "features/profile/presentation/onboarding_screen.h"

#include "core/theme/app_theme.h"
#include "core/theme/lark_tokens.h"
#include "core/widgets/accent_rule.h"
#include "core/widgets/button_progress.h"
#include "core/widgets/screen_title.h"
#include "core/widgets/text_nav_bar.h"
#include "features/auth/domain/auth_providers.h"
#include "features/auth/presentation/widgets/auth_layout.h"
#include "features/auth/presentation/widgets/delete_account_link.h"
#include "features/profile/domain/profile_validation.h"
#include "features/profile/presentation/code_point_limit_formatter.h"
#include "features/profile/presentation/onboarding_controller.h"
#include "platform/router/router.h"

#include <QLabel>
#include <QVBoxLayout>

namespace larkspan {

namespace {

// The number is written out, so a change of kDisplayNameMaxCodePoints has to be repeated here.
const QString kNameCaption = QStringLiteral("Up to 50 characters.");

// The first `count` code points of `text`.
QString cutToCodePoints(const QString& text, int count) {
  // The empty old value makes the whole text count as one edit, so a text over the limit is cut;
  // the selection does not matter, as only the text is used.
  CodePointLimitFormatter formatter(count);
  return formatter.formatEditUpdate({}, {text, 0, 0}).text;
}

}  // namespace

// The order matters at the end: arrangeByWidth() and build() use the widgets without null checks,
// so all of them must exist before either runs.
OnboardingScreen::OnboardingScreen(state::ProviderContainer& container, AuthRoutes routes, QWidget* parent)
    : ConsumerWidget(container, parent), routes_(std::move(routes)) {
  const LarkTokens t = LarkTokens::builtIn();
  const TextTheme& text = AppTheme::of(this)->textTheme;
  topBar_ = new TextNavBar(
      QStringLiteral("Sign out"), [this] { signOut(); }, routes_.signIn);

  auto* body = new QWidget;
  body->setProperty("autofillGroup", true);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  const auto gap = [column](qreal size) { column->addSpacing(static_cast<int>(size)); };
  column->addWidget(new AccentRule(44), 0, Qt::AlignLeft);
  gap(t.spaceLg);
  title_ = new ScreenTitle(QStringLiteral("Your name and photo"), text.headlineLarge);
  column->addWidget(title_);
  gap(t.spaceSm);
  auto* lead =
      new QLabel(QStringLiteral("People you connect with see these. People can also find you by your exact "
                                "verified email address or by matching their contacts. You can turn "
                                "discovery off in Settings."));
  lead->setWordWrap(true);
  applyTextStyle(lead, text.bodyMedium.withColor(t.textSecondary()));
  column->addWidget(lead);
  gap(t.spaceXl);
  // These options last until the first build() replaces them. The callbacks say this->container()
  // because the constructor's parameter hides the method of that name.
  editor_ = new AvatarEditor(
      {.photo = std::nullopt,
       .photoPath = std::nullopt,
       .busy = false,
       .onPick = [this] { this->container().notifier(onboardingControllerProvider)->pickPhoto(); },
       .onRemove = [this] { this->container().notifier(onboardingControllerProvider)->removePhoto(); }});
  column->addWidget(editor_);
  gap(t.spaceXl);

  name_ = new QLineEdit;
  name_->setInputMethodHints(Qt::ImhNoPredictiveText);
  name_->setProperty("autofillHints", QStringList{QStringLiteral("name")});
  (new CodePointLimitFormatter(kDisplayNameMaxCodePoints))->attach(name_);
  if (const std::optional<AuthUser> user = container.read(authRepositoryProvider)->currentUser();
      user && user->displayName)
    name_->setText(cutToCodePoints(normaliseDisplayName(*user->displayName), kDisplayNameMaxCodePoints));
  nameDecorated_ = new DecoratedField(name_);
  nameLabel_ = new LabeledField(QStringLiteral("Name"), nameDecorated_, kNameCaption);
  // The check keeps ordinary typing from setting the decoration and caption again on each change.
  connect(name_, &QLineEdit::textChanged, this, [this] {
    if (nameError_)
      showNameError(std::nullopt);
  });
  // The return key does not pass through the button, so it needs its own check for a running save.
  connect(name_, &QLineEdit::returnPressed, this, [this] {
    if (!state_.saving)
      submit();
  });
  column->addWidget(nameLabel_);
  gap(t.spaceMd);
  error_ = new InlineError;
  error_->hide();
  column->addWidget(error_);
  gap(t.spaceLg);
  continue_ = new AuthPrimaryButton(
      QStringLiteral("Continue"), [this] { submit(); }, false);
  continueLabel_ = new BusyButtonLabel(continue_, QStringLiteral("Continue"));
  column->addWidget(continue_);

  deleteLink_ = new DeleteAccountLink(routes_.deleteAccount, true);
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  layout_ = new AuthLayout(topBar_, body, deleteLink_);
  page->addWidget(layout_);
  // Connected only after the layout exists, so a width settled during its construction is not
  // reported here; the direct call below covers the first arrangement.
  connect(layout_, &AuthLayout::wideChanged, this, [this] { arrangeByWidth(); });
  arrangeByWidth();
  rebuild();
}

// Defined here because the header only forward-declares DeleteAccountLink, and the conversion to
// QPushButton needs the full type.
QPushButton* OnboardingScreen::deleteAccountLink() const {
  return deleteLink_;
}

// Applies the wide or narrow look to the title and the button. The column is a local of the
// constructor, so it is found again through the button's parent; if that layout is of another
// kind, the alignment is left as it was.
void OnboardingScreen::arrangeByWidth() {
  const bool wide = layout_->isWide();
  const TextTheme& text = AppTheme::of(this)->textTheme;
  title_->setTextStyle(wide ? text.displayLarge : text.headlineLarge);
  continue_->setWide(wide);
  if (auto* column = qobject_cast<QVBoxLayout*>(continue_->parentWidget()->layout()))
    column->setAlignment(continue_, continue_->columnAlignment());
}

// Watching the provider brings the widget back here when the form state changes. The copy in
// state_ lets the return-key handler check for a running save between builds.
void OnboardingScreen::build() {
  state_ = watch(onboardingControllerProvider);
  const bool saving = state_.saving;
  topBar_->setNavEnabled(!saving);
  editor_->setOptions(
      {.photo = state_.photo,
       .photoPath = std::nullopt,
       .busy = saving,
       .onPick = [this] { container().notifier(onboardingControllerProvider)->pickPhoto(); },
       .onRemove = [this] { container().notifier(onboardingControllerProvider)->removePhoto(); }});
  name_->setEnabled(!saving);
  continueLabel_->setBusy(saving);
  // An empty function takes the action away during a save; the next build after it puts submit()
  // back.
  continue_->setOnPressed(saving ? std::function<void()>() : std::function<void()>([this] { submit(); }));
  deleteLink_->setEnabled(!saving);
  error_->setMessage(state_.errorMessage.value_or(QString()));
  error_->setVisible(state_.errorMessage.has_value());
}

// The error takes the caption's place: setting one removes the caption, and clearing it brings the
// caption back. The member is assigned first because both lines below read it.
void OnboardingScreen::showNameError(std::optional<QString> error) {
  nameError_ = std::move(error);
  nameDecorated_->setDecoration(inlineErrorDecoration(nameError_));
  nameLabel_->setCaption(nameError_ ? std::nullopt : std::optional<QString>(kNameCaption));
}

// The name is checked here because the controller refuses an invalid one without a message.
void OnboardingScreen::submit() {
  showNameError(validateDisplayName(normaliseDisplayName(name_->text())));
  if (nameError_)
    return;
  // The raw text is passed, since the controller normalises it itself. The returned task is not
  // awaited: progress and failure arrive through the watched state.
  container().notifier(onboardingControllerProvider)->submit(name_->text());
}

QCoro::Task<void> OnboardingScreen::signOut() {
  // Everything needed after the wait is copied into locals first, because the page may be gone by
  // then. The QPointer turns null if the router is destroyed meanwhile.
  QPointer<router::Router> router = router::Router::of(this);
  const QString signIn = routes_.signIn;
  auto repository = container().read(authRepositoryProvider);
  try {
    co_await repository->signOut();
  } catch (...) {
    // Ignored: the sign-in page's gate decides where a still signed-in member belongs.
  }
  if (router)
    router->go(signIn);
}

}  // namespace larkspan
