// The account pages in a real window against the local backend, driven as a person drives them: clicks and
// typing through the X server. The backend is the default local one (fixed ports), so these run only when
// LARKSPAN_WINDOW_BACKEND=1 says it is up and this run holds its lock:
//
//   flock /tmp/larkspan-backend.lock sh -c 'scripts/backend start &&
//     LARKSPAN_WINDOW_BACKEND=1 ctest --preset default -R accounts_window; scripts/backend stop'
//
// Mail links come from `scripts/backend mail`, as a person would copy them from the mail stand-in.

#include "app/app.h"
#include "core/widgets/inline_error.h"
#include "core/widgets/password_field.h"
#include "features/auth/presentation/auth_action_screen.h"
#include "features/auth/presentation/forgot_password_screen.h"
#include "features/auth/presentation/sign_in_screen.h"
#include "features/auth/presentation/verify_email_screen.h"
#include "features/auth/presentation/widgets/resend_link_button.h"
#include "platform/router/router.h"
#include "tests/integration/backend/support/local_backend.h"
#include "tests/support/task_support.h"
#include "tests/window/running_app.h"
#include "tests/window/window_test_support.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QTest>

namespace larkspan {
namespace {

using testing::click;
using testing::pressKey;
using testing::screenshotPath;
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

void shoot(QWidget& window, const QString& name) {
  QTest::qWait(200);
  ASSERT_TRUE(window.grab().toImage().save(screenshotPath(name)));
}

// Clicks into the field, selects what it holds and types `text` over it (read from a file, so that a text
// starting with "-" is not taken for an option).
void typeInto(QWidget* field, const QString& text) {
  click(field);
  pressKey(QStringLiteral("ctrl+a"));
  QTemporaryFile file;
  ASSERT_TRUE(file.open());
  file.write(text.toUtf8());
  file.flush();
  xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), QStringLiteral("--file"),
           file.fileName()});
}

// Waits until the gate has led away from `path`; the location it led to.
QString ledAwayFrom(router::Router& router, const QString& path, int ms = 20000) {
  const bool left = QTest::qWaitFor([&] { return !router.location().startsWith(path); }, ms);
  return left ? router.location() : QString();
}

class AccountsWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (qEnvironmentVariable("LARKSPAN_WINDOW_BACKEND") != QStringLiteral("1"))
      GTEST_SKIP() << "needs the local backend: see the top of this file";
    running = std::make_unique<testing::RunningApp>(std::vector<state::Override>{});
    ASSERT_TRUE(running->started(QSize(1280, 820)));
  }

  template <class Page>
  Page* waitForPage(const QString& pathPrefix, int ms = 15000) {
    Page* page = nullptr;
    const bool found = QTest::qWaitFor(
        [&] {
          page = qobject_cast<Page*>(running->router().currentPage());
          return page && running->router().location().startsWith(pathPrefix) && page->isVisible();
        },
        ms);
    EXPECT_TRUE(found) << "at " << running->router().location().toStdString() << ", expected "
                       << pathPrefix.toStdString();
    return found ? page : nullptr;
  }

  std::unique_ptr<testing::RunningApp> running;
};

TEST_F(AccountsWindow, AWrongPasswordIsRefusedThenTheAdministratorSignsIn) {
  const QString password = adminPassword();
  ASSERT_FALSE(password.isEmpty()) << "no bootstrap record";
  auto* signIn = waitForPage<SignInScreen>(QStringLiteral("/sign-in"));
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
  // The gate leads on by the account's status: the home shell for a member, the not-a-member page while the
  // membership records are not read.
  const QString at = ledAwayFrom(running->router(), QStringLiteral("/sign-in"));
  QWidget* next = running->router().currentPage();
  ASSERT_TRUE(QTest::qWaitFor([&] { return next && next->isVisible(); }, 5000));
  next->repaint();
  const qint64 toNext = sinceEnter.elapsed();
  std::printf("sign-in press to the next page's first frame (%s): %lld ms\n", qPrintable(at),
              static_cast<long long>(toNext));
  EXPECT_TRUE(at.startsWith(QStringLiteral("/circles")) || at.startsWith(QStringLiteral("/not-a-member")))
      << at.toStdString();
  shoot(running->window(), "accounts-after-sign-in");
}

TEST_F(AccountsWindow, APasswordIsResetThroughTheMailedLinkAndANewAccountVerifiesItsEmail) {
  testing::LocalBackend backend(kSourceDir + "/backend/config/local.json");
  const QString email =
      QStringLiteral("reset-%1@larkspan.test").arg(QRandomGenerator::global()->generate() % 1000000);
  const testing::Account account = testing::run(backend.signUp(email, QStringLiteral("first-horse-1")));
  ASSERT_FALSE(account.uid.isEmpty());

  auto* signIn = waitForPage<SignInScreen>(QStringLiteral("/sign-in"));
  ASSERT_NE(signIn, nullptr);
  running->window().resize(640, 860);
  typeInto(signIn->emailField()->lineEdit(), email);
  click(signIn->forgotPasswordButton());
  auto* reset = waitForPage<ForgotPasswordScreen>(QStringLiteral("/forgot-password"));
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
  auto* action = waitForPage<AuthActionScreen>(QStringLiteral("/auth/action"));
  ASSERT_NE(action, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return action->shownView() == AuthActionView::newPassword; }, 20000));
  shoot(running->window(), "accounts-new-password-narrow");
  typeInto(action->passwordField()->lineEdit(), QStringLiteral("second-horse-2"));
  click(action->primaryButton());
  ASSERT_TRUE(QTest::qWaitFor([&] { return action->shownView() == AuthActionView::passwordChanged; }, 20000));
  shoot(running->window(), "accounts-password-changed-narrow");
  click(action->primaryButton());

  signIn = waitForPage<SignInScreen>(QStringLiteral("/sign-in"));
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
  action = waitForPage<AuthActionScreen>(QStringLiteral("/auth/action"));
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

}  // namespace
}  // namespace larkspan
