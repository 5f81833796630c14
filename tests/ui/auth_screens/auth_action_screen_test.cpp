// The e-mail action page: the link-problem and result tables, the new-password form's checks and caption,
// and the actions that sign out first, over a scripted action repository.

#include "features/auth/presentation/auth_action_screen.h"
#include "core/widgets/labeled_field.h"
#include "tests/ui/auth_screens/auth_page_harness.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

namespace larkspan::testing {
namespace {

using A = AuthResultAction;
using M = AuthActionMode;
using V = AuthActionView;

// Being signed in turns the choice around. For a password reset, the signed-out visitor is offered
// a new link and the signed-in one goes back to the app; for confirming an email, the signed-in
// one gets the new link and the signed-out one has to sign in first. A link with no mode leads a
// signed-out visitor to sign in.
TEST(LinkProblemAction, ByModeAndSignedIn) {
  struct Case {
    std::optional<M> mode;
    bool signedIn;
    AuthResultButton button;
  };
  const Case cases[] = {
      {M::resetPassword, false, {"Get a new link", A::newResetLink}},
      {M::resetPassword, true, {"Back to Larkspan", A::toApp}},
      {M::verifyEmail, true, {"Get a new link", A::newVerifyLink}},
      {M::verifyEmail, false, {"Sign in", A::signIn}},
      {M::recoverEmail, true, {"Back to Larkspan", A::toApp}},
      {std::nullopt, false, {"Sign in", A::signIn}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signedIn);
    EXPECT_EQ(linkProblemAction(c.mode, c.signedIn), c.button);
  }
}

// Pins the wording and buttons for each finished view. The address is worked into the lead when it
// is known and left out when it is not, as the two passwordChanged rows show. The failed view
// keeps Try again as its main button, and signedIn decides only where the second button leads.
TEST(AuthResultContent, ResultTable) {
  struct Case {
    V view;
    std::optional<M> mode;
    bool signedIn;
    std::optional<QString> email;
    QString title, lead;
    std::optional<QString> note;
    AuthResultButton primary;
    std::optional<AuthResultButton> secondary;
  };
  const QString ada = QStringLiteral("ada@x.test");
  const Case cases[] = {
      {V::passwordChanged,
       M::resetPassword,
       false,
       ada,
       "Password changed",
       "Sign in to ada@x.test with your new password.",
       std::nullopt,
       {"Sign in", A::signOutThenSignIn},
       std::nullopt},
      {V::passwordChanged,
       M::resetPassword,
       false,
       std::nullopt,
       "Password changed",
       "Sign in with your new password.",
       std::nullopt,
       {"Sign in", A::signOutThenSignIn},
       std::nullopt},
      {V::emailConfirmed,
       M::verifyEmail,
       true,
       ada,
       "Email confirmed",
       "ada@x.test is confirmed.",
       std::nullopt,
       {"Continue", A::toApp},
       std::nullopt},
      {V::emailConfirmed,
       M::verifyEmail,
       false,
       std::nullopt,
       "Email confirmed",
       "Your email is confirmed.",
       "Sign in to carry on.",
       {"Sign in", A::signIn},
       std::nullopt},
      {V::emailRestored,
       M::recoverEmail,
       true,
       ada,
       "Email restored",
       "Your sign-in email is ada@x.test again.",
       "If you didn't ask to change it, someone else may know your password. Choose a new one now.",
       {"Reset password", A::signOutThenResetPassword},
       AuthResultButton{"Sign in", A::signOutThenSignIn}},
      {V::expired,
       M::verifyEmail,
       true,
       std::nullopt,
       "This link has expired",
       "Links to confirm an email stop working after a while. Ask for a new one on the Check your email "
       "screen.",
       std::nullopt,
       {"Get a new link", A::newVerifyLink},
       std::nullopt},
      {V::failed,
       M::verifyEmail,
       false,
       std::nullopt,
       "We couldn't check this link",
       "",
       std::nullopt,
       {"Try again", A::retry},
       AuthResultButton{"Sign in", A::signIn}},
      {V::failed,
       M::verifyEmail,
       true,
       std::nullopt,
       "We couldn't check this link",
       "",
       std::nullopt,
       {"Try again", A::retry},
       AuthResultButton{"Back to Larkspan", A::toApp}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title.toStdString());
    const AuthResultContent content = authResultContent(
        AuthActionState{.view = c.view, .mode = c.mode, .email = c.email, .signedIn = c.signedIn});
    EXPECT_EQ(content.title, c.title);
    // A missing lead is read as empty text, which is why the failed rows carry "" here.
    EXPECT_EQ(content.lead ? content.lead->text() : QString(), c.lead);
    EXPECT_EQ(content.note, c.note);
    EXPECT_EQ(content.primary, c.primary);
    EXPECT_EQ(content.secondary, c.secondary);
  }
  // A failed state with no error of its own still has to show the general message.
  EXPECT_EQ(authResultContent(AuthActionState{.view = V::failed}).error,
            QStringLiteral("Something went wrong. Try again."));
}

// Accepts every code and every password at once. What varies is operation, which decides the kind
// of link checkActionCode reports, and saved shows which passwords got as far as the repository.
class ScriptedActions final : public AuthActionRepository {
 public:
  QCoro::Task<AuthActionInfo> checkActionCode(QString) override {
    co_return AuthActionInfo{operation, QString("ada@x.test"), std::nullopt};
  }
  QCoro::Task<void> applyActionCode(QString) override { co_return; }
  QCoro::Task<QString> verifyPasswordResetCode(QString) override { co_return QString("ada@x.test"); }
  QCoro::Task<void> confirmPasswordReset(QString, QString password) override {
    saved << password;
    co_return;
  }
  // Set this before open(), since the page checks its link while it opens.
  AuthActionOperation operation = AuthActionOperation::passwordReset;
  QStringList saved;
};

// Fills the account repository's place with calls that finish at once and change nothing.
class IdleAccounts final : public AccountRepository {
 public:
  QCoro::Task<void> deleteAccount() override { co_return; }
  QCoro::Task<AccountSyncResult> syncAccount() override { co_return AccountSyncResult{}; }
};

class AuthActionScreenTest : public ::testing::Test {
 protected:
  // Opens the page at a link and returns once the link has been checked. It returns void because
  // the ASSERT macros leave the enclosing function with a bare return.
  void open(const QString& location, std::optional<AuthUser> user = std::nullopt) {
    harness = std::make_unique<AuthPageHarness>(
        location, QSize(600, 820), std::move(user),
        std::make_shared<base::FakeScheduler>(QDateTime::fromSecsSinceEpoch(1'700'000'000)),
        std::vector<state::Override>{
            authActionRepositoryProvider.overrideWithValue(
                std::static_pointer_cast<AuthActionRepository>(actions)),
            accountRepositoryProvider.overrideWithValue(
                std::shared_ptr<AccountRepository>(std::make_shared<IdleAccounts>()))});
    // Polls for up to six seconds of real time, flushing on each turn because the fake scheduler's
    // work moves only when it is run. The page can be null until the router has built it, hence
    // the check before shownView().
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          harness->flush();
          auto* page = harness->page<AuthActionScreen>();
          return page && page->shownView() != V::checking;
        },
        6000));
    screen = harness->page<AuthActionScreen>();
  }
  // A real mouse click followed by a flush, so the test reads the page after the work the click
  // started has had its turns.
  void press(QPushButton* button) {
    QTest::mouseClick(button, Qt::LeftButton);
    harness->flush();
  }

  // Shared with the provider override, so a test can change the script and read the saved
  // passwords through the same object the page uses.
  std::shared_ptr<ScriptedActions> actions = std::make_shared<ScriptedActions>();
  std::unique_ptr<AuthPageHarness> harness;
  // Not owned: it points at the router's current page, so it holds only while the harness stays on
  // that page.
  AuthActionScreen* screen = nullptr;
};

TEST_F(AuthActionScreenTest, TheNewPasswordIsCheckedBeforeItIsSavedAndTheCaptionComesBack) {
  open(QStringLiteral("/auth/action?mode=resetPassword&oobCode=c1"));
  ASSERT_EQ(screen->shownView(), V::newPassword);
  // The caption belongs to the labelled field around the password field, which is reached as its
  // parent.
  auto* label = qobject_cast<LabeledField*>(screen->passwordField()->parentWidget());
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->caption(), QStringLiteral("At least 8 characters."));

  struct Case {
    QString password;
    std::optional<QString> error;
  };
  // One character outside each limit: 7 is just under the minimum of 8, and 4097 just over the
  // maximum of 4096.
  const Case cases[] = {{QString(7, u'x'), "Use at least 8 characters."},
                        {QString(4097, u'x'), "Use 4096 characters or fewer."}};
  for (const Case& c : cases) {
    screen->passwordField()->lineEdit()->setText(c.password);
    press(screen->primaryButton());
    EXPECT_EQ(screen->passwordError(), c.error);
    // The error takes the caption's place, and the empty saved list shows that the form stopped
    // before calling the repository.
    EXPECT_EQ(label->caption(), std::nullopt);
    EXPECT_TRUE(actions->saved.isEmpty());
  }
  screen->passwordField()->lineEdit()->setFocus();
  // A key press edits the text as a person would, emitting textEdited, which setText does not. The
  // 4097 characters left by the last row become 4096, the error goes and the caption returns.
  QTest::keyClick(screen->passwordField()->lineEdit(), Qt::Key_Backspace);
  EXPECT_EQ(screen->passwordError(), std::nullopt);
  EXPECT_EQ(label->caption(), QStringLiteral("At least 8 characters."));

  // The spy has to be listening before the press, or it could miss the signal.
  QSignalSpy finished(screen, &AuthActionScreen::autofillContextFinished);
  // The spaces at both ends are part of the password: all 15 characters must reach the repository
  // untrimmed.
  screen->passwordField()->lineEdit()->setText(QStringLiteral("  a new horse  "));
  press(screen->primaryButton());
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        harness->flush();
        return screen->shownView() == V::passwordChanged;
      },
      3000));
  EXPECT_EQ(actions->saved, QStringList{"  a new horse  "});
  EXPECT_EQ(finished.count(), 1);
}

// The account carries only a uid, so the address that arrives on the forgot-password page must
// come from the checked link and not from the session.
TEST_F(AuthActionScreenTest, ResetPasswordOnARestoredEmailSignsOutFirstAndFillsTheAddress) {
  actions->operation = AuthActionOperation::recoverEmail;
  open(QStringLiteral("/auth/action?mode=recoverEmail&oobCode=c2"), AuthUser{.uid = "u1"});
  ASSERT_EQ(screen->shownView(), V::emailRestored);
  // On a restored email the main button is Reset password, whose action is
  // signOutThenResetPassword.
  press(screen->primaryButton());
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        harness->flush();
        return harness->router->location() == "/forgot-password";
      },
      3000));
  // The last call on the session is the sign-out, and the address travels as the route's extra,
  // which the harness notes when it builds the forgot-password page.
  EXPECT_EQ(harness->auth->calls.back().name, QStringLiteral("signOut"));
  EXPECT_EQ(harness->extras.back().toString(), QStringLiteral("ada@x.test"));
}

}  // namespace
}  // namespace larkspan::testing
