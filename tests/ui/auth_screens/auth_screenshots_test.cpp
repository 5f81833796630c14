// Every auth page in both arrangements, saved next to the test program for a person to look at.

#include "features/auth/presentation/widgets/resend_link_button.h"
#include "tests/ui/auth_screens/auth_page_harness.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QTest>

namespace larkspan::testing {
namespace {

// Saves the page as it looks now, under a name such as sign_in_narrow.png. A picture of the same
// name from an earlier run is overwritten.
void shoot(AuthPageHarness& harness, const QString& name) {
  harness.flush();
  // Gives the event loop 50 ms of real time, which flush() does not wait for.
  QTest::qWait(50);
  const QImage shot = harness.router->view()->grab().toImage();
  ASSERT_FALSE(shot.isNull());
  const QString folder = QStringLiteral(LARKSPAN_AUTH_SHOT_DIR) + QStringLiteral("/screenshots");
  // Creates missing parent folders too, and succeeds when the folder is already there.
  QDir().mkpath(folder);
  ASSERT_TRUE(shot.save(folder + "/" + name + ".png"));
}

struct Size {
  const char* name;
  QSize size;
};
// The height is the same in both, so only the width chooses the arrangement.
const Size kSizes[] = {{"narrow", {600, 820}}, {"wide", {1280, 820}}};

// Each size gets a harness of its own, so the failed sign-in of one round does not show in the
// next.
TEST(AuthScreenshots, SignIn) {
  for (const Size& s : kSizes) {
    AuthPageHarness harness(QStringLiteral("/sign-in"), s.size);
    shoot(harness, QStringLiteral("sign_in_%1").arg(s.name));
    auto* page = harness.page<SignInScreen>();
    page->emailField()->lineEdit()->setText("ada@x.test");
    page->passwordField()->lineEdit()->setText("wrong");
    // Has to be set before the click: the session throws it on its next scripted call and then
    // forgets it.
    harness.auth->failure = authFailure(AuthFailureCode::invalidCredentials);
    page->signInButton()->click();
    shoot(harness, QStringLiteral("sign_in_failed_%1").arg(s.name));
  }
}

TEST(AuthScreenshots, ForgotPassword) {
  for (const Size& s : kSizes) {
    AuthPageHarness harness(QStringLiteral("/forgot-password"), s.size);
    shoot(harness, QStringLiteral("forgot_password_%1").arg(s.name));
    auto* page = harness.page<ForgotPasswordScreen>();
    page->emailField()->lineEdit()->setText("ada@x.test");
    page->primaryButton()->click();
    shoot(harness, QStringLiteral("forgot_password_sent_%1").arg(s.name));
  }
}

TEST(AuthScreenshots, VerifyEmail) {
  for (const Size& s : kSizes) {
    // A fixed start time and a fake clock keep the page's timing independent of the hour the test
    // runs.
    auto scheduler = std::make_shared<base::FakeScheduler>(QDateTime::fromSecsSinceEpoch(1'700'000'000));
    AuthPageHarness harness(QStringLiteral("/verify-email"), s.size,
                            AuthUser{.uid = "u1", .email = QString("ada@x.test")}, scheduler);
    shoot(harness, QStringLiteral("verify_email_%1").arg(s.name));
    auto* page = harness.page<VerifyEmailScreen>();
    page->resendButton()->click();
    // Lets the resend finish before the second button is pressed, so the picture shows the page
    // after both answers.
    harness.flush();
    page->openedButton()->click();
    shoot(harness, QStringLiteral("verify_email_resent_%1").arg(s.name));
  }
}

}  // namespace
}  // namespace larkspan::testing
