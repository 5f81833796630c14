// The settings hub over fixed sources: the account card, the administrators' section, the discoverability
// switch's conditions, the update status lines, the start-up switch and the sign-out sequence.

#include "features/settings/presentation/settings_screen.h"
#include "core/desktop/desktop_update_providers.h"
#include "core/desktop/startup_registration.h"
#include "core/theme/app_theme.h"
#include "core/widgets/google_sign_in_button.h"
#include "core/widgets/password_field.h"
#include "features/auth/domain/account_repository.h"
#include "features/invites/domain/membership_providers.h"
#include "features/profile/presentation/person_avatar.h"
#include "features/settings/presentation/delete_account_screen.h"
#include "features/settings/presentation/edit_profile_screen.h"
#include "features/settings/presentation/widgets/desktop_settings.h"
#include "features/settings/presentation/widgets/discoverability_setting.h"
#include "features/settings/presentation/widgets/settings_switch_row.h"
#include "tests/ui/profile_forms/profile_form_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTest>

namespace larkspan::testing {
namespace {

// Start-up registration held in memory: the setter writes the flag that the reader returns, so a
// change made through the app shows up in the next read. Tests can also set both flags directly
// between reads.
class FakeStartup final : public StartupRegistration {
 public:
  // This is a coroutine, so the exception is kept in the returned task and reaches whoever awaits
  // it, not the line that makes the call. The flag is checked on each call, so a test can switch
  // between failing and working reads.
  QCoro::Task<bool> isEnabled() override {
    if (failRead)
      throw std::runtime_error("registry unreadable");
    co_return enabled;
  }
  QCoro::Task<> setEnabled(bool value) override {
    enabled = value;
    co_return;
  }
  bool enabled = false;
  bool failRead = false;
};

TEST(DesktopUpdateStatusLine, Table) {
  DesktopRelease release;
  release.version = QStringLiteral("1.0.14");
  struct Case {
    DesktopUpdateStatus status;
    std::optional<DesktopRelease> release;
    std::optional<double> progress;
    // The value nullopt means that no status line is shown at all, which is different from an
    // empty one.
    std::optional<QString> line;
  };
  // Two statuses depend on more than the enum. While downloading, a known progress of 0.426 is
  // 42.6 percent and appears rounded as 43%, and an unknown progress drops the number. After a
  // failure, a present release means the download broke, and a missing one means the check itself
  // did.
  const Case cases[] = {
      {DesktopUpdateStatus::idle, std::nullopt, std::nullopt, std::nullopt},
      {DesktopUpdateStatus::checking, std::nullopt, std::nullopt, "Checking for updates…"},
      {DesktopUpdateStatus::upToDate, std::nullopt, std::nullopt, "Larkspan is up to date."},
      {DesktopUpdateStatus::available, release, std::nullopt, "Version 1.0.14 is ready to install."},
      {DesktopUpdateStatus::downloading, release, 0.426, "Downloading the update (43%)…"},
      {DesktopUpdateStatus::downloading, release, std::nullopt, "Downloading the update…"},
      {DesktopUpdateStatus::installing, release, std::nullopt, "Installing. Larkspan restarts."},
      {DesktopUpdateStatus::failed, release, std::nullopt, "The update did not download. Try again."},
      {DesktopUpdateStatus::failed, std::nullopt, std::nullopt,
       "Could not check for updates. Try again later."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.status));
    EXPECT_EQ(desktopUpdateStatusLine({c.status, c.release, c.progress}), c.line);
  }
}

// Shows the real settings screen in a router over a container whose sources are fixed by the test.
// Each call to open builds a new container, router and screen, while the fakes stay the same
// objects, so their logs and flags carry over from one open to the next within a test.
class SettingsScreenTest : public ::testing::Test {
 protected:
  void open(std::optional<Profile> profile, std::optional<Membership> membership, std::optional<QString> uid,
            std::optional<QString> email = QStringLiteral("ada@x.test")) {
    // A function-local static is initialised once per process, so the theme is applied on the
    // first open and not repeated by later ones. It has to wait until then because it needs the
    // running application object.
    static const bool themed = [] {
      applyAppTheme(*qApp, std::make_shared<const AppTheme>(buildAppTheme()));
      return true;
    }();
    Q_UNUSED(themed);
    // The signed-in user is u1 whatever is passed as uid. That argument feeds only the connection
    // source below, so a test can have a signed-in person who has no connection uid yet.
    auth->user = AuthUser{.uid = "u1", .email = email, .emailVerified = true};
    // The profile, membership and uid are overridden with plain values, taken when open is called.
    // A write to the fake repository therefore does not change what the screen shows; a test that
    // needs another profile has to call open again.
    container = std::make_unique<state::ProviderContainer>(
        nullptr, std::vector<state::Override>{
                     authRepositoryProvider.overrideWithValue(std::static_pointer_cast<AuthRepository>(auth)),
                     telemetryProvider.overrideWithValue(std::static_pointer_cast<Telemetry>(telemetry)),
                     profileRepositoryProvider.overrideWithValue(
                         std::static_pointer_cast<ProfileRepository>(profiles)),
                     currentProfileProvider.overrideWithValue(profile),
                     currentMembershipProvider.overrideWithValue(membership),
                     connectionUidProvider.overrideWithValue(uid),
                     startupRegistrationProvider.overrideWithValue(
                         std::static_pointer_cast<StartupRegistration>(startup))});
    router::RouterConfig config;
    auto& c = *container;
    // The builder runs when the router enters the location, not here. It holds a reference to the
    // container's object, so the container must still exist whenever a page is built.
    config.routes.push_back(router::Route{"/settings", QString(), [&c](const router::RouteState&) {
                                            return std::make_unique<SettingsScreen>(
                                                c,
                                                SettingsRoutes{.editProfile = "/settings/profile",
                                                               .notifications = "/settings/notifications",
                                                               .blockedPeople = "/settings/blocked",
                                                               .deleteAccount = "/settings/delete-account",
                                                               .growthDashboard = "/admin/growth",
                                                               .adminReports = "/admin/reports",
                                                               .signIn = "/sign-in",
                                                               .home = "/circles"},
                                                SettingsSources{.membership = &currentMembershipProvider,
                                                                .connectionUid = &connectionUidProvider});
                                          }});
    // Blank pages stand at a few of the destinations handed to the screen, so that navigation has
    // somewhere to land. Sign-out needs the first of them. A test that follows another link must
    // add its route here.
    for (const char* path : {"/sign-in", "/settings/profile", "/circles"})
      config.routes.push_back(router::Route{
          path, QString(), [](const router::RouteState&) { return std::make_unique<QWidget>(); }});
    config.initialLocation = QStringLiteral("/settings");
    router = std::make_unique<router::Router>(std::move(config));
    router->view()->resize(900, 1400);
    router->view()->show();
    settle(container.get());
    // The wait lets the Qt event loop run for about 20 ms, so timers and queued events get their
    // turn. The second settle then deals with whatever they started.
    QTest::qWait(20);
    settle(container.get());
    // The router owns the page and this is only a borrowed pointer. The cast gives null if the
    // router ended up on a page of another type.
    screen = qobject_cast<SettingsScreen*>(router->currentPage());
    ASSERT_NE(screen, nullptr);
  }
  // The router goes first, and the pages with it, while the container they were built on still
  // exists. Settling afterwards lets work left over from closing the pages finish before the
  // container is destroyed with the other members.
  ~SettingsScreenTest() override {
    router.reset();
    settle(container.get());
  }

  // The fixture shares ownership of the fakes with the container, so a test can script a failure
  // after the screen is open and read the logs afterwards.
  std::shared_ptr<ScriptedAuth> auth = std::make_shared<ScriptedAuth>();
  std::shared_ptr<RecordingTelemetry> telemetry = std::make_shared<RecordingTelemetry>();
  std::shared_ptr<RecordingProfiles> profiles = std::make_shared<RecordingProfiles>();
  std::shared_ptr<FakeStartup> startup = std::make_shared<FakeStartup>();
  std::unique_ptr<state::ProviderContainer> container;
  std::unique_ptr<router::Router> router;
  // Not owned, and replaced on each open; widgets found through an earlier value must be looked up
  // again.
  SettingsScreen* screen = nullptr;
};

// Discoverability starts as true, so the switch is on at first and a click asks for false.
const Profile kAda{.uid = "u1", .displayName = "Ada Lovelace", .discoverableByContacts = true};

TEST_F(SettingsScreenTest, TheAccountCardAndTheAdministratorsSection) {
  struct Case {
    std::optional<Profile> profile;
    std::optional<Membership> membership;
    std::optional<QString> email;
    QString name;
    bool admin;
  };
  // The rows differ in one thing at a time where it matters: the first two differ only in the
  // administrator flag, and the last has neither profile nor email, which gives the name "You" and
  // hides the email line.
  const Case cases[] = {
      {kAda, Membership{.uid = "u1", .isAdmin = true}, QString("ada@x.test"), "Ada Lovelace", true},
      {kAda, Membership{.uid = "u1", .isAdmin = false}, QString("ada@x.test"), "Ada Lovelace", false},
      {std::nullopt, std::nullopt, std::nullopt, "You", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    open(c.profile, c.membership, QStringLiteral("u1"), c.email);
    EXPECT_EQ(screen->nameLabel()->text(), c.name);
    // isVisibleTo asks whether the label would show if the screen did, so the answer depends on
    // the label's own hidden state and not on the window.
    EXPECT_EQ(screen->emailLabel()->isVisibleTo(screen), c.email.has_value());
    EXPECT_EQ(screen->adminSection()->isVisibleTo(screen), c.admin);
    const QString shot = QStringLiteral(LARKSPAN_SETTINGS_SHOT_DIR) + "/screenshots";
    QDir().mkpath(shot);
    // The file name follows the case: admin, then member when there is a profile, otherwise empty.
    // The three cases thus write three separate images. The result of saving is not checked, so an
    // image that cannot be written does not fail this test.
    router->view()->grab().save(shot + "/settings_" +
                                (c.admin     ? "admin"
                                 : c.profile ? "member"
                                             : "empty") +
                                ".png");
  }
}

TEST_F(SettingsScreenTest, DiscoverabilityNeedsAProfileAndTheMemberGateAndSavesThroughTheRepository) {
  // Without a connection uid the switch still shows the profile's value but cannot be changed.
  open(kAda, std::nullopt, std::nullopt);
  auto* setting = screen->findChild<DiscoverabilitySetting*>();
  EXPECT_FALSE(setting->row()->toggle()->isEnabled());
  EXPECT_TRUE(setting->row()->toggle()->isChecked());

  open(kAda, std::nullopt, QStringLiteral("u1"));
  // The second open built a new screen, so the setting has to be found again; the earlier pointer
  // belongs to the previous page.
  setting = screen->findChild<DiscoverabilitySetting*>();
  ASSERT_TRUE(setting->row()->toggle()->isEnabled());
  QTest::mouseClick(setting->row()->toggle(), Qt::LeftButton);
  settle(container.get());
  // The entry holds the uid and then the requested value, where 0 is false. One click from on to
  // off gives exactly one entry.
  EXPECT_EQ(profiles->log, QStringList{"discoverable u1 0"});
  // The switch shows the profile's value until its document changes.
  EXPECT_TRUE(setting->row()->toggle()->isChecked());
}

TEST_F(SettingsScreenTest, SigningOutEndsOnSignInEvenWhenItFails) {
  open(kAda, std::nullopt, QStringLiteral("u1"));
  // The failure is set after opening, so it can only affect calls made from here on, which is
  // where the click on sign-out comes in.
  auth->failure = std::make_exception_ptr(std::runtime_error("keychain"));
  QTest::mouseClick(screen->signOutButton(), Qt::LeftButton);
  settle(container.get());
  // The location must change although the call failed, and the last recorded call shows that
  // signing out was really attempted.
  EXPECT_EQ(router->location(), QStringLiteral("/sign-in"));
  EXPECT_EQ(auth->calls.back().name, QStringLiteral("signOut"));
}

TEST_F(SettingsScreenTest, TheStartUpSwitchFollowsTheSettingAndAReadFailureOffersTryAgain) {
  // Set before opening, because the switch takes its first value from the read that the screen
  // starts.
  startup->enabled = true;
  open(kAda, std::nullopt, QStringLiteral("u1"));
  auto* desktop = screen->findChild<DesktopSettings*>();
  // The read is asynchronous and the switch stays disabled until it is done. The predicate settles
  // on each poll so that the read can progress, and the wait gives up after 2000 ms.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        settle(container.get());
        return desktop->startupRow()->toggle()->isEnabled();
      },
      2000));
  EXPECT_TRUE(desktop->startupRow()->toggle()->isChecked());
  EXPECT_FALSE(desktop->retryRead()->isVisibleTo(desktop));
  // The expected text is built from the running build's own version and build number, so a release
  // does not require a change here.
  EXPECT_EQ(desktop->versionLine()->text(),
            QStringLiteral("Version %1 (build %2)").arg(currentDesktopVersion()).arg(currentDesktopBuild()));

  startup->failRead = true;
  // Invalidating drops the value already read and forces a new read, which now fails. Setting the
  // flag alone would change nothing on the screen.
  container->invalidate(openAtStartupProvider);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        settle(container.get());
        return desktop->retryRead()->isVisibleTo(desktop);
      },
      2000));
  EXPECT_FALSE(desktop->startupRow()->toggle()->isEnabled());
  // The fault must be cleared before the click, since the click is what starts the next read.
  startup->failRead = false;
  QTest::mouseClick(desktop->retryRead(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        settle(container.get());
        return desktop->startupRow()->toggle()->isEnabled();
      },
      2000));
}

// Builds the edit screen directly, with no router, and drives it by clicking its real buttons. Qt
// ignores clicks on a disabled button, so tests check that saving is enabled before they call
// save; otherwise an empty log could simply mean that nothing was pressed.
class EditProfileTest : public ::testing::Test {
 protected:
  void open(Profile profile) {
    container = std::make_unique<state::ProviderContainer>(
        nullptr,
        std::vector<state::Override>{
            authRepositoryProvider.overrideWithValue(std::static_pointer_cast<AuthRepository>(auth)),
            telemetryProvider.overrideWithValue(std::static_pointer_cast<Telemetry>(telemetry)),
            profileRepositoryProvider.overrideWithValue(
                std::static_pointer_cast<ProfileRepository>(profiles)),
            avatarRepositoryProvider.overrideWithValue(std::static_pointer_cast<AvatarRepository>(avatars)),
            avatarPickerProvider.overrideWithValue(std::static_pointer_cast<AvatarPicker>(picker)),
            currentProfileProvider.overrideWithValue(std::optional<Profile>(profile))});
    screen = std::make_unique<EditProfileScreen>(*container, QStringLiteral("/settings"));
    screen->resize(600, 900);
    screen->show();
    settle(container.get());
  }
  void save() {
    QTest::mouseClick(screen->saveButton(), Qt::LeftButton);
    settle(container.get());
  }
  void pick() {
    // The scripted outcomes are replaced with one photo before each click, so every pick has its
    // own answer whatever earlier picks used up.
    picker->outcomes = {std::optional(tinyPhoto())};
    QTest::mouseClick(screen->avatarEditor()->pickButton(), Qt::LeftButton);
    settle(container.get());
  }

  std::shared_ptr<ScriptedAuth> auth = std::make_shared<ScriptedAuth>();
  std::shared_ptr<RecordingTelemetry> telemetry = std::make_shared<RecordingTelemetry>();
  std::shared_ptr<RecordingProfiles> profiles = std::make_shared<RecordingProfiles>();
  std::shared_ptr<RecordingAvatars> avatars = std::make_shared<RecordingAvatars>();
  std::shared_ptr<ScriptedPicker> picker = std::make_shared<ScriptedPicker>();
  std::unique_ptr<state::ProviderContainer> container;
  // Declared after the container, so it is destroyed first; the screen is built on a reference to
  // that container.
  std::unique_ptr<EditProfileScreen> screen;
};

// The saved state that edits are compared with. The path of the old photo is what replacing or
// removing must delete.
const Profile kWithPhoto{.uid = "u1",
                         .displayName = "Ada",
                         .photoPath = QString("users/u1/avatar/old.png"),
                         .bio = QString("Counts things")};

TEST_F(EditProfileTest, Screenshot) {
  open(kWithPhoto);
  pick();
  const QString folder = QStringLiteral(LARKSPAN_SETTINGS_SHOT_DIR) + "/screenshots";
  QDir().mkpath(folder);
  ASSERT_TRUE(screen->grab().save(folder + "/edit_profile.png"));
}

TEST_F(EditProfileTest, SaveFollowsRealChangesOnly) {
  open(kWithPhoto);
  EXPECT_EQ(screen->nameField()->text(), QStringLiteral("Ada"));
  EXPECT_FALSE(screen->saveButton()->isEnabled());
  // Names are compared without their surrounding spaces, so this still equals the stored "Ada" and
  // there is nothing to save.
  screen->nameField()->setText(QStringLiteral("  Ada  "));
  settle(container.get());
  EXPECT_FALSE(screen->saveButton()->isEnabled());
  // Only spaces amounts to an empty name. It differs from the stored one but cannot be saved, and
  // the label gets no caption about it.
  screen->nameField()->setText(QStringLiteral("   "));
  settle(container.get());
  EXPECT_FALSE(screen->saveButton()->isEnabled());
  EXPECT_EQ(screen->nameLabel()->caption(), std::nullopt);
  screen->nameField()->setText(QStringLiteral("Ada"));
  // The name is back to its stored value, so clearing the bio is the one real change left, and it
  // is enough to enable saving.
  screen->bioField()->setPlainText(QString());
  settle(container.get());
  ASSERT_TRUE(screen->saveButton()->isEnabled());
  save();
  // The entry lists uid, name, photo path and bio. The cleared bio is stored as null rather than
  // as an empty string, and the untouched photo keeps its path without any upload or delete.
  EXPECT_EQ(profiles->log, QStringList{"update u1 Ada users/u1/avatar/old.png null"});
  EXPECT_TRUE(avatars->log.isEmpty());
}

TEST_F(EditProfileTest, ReplacingAPhotoUploadsUpdatesThenDeletesTheOldOneAndAFailedDeleteStillSaves) {
  open(kWithPhoto);
  pick();
  ASSERT_TRUE(screen->saveButton()->isEnabled());
  // Only the clean-up of the old photo fails. The profile already points to the new one by then,
  // so the person sees no error and the failure goes to telemetry instead.
  avatars->failDelete = true;
  save();
  ASSERT_EQ(avatars->log.size(), 2);
  EXPECT_TRUE(avatars->log[0].startsWith("upload users/u1/avatar/"));
  EXPECT_EQ(avatars->log[1], QStringLiteral("delete users/u1/avatar/old.png"));
  ASSERT_EQ(profiles->log.size(), 1);
  // Skipping 7 characters removes "upload " and leaves the path, so this proves that the profile
  // received the very path that was uploaded.
  EXPECT_EQ(profiles->log[0], "update u1 Ada " + avatars->log[0].mid(7) + " Counts things");
  EXPECT_EQ(telemetry->reasons, QStringList{"delete replaced avatar"});
  EXPECT_FALSE(screen->errorRow()->isVisibleTo(screen.get()));
}

TEST_F(EditProfileTest, RemovingAPhotoStoresNullThenDeletesAndAFailedUpdateKeepsThePickedPhoto) {
  open(kWithPhoto);
  QTest::mouseClick(screen->avatarEditor()->removeButton(), Qt::LeftButton);
  settle(container.get());
  ASSERT_TRUE(screen->saveButton()->isEnabled());
  save();
  // A removed photo is written as null while the bio is kept, and the old file is then deleted
  // with no upload.
  EXPECT_EQ(profiles->log, QStringList{"update u1 Ada null Counts things"});
  EXPECT_EQ(avatars->log, QStringList{"delete users/u1/avatar/old.png"});

  open(Profile{.uid = "u1", .displayName = "Ada"});
  pick();
  // This profile had no photo, so picking one and removing it again returns to the stored state,
  // and saving is disabled.
  QTest::mouseClick(screen->avatarEditor()->removeButton(), Qt::LeftButton);
  settle(container.get());
  EXPECT_FALSE(screen->saveButton()->isEnabled());
  pick();
  profiles->fail = true;
  // The fakes outlived the first screen, so its entries are cleared to count only the calls made
  // from here on.
  profiles->log.clear();
  avatars->log.clear();
  save();
  EXPECT_EQ(screen->errorRow()->message(), QStringLiteral("Something went wrong. Try again."));
  // The picked photo must survive the failed update, so that a retry does not require picking it
  // again.
  EXPECT_TRUE(screen->avatarEditor()->avatar()->hasPicture());
  profiles->fail = false;
  save();
  ASSERT_EQ(avatars->log.size(), 2);
  // Both attempts upload to the same path. The path therefore belongs to the picked photo and not
  // to the attempt, and a retry leaves no second file under another name. There is no delete
  // because there was no old photo.
  EXPECT_EQ(avatars->log[0], avatars->log[1]);
}

// Refuses the first deletion for want of a recent sign-in and accepts later ones. The counter
// rises before the check, so refused attempts count too: call 1 makes it 1 and throws, call 2
// makes it 2 and succeeds. Setting it back to 0 arms the refusal again.
class RecentSignInAccounts final : public AccountRepository {
 public:
  QCoro::Task<void> deleteAccount() override {
    ++deletes;
    if (deletes == 1 && wantRecentSignIn)
      throw AccountDeletionFailure(AccountDeletionFailureCode::requiresRecentLogin);
    co_return;
  }
  QCoro::Task<AccountSyncResult> syncAccount() override { co_return AccountSyncResult{}; }
  bool wantRecentSignIn = true;
  int deletes = 0;
};

// Shows the deletion page in a router, with the confirmation dialog and the outbox purge replaced
// by members of the fixture. Tests choose the reply, press buttons and then read what was deleted,
// what was purged and where the router ended.
class DeleteAccountScreenTest : public ::testing::Test {
 protected:
  void open(AuthUser user) {
    auth->user = user;
    container = std::make_unique<state::ProviderContainer>(
        nullptr, std::vector<state::Override>{
                     authRepositoryProvider.overrideWithValue(std::static_pointer_cast<AuthRepository>(auth)),
                     telemetryProvider.overrideWithValue(std::static_pointer_cast<Telemetry>(telemetry)),
                     accountRepositoryProvider.overrideWithValue(
                         std::static_pointer_cast<AccountRepository>(accounts))});
    router::RouterConfig config;
    auto& c = *container;
    config.routes.push_back(
        router::Route{"/settings/delete-account", QString(), [this, &c](const router::RouteState&) {
                        auto page = std::make_unique<DeleteAccountScreen>(
                            c, DeleteAccountScreen::Locations{"/sign-in", "/settings", "Settings"},
                            AccountDeletionHooks{.purgeOutbox = [this](QString uid) -> QCoro::Task<void> {
                              purged << uid;
                              co_return;
                            }});
                        // No dialog opens in these tests. The reply is read from the fixture at
                        // each call, so a test can change it between presses without reopening the
                        // page.
                        page->confirm = [this](QWidget*) { return answer; };
                        return page;
                      }});
    config.routes.push_back(router::Route{
        "/sign-in", QString(), [](const router::RouteState&) { return std::make_unique<QWidget>(); }});
    config.initialLocation = QStringLiteral("/settings/delete-account");
    router = std::make_unique<router::Router>(std::move(config));
    router->view()->resize(600, 1000);
    router->view()->show();
    settle(container.get());
    screen = qobject_cast<DeleteAccountScreen*>(router->currentPage());
    ASSERT_NE(screen, nullptr);
  }
  void press(QAbstractButton* button) {
    QTest::mouseClick(button, Qt::LeftButton);
    settle(container.get());
  }
  ~DeleteAccountScreenTest() override {
    router.reset();
    settle(container.get());
  }

  // True confirms, false cancels, and nullopt stands for a dialog closed without a choice.
  std::optional<bool> answer = true;
  QStringList purged;
  std::shared_ptr<ScriptedAuth> auth = std::make_shared<ScriptedAuth>();
  std::shared_ptr<RecordingTelemetry> telemetry = std::make_shared<RecordingTelemetry>();
  std::shared_ptr<RecentSignInAccounts> accounts = std::make_shared<RecentSignInAccounts>();
  std::unique_ptr<state::ProviderContainer> container;
  std::unique_ptr<router::Router> router;
  DeleteAccountScreen* screen = nullptr;
};

TEST_F(DeleteAccountScreenTest, DismissingOrCancellingTheConfirmationDeletesNothing) {
  open(AuthUser{.uid = "u1", .providers = {AuthProviderKind::password}});
  for (const std::optional<bool> reply : {std::optional<bool>(), std::optional<bool>(false)}) {
    answer = reply;
    press(screen->deleteButton());
    // Zero means the repository was not reached at all, since even a refused attempt would have
    // been counted.
    EXPECT_EQ(accounts->deletes, 0);
  }
}

TEST_F(DeleteAccountScreenTest, TheReauthenticationPanelByProviderKind) {
  struct Case {
    std::vector<AuthProviderKind> providers;
    ReauthKind kind;
  };
  // With both password and Google linked, the password form wins. A provider of the kind other has
  // no way to sign in again here, yet the panel still opens and can be cancelled.
  const Case cases[] = {{{AuthProviderKind::password, AuthProviderKind::google}, ReauthKind::password},
                        {{AuthProviderKind::google}, ReauthKind::google},
                        {{AuthProviderKind::apple}, ReauthKind::apple},
                        {{AuthProviderKind::other}, ReauthKind::none}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    // The fake is shared by all the cases, so without this reset the second case would delete the
    // account at once and never show the panel.
    accounts->deletes = 0;
    open(AuthUser{.uid = "u1", .providers = c.providers});
    press(screen->deleteButton());
    ASSERT_TRUE(screen->reauthPanel()->isVisibleTo(screen));
    EXPECT_FALSE(screen->deleteButton()->isVisibleTo(screen));
    EXPECT_EQ(screen->shownKind(), c.kind);
    // The password field and the Google button exist only for their own kind, so a null pointer is
    // the expected answer for the rest.
    EXPECT_EQ(screen->passwordField() != nullptr, c.kind == ReauthKind::password);
    EXPECT_EQ(screen->googleButton() != nullptr, c.kind == ReauthKind::google);
    ASSERT_NE(screen->cancelButton(), nullptr);
    press(screen->cancelButton());
    EXPECT_TRUE(screen->deleteButton()->isVisibleTo(screen));
  }
}

TEST_F(DeleteAccountScreenTest, Screenshots) {
  open(AuthUser{.uid = "u1", .providers = {AuthProviderKind::password}});
  const QString folder = QStringLiteral(LARKSPAN_SETTINGS_SHOT_DIR) + "/screenshots";
  QDir().mkpath(folder);
  ASSERT_TRUE(router->view()->grab().save(folder + "/delete_account.png"));
  // The first deletion is refused, so this press brings up the sign-in panel for the second image.
  press(screen->deleteButton());
  ASSERT_TRUE(router->view()->grab().save(folder + "/delete_account_reauth.png"));
}

TEST_F(DeleteAccountScreenTest, ACorrectPasswordDeletesAtOnceAndEndsOnSignIn) {
  open(AuthUser{.uid = "u1", .providers = {AuthProviderKind::password}});
  press(screen->deleteButton());
  ASSERT_NE(screen->passwordField(), nullptr);
  answer = std::nullopt;  // a second confirmation would delete nothing
  // The password is still empty here, so this press only sets the error text and does not reach
  // the repository.
  press(screen->confirmButton());
  EXPECT_EQ(screen->passwordField()->options().errorText, QStringLiteral("Enter your password."));
  screen->passwordField()->lineEdit()->setText(QStringLiteral("right"));
  press(screen->confirmButton());
  // One refused attempt plus the one after signing in again. The empty password added none, and
  // the single purge entry shows that the refused attempt purged nothing.
  EXPECT_EQ(accounts->deletes, 2);
  EXPECT_EQ(purged, QStringList{"u1"});
  EXPECT_EQ(router->location(), QStringLiteral("/sign-in"));
}

}  // namespace
}  // namespace larkspan::testing
