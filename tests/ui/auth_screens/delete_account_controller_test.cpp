// The account deletion's steps over a scripted account repository: the backend's answers, the outbox purge
// once the account is gone (also when the auth state has not settled, and a failed purge kept for later),
// re-authentication, and the gate held once.

#include "features/auth/presentation/delete_account_controller.h"
#include "features/auth/domain/account_repository.h"
#include "tests/support/task_support.h"
#include "tests/ui/auth_screens/auth_screen_support.h"

#include <gtest/gtest.h>

namespace larkspan::testing {
namespace {

using Step = DeleteAccountStep;

// Answers deletion requests in place of the backend and counts them, the failed ones included.
class ScriptedAccounts final : public AccountRepository {
 public:
  QCoro::Task<void> deleteAccount() override {
    ++deletes;
    // The failure is taken out as it is used, so it hits one call and the next deletion succeeds.
    // The re-authentication test relies on this for its second try.
    if (auto fail = std::exchange(failure, nullptr))
      std::rethrow_exception(fail);
    co_return;
  }
  QCoro::Task<AccountSyncResult> syncAccount() override { co_return AccountSyncResult{}; }
  std::exception_ptr failure;
  int deletes = 0;
};

// Runs the real controller in a container whose repositories and telemetry are scripted, with
// hooks that write to one log so that their order can be compared.
class DeleteAccountControllerTest : public ::testing::Test {
 protected:
  DeleteAccountControllerTest() {
    auth->user =
        AuthUser{.uid = "u1", .email = QString("ada@x.test"), .providers = {AuthProviderKind::password}};
    container = std::make_unique<state::ProviderContainer>(
        nullptr, std::vector<state::Override>{
                     authRepositoryProvider.overrideWithValue(std::static_pointer_cast<AuthRepository>(auth)),
                     // The auth state has not settled: the uid still comes from the repository.
                     authStateProvider.overrideWith(
                         [](state::Ref) { return state::Stream<std::optional<AuthUser>>::never(); }),
                     accountRepositoryProvider.overrideWithValue(
                         std::static_pointer_cast<AccountRepository>(accounts)),
                     telemetryProvider.overrideWithValue(std::static_pointer_cast<Telemetry>(telemetry))});
    // This subscription keeps the controller alive between calls. Dropping it is how a test has
    // the controller disposed.
    watch = container->listen(deleteAccountControllerProvider, [](const auto*, const auto&) {});
    controller()->setHooks({.holdGate = [this] { log << "hold"; },
                            .releaseGate = [this] { log << "release"; },
                            .purgeOutbox = [this](QString uid) -> QCoro::Task<void> {
                              // Logged before the possible throw, so a failed purge still shows in
                              // the log as attempted.
                              log << "purge " + uid;
                              if (failPurge)
                                throw std::runtime_error("disk full");
                              co_return;
                            },
                            .deferPurge = [this](QString uid) { log << "defer " + uid; }});
  }
  std::shared_ptr<DeleteAccountController> controller() {
    return container->notifier(deleteAccountControllerProvider);
  }
  DeleteAccountState state() { return controller()->state(); }

  std::shared_ptr<ScriptedAuth> auth = std::make_shared<ScriptedAuth>();
  std::shared_ptr<ScriptedAccounts> accounts = std::make_shared<ScriptedAccounts>();
  std::shared_ptr<RecordingTelemetry> telemetry = std::make_shared<RecordingTelemetry>();
  std::unique_ptr<state::ProviderContainer> container;
  // Declared after the container and therefore destroyed before it, so the subscription does not
  // outlive what it listens to.
  state::ProviderSubscription watch;
  QStringList log;
  bool failPurge = false;
};

TEST_F(DeleteAccountControllerTest, BackendAnswersTable) {
  struct Case {
    const char* name;
    std::exception_ptr failure;
    bool deleted;
    Step step;
    const char* message;  // empty: none
    QStringList recorded;
  };
  const Case cases[] = {
      {"deleted", nullptr, true, Step::idle, "", {}},
      {"recent sign-in wanted",
       std::make_exception_ptr(AccountDeletionFailure(AccountDeletionFailureCode::requiresRecentLogin)),
       false,
       Step::needsReauth,
       "",
       {}},
      {"offline",
       std::make_exception_ptr(AccountDeletionFailure(AccountDeletionFailureCode::network)),
       false,
       Step::idle,
       "You're offline, or the connection dropped. Try again.",
       {}},
      {"refused",
       std::make_exception_ptr(AccountDeletionFailure(AccountDeletionFailureCode::unknown)),
       false,
       Step::idle,
       "Your account wasn't deleted. Try again.",
       {}},
      {"unexpected",
       std::make_exception_ptr(std::logic_error("boom")),
       false,
       Step::idle,
       "Your account wasn't deleted. Try again.",
       {"delete account"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one controller, and the second row leaves it waiting for re-authentication.
    // Without this reset that step would carry over into the rows after it.
    controller()->cancelReauth();
    telemetry->reasons.clear();
    log.clear();
    accounts->failure = c.failure;
    EXPECT_EQ(run(controller()->deleteAccount()), c.deleted);
    EXPECT_EQ(state().step, c.step);
    EXPECT_EQ(state().errorMessage.value_or(QString()), QString(c.message));
    EXPECT_EQ(telemetry->reasons, c.recorded);
    // The purge runs just when the backend has deleted the account. The auth state stream never
    // delivers here, so u1 can come only from the repository.
    EXPECT_EQ(log.contains("purge u1"), c.deleted);
  }
}

// Once the backend has deleted the account, a purge error can no longer turn the result into a
// failure. It is recorded, and the purge is handed on with its uid for later.
TEST_F(DeleteAccountControllerTest, AFailedPurgeAfterTheBackendDeletedReportsSuccessAndKeepsThePurge) {
  failPurge = true;
  EXPECT_TRUE(run(controller()->deleteAccount()));
  EXPECT_EQ(state(), DeleteAccountState{});
  // The whole log is compared, so the order counts: the gate is held before the purge starts, and
  // deferring follows the failed attempt.
  EXPECT_EQ(log, (QStringList{"hold", "purge u1", "defer u1"}));
  EXPECT_EQ(telemetry->reasons, QStringList{"purge outbox"});
}

TEST_F(DeleteAccountControllerTest, ReauthenticationThenDeletionAndTheGateHeldOnceUntilDisposal) {
  accounts->failure =
      std::make_exception_ptr(AccountDeletionFailure(AccountDeletionFailureCode::requiresRecentLogin));
  EXPECT_FALSE(run(controller()->deleteAccount()));
  ASSERT_EQ(state().step, Step::needsReauth);

  // A failed re-authentication keeps the step, so the user can try again, and does not start a
  // deletion.
  auth->failure = authFailure(AuthFailureCode::invalidCredentials);
  EXPECT_FALSE(run(controller()->reauthenticateWithPassword("wrong")));
  EXPECT_EQ(state(), (DeleteAccountState{Step::needsReauth, "That password isn't right. Try again."}));

  auth->failure = authFailure(AuthFailureCode::cancelled);
  EXPECT_FALSE(run(controller()->reauthenticateWithGoogle()));
  // Cancelling stays on the same step but clears the message left by the wrong password.
  EXPECT_EQ(state(), (DeleteAccountState{Step::needsReauth, std::nullopt}));

  // The backend's refusal was used up by the first attempt, so a successful re-authentication goes
  // straight on to a deletion that now succeeds.
  EXPECT_TRUE(run(controller()->reauthenticateWithPassword("right")));
  // The refused first request and the one after the right password; the two failed
  // re-authentications did not reach the backend.
  EXPECT_EQ(accounts->deletes, 2);
  // Two deletion attempts, but one hold: the second attempt finds the gate already held. It also
  // stays held after success.
  EXPECT_EQ(log.count("hold"), 1);
  EXPECT_FALSE(log.contains("release"));

  // The release is tied to disposal, which does not happen on the spot: the container is flushed
  // and pending events are run before the log is checked.
  watch = {};
  container->flush();
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_TRUE(log.contains("release"));
}

// With no deletion waiting for a recent sign-in, the call returns false before it touches the
// repository and leaves the state as it was.
TEST_F(DeleteAccountControllerTest, ReauthenticationRunsOnlyWhenAsked) {
  EXPECT_FALSE(run(controller()->reauthenticateWithPassword("x")));
  EXPECT_TRUE(auth->calls.empty());
  EXPECT_EQ(state(), DeleteAccountState{});
}

}  // namespace
}  // namespace larkspan::testing
