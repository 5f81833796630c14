// The session against the local backend: signing in through the repository (and the auth state it reports),
// a wrong password, and e-mail verification and password reset through their action codes.

#include "core/desktop/windows_functions.h"
#include "core/telemetry/telemetry.h"
#include "features/auth/data/firebase_auth_action_repository.h"
#include "features/auth/data/firebase_auth_repository.h"
#include "platform/base/fake_scheduler.h"
#include "tests/integration/firebase/fb_integration_support.h"

#include <QNetworkAccessManager>

namespace larkspan::testing {
namespace {

class NoGoogle final : public GoogleSignInClient {
 public:
  QCoro::Task<std::optional<QString>> authenticate() override { co_return std::nullopt; }
  QCoro::Task<QString> authorizeGoogleApi(QStringList) override { co_return QString(); }
  QCoro::Task<void> signOut() override { co_return; }
};

class AccountsIntegration : public FbBackendTest {
 protected:
  void SetUp() override {
    FbBackendTest::SetUp();
    auth = std::shared_ptr<fb::auth::Auth>(makeAuth());
    run(auth->restoreSession());
    functions =
        WindowsFunctions::create([]() -> QCoro::Task<QString> { co_return QString(); }, options().projectId,
                                 {.app = nullptr, .network = std::make_shared<QNetworkAccessManager>()});
    repository = std::make_shared<FirebaseAuthRepository>(auth, functions, std::make_shared<NoGoogle>(),
                                                          std::make_shared<NoopTelemetry>(), scheduler);
  }

  base::FakeScheduler scheduler;
  std::shared_ptr<fb::auth::Auth> auth;
  std::shared_ptr<WindowsFunctions> functions;
  std::shared_ptr<FirebaseAuthRepository> repository;
};

TEST_F(AccountsIntegration, SignInReportsTheAccountAndAWrongPasswordIsInvalidCredentials) {
  run(auth->createUserWithEmailAndPassword("ada@larkspan.test", "correct-horse"));
  run(auth->signOut());

  std::vector<std::optional<AuthUser>> states;
  auto subscription = repository->authStateChanges().listen(
      {[&](std::optional<AuthUser> user) { states.push_back(std::move(user)); }, nullptr, nullptr});
  const AuthUser user = run(repository->signInWithEmail("ada@larkspan.test", "correct-horse"));
  EXPECT_EQ(user.email, "ada@larkspan.test");
  EXPECT_TRUE(user.hasPassword());
  EXPECT_FALSE(user.countsAsVerified());
  ASSERT_TRUE(spinUntil([&] { return states.size() >= 2; }));
  EXPECT_EQ(states.front(), std::nullopt);
  EXPECT_EQ(states.back(), user);

  run(repository->signOut());
  const auto wrong = failureOf<AuthFailure>(repository->signInWithEmail("ada@larkspan.test", "wrong-horse"));
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->code(), AuthFailureCode::invalidCredentials) << wrong->toString().toStdString();
}

TEST_F(AccountsIntegration, AVerificationCodeAppliedThroughTheActionRepositoryShowsAfterReload) {
  run(auth->createUserWithEmailAndPassword("cy@larkspan.test", "correct-horse"));
  sendOobCode({{"requestType", "VERIFY_EMAIL"}, {"idToken", run(auth->getIdToken())}});
  const QString code = oobCode("cy@larkspan.test", "VERIFY_EMAIL");
  ASSERT_FALSE(code.isEmpty());

  FirebaseAuthActionRepository actions(auth);
  EXPECT_EQ(run(actions.checkActionCode(code)).operation, AuthActionOperation::verifyEmail);
  run(actions.applyActionCode(code));
  const auto reloaded = run(repository->reloadUser());
  ASSERT_TRUE(reloaded);
  EXPECT_TRUE(reloaded->emailVerified);
  const auto used = failureOf<AuthActionFailure>(actions.applyActionCode(code));
  ASSERT_TRUE(used);
  EXPECT_EQ(used->code(), AuthActionFailureCode::invalid);
}

TEST_F(AccountsIntegration, APasswordResetCodeSetsTheNewPassword) {
  run(auth->createUserWithEmailAndPassword("dee@larkspan.test", "correct-horse"));
  run(auth->signOut());
  sendOobCode({{"requestType", "PASSWORD_RESET"}, {"email", "dee@larkspan.test"}});
  const QString code = oobCode("dee@larkspan.test", "PASSWORD_RESET");
  ASSERT_FALSE(code.isEmpty());

  FirebaseAuthActionRepository actions(auth);
  EXPECT_EQ(run(actions.verifyPasswordResetCode(code)), "dee@larkspan.test");
  run(actions.confirmPasswordReset(code, "a-brand-new-horse"));
  EXPECT_EQ(run(repository->signInWithEmail("dee@larkspan.test", "a-brand-new-horse")).email,
            "dee@larkspan.test");
}

}  // namespace
}  // namespace larkspan::testing
