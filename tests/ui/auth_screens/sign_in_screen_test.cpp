// The sign-in page over a scripted session: field checks, what reaches the session, messages, the busy
// state, both arrangements and the links with their "from".

#include "core/widgets/google_sign_in_button.h"
#include "core/widgets/password_field.h"
#include "features/auth/presentation/sign_in_controller.h"
#include "tests/ui/auth_screens/auth_page_harness.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

namespace larkspan::testing {
namespace {

// The two sizes fall on either side of the page's change of arrangement: ArrangementsByWidth
// expects 600 to be narrow and 1200 to be wide. The heights are equal, so only the width differs.
constexpr QSize kNarrow{600, 800};
constexpr QSize kWide{1200, 800};

// Each test calls open() before anything else. screen is a raw pointer looked up in the current
// harness, so it has to be fetched again whenever the harness is replaced, which open() does.
class SignInScreenTest : public ::testing::Test {
 protected:
  void open(QSize size = kNarrow, const QString& location = QStringLiteral("/sign-in")) {
    harness = std::make_unique<AuthPageHarness>(location, size);
    screen = harness->page<SignInScreen>();
    ASSERT_NE(screen, nullptr);
  }
  // Keys go in at the cursor and nothing is cleared first, so a second call adds to what is
  // already there. An empty text sends no keys and only moves the focus.
  void type(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    QTest::keyClicks(edit, text);
    harness->flush();
  }
  void typeCredentials(const QString& email, const QString& password) {
    type(screen->emailField()->lineEdit(), email);
    type(screen->passwordField()->lineEdit(), password);
  }
  void pressSignIn() {
    QTest::mouseClick(screen->signInButton(), Qt::LeftButton);
    harness->flush();
  }
  std::optional<QString> emailError() const {
    return screen->emailField()->decorated()->decoration().errorText;
  }
  std::optional<QString> passwordError() const { return screen->passwordField()->options().errorText; }
  // A hidden row counts as no message, whatever text it still holds. isVisibleTo(screen) looks no
  // further up than the screen, so the answer doesn't depend on the window being shown.
  std::optional<QString> formMessage() const {
    return screen->errorRow()->isVisibleTo(screen) ? std::optional(screen->errorRow()->message())
                                                   : std::nullopt;
  }

  std::unique_ptr<AuthPageHarness> harness;
  SignInScreen* screen = nullptr;
};

TEST_F(SignInScreenTest, FieldChecksStopBeforeTheSession) {
  struct Case {
    QString email, password;
    std::optional<QString> emailError, passwordError;
  };
  // An address that is empty and one that is malformed get different texts. Both fields are
  // checked in one press: the first row expects two errors at once, the others expect the correct
  // field to stay clear.
  const Case cases[] = {
      {"", "", "Enter your email address.", "Enter your password."},
      {"ada@", "secret", "Enter a valid email address.", std::nullopt},
      {"ada@x.test", "", std::nullopt, "Enter your password."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.email.toStdString());
    open();
    typeCredentials(c.email, c.password);
    pressSignIn();
    EXPECT_EQ(emailError(), c.emailError);
    EXPECT_EQ(passwordError(), c.passwordError);
    EXPECT_TRUE(harness->auth->calls.empty());
  }
}

TEST_F(SignInScreenTest, SendsTheTrimmedEmailAndTheUntrimmedPasswordAndCommitsAutofillOnSuccess) {
  open();
  // The spy has to exist before the submit, since it records only signals emitted after it is
  // connected.
  QSignalSpy committed(screen, &SignInScreen::autofillContextCommitted);
  typeCredentials("  ada@x.test ", "   ");
  QTest::keyClick(screen->passwordField()->lineEdit(), Qt::Key_Return);
  harness->flush();
  ASSERT_EQ(harness->auth->calls.size(), 1u);
  EXPECT_EQ(harness->auth->calls[0],
            (Call{"signInWithEmail", {QStringLiteral("ada@x.test"), QStringLiteral("   ")}}));
  EXPECT_EQ(committed.count(), 1);
  EXPECT_EQ(formMessage(), std::nullopt);
}

// Both fields hold acceptable values, so an empty call list can't be put down to the field checks.
// Return in the password field does submit, as the test above relies on.
TEST_F(SignInScreenTest, EnterInTheEmailFieldSubmitsNothing) {
  open();
  typeCredentials("ada@x.test", "secret");
  QTest::keyClick(screen->emailField()->lineEdit(), Qt::Key_Return);
  harness->flush();
  EXPECT_TRUE(harness->auth->calls.empty());
}

TEST_F(SignInScreenTest, FailuresShowTheirMessagesAndTypingRemovesThem) {
  struct Case {
    std::exception_ptr error;
    std::optional<QString> message;
  };
  const Case cases[] = {
      {authFailure(AuthFailureCode::invalidCredentials),
       "That email and password don't match. Try again, or reset your password."},
      {authFailure(AuthFailureCode::inviteOnly),
       "Larkspan is invite-only. To join, open an invite link from someone who's already a member."},
      {authFailure(AuthFailureCode::network), "You're offline, or the connection dropped. Try again."},
      {std::make_exception_ptr(std::runtime_error("boom")), "Something went wrong. Try again."},
  };
  // Every case starts on a fresh page, so no message is left over from the case before. The
  // failure is scripted before the press because the session call is made during it.
  for (const Case& c : cases) {
    open();
    typeCredentials("ada@x.test", "secret");
    harness->auth->failure = c.error;
    pressSignIn();
    SCOPED_TRACE(c.message->toStdString());
    EXPECT_EQ(formMessage(), c.message);
    type(screen->passwordField()->lineEdit(), "x");
    EXPECT_EQ(formMessage(), std::nullopt);
  }
  // harness is now the one from the last case, so this sees the runtime_error alone: an unexpected
  // exception is recorded, once, under "auth form".
  EXPECT_EQ(harness->telemetry->reasons, QStringList{QStringLiteral("auth form")});
}

TEST_F(SignInScreenTest, WhileASignInRunsOnlyTheFieldsStayUsable) {
  open();
  typeCredentials("ada@x.test", "secret");
  harness->auth->failure = authFailure(AuthFailureCode::invalidCredentials);
  pressSignIn();
  // Starting from a visible message proves that the first run has ended and the form accepts a
  // second one.
  ASSERT_TRUE(formMessage());

  // From here a session call stays pending until gate->open(), which gives the test time to look
  // at the busy page.
  auto gate = harness->auth->hold();
  type(screen->passwordField()->lineEdit(), "2");
  pressSignIn();
  ASSERT_EQ(harness->auth->calls.size(), 2u);
  EXPECT_FALSE(screen->signInButton()->isEnabled());
  EXPECT_FALSE(screen->forgotPasswordButton()->isEnabled());
  EXPECT_FALSE(screen->footerLink()->isEnabled());
  EXPECT_FALSE(screen->socialButtons()->google()->takesPresses());
  EXPECT_TRUE(screen->emailField()->lineEdit()->isEnabled());
  EXPECT_TRUE(screen->passwordField()->lineEdit()->isEnabled());

  // Return reaches the submit without going through the disabled button, so the form itself has to
  // refuse a second run. The count stays at 2: the failed sign-in and the held one.
  QTest::keyClick(screen->passwordField()->lineEdit(), Qt::Key_Return);
  harness->flush();
  EXPECT_EQ(harness->auth->calls.size(), 2u);

  gate->open();
  harness->flush();
  EXPECT_TRUE(screen->signInButton()->isEnabled());
}

TEST_F(SignInScreenTest, TypingRemovesTheMessageWhileTheSignInKeepsRunning) {
  open();
  // The state is read from the controller because a hidden error row alone can't tell whether the
  // sign-in is still running.
  auto controller = harness->container->notifier(signInControllerProvider);
  typeCredentials("ada@x.test", "secret");
  harness->auth->failure = authFailure(AuthFailureCode::network);
  pressSignIn();
  auto gate = harness->auth->hold();
  pressSignIn();
  // A failure message can only be there again once this run ends; clearError keeps the busy action.
  type(screen->emailField()->lineEdit(), "m");
  EXPECT_EQ(controller->state().busy, AuthBusyAction::email);
  EXPECT_EQ(controller->state().errorMessage, std::nullopt);
  // Letting the held call finish here means it ends while the harness still exists.
  gate->open();
  harness->flush();
}

// Backing out of the Google dialog is no error to the user: the form becomes usable again and says
// nothing. While it runs, the e-mail button is locked too, so only one kind of sign-in can be
// under way.
TEST_F(SignInScreenTest, ACancelledGoogleSignInLeavesTheFormIdleWithoutAMessage) {
  open();
  auto gate = harness->auth->hold();
  harness->auth->failure = authFailure(AuthFailureCode::cancelled);
  QTest::mouseClick(screen->socialButtons()->google(), Qt::LeftButton);
  harness->flush();
  EXPECT_TRUE(screen->socialButtons()->google()->isBusy());
  EXPECT_FALSE(screen->signInButton()->isEnabled());
  gate->open();
  harness->flush();
  EXPECT_FALSE(screen->socialButtons()->google()->isBusy());
  EXPECT_TRUE(screen->signInButton()->isEnabled());
  EXPECT_EQ(formMessage(), std::nullopt);
  EXPECT_EQ(harness->auth->calls[0].name, QStringLiteral("signInWithGoogle"));
}

TEST_F(SignInScreenTest, ArrangementsByWidth) {
  for (const bool wide : {false, true}) {
    SCOPED_TRACE(wide);
    open(wide ? kWide : kNarrow);
    EXPECT_EQ(screen->authLayout()->isWide(), wide);
    // Compares two yes-or-no values: the password toggle must exist when narrow and must be absent
    // when wide.
    EXPECT_EQ(screen->passwordField()->toggle() != nullptr, !wide);
    EXPECT_EQ(screen->socialButtons()->google()->buttonHeight(), wide ? 44 : 48);
    EXPECT_EQ(screen->socialButtons()->apple(), nullptr);
    QStringList texts;
    // Only labels visible within the screen are gathered, so a hidden label can't satisfy the
    // checks below.
    for (const QLabel* label : screen->findChildren<QLabel*>())
      if (label->isVisibleTo(screen))
        texts << label->text();
    EXPECT_TRUE(texts.contains(wide ? "Welcome back" : "Larkspan"));
    EXPECT_TRUE(texts.contains(wide ? "Same circles, same galleries, on a bigger screen."
                                    : "Your circles, in order. Nothing public, ever."));
    // contains() compares whole strings, so the space at the end of the wide text matters and the
    // two forms aren't interchangeable.
    EXPECT_TRUE(texts.contains(wide ? "Larkspan is invite-only. " : "Larkspan is invite-only."));
    EXPECT_EQ(screen->footerLink()->text(), QStringLiteral("Have an invite link? Paste it"));
  }
}

TEST_F(SignInScreenTest, TheTypedTextSurvivesAChangeOfArrangement) {
  open(kNarrow);
  typeCredentials("ada@x.test", "secret");
  // The page is resized, not reopened, so screen stays valid. The line edits are asked for again
  // afterwards through their getters instead of being kept across the change.
  harness->resize(kWide);
  ASSERT_TRUE(screen->authLayout()->isWide());
  EXPECT_EQ(screen->emailField()->lineEdit()->text(), QStringLiteral("ada@x.test"));
  EXPECT_EQ(screen->passwordField()->lineEdit()->text(), QStringLiteral("secret"));
  EXPECT_EQ(screen->passwordField()->toggle(), nullptr);
}

TEST_F(SignInScreenTest, ForgotPasswordCarriesTheTrimmedEmailAndTheFrom) {
  struct Case {
    QString signIn, reset;
  };
  // The "from" is passed on still percent-encoded, and without one the address gets no query at
  // all. The e-mail never appears in the address: it travels as the navigation's extra, trimmed.
  const Case cases[] = {{"/sign-in", "/forgot-password"},
                        {"/sign-in?from=%2Fcircles%2Fx", "/forgot-password?from=%2Fcircles%2Fx"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signIn.toStdString());
    open(kNarrow, c.signIn);
    type(screen->emailField()->lineEdit(), "  ada@x.test  ");
    QTest::mouseClick(screen->forgotPasswordButton(), Qt::LeftButton);
    harness->flush();
    EXPECT_EQ(harness->router->location(), c.reset);
    ASSERT_EQ(harness->extras.size(), 1u);
    EXPECT_EQ(harness->extras[0].toString(), QStringLiteral("ada@x.test"));
  }
}

TEST_F(SignInScreenTest, TheFooterOpensThePasteInvitePage) {
  open(kWide);
  QTest::mouseClick(screen->footerLink(), Qt::LeftButton);
  harness->flush();
  EXPECT_EQ(harness->router->location(), QStringLiteral("/invite"));
}

}  // namespace
}  // namespace larkspan::testing
