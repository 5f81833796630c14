// E-mail action links: the mode read from the query, the failure table, and the repository over the
// in-memory authentication service (what a code does, applying it, password reset, failures mapped once).

#include "features/auth/data/firebase_auth_action_repository.h"
#include "tests/unit/auth/auth_test_support.h"

namespace larkspan::testing {
namespace {

TEST(AuthActionModes, OnlyTheExactQueryTextSelectsAMode) {
  // The text is compared as it stands, with no trimming and no folding of case: " resetPassword"
  // and "verifyemail" select nothing. Empty, absent and unrelated texts all give no mode too,
  // rather than an error.
  const std::pair<std::optional<QString>, std::optional<AuthActionMode>> cases[] = {
      {QString("verifyEmail"), AuthActionMode::verifyEmail},
      {QString("resetPassword"), AuthActionMode::resetPassword},
      {QString("recoverEmail"), AuthActionMode::recoverEmail},
      {QString("verifyAndChangeEmail"), AuthActionMode::verifyAndChangeEmail},
      {QString("verifyemail"), std::nullopt},
      {QString(" resetPassword"), std::nullopt},
      {QString("signIn"), std::nullopt},
      {QString(""), std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& [text, mode] : cases)
    EXPECT_EQ(AuthActionModes::fromQuery(text), mode) << text.value_or("<none>").toStdString();
}

TEST(AuthActionFailure, ErrorCodesMapExactlyAndCarryTheirSentences) {
  using C = AuthActionFailureCode;
  // Several codes share one meaning: two stand for a weak password and three for a network
  // failure. Case counts here as well, so "Expired-Action-Code" is unknown, as is any code outside
  // the table.
  const std::pair<const char*, AuthActionFailureCode> cases[] = {
      {"expired-action-code", C::expired},
      {"invalid-action-code", C::invalid},
      {"user-disabled", C::userDisabled},
      {"user-not-found", C::userNotFound},
      {"weak-password", C::weakPassword},
      {"password-does-not-meet-requirements", C::weakPassword},
      {"too-many-requests", C::tooManyRequests},
      {"network-request-failed", C::network},
      {"unavailable", C::network},
      {"deadline-exceeded", C::network},
      {"Expired-Action-Code", C::unknown},
      {"internal-error", C::unknown},
  };
  for (const auto& [code, expected] : cases) {
    const auto failure = AuthActionFailure::fromFirebaseCode(code);
    EXPECT_EQ(failure.code(), expected) << code;
    // The original text is kept even when the code maps to unknown, so a failure can still be told
    // apart when debugging.
    EXPECT_EQ(failure.debugCode(), code);
  }
  // The sentence follows from the failure code alone; the debug text "x" doesn't appear in it.
  EXPECT_EQ(AuthActionFailure(C::invalid, "x").message(),
            "This link doesn't work. It may have been used already.");
  EXPECT_EQ(AuthActionFailure(C::expired, "x").message(), "This link has expired.");
}

class AuthActionRepositoryTest : public SessionFixture {
 protected:
  // Runs the action and returns the failure it raises. If nothing is raised, the test is marked as
  // failed and an unknown failure is returned so that the caller has something to compare. An
  // exception of another type is not caught and leaves the helper.
  AuthActionFailure failure(std::function<void()> action) {
    try {
      action();
    } catch (const AuthActionFailure& f) {
      return f;
    }
    ADD_FAILURE() << "expected an AuthActionFailure";
    return AuthActionFailure(AuthActionFailureCode::unknown, "none raised");
  }

  // Works on the fixture's auth, which the base class creates first, so codes made in service can
  // be used here.
  FirebaseAuthActionRepository repository{auth};
};

TEST_F(AuthActionRepositoryTest, CheckingTellsWhatACodeDoesWithoutUsingItUp) {
  const QString uid = service->addPasswordAccount("ada@x.test", "correct-horse", false);
  const QString verify = service->createOobCode("VERIFY_EMAIL", "ada@x.test");
  const QString reset = service->createOobCode("PASSWORD_RESET", "ada@x.test");
  const QString change =
      service->createOobCode("VERIFY_AND_CHANGE_EMAIL", "ada@x.test", QString("ada@y.test"));

  EXPECT_EQ(run(repository.checkActionCode(verify)).operation, AuthActionOperation::verifyEmail);
  // Compared as a whole, so the address is checked along with the operation.
  EXPECT_EQ(run(repository.checkActionCode(reset)),
            (AuthActionInfo{AuthActionOperation::passwordReset, QString("ada@x.test"), std::nullopt}));
  EXPECT_EQ(run(repository.checkActionCode(change)).operation, AuthActionOperation::verifyAndChangeEmail);

  // The same code was already checked above and still works, so checking didn't use it up.
  // Applying does: the second attempt below is invalid.
  run(repository.applyActionCode(verify));
  EXPECT_TRUE(service->account(uid)->emailVerified);
  EXPECT_EQ(failure([&] { run(repository.applyActionCode(verify)); }).code(), AuthActionFailureCode::invalid);
}

TEST_F(AuthActionRepositoryTest, APasswordResetIsVerifiedThenConfirmed) {
  service->addPasswordAccount("ada@x.test", "correct-horse");
  const QString reset = service->createOobCode("PASSWORD_RESET", "ada@x.test");
  EXPECT_EQ(run(repository.verifyPasswordResetCode(reset)), "ada@x.test");
  run(repository.confirmPasswordReset(reset, "a-new-long-password"));
  // Signs in through auth itself, which shows that the service took the new password and not
  // merely that the call returned.
  run(auth->signInWithEmailAndPassword("ada@x.test", "a-new-long-password"));

  // A fresh code, because the first one was spent when the reset was confirmed.
  const QString expired = service->createOobCode("PASSWORD_RESET", "ada@x.test");
  service->expireOobCode(expired);
  EXPECT_EQ(failure([&] { run(repository.verifyPasswordResetCode(expired)); }),
            AuthActionFailure(AuthActionFailureCode::expired, "expired-action-code"));
  const QString verify = service->createOobCode("VERIFY_EMAIL", "ada@x.test");
  // This code is neither used nor expired; it is refused because it belongs to another kind of
  // action.
  EXPECT_EQ(failure([&] { run(repository.verifyPasswordResetCode(verify)); }).code(),
            AuthActionFailureCode::invalid);
}

TEST_F(AuthActionRepositoryTest, ServiceFailuresAreMappedOnce) {
  service->addPasswordAccount("ada@x.test", "correct-horse");
  const QString code = service->createOobCode("VERIFY_EMAIL", "ada@x.test");
  service->setOffline(true);
  // The whole failure is compared, so the service's own code has to come through unchanged and not
  // be replaced by a second mapping.
  EXPECT_EQ(failure([&] { run(repository.checkActionCode(code)); }),
            AuthActionFailure(AuthActionFailureCode::network, "network-request-failed"));
  // Back online first, or the next call would fail as a network error before the disabled account
  // could matter.
  service->setOffline(false);
  service->setDisabled(service->uidForEmail("ada@x.test"), true);
  // The code itself is still unused, since the check above failed offline, so the disabled account
  // is what refuses it.
  EXPECT_EQ(failure([&] { run(repository.applyActionCode(code)); }).code(),
            AuthActionFailureCode::userDisabled);
}

}  // namespace
}  // namespace larkspan::testing
