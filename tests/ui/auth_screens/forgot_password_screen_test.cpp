// The password-reset request page over a scripted session: what each answer shows, the prefill, the busy
// state, the sent view's buttons and the "from" it keeps.

#include "core/widgets/text_nav_bar.h"
#include "features/auth/presentation/forgot_password_controller.h"
#include "tests/ui/auth_screens/auth_page_harness.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

namespace larkspan::testing {
namespace {

// What the page last had assistive technology read out (the offscreen platform sends no accessibility
// events, so the node that carries the announcement is read instead).
QString lastAnnouncement(QWidget* page) {
  // Found by object name. A page without the node gives a null string, which compares as nothing
  // announced.
  auto* node = page->findChild<QLabel*>(QStringLiteral("announcement"));
  return node ? node->accessibleName() : QString();
}

class ForgotPasswordScreenTest : public ::testing::Test {
 protected:
  // Opens the page from the sign-in page, which hands over what its e-mail field holds.
  void openFromSignIn(const QString& signIn, const QString& typed, QSize size = {600, 800}) {
    // Replacing the harness discards the previous page, so the screen pointer has to be fetched
    // again before it is used.
    harness = std::make_unique<AuthPageHarness>(signIn, size);
    auto* signInPage = harness->page<SignInScreen>();
    signInPage->emailField()->lineEdit()->setText(typed);
    QTest::mouseClick(signInPage->forgotPasswordButton(), Qt::LeftButton);
    harness->flush();
    screen = harness->page<ForgotPasswordScreen>();
    // A fatal assertion in a helper leaves the helper, not the test that called it.
    ASSERT_NE(screen, nullptr);
  }
  void open(QSize size = {600, 800}) {
    harness = std::make_unique<AuthPageHarness>(QStringLiteral("/forgot-password"), size);
    screen = harness->page<ForgotPasswordScreen>();
    ASSERT_NE(screen, nullptr);
  }
  void send() {
    // The same button serves both views: it sends from the form, but in the sent view it leads
    // back to sign-in. Call this while the form shows.
    QTest::mouseClick(screen->primaryButton(), Qt::LeftButton);
    harness->flush();
  }
  std::optional<QString> message() const {
    // Visibility is asked relative to the page, so a row that exists but is hidden counts as no
    // message. The null check comes first because the row may be absent.
    return screen->errorRow() && screen->errorRow()->isVisibleTo(screen)
               ? std::optional(screen->errorRow()->message())
               : std::nullopt;
  }

  std::unique_ptr<AuthPageHarness> harness;
  // Points into the harness's page and does not own it.
  ForgotPasswordScreen* screen = nullptr;
};

// The daily limit and a disabled user end in the same sent view as a success, with no message and
// nothing recorded. Telemetry hears only of the exception that is not an auth failure.
TEST_F(ForgotPasswordScreenTest, AnswersAndWhatThePageShows) {
  struct Case {
    const char* name;
    std::exception_ptr error;
    std::optional<QString> message;  // none: the sent view
    QStringList recorded;
  };
  const Case cases[] = {
      {"success", nullptr, std::nullopt, {}},
      {"cooldown",
       authFailure(AuthFailureCode::tooManyRequests),
       "Too many attempts. Wait a few minutes and try again.",
       {}},
      {"invalid e-mail", authFailure(AuthFailureCode::invalidEmail), "Enter a valid email address.", {}},
      {"daily limit", authFailure(AuthFailureCode::verificationDailyLimit), std::nullopt, {}},
      {"user disabled", authFailure(AuthFailureCode::userDisabled), std::nullopt, {}},
      {"unknown reason", authFailure(AuthFailureCode::unknown), "Something went wrong. Try again.", {}},
      {"offline",
       authFailure(AuthFailureCode::network),
       "You're offline, or the connection dropped. Try again.",
       {}},
      {"another exception",
       std::make_exception_ptr(std::runtime_error("boom")),
       "Something went wrong. Try again.",
       {"password reset"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new page and session for each row, so the call count starts from zero and no sent view
    // carries over.
    open();
    // The surrounding spaces must be gone by the time the address reaches the repository.
    screen->emailField()->lineEdit()->setText(" ada@x.test ");
    harness->auth->failure = c.error;
    send();
    ASSERT_EQ(harness->auth->calls.size(), 1u);
    EXPECT_EQ(harness->auth->calls[0], (Call{"requestPasswordReset", {QStringLiteral("ada@x.test")}}));
    EXPECT_EQ(screen->showsSentView(), !c.message);
    if (c.message) {
      EXPECT_EQ(message(), c.message);
    }
    // The announcement has to come exactly when the sent view shows: a row that ends in a message
    // must not read it out.
    EXPECT_EQ(lastAnnouncement(screen) == QStringLiteral("Check your email"), !c.message);
    EXPECT_EQ(harness->telemetry->reasons, c.recorded);
  }
}

TEST_F(ForgotPasswordScreenTest, AMalformedAddressNeverReachesTheBackend) {
  open();
  // The first send goes out with an empty field, which has its own wording; a filled but malformed
  // address gets another. Both errors belong to the field, not to the page's error row.
  send();
  EXPECT_EQ(screen->emailField()->decorated()->decoration().errorText,
            QStringLiteral("Enter your email address."));
  screen->emailField()->lineEdit()->setText("nope");
  send();
  EXPECT_EQ(screen->emailField()->decorated()->decoration().errorText,
            QStringLiteral("Enter a valid email address."));
  EXPECT_TRUE(harness->auth->calls.empty());
}

TEST_F(ForgotPasswordScreenTest, PrefilledTrimmedFromTheSignInPageAndKeepsTheFrom) {
  // Two things travel separately: the typed address is handed over trimmed and stays out of the
  // location, while the "from" value moves along in the query, still encoded.
  openFromSignIn(QStringLiteral("/sign-in?from=%2Fcircles%2Fx"), QStringLiteral("  ada@x.test "));
  EXPECT_EQ(screen->emailField()->lineEdit()->text(), QStringLiteral("ada@x.test"));
  EXPECT_EQ(harness->router->location(), QStringLiteral("/forgot-password?from=%2Fcircles%2Fx"));
  // The sign-in page lies below: the top bar goes back to it.
  QTest::mouseClick(screen->topBar()->button(), Qt::LeftButton);
  harness->flush();
  EXPECT_EQ(harness->router->location(), QStringLiteral("/sign-in?from=%2Fcircles%2Fx"));
}

TEST_F(ForgotPasswordScreenTest, WithoutAnExtraValueTheFieldStartsEmpty) {
  open();
  EXPECT_TRUE(screen->emailField()->lineEdit()->text().isEmpty());
  // Nothing below: the top bar goes to the sign-in page.
  QTest::mouseClick(screen->topBar()->button(), Qt::LeftButton);
  harness->flush();
  // Opened directly, the page has nothing to go back to, so the button has to navigate instead of
  // popping.
  EXPECT_EQ(harness->router->location(), QStringLiteral("/sign-in"));
}

TEST_F(ForgotPasswordScreenTest, WhileARequestRunsASecondSendDoesNothingAndTheTopBarIsDisabled) {
  open();
  screen->emailField()->lineEdit()->setText("ada@x.test");
  // Holds the repository's answer back, so the checks below see the page in the middle of a
  // request.
  auto gate = harness->auth->hold();
  send();
  EXPECT_FALSE(screen->topBar()->button()->isEnabled());
  EXPECT_FALSE(screen->primaryButton()->isEnabled());
  // The Return key is a second way to submit and does not depend on the button, which is disabled
  // by now.
  QTest::keyClick(screen->emailField()->lineEdit(), Qt::Key_Return);
  // Goes past the page to the controller, which has to refuse a second request on its own and not
  // rely on disabled widgets.
  harness->container->notifier(forgotPasswordControllerProvider)->send("ada@x.test");
  harness->flush();
  EXPECT_EQ(harness->auth->calls.size(), 1u);
  // The field stays enabled during the request, which is why the Return key above could still
  // reach it.
  EXPECT_TRUE(screen->emailField()->lineEdit()->isEnabled());
  gate->open();
  harness->flush();
  EXPECT_TRUE(screen->showsSentView());
  EXPECT_TRUE(screen->topBar()->button()->isEnabled());
}

TEST_F(ForgotPasswordScreenTest, UseADifferentEmailReturnsToTheFormWithTheAddressAndBackGoesToSignIn) {
  // One narrow and one wide window, so that both frames go through the change of views.
  for (const QSize size : {QSize(600, 800), QSize(1200, 800)}) {
    SCOPED_TRACE(size.width());
    open(size);
    screen->emailField()->lineEdit()->setText("ada@x.test");
    send();
    ASSERT_TRUE(screen->showsSentView());
    QStringList texts;
    // A label may carry its words as text or as an accessible name, so both are joined. Labels
    // hidden within the page are left out, since the other view's text must not satisfy the check.
    for (const QLabel* label : screen->findChildren<QLabel*>())
      if (label->isVisibleTo(screen))
        texts << label->accessibleName() + label->text();
    EXPECT_TRUE(texts.join("|").contains(
        "If ada@x.test has an account with a password, a link to choose a new password is on its way."));
    QTest::mouseClick(screen->differentEmailButton(), Qt::LeftButton);
    harness->flush();
    EXPECT_FALSE(screen->showsSentView());
    EXPECT_EQ(screen->emailField()->lineEdit()->text(), QStringLiteral("ada@x.test"));
    EXPECT_EQ(message(), std::nullopt);

    // Sent again from the restored form, which shows that the kept address can be used without
    // typing it anew.
    send();
    ASSERT_TRUE(screen->showsSentView());
    EXPECT_EQ(screen->primaryButton()->text(), QStringLiteral("Back to sign in"));
    QTest::mouseClick(screen->primaryButton(), Qt::LeftButton);
    harness->flush();
    EXPECT_EQ(harness->router->location(), QStringLiteral("/sign-in"));
    // Sign-in replaces the reset page instead of being laid over it, so there is nothing left to
    // go back to.
    EXPECT_FALSE(harness->router->canPop());
  }
}

TEST(ForgotPasswordStateText, NamesItsFields) {
  // The missing message is spelled out as null, not left out.
  EXPECT_EQ((ForgotPasswordState{.busy = true, .sentTo = QStringLiteral("a@b.c")}).toString(),
            QStringLiteral("ForgotPasswordState(busy: true, sentTo: a@b.c, errorMessage: null)"));
}

}  // namespace
}  // namespace larkspan::testing
