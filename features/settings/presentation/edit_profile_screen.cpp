/*
 * Edits the name, bio and photo of the signed-in member's profile. The text lives in the fields,
 * while the chosen or removed photo lives in the state of editProfileControllerProvider. build()
 * fills the fields from the first profile that loads, then on each change of text or state
 * compares them with the latest profile to decide on errors and whether Save is enabled. save()
 * hands the text to the controller and leaves the page once that succeeds.
 */
#include "features/settings/presentation/edit_profile_screen.h"

#include "core/theme/app_theme.h"
#include "core/theme/lark_style.h"
#include "core/theme/lark_tokens.h"
#include "core/widgets/button_progress.h"
#include "core/widgets/settings_layout.h"
#include "core/widgets/text_nav_bar.h"
#include "core/widgets/transient_message_host.h"
#include "features/auth/domain/auth_providers.h"
#include "features/profile/domain/profile_providers.h"
#include "features/profile/domain/profile_validation.h"
#include "features/profile/presentation/code_point_limit_formatter.h"
#include "features/profile/presentation/edit_profile_controller.h"
#include "platform/router/router.h"

#include <QFontMetrics>
#include <QPointer>
#include <QVBoxLayout>

namespace larkspan {

namespace {

// The numbers are written out here, while the fields are limited by kDisplayNameMaxCodePoints and
// kBioMaxCodePoints, so a changed limit needs a changed caption too.
const QString kNameCaption = QStringLiteral("Up to 50 characters.");
const QString kBioCaption = QStringLiteral("Optional. Up to 160 characters.");

}  // namespace

EditProfileScreen::EditProfileScreen(state::ProviderContainer& container, QString settingsLocation,
                                     QWidget* parent)
    : ConsumerWidget(container, parent), settingsLocation_(std::move(settingsLocation)) {
  const LarkTokens t = LarkTokens::builtIn();
  const TextTheme& text = AppTheme::of(this)->textTheme;
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  topBar_ = new TextNavBar(QStringLiteral("Settings"), settingsLocation_);
  auto* layout = new SettingsLayout(topBar_, QStringLiteral("Edit profile"));
  page->addWidget(layout);
  layout->addGap(t.spaceXl);
  editor_ = new AvatarEditor({});
  layout->column()->addWidget(editor_);
  layout->addGap(t.spaceXl);

  name_ = new QLineEdit;
  name_->setProperty("autofillHints", QStringList{QStringLiteral("name")});
  (new CodePointLimitFormatter(kDisplayNameMaxCodePoints))->attach(name_);
  nameDecorated_ = new DecoratedField(name_);
  nameLabel_ = new LabeledField(QStringLiteral("Name"), nameDecorated_, kNameCaption);
  layout->column()->addWidget(nameLabel_);
  layout->addGap(t.spaceLg);

  bio_ = new QPlainTextEdit;
  // Tab moves on to the next field instead of typing a tab into the bio.
  bio_->setTabChangesFocus(true);
  const int line = QFontMetrics(bio_->font()).lineSpacing();
  // Room for three to five lines plus 16 pixels. With a line spacing of 20 the field is between 76
  // and 116 high, and longer text scrolls.
  bio_->setMinimumHeight(line * 3 + 16);
  bio_->setMaximumHeight(line * 5 + 16);
  (new CodePointLimitFormatter(kBioMaxCodePoints))->attach(bio_);
  bioLabel_ = new LabeledField(QStringLiteral("Bio"), bio_, kBioCaption);
  layout->column()->addWidget(bioLabel_);
  layout->addGap(t.spaceLg);

  email_ = new QLineEdit;
  email_->setReadOnly(true);
  email_->setFocusPolicy(Qt::NoFocus);
  QPalette palette = email_->palette();
  palette.setColor(QPalette::Text, t.textSecondary());
  email_->setPalette(palette);
  layout->column()->addWidget(new LabeledField(
      QStringLiteral("Email"), email_, QStringLiteral("Used to sign in. It isn't shown on your profile.")));
  layout->addGap(t.spaceMd);
  error_ = new InlineError;
  error_->hide();
  layout->column()->addWidget(error_);
  layout->addGap(t.spaceLg);
  save_ = new QPushButton(QStringLiteral("Save"));
  setButtonKind(save_, ButtonKind::Primary);
  save_->setMinimumHeight(48);
  save_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  saveLabel_ = new BusyButtonLabel(save_, QStringLiteral("Save"));
  layout->column()->addWidget(save_);
  layout->column()->addStretch(1);

  // Each edit runs build() again to check the text and update Save. The filling_ flag keeps out
  // the changes that build() makes itself.
  connect(name_, &QLineEdit::textChanged, this, [this] {
    if (!filling_)
      rebuild();
  });
  connect(name_, &QLineEdit::returnPressed, this, [this] { bio_->setFocus(); });
  connect(bio_, &QPlainTextEdit::textChanged, this, [this] {
    if (!filling_)
      rebuild();
  });
  connect(save_, &QPushButton::clicked, this, [this] { save(); });
  Q_UNUSED(text);
  rebuild();
}

void EditProfileScreen::build() {
  const ProfileFormState form = watch(editProfileControllerProvider);
  const auto current = watch(currentProfileProvider);
  const auto auth = watch(authStateProvider);
  saving_ = form.saving;
  const std::optional<Profile>* latest = current.value();
  // Null both when the provider has no value and when its value holds no profile.
  const Profile* profile = latest && *latest ? &**latest : nullptr;
  // Filled once only, so a profile that updates later does not overwrite what is being typed.
  // Setting the text emits textChanged at once, which without filling_ would enter build() again
  // before filledFrom_ is set.
  if (!filledFrom_ && profile) {
    filling_ = true;
    name_->setText(profile->displayName);
    bio_->setPlainText(profile->bio.value_or(QString()));
    filling_ = false;
    filledFrom_ = *profile;
  }
  // Both are needed: if the profile goes away after the fields were filled, they are disabled
  // again.
  const bool loaded = filledFrom_.has_value() && profile != nullptr;
  const QString name = normaliseDisplayName(name_->text());
  const std::optional<QString> bio = normaliseBio(bio_->toPlainText());
  // Before loading the fields are still empty, and checking them would show an error nobody
  // caused.
  const std::optional<QString> nameError = loaded ? validateDisplayName(name) : std::nullopt;
  const std::optional<QString> bioError = loaded ? validateBio(bio) : std::nullopt;
  const std::optional<QString> shownPath = form.removePhoto || !profile ? std::nullopt : profile->photoPath;
  // The comparison uses normalised text, so an edit that normalises to the stored value does not
  // count. Removing the photo counts only if there is one: with removePhoto set, no photoPath and
  // the same text, Save stays disabled.
  const bool changed = profile && !(name == profile->displayName && bio == profile->bio && !form.photo &&
                                    (!form.removePhoto || !profile->photoPath));
  const bool saveEnabled = loaded && changed && !nameError && !bioError && !form.saving;

  topBar_->setNavEnabled(!form.saving);
  editor_->setOptions(
      {.photo = form.photo,
       .photoPath = shownPath,
       .busy = form.saving || !loaded,
       .onPick = [this] { container().notifier(editProfileControllerProvider)->pickPhoto(); },
       .onRemove = [this] { container().notifier(editProfileControllerProvider)->removePhoto(); }});
  nameDecorated_->setDecoration(inlineErrorDecoration(nameError));
  // The name's error is shown by its decoration, so the caption makes way for it. The bio field
  // takes only an error look, so its message replaces the caption instead.
  nameLabel_->setCaption(nameError ? std::nullopt : std::optional<QString>(kNameCaption));
  setFieldError(bio_, bioError.has_value());
  bioLabel_->setCaption(bioError ? bioError : std::optional<QString>(kBioCaption));
  name_->setEnabled(loaded && !form.saving);
  bio_->setEnabled(loaded && !form.saving);
  std::optional<QString> email;
  if (const auto* user = auth.value(); user && *user)
    email = (*user)->email;
  email_->setText(email.value_or(QString()));
  error_->setMessage(form.errorMessage.value_or(QString()));
  error_->setVisible(form.errorMessage.has_value());
  saveLabel_->setBusy(form.saving);
  save_->setEnabled(saveEnabled);
}

QCoro::Task<void> EditProfileScreen::save() {
  QPointer<router::Router> router = router::Router::of(this);
  TransientMessageHost* messages = TransientMessageHost::of(this);
  // A plain host pointer cannot tell whether the host still exists, so its widget is tracked
  // beside it. If the host is not a widget this is null and no message is shown.
  QPointer<QWidget> messageView = dynamic_cast<QWidget*>(messages);
  QPointer<EditProfileScreen> self(this);
  const QString settings = settingsLocation_;
  auto controller = container().notifier(editProfileControllerProvider);
  const bool saved = co_await controller->save(name_->text(), bio_->toPlainText());
  if (!saved)
    co_return;
  // If the page has gone during the save, the member has already moved on, and a pop would close
  // some other page. The message below is still shown in that case.
  if (self && router) {
    // With no page to go back to, for example when this one was opened directly, the settings page
    // is opened instead.
    if (router->canPop())
      router->pop();
    else
      router->go(settings);
  }
  if (messages && messageView)
    messages->showTransientMessage(QStringLiteral("Profile saved."), std::chrono::seconds(4));
}

}  // namespace larkspan
