// The account pages in a real window against the local backend, driven as a person drives them: clicks and
// typing through the X server. The backend is the default local one (fixed ports), so these run only when
// LARKSPAN_WINDOW_BACKEND=1 says it is up and this run holds its lock:
//
//   flock /tmp/larkspan-backend.lock sh -c 'scripts/backend start &&
//     LARKSPAN_WINDOW_BACKEND=1 ctest --preset default -R accounts_window; scripts/backend stop'
//
// Mail links come from `scripts/backend mail`, as a person would copy them from the mail stand-in.

#include "app/app.h"
#include "core/firebase/firebase_providers.h"
#include "core/widgets/inline_error.h"
#include "core/widgets/password_field.h"
#include "features/auth/presentation/auth_action_screen.h"
#include "features/auth/presentation/forgot_password_screen.h"
#include "features/auth/presentation/sign_in_screen.h"
#include "features/auth/presentation/verify_email_screen.h"
#include "features/auth/presentation/widgets/resend_link_button.h"
#include "features/profile/presentation/avatar_editor.h"
#include "features/profile/presentation/onboarding_screen.h"
#include "features/profile/presentation/person_avatar.h"
#include "features/settings/presentation/delete_account_screen.h"
#include "features/settings/presentation/edit_profile_screen.h"
#include "features/settings/presentation/settings_screen.h"
#include "platform/base/clock.h"
#include "platform/firebase/auth/auth.h"
#include "platform/firebase/auth/rest_auth_backend.h"
#include "platform/router/router.h"
#include "tests/integration/backend/support/local_backend.h"
#include "tests/support/task_support.h"
#include "tests/window/running_app.h"
#include "tests/window/window_test_support.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>

namespace larkspan {
namespace {

using testing::click;
using testing::pressKey;
using testing::reveal;
using testing::screenshotPath;
using testing::shoot;
using testing::typeInto;
using testing::typeText;
using testing::xdotool;

const QString kSourceDir = QStringLiteral(LARKSPAN_SOURCE_DIR);

QString adminEmail() {
  QFile file(kSourceDir + "/backend/config/local.json");
  file.open(QIODevice::ReadOnly);
  return QJsonDocument::fromJson(file.readAll()).object().value("admin").toObject().value("email").toString();
}

QString adminPassword() {
  QFile file(qEnvironmentVariable("LARKSPAN_BACKEND_STATE", kSourceDir + "/.scratch/backend") +
             "/bootstrap/admin.json");
  if (!file.open(QIODevice::ReadOnly))
    return {};
  return QJsonDocument::fromJson(file.readAll()).object().value("password").toString();
}

// The newest link of `mode` that the mail stand-in holds for the address, as the app's location.
QString mailedLink(const QString& email, const QString& mode) {
  QProcess process;
  process.start(kSourceDir + "/scripts/backend", {QStringLiteral("mail"), email});
  if (!process.waitForFinished(60000))
    return {};
  const QString output = QString::fromUtf8(process.readAllStandardOutput());
  QString code;
  const QRegularExpression link(
      QStringLiteral("mode=(\\w+)[^\\s]*?oobCode=([^&\\s]+)|oobCode=([^&\\s]+)[^\\s]*?mode=(\\w+)"));
  for (auto it = link.globalMatch(output); it.hasNext();) {
    const auto m = it.next();
    const QString foundMode = m.captured(1).isEmpty() ? m.captured(4) : m.captured(1);
    if (foundMode == mode)
      code = m.captured(2).isEmpty() ? m.captured(3) : m.captured(2);
  }
  return code.isEmpty() ? QString() : QStringLiteral("/auth/action?mode=%1&oobCode=%2").arg(mode, code);
}

// Writes a document through the emulator's owner access.
::testing::AssertionResult ownerWrite(testing::LocalBackend& backend, const QString& path,
                                      const QJsonObject& fields) {
  const testing::HttpReply reply = testing::run(backend.send(testing::HttpRequest{
      .method = "PATCH",
      .url = backend.documentUrl(path),
      .headers = testing::LocalBackend::owner() + testing::Headers{{"Content-Type", "application/json"}},
      .body = QJsonDocument(QJsonObject{{"fields", fields}}).toJson()}));
  if (reply.status != 200)
    return ::testing::AssertionFailure() << path.toStdString() << ": " << reply.body.toStdString();
  return ::testing::AssertionSuccess();
}

// Sets fields of an account that only the emulator's owner may set (emailVerified, lastLoginAt).
::testing::AssertionResult ownerUpdateAccount(testing::LocalBackend& backend, QJsonObject fields) {
  const testing::HttpReply reply = testing::run(backend.postJson(
      backend.authUrl(QStringLiteral("/identitytoolkit.googleapis.com/v1/projects/%1/accounts:update")
                          .arg(backend.projectId())),
      fields, testing::LocalBackend::owner()));
  if (reply.status != 200)
    return ::testing::AssertionFailure() << reply.body.toStdString();
  return ::testing::AssertionSuccess();
}

QJsonObject timestampNow() {
  return QJsonObject{{"timestampValue", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)}};
}

// A new account with a verified address and a membership; with a name, also the profile that onboarding
// writes. No uid when a step failed (the failure is recorded).
testing::Account member(testing::LocalBackend& backend, const QString& email, const QString& password,
                        const QString& name = {}) {
  const testing::Account account = testing::run(backend.signUp(email, password));
  if (account.uid.isEmpty()) {
    ADD_FAILURE() << "no account for " << email.toStdString();
    return {};
  }
  const bool made =
      ownerUpdateAccount(backend, QJsonObject{{"localId", account.uid}, {"emailVerified", true}}) &&
      ownerWrite(backend, QStringLiteral("users/%1/private/account").arg(account.uid),
                 QJsonObject{{"joinedAt", timestampNow()}}) &&
      (name.isEmpty() ||
       ownerWrite(backend, QStringLiteral("users/%1").arg(account.uid),
                  QJsonObject{{"displayName", QJsonObject{{"stringValue", name}}},
                              {"photoPath", QJsonObject{{"nullValue", QJsonValue::Null}}},
                              {"bio", QJsonObject{{"nullValue", QJsonValue::Null}}},
                              {"createdAt", timestampNow()},
                              {"discoverableByContacts", QJsonObject{{"booleanValue", true}}}}));
  EXPECT_TRUE(made) << "the member " << email.toStdString() << " was not set up";
  return made ? account : testing::Account{};
}

// The computer's clock, moved on by `advance`: the session reads it to tell when its ID token is due for a
// refresh.
class AdvancingClock final : public base::Clock {
 public:
  QDateTime now() const override { return base::systemClock().now().addSecs(seconds_.load()); }
  void advance(std::chrono::seconds by) { seconds_ += by.count(); }

 private:
  std::atomic<qint64> seconds_{0};
};

// The session of the running program on `clock`, otherwise as the program makes it.
state::Override sessionOn(std::shared_ptr<AdvancingClock> clock) {
  return firebaseAuthProvider.overrideWith([clock](state::Ref ref) -> std::shared_ptr<fb::auth::Auth> {
    auto app = ref.watch(firebaseAppProvider);
    auto network = ref.watch(httpClientProvider);
    auto storage = ref.watch(sessionStorageProvider);
    auto auth = std::make_unique<fb::auth::Auth>(
        app, std::make_shared<fb::auth::RestAuthBackend>(*network, app), storage.get(), clock.get());
    return std::shared_ptr<fb::auth::Auth>(
        auth.release(), [network, storage, clock](fb::auth::Auth* session) { delete session; });
  });
}

// Waits until the gate has led away from `path`; the location it led to.
QString ledAwayFrom(router::Router& router, const QString& path, int ms = 20000) {
  const bool left = QTest::qWaitFor([&] { return !router.location().startsWith(path); }, ms);
  return left ? router.location() : QString();
}

// The visible button whose text or accessible name is `name`, under `root`.
QAbstractButton* visibleButton(QWidget* root, const QString& name) {
  for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
    if (button->isVisible() && (button->text() == name || button->accessibleName() == name))
      return button;
  }
  return nullptr;
}

// Runs `act` on the next modal dialog once it shows. A modal dialog runs its own event loop inside the click
// that opened it, so what a person does in it has to start from inside that loop.
void whenModalShows(std::function<void(QWidget*)> act) {
  auto* poll = new QTimer(qApp);
  poll->setInterval(100);
  QObject::connect(poll, &QTimer::timeout, poll, [poll, act = std::move(act)] {
    QWidget* dialog = QApplication::activeModalWidget();
    if (!dialog || !dialog->isVisible())
      return;
    poll->stop();
    poll->deleteLater();
    QTest::qWait(300);
    act(dialog);
  });
  poll->start();
}

// A small photo on disk, as a person keeps one.
QString photoFile(const QTemporaryDir& dir) {
  QImage image(96, 96, QImage::Format_RGB32);
  image.fill(QColor(0x3a, 0x9d, 0x8f));
  const QString path = dir.filePath(QStringLiteral("wren.png"));
  image.save(path, "PNG");
  return path;
}

class AccountsWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (qEnvironmentVariable("LARKSPAN_WINDOW_BACKEND") != QStringLiteral("1"))
      GTEST_SKIP() << "needs the local backend: see the top of this file";
    running = std::make_unique<testing::RunningApp>(std::vector<state::Override>{});
    ASSERT_TRUE(running->started(QSize(1280, 820)));
  }

  // The deletion ended on the sign-in page with its notice (saved as `shot`), and the account is gone: its
  // password no longer signs in.
  void endsDeleted(testing::LocalBackend& backend, const QString& email, const QString& password,
                   const QString& shot) {
    ASSERT_NE(running->waitForPage<SignInScreen>(QStringLiteral("/sign-in"), 30000), nullptr);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          return running->app()->transientMessage() == QStringLiteral("Your account has been deleted.");
        },
        10000));
    shoot(running->window(), shot);
    QUrl url = backend.authUrl("/identitytoolkit.googleapis.com/v1/accounts:signInWithPassword");
    url.setQuery("key=local");
    const testing::HttpReply again = testing::run(backend.postJson(
        url, QJsonObject{{"email", email}, {"password", password}, {"returnSecureToken", true}}));
    EXPECT_EQ(again.status, 400) << "the account is still there: " << again.body.toStdString();
  }

  std::unique_ptr<testing::RunningApp> running;
};

TEST_F(AccountsWindow, AWrongPasswordIsRefusedThenTheAdministratorSignsIn) {
  const QString password = adminPassword();
  ASSERT_FALSE(password.isEmpty()) << "no bootstrap record";
  auto* signIn = running->waitForPage<SignInScreen>(QStringLiteral("/sign-in"));
  ASSERT_NE(signIn, nullptr);
  shoot(running->window(), "accounts-sign-in-wide");

  typeInto(signIn->emailField()->lineEdit(), adminEmail());
  typeInto(signIn->passwordField()->lineEdit(), QStringLiteral("not-the-password"));
  click(signIn->signInButton());
  ASSERT_TRUE(QTest::qWaitFor([&] { return signIn->errorRow()->isVisible(); }, 15000));
  EXPECT_EQ(signIn->errorRow()->message(),
            QStringLiteral("That email and password don't match. Try again, or reset your password."));
  shoot(running->window(), "accounts-sign-in-wrong-password");

  typeInto(signIn->passwordField()->lineEdit(), password);
  QElapsedTimer sinceEnter;
  sinceEnter.start();
  pressKey(QStringLiteral("Return"));
  // The gate leads on by the account's status: the home shell for a member, onboarding for a member without a
  // profile (a fresh backend's administrator), the not-a-member page while the membership records are not
  // read.
  const QString at = ledAwayFrom(running->router(), QStringLiteral("/sign-in"));
  QWidget* next = running->router().currentPage();
  ASSERT_TRUE(QTest::qWaitFor([&] { return next && next->isVisible(); }, 5000));
  next->repaint();
  const qint64 toNext = sinceEnter.elapsed();
  std::printf("sign-in press to the next page's first frame (%s): %lld ms\n", qPrintable(at),
              static_cast<long long>(toNext));
  EXPECT_TRUE(at.startsWith(QStringLiteral("/circles")) || at.startsWith(QStringLiteral("/not-a-member")) ||
              at.startsWith(QStringLiteral("/onboarding")))
      << at.toStdString();
  shoot(running->window(), "accounts-after-sign-in");
}

TEST_F(AccountsWindow, APasswordIsResetThroughTheMailedLinkAndANewAccountVerifiesItsEmail) {
  testing::LocalBackend backend(kSourceDir + "/backend/config/local.json");
  const QString email =
      QStringLiteral("reset-%1@larkspan.test").arg(QRandomGenerator::global()->generate() % 1000000);
  const testing::Account account = testing::run(backend.signUp(email, QStringLiteral("first-horse-1")));
  ASSERT_FALSE(account.uid.isEmpty());

  auto* signIn = running->waitForPage<SignInScreen>(QStringLiteral("/sign-in"));
  ASSERT_NE(signIn, nullptr);
  running->window().resize(640, 860);
  typeInto(signIn->emailField()->lineEdit(), email);
  click(signIn->forgotPasswordButton());
  auto* reset = running->waitForPage<ForgotPasswordScreen>(QStringLiteral("/forgot-password"));
  ASSERT_NE(reset, nullptr);
  EXPECT_EQ(reset->emailField()->lineEdit()->text(), email);
  shoot(running->window(), "accounts-forgot-password-narrow");
  click(reset->primaryButton());
  ASSERT_TRUE(QTest::qWaitFor([&] { return reset->showsSentView(); }, 20000));
  shoot(running->window(), "accounts-forgot-password-sent-narrow");

  const QString resetLink = mailedLink(email, QStringLiteral("resetPassword"));
  ASSERT_FALSE(resetLink.isEmpty()) << "no reset link was mailed";
  // The link opens the app at its location, as the system hands it over.
  running->router().go(resetLink);
  auto* action = running->waitForPage<AuthActionScreen>(QStringLiteral("/auth/action"));
  ASSERT_NE(action, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return action->shownView() == AuthActionView::newPassword; }, 20000));
  shoot(running->window(), "accounts-new-password-narrow");
  typeInto(action->passwordField()->lineEdit(), QStringLiteral("second-horse-2"));
  click(action->primaryButton());
  ASSERT_TRUE(QTest::qWaitFor([&] { return action->shownView() == AuthActionView::passwordChanged; }, 20000));
  shoot(running->window(), "accounts-password-changed-narrow");
  click(action->primaryButton());

  signIn = running->waitForPage<SignInScreen>(QStringLiteral("/sign-in"));
  ASSERT_NE(signIn, nullptr);
  typeInto(signIn->emailField()->lineEdit(), email);
  typeInto(signIn->passwordField()->lineEdit(), QStringLiteral("second-horse-2"));
  click(signIn->signInButton());
  // The new password works: the gate leads on (an account nobody invited is not a member).
  const QString at = ledAwayFrom(running->router(), QStringLiteral("/sign-in"));
  EXPECT_FALSE(at.startsWith(QStringLiteral("/sign-in"))) << at.toStdString();
  shoot(running->window(), "accounts-after-reset-sign-in-narrow");

  // The verification mail of the new account; its link confirms the address.
  const QString newcomer =
      QStringLiteral("verify-%1@larkspan.test").arg(QRandomGenerator::global()->generate() % 1000000);
  const testing::Account fresh = testing::run(backend.signUp(newcomer, QStringLiteral("third-horse-3")));
  const testing::HttpReply sent =
      testing::run(backend.call(QStringLiteral("sendVerificationEmail"), QJsonObject(), fresh.idToken));
  ASSERT_EQ(sent.status, 200) << sent.body.toStdString();
  const QString verifyLink = mailedLink(newcomer, QStringLiteral("verifyEmail"));
  ASSERT_FALSE(verifyLink.isEmpty()) << "no verification link was mailed";
  running->router().go(verifyLink);
  action = running->waitForPage<AuthActionScreen>(QStringLiteral("/auth/action"));
  ASSERT_NE(action, nullptr);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return action->shownView() == AuthActionView::emailConfirmed ||
               action->shownView() == AuthActionView::alreadyConfirmed;
      },
      20000));
  EXPECT_EQ(action->shownView(), AuthActionView::emailConfirmed);
  shoot(running->window(), "accounts-email-confirmed-narrow");
}

TEST_F(AccountsWindow, AMemberWithoutAProfileOnboardsEditsTheProfileWithAPhotoAndDeletesTheAccount) {
  testing::LocalBackend backend(kSourceDir + "/backend/config/local.json");
  const QString email =
      QStringLiteral("wren-%1@larkspan.test").arg(QRandomGenerator::global()->generate() % 1000000);
  const QString password = QStringLiteral("wren-horse-4");
  // A verified member who has no profile yet, as joining by invitation leaves one.
  const testing::Account account = member(backend, email, password);
  ASSERT_FALSE(account.uid.isEmpty());
  QTemporaryDir photos;
  const QString photo = photoFile(photos);

  auto* signIn = running->waitForPage<SignInScreen>(QStringLiteral("/sign-in"));
  ASSERT_NE(signIn, nullptr);
  typeInto(signIn->emailField()->lineEdit(), email);
  typeInto(signIn->passwordField()->lineEdit(), password);
  click(signIn->signInButton());

  // Onboarding: a name, then Continue; the gate leads on once the profile exists.
  auto* onboarding = running->waitForPage<OnboardingScreen>(QStringLiteral("/onboarding"), 25000);
  ASSERT_NE(onboarding, nullptr);
  shoot(running->window(), "accounts-onboarding-wide");
  running->window().resize(640, 860);
  shoot(running->window(), "accounts-onboarding-narrow");
  reveal(onboarding->continueButton());
  click(onboarding->continueButton());
  ASSERT_TRUE(QTest::qWaitFor([&] { return onboarding->nameError().has_value(); }, 5000));
  EXPECT_EQ(*onboarding->nameError(), QStringLiteral("Enter your name."));
  shoot(running->window(), "accounts-onboarding-name-error-narrow");
  typeInto(onboarding->nameField(), QStringLiteral("Wren Okafor"));
  EXPECT_EQ(onboarding->nameError(), std::nullopt) << "typing clears the name error";
  reveal(onboarding->continueButton());
  click(onboarding->continueButton());
  const QString home = ledAwayFrom(running->router(), QStringLiteral("/onboarding"), 25000);
  EXPECT_TRUE(home.startsWith(QStringLiteral("/circles"))) << home.toStdString();
  running->window().resize(1280, 820);
  shoot(running->window(), "accounts-onboarded-home-wide");

  // Settings from the rail, then the profile with a photo from disk.
  QAbstractButton* toSettings = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return (toSettings = visibleButton(&running->window(), QStringLiteral("Settings"))) != nullptr; },
      10000));
  click(toSettings);
  auto* settings = running->waitForPage<SettingsScreen>(QStringLiteral("/settings"));
  ASSERT_NE(settings, nullptr);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return settings->nameLabel()->text() == QStringLiteral("Wren Okafor"); }, 10000));
  EXPECT_EQ(settings->emailLabel()->text(), email);
  EXPECT_FALSE(settings->avatar()->hasPicture()) << "no photo yet";
  shoot(running->window(), "accounts-settings-wide");
  QAbstractButton* editProfile = visibleButton(settings, QStringLiteral("Edit profile"));
  ASSERT_NE(editProfile, nullptr);
  reveal(editProfile);
  click(editProfile);
  auto* edit = running->waitForPage<EditProfileScreen>(QStringLiteral("/settings/profile"));
  ASSERT_NE(edit, nullptr);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return edit->nameField()->text() == QStringLiteral("Wren Okafor"); }, 10000));
  EXPECT_EQ(edit->emailField()->text(), email);
  EXPECT_FALSE(edit->saveButton()->isEnabled()) << "nothing changed yet";
  typeInto(edit->bioField(), QStringLiteral("Walks before work."));
  whenModalShows([&](QWidget* dialog) {
    EXPECT_NE(qobject_cast<QFileDialog*>(dialog), nullptr);
    shoot(running->window(), "accounts-edit-profile-file-dialog-wide");
    typeText(photo);
    pressKey(QStringLiteral("Return"));
  });
  reveal(edit->avatarEditor()->pickButton());
  click(edit->avatarEditor()->pickButton());
  ASSERT_TRUE(QTest::qWaitFor([&] { return edit->avatarEditor()->avatar()->hasPicture(); }, 15000));
  EXPECT_EQ(edit->avatarEditor()->pickButton()->text(), QStringLiteral("Change photo"));
  ASSERT_TRUE(edit->saveButton()->isEnabled());
  shoot(running->window(), "accounts-edit-profile-photo-picked-wide");
  running->window().resize(640, 860);
  shoot(running->window(), "accounts-edit-profile-photo-picked-narrow");
  reveal(edit->saveButton());
  click(edit->saveButton());
  settings = running->waitForPage<SettingsScreen>(QStringLiteral("/settings"), 25000);
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(running->app()->transientMessage(), QStringLiteral("Profile saved."));
  // The saved photo comes back from storage through its path.
  ASSERT_TRUE(QTest::qWaitFor([&] { return settings->avatar()->hasPicture(); }, 20000))
      << "the uploaded avatar was not shown from its storage path";
  shoot(running->window(), "accounts-settings-with-photo-narrow");

  // Account deletion: the page, its confirmation, then the sign-in page with the notice. The saved notice
  // covers the foot of the page for its 4 seconds; a person waits for it to go.
  ASSERT_TRUE(QTest::qWaitFor([&] { return running->app()->transientMessage().isEmpty(); }, 8000));
  QAbstractButton* toDeletion = visibleButton(settings, QStringLiteral("Delete account"));
  ASSERT_NE(toDeletion, nullptr);
  reveal(toDeletion);
  shoot(running->window(), "accounts-settings-bottom-narrow");
  click(toDeletion);
  auto* deletion = running->waitForPage<DeleteAccountScreen>(QStringLiteral("/settings/delete-account"));
  ASSERT_NE(deletion, nullptr);
  shoot(running->window(), "accounts-delete-account-narrow");
  running->window().resize(1280, 820);
  shoot(running->window(), "accounts-delete-account-wide");
  bool asked = false;
  whenModalShows([&](QWidget* dialog) {
    asked = true;
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Delete your account?"));
    ASSERT_TRUE(dialog->grab().save(screenshotPath(QStringLiteral("accounts-delete-account-confirm"))));
    QAbstractButton* confirm = visibleButton(dialog, QStringLiteral("Delete"));
    ASSERT_NE(confirm, nullptr);
    click(confirm);
  });
  reveal(deletion->deleteButton());
  click(deletion->deleteButton());
  ASSERT_TRUE(asked);
  endsDeleted(backend, email, password, "accounts-deleted-sign-in-wide");
}

TEST_F(AccountsWindow, AnHourAfterSigningInDeletingTheAccountAsksForThePasswordFirst) {
  // This program runs on a clock the test moves on.
  auto clock = std::make_shared<AdvancingClock>();
  running.reset();
  running = std::make_unique<testing::RunningApp>(std::vector<state::Override>{sessionOn(clock)});
  ASSERT_TRUE(running->started(QSize(1280, 820)));
  testing::LocalBackend backend(kSourceDir + "/backend/config/local.json");
  const QString email =
      QStringLiteral("ines-%1@larkspan.test").arg(QRandomGenerator::global()->generate() % 1000000);
  const QString password = QStringLiteral("ines-horse-5");
  const testing::Account account = member(backend, email, password, QStringLiteral("Ines Marlow"));
  ASSERT_FALSE(account.uid.isEmpty());

  auto* signIn = running->waitForPage<SignInScreen>(QStringLiteral("/sign-in"));
  ASSERT_NE(signIn, nullptr);
  typeInto(signIn->emailField()->lineEdit(), email);
  typeInto(signIn->passwordField()->lineEdit(), password);
  click(signIn->signInButton());
  const QString home = ledAwayFrom(running->router(), QStringLiteral("/sign-in"), 25000);
  ASSERT_TRUE(home.startsWith(QStringLiteral("/circles"))) << home.toStdString();

  // An hour goes by: the sign-in the backend knows of is an hour old, and the session's ID token is due for a
  // refresh, which carries that sign-in time.
  ASSERT_TRUE(ownerUpdateAccount(
      backend,
      QJsonObject{{"localId", account.uid},
                  {"lastLoginAt", QString::number(QDateTime::currentMSecsSinceEpoch() - 3600 * 1000)}}));
  clock->advance(std::chrono::hours(1));

  QAbstractButton* toSettings = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return (toSettings = visibleButton(&running->window(), QStringLiteral("Settings"))) != nullptr; },
      10000));
  click(toSettings);
  auto* settings = running->waitForPage<SettingsScreen>(QStringLiteral("/settings"));
  ASSERT_NE(settings, nullptr);
  QAbstractButton* toDeletion = visibleButton(settings, QStringLiteral("Delete account"));
  ASSERT_NE(toDeletion, nullptr);
  reveal(toDeletion);
  click(toDeletion);
  auto* deletion = running->waitForPage<DeleteAccountScreen>(QStringLiteral("/settings/delete-account"));
  ASSERT_NE(deletion, nullptr);
  whenModalShows([&](QWidget* dialog) {
    QAbstractButton* confirm = visibleButton(dialog, QStringLiteral("Delete"));
    ASSERT_NE(confirm, nullptr);
    click(confirm);
  });
  reveal(deletion->deleteButton());
  click(deletion->deleteButton());

  // The backend wants a recent sign-in: the page asks for the password in place of the button.
  ASSERT_TRUE(QTest::qWaitFor([&] { return deletion->reauthPanel()->isVisible(); }, 20000))
      << "no re-authentication panel";
  EXPECT_FALSE(deletion->deleteButton()->isVisible());
  ASSERT_TRUE(deletion->passwordField()->isVisible());
  shoot(running->window(), "accounts-delete-account-reauth-wide");
  running->window().resize(640, 860);
  shoot(running->window(), "accounts-delete-account-reauth-narrow");

  typeInto(deletion->passwordField()->lineEdit(), QStringLiteral("not-ines-horse"));
  reveal(deletion->confirmButton());
  click(deletion->confirmButton());
  ASSERT_TRUE(QTest::qWaitFor([&] { return deletion->errorRow()->isVisible(); }, 20000));
  EXPECT_EQ(deletion->errorRow()->message(), QStringLiteral("That password isn't right. Try again."));
  EXPECT_TRUE(deletion->reauthPanel()->isVisible());
  shoot(running->window(), "accounts-delete-account-reauth-wrong-password-narrow");

  typeInto(deletion->passwordField()->lineEdit(), password);
  pressKey(QStringLiteral("Return"));
  endsDeleted(backend, email, password, "accounts-deleted-after-reauth-sign-in-narrow");
}

}  // namespace
}  // namespace larkspan
