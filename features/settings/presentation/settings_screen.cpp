/*
 * Lays out the settings page once and afterwards refreshes just the parts that depend on live
 * data. The constructor creates the widgets and wires each row to a route, then its closing
 * rebuild() fills them in for the first time. build() watches the profile, the auth state and the
 * membership, and writes the name, photo, email and admin section into widgets the constructor
 * stored. signOut() runs as a coroutine started by its button and leaves for the sign-in route
 * whether or not the repository call succeeded.
 */
#include "features/settings/presentation/settings_screen.h"

#include "core/theme/app_theme.h"
#include "core/theme/lark_style.h"
#include "core/theme/lark_tokens.h"
#include "core/widgets/open_route.h"
#include "core/widgets/settings_layout.h"
#include "core/widgets/surface_card.h"
#include "core/widgets/tap_target.h"
#include "core/widgets/text_nav_bar.h"
#include "features/auth/domain/auth_providers.h"
#include "features/profile/domain/profile_providers.h"
#include "features/profile/presentation/person_avatar.h"
#include "features/settings/presentation/widgets/desktop_settings.h"
#include "features/settings/presentation/widgets/discoverability_setting.h"
#include "features/settings/presentation/widgets/phone_number_dialog.h"
#include "platform/router/router.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace larkspan {

namespace {

// Plain text keeps a member-chosen name such as "<b>Ann</b>" from being rendered as markup. The
// Ignored horizontal policy takes the text's width out of the layout's size hint, so a long name
// or address is cut off at the card's edge instead of widening the page.
QLabel* oneLine(const LarkTextStyle& style) {
  auto* label = new QLabel;
  label->setTextFormat(Qt::PlainText);
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  applyTextStyle(label, style);
  return label;
}

}  // namespace

// The pointers inside `sources` are copied, not the providers, so those must outlive the screen.
// build() dereferences `membership` without a check, which makes a non-null pointer a
// precondition.
SettingsScreen::SettingsScreen(state::ProviderContainer& container, SettingsRoutes routes,
                               SettingsSources sources, QWidget* parent)
    : ConsumerWidget(container, parent), routes_(std::move(routes)), sources_(sources) {
  const LarkTokens t = LarkTokens::builtIn();
  const TextTheme& text = AppTheme::of(this)->textTheme;
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  layout_ =
      new SettingsLayout(new TextNavBar(QStringLiteral("Back"), routes_.home), QStringLiteral("Settings"));
  page->addWidget(layout_);
  // Returns a click handler for one location. The inner lambda holds its own copy of the string,
  // because it runs long after the constructor's locals are gone.
  const auto open = [this](QString location) { return [this, location] { openRoute(this, location); }; };

  layout_->addGap(t.spaceXl);
  auto* card = new SurfaceCard;
  auto* cardRow = new QHBoxLayout(card);
  const int pad = static_cast<int>(t.spaceMd);
  cardRow->setContentsMargins(pad, pad, pad, pad);
  cardRow->setSpacing(pad);
  avatar_ = new PersonAvatar(40, std::nullopt);
  cardRow->addWidget(avatar_);
  auto* who = new QVBoxLayout;
  who->setSpacing(2);
  name_ = oneLine(text.titleSmall);
  email_ = oneLine(text.labelLarge);
  who->addWidget(name_);
  who->addWidget(email_);
  cardRow->addLayout(who, 1);
  auto* edit = new QPushButton(QStringLiteral("Edit"));
  edit->setFlat(true);
  setButtonKind(edit, ButtonKind::Text);
  edit->setAccessibleName(QStringLiteral("Edit profile"));
  connect(edit, &QPushButton::clicked, this, open(routes_.editProfile));
  cardRow->addWidget(edit);
  layout_->column()->addWidget(card);

  layout_->addGap(t.spaceXl);
  layout_->column()->addWidget(settingsHeading(QStringLiteral("Account")));
  // exec() runs a nested event loop until the dialog closes, so the dialog can live on the stack
  // and is destroyed when the handler returns.
  layout_->column()->addWidget(new SettingsRow(QStringLiteral("Phone contact matching (optional)"), [this] {
    PhoneNumberDialog dialog(this);
    dialog.exec();
  }));
  layout_->addGap(t.spaceMd);
  layout_->column()->addWidget(new SettingsRow(QStringLiteral("Edit profile"), open(routes_.editProfile)));
  layout_->column()->addWidget(new SettingsRow(QStringLiteral("Notifications"), open(routes_.notifications)));
  layout_->column()->addWidget(
      new SettingsRow(QStringLiteral("Blocked people"), open(routes_.blockedPeople)));
  layout_->addGap(t.spaceLg);
  layout_->column()->addWidget(settingsHeading(QStringLiteral("Privacy")));
  layout_->column()->addWidget(new DiscoverabilitySetting(container, sources_));
  layout_->column()->addWidget(new DesktopSettings(container));

  // The heading, both rows and the space above them share one container, so a single setVisible()
  // in build() switches them together and a hidden section leaves no gap in the column.
  admin_ = new QWidget;
  auto* admin = new QVBoxLayout(admin_);
  admin->setContentsMargins(0, 0, 0, 0);
  admin->setSpacing(0);
  admin->addSpacing(static_cast<int>(t.spaceXl));
  admin->addWidget(settingsHeading(QStringLiteral("Admin")));
  admin->addSpacing(static_cast<int>(t.spaceMd));
  admin->addWidget(new SettingsRow(QStringLiteral("Growth dashboard"), open(routes_.growthDashboard)));
  admin->addWidget(new SettingsRow(QStringLiteral("Reports"), open(routes_.adminReports)));
  admin_->hide();
  layout_->column()->addWidget(admin_);

  layout_->addGap(t.spaceXl);
  signOut_ = new QPushButton(QStringLiteral("Sign out"));
  setButtonKind(signOut_, ButtonKind::Outlined);
  signOut_->setMinimumHeight(42);
  signOut_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  connect(signOut_, &QPushButton::clicked, this, [this] { signOut(); });
  layout_->column()->addWidget(signOut_);
  layout_->addGap(t.spaceMd);
  auto* remove = new QPushButton(QStringLiteral("Delete account"));
  remove->setFlat(true);
  setMutedTextButton(remove);
  connect(remove, &QPushButton::clicked, this, open(routes_.deleteAccount));
  layout_->column()->addWidget(remove, 0, Qt::AlignHCenter);
  layout_->column()->addStretch(1);
  // Must stay last: build() writes through name_, email_, avatar_ and admin_, which have no value
  // until the code above has assigned them.
  rebuild();
}

// Each watched value has two layers: value() is null when there is nothing to show yet, and the
// optional behind it is empty when there is no profile, user or membership. Both layers are tested
// before use.
void SettingsScreen::build() {
  const auto profile = watch(currentProfileProvider);
  const auto auth = watch(authStateProvider);
  const auto membership = watch(*sources_.membership);
  const std::optional<Profile>* latest = profile.value();
  const Profile* shown = latest && *latest ? &**latest : nullptr;
  name_->setText(shown ? shown->displayName : QStringLiteral("You"));
  avatar_->setPhotoPath(shown ? shown->photoPath : std::nullopt);
  // Kept optional so that an account without an address hides the label instead of leaving a blank
  // line under the name.
  std::optional<QString> email;
  if (const auto* user = auth.value(); user && *user)
    email = (*user)->email;
  email_->setText(email.value_or(QString()));
  email_->setVisible(email.has_value());
  const std::optional<Membership>* member = membership.value();
  // Membership that has no value yet, is empty or belongs to a non-administrator gives the same
  // result, a hidden section, so the admin rows appear just for a confirmed administrator.
  admin_->setVisible(member && *member && (*member)->isAdmin);
}

// Everything needed after the co_await is copied into the coroutine's own locals first. Signing
// out can cause this screen to be replaced and deleted while the call is pending, so nothing after
// the suspension may touch a member or call a method of the screen.
QCoro::Task<void> SettingsScreen::signOut() {
  QPointer<router::Router> router = router::Router::of(this);
  const QString signIn = routes_.signIn;
  auto repository = container().read(authRepositoryProvider);
  try {
    co_await repository->signOut();
  } catch (...) {
    // Ignored: the sign-in page's gate decides where a still signed-in member belongs.
  }
  // The QPointer turns null if the router was destroyed during the wait, in which case there is
  // nowhere to navigate.
  if (router)
    router->go(signIn);
}

}  // namespace larkspan
