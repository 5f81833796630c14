// The e-mail verification page over a scripted session on a fake clock: the background check (only while
// active and on top), "I've opened the link", the resend cooldown and its notice, "Back" and the texts.

#include "core/widgets/text_nav_bar.h"
#include "features/auth/presentation/verify_email_controller.h"
#include "features/auth/presentation/widgets/resend_link_button.h"
#include "tests/ui/auth_screens/auth_page_harness.h"

#include <gtest/gtest.h>

#include <QTest>

namespace larkspan::testing {
namespace {

// The default user of open(). TheLeadNamesTheAddressWhenThereIsOne copies it and removes the
// address.
const AuthUser kUnverified{.uid = "u1",
                           .email = QString("ada@x.test"),
                           .emailVerified = false,
                           .providers = {AuthProviderKind::password}};

// Time moves only through wait(), so five-second checks and a one-minute cooldown run at once and
// land on exact seconds.
class VerifyEmailScreenTest : public ::testing::Test {
 protected:
  // The clock is made first because the harness is built on it, and each open() starts a new one.
  // The calls are cleared last, after the flush, so that a check set off by becoming active isn't
  // counted by the test.
  void open(std::optional<AuthUser> user = kUnverified, QSize size = {600, 860}) {
    scheduler = std::make_shared<base::FakeScheduler>(QDateTime::fromSecsSinceEpoch(1'700'000'000));
    harness =
        std::make_unique<AuthPageHarness>(QStringLiteral("/verify-email"), size, std::move(user), scheduler);
    screen = harness->page<VerifyEmailScreen>();
    ASSERT_NE(screen, nullptr);
    // The platform may report the application active once its first window shows, which checks at once.
    screen->setApplicationState(Qt::ApplicationActive);
    harness->flush();
    harness->auth->calls.clear();
  }
  // Matches by name alone and counts what was called since open() cleared the list.
  int count(const QString& name) const {
    return static_cast<int>(std::count_if(harness->auth->calls.begin(), harness->auth->calls.end(),
                                          [&](const Call& c) { return c.name == name; }));
  }
  // Advancing the clock makes timers due; the flush afterwards lets the work they started finish
  // before the caller checks anything.
  void wait(std::chrono::milliseconds by) {
    scheduler->advance(by);
    harness->flush();
  }
  void press(QAbstractButton* button) {
    QTest::mouseClick(button, Qt::LeftButton);
    harness->flush();
  }
  std::optional<QString> message() const {
    return screen->errorRow()->isVisibleTo(screen) ? std::optional(screen->errorRow()->message())
                                                   : std::nullopt;
  }
  // Returns a snapshot, so it has to be called again after each step instead of being kept.
  VerifyEmailState state() const { return harness->container->read(verifyEmailControllerProvider); }

  std::shared_ptr<base::FakeScheduler> scheduler;
  std::unique_ptr<AuthPageHarness> harness;
  VerifyEmailScreen* screen = nullptr;
};

// The count goes 0, then 1 after five seconds. It stays at 1 while inactive, becomes 2 on return
// without any wait, and stays at 2 under another page.
TEST_F(VerifyEmailScreenTest, ChecksEveryFiveSecondsOnlyWhileActiveAndOnTop) {
  open();
  EXPECT_EQ(count("reloadUser"), 0);
  wait(std::chrono::seconds(5));
  EXPECT_EQ(count("reloadUser"), 1);

  screen->setApplicationState(Qt::ApplicationInactive);
  wait(std::chrono::seconds(5));
  EXPECT_EQ(count("reloadUser"), 1);
  // Coming back checks at once.
  screen->setApplicationState(Qt::ApplicationActive);
  harness->flush();
  EXPECT_EQ(count("reloadUser"), 2);

  // push() lays the other page over this one, which therefore still exists and has to stop
  // checking by itself. Ten seconds would be enough for two checks.
  harness->router->push(QStringLiteral("/settings/delete-account"));
  harness->flush();
  wait(std::chrono::seconds(10));
  EXPECT_EQ(count("reloadUser"), 2);
}

TEST_F(VerifyEmailScreenTest, ASilentCheckShowsNothingAndTheButtonSaysNotConfirmed) {
  open();
  // A scripted failure is used up by one call. The background check takes this one, so the press
  // below gets an ordinary "still unverified" answer, and the failure has to be set again further
  // down.
  harness->auth->failure = authFailure(AuthFailureCode::network);
  wait(std::chrono::seconds(5));
  EXPECT_EQ(message(), std::nullopt);
  // A dropped connection is an expected failure and isn't recorded, unlike the runtime_error in
  // the next test.
  EXPECT_TRUE(harness->telemetry->reasons.isEmpty());

  press(screen->openedButton());
  EXPECT_EQ(message(), QStringLiteral("Not confirmed yet. Open the link in the email, then try again."));
  // Still unverified: the background check keeps the message.
  wait(std::chrono::seconds(5));
  EXPECT_EQ(message(), QStringLiteral("Not confirmed yet. Open the link in the email, then try again."));

  harness->auth->failure = authFailure(AuthFailureCode::network);
  press(screen->openedButton());
  EXPECT_EQ(message(), QStringLiteral("You're offline, or the connection dropped. Try again."));
}

TEST_F(VerifyEmailScreenTest, AnUnexpectedFailureIsRecordedEvenBySilentChecks) {
  open();
  harness->auth->failure = std::make_exception_ptr(std::runtime_error("boom"));
  wait(std::chrono::seconds(5));
  EXPECT_EQ(message(), std::nullopt);
  EXPECT_EQ(harness->telemetry->reasons, QStringList{"reload"});
}

TEST_F(VerifyEmailScreenTest, WhileACheckRunsTheButtonIsDisabledAndASecondCheckDoesNothing) {
  open();
  auto gate = harness->auth->hold();
  press(screen->openedButton());
  EXPECT_TRUE(state().checking);
  EXPECT_FALSE(screen->openedButton()->isEnabled());
  // This makes a background check due while the pressed one is still held. The count of 1 shows
  // that it is skipped, not queued.
  wait(std::chrono::seconds(5));
  EXPECT_EQ(count("reloadUser"), 1);
  gate->open();
  harness->flush();
  EXPECT_FALSE(state().checking);
  EXPECT_TRUE(screen->openedButton()->isEnabled());
}

TEST_F(VerifyEmailScreenTest, ResendCountsDownAndAnnouncesLinkSentAndAFailureClearsTheNotice) {
  open();
  ASSERT_TRUE(screen->resendButton()->isEnabled());
  EXPECT_EQ(screen->resendButton()->text(), QStringLiteral("Resend link"));
  press(screen->resendButton());
  EXPECT_EQ(count("sendVerificationEmail"), 1);
  EXPECT_EQ(screen->noticeRow()->text(), QStringLiteral("Link sent."));
  EXPECT_EQ(screen->resendButton()->text(), QStringLiteral("Resend link · 1:00"));
  EXPECT_FALSE(screen->resendButton()->isEnabled());

  // The cooldown is over at exactly 60 seconds, not a tick later.
  wait(std::chrono::seconds(60));
  ASSERT_TRUE(screen->resendButton()->isEnabled());
  // Set only after the wait: background checks run during that minute, and one of them would use
  // up the failure before the resend could meet it.
  harness->auth->failure = authFailure(AuthFailureCode::verificationDailyLimit);
  press(screen->resendButton());
  EXPECT_EQ(screen->noticeRow()->text(), QString());
  EXPECT_EQ(message(),
            QStringLiteral("You've asked for 10 links today. Try again tomorrow, or open the last link "
                           "we sent."));
}

// The time of sending is kept in the container, not in the page. After 20 seconds elsewhere, 60 -
// 20 leaves 0:40 on the new page.
TEST_F(VerifyEmailScreenTest, TheCooldownOutlivesThePage) {
  open();
  press(screen->resendButton());
  auto* container = harness->container.get();
  const auto sentAt = container->read(verificationEmailSentAtProvider);
  ASSERT_TRUE(sentAt);
  harness->router->go(QStringLiteral("/circles"));
  harness->flush();
  wait(std::chrono::seconds(20));
  harness->router->go(QStringLiteral("/verify-email"));
  harness->flush();
  // go() replaced the page, so the old pointer must not be used any more.
  screen = harness->page<VerifyEmailScreen>();
  EXPECT_EQ(screen->resendButton()->text(), QStringLiteral("Resend link · 0:40"));
}

// The user must be able to leave in any case, so a failing sign-out is recorded but doesn't stop
// the way to /sign-in.
TEST_F(VerifyEmailScreenTest, BackSignsOutAndGoesToSignInEvenWhenTheSignOutFails) {
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails);
    open();
    if (fails)
      harness->auth->failure = std::make_exception_ptr(std::runtime_error("keychain"));
    press(screen->topBar()->button());
    EXPECT_EQ(count("signOut"), 1);
    EXPECT_EQ(harness->router->location(), QStringLiteral("/sign-in"));
    EXPECT_EQ(harness->telemetry->reasons, fails ? QStringList{"sign out"} : QStringList{});
  }
}

TEST_F(VerifyEmailScreenTest, TheLeadNamesTheAddressWhenThereIsOne) {
  open();
  EXPECT_EQ(screen->leadText()->accessibleName(),
            QStringLiteral("We sent a link to ada@x.test. Open it on this device and you're in."));
  AuthUser noAddress = kUnverified;
  noAddress.email.reset();
  open(noAddress);
  EXPECT_EQ(screen->leadText()->text(),
            QStringLiteral("We sent you a link. Open it on this device and you're in."));
}

}  // namespace
}  // namespace larkspan::testing
