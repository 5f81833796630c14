// The e-mail action controller over scripted collaborators: the view each link and answer leads to, the
// signed-in probe (its 5 s limit on the fake clock), the best-effort reload and sync, saving a new password,
// retrying and the telemetry reasons.

#include "features/auth/presentation/auth_action_controller.h"
#include "features/auth/domain/auth_providers.h"
#include "platform/base/fake_scheduler.h"
#include "platform/state/provider_container.h"
#include "platform/state/stream_controller.h"
#include "tests/unit/auth/auth_test_support.h"

namespace larkspan::testing {
namespace {

using V = AuthActionView;
using C = AuthActionFailureCode;

class ScriptedActions final : public AuthActionRepository {
 public:
  // The failure is used up by the first check: it is copied, cleared and then thrown, so the next
  // check succeeds. The retry test depends on this. The copy is needed because reset() destroys
  // the stored value.
  QCoro::Task<AuthActionInfo> checkActionCode(QString) override {
    ++checks;
    if (checkFailure) {
      const auto f = *checkFailure;
      checkFailure.reset();
      throw f;
    }
    co_return info;
  }
  QCoro::Task<void> applyActionCode(QString) override {
    ++applies;
    co_return;
  }
  QCoro::Task<QString> verifyPasswordResetCode(QString) override {
    // Unlike in checkActionCode, the failure stays set and would hit every later call too.
    if (checkFailure)
      throw *checkFailure;
    co_return QString("ada@x.test");
  }
  QCoro::Task<void> confirmPasswordReset(QString, QString) override {
    // Stays in force until a test replaces or clears it, so each save attempt sets the failure it
    // wants first.
    if (saveFailure)
      throw *saveFailure;
    co_return;
  }

  AuthActionInfo info{AuthActionOperation::verifyEmail, QString("ada@x.test"), std::nullopt};
  std::optional<AuthActionFailure> checkFailure;
  std::optional<AuthActionFailure> saveFailure;
  int checks = 0;
  int applies = 0;
};

// Only what the controller uses: reload (answering the given account) and sign-out.
class ScriptedSession final : public AuthRepository {
 public:
  // Never emits, because the fixture feeds the auth state through its own override of
  // authStateProvider.
  state::Stream<std::optional<AuthUser>> authStateChanges() override {
    return state::Stream<std::optional<AuthUser>>::never();
  }
  std::optional<AuthUser> currentUser() const override { return reloaded; }
  QCoro::Task<std::optional<AuthUser>> reloadUser() override {
    ++reloads;
    // Answers no account unless a test sets reloaded, whatever the auth state says at that moment.
    co_return reloaded;
  }
  QCoro::Task<AuthUser> signInWithEmail(QString, QString) override { co_return AuthUser{}; }
  QCoro::Task<AuthUser> signInWithGoogle() override { co_return AuthUser{}; }
  QCoro::Task<AuthUser> signInWithApple() override { co_return AuthUser{}; }
  QCoro::Task<AuthUser> signInWithCustomToken(QString) override { co_return AuthUser{}; }
  QCoro::Task<void> reauthenticateWithPassword(QString) override { co_return; }
  QCoro::Task<void> reauthenticateWithGoogle() override { co_return; }
  QCoro::Task<void> reauthenticateWithApple() override { co_return; }
  QCoro::Task<AuthUser> linkEmailPassword(QString, QString) override { co_return AuthUser{}; }
  QCoro::Task<AuthUser> linkGoogle() override { co_return AuthUser{}; }
  QCoro::Task<AuthUser> linkApple() override { co_return AuthUser{}; }
  QCoro::Task<void> requestPasswordReset(QString) override { co_return; }
  QCoro::Task<void> sendVerificationEmail() override { co_return; }
  QCoro::Task<void> signOut() override {
    ++signOuts;
    co_return;
  }

  std::optional<AuthUser> reloaded;
  int reloads = 0;
  int signOuts = 0;
};

class Syncs final : public AccountRepository {
 public:
  QCoro::Task<void> deleteAccount() override { co_return; }
  QCoro::Task<AccountSyncResult> syncAccount() override {
    // Counted before the failure, so a test can tell a sync that was tried and failed from one
    // that never started.
    ++syncs;
    if (fail)
      throw std::runtime_error("sync failed");
    co_return AccountSyncResult{};
  }
  int syncs = 0;
  bool fail = false;
};

// Signed in and already verified; the table test derives the unconfirmed account from it with
// withEmailVerified(false).
const AuthUser kAda{.uid = "u1",
                    .email = QString("ada@x.test"),
                    .emailVerified = true,
                    .providers = {AuthProviderKind::password}};

class AuthActionControllerTest : public ::testing::Test {
 protected:
  // The auth state: signed in, signed out, or loading (nothing added).
  void signedIn() { auth.add(kAda); }
  void signedOut() { auth.add(std::nullopt); }

  // Opens the link as a screen would: listening creates the controller for this key, then the
  // scheduler and the event loop run until the first check has settled. The key is set first
  // because state() and controller() look the controller up by it. Opening another link replaces
  // the earlier subscription. With no auth value added, the view stays at checking.
  const AuthActionState& open(std::optional<QString> mode, std::optional<QString> code) {
    key = AuthActionKey{std::move(mode), std::move(code)};
    watch = container.listen(authActionControllerProvider(key), [](const auto*, const auto&) {});
    scheduler->runUntilIdle();
    spinEventLoop();
    return state();
  }
  const AuthActionState& state() { return container.notifier(authActionControllerProvider(key))->state(); }
  std::shared_ptr<AuthActionController> controller() {
    return container.notifier(authActionControllerProvider(key));
  }
  // Scheduled tasks run first and the event loop after them, the same order as in open().
  void settleAll() {
    scheduler->runUntilIdle();
    spinEventLoop();
  }

  std::shared_ptr<base::FakeScheduler> scheduler = std::make_shared<base::FakeScheduler>();
  state::StreamController<std::optional<AuthUser>> auth;
  std::shared_ptr<ScriptedActions> actions = std::make_shared<ScriptedActions>();
  std::shared_ptr<ScriptedSession> session = std::make_shared<ScriptedSession>();
  std::shared_ptr<Syncs> accounts = std::make_shared<Syncs>();
  std::shared_ptr<RecordingTelemetry> telemetry = std::make_shared<RecordingTelemetry>();
  // Declared after the collaborators because its overrides take their pointers, and the auth
  // override reaches the stream controller through this. The subscriptions are declared below it
  // and so are released before it is destroyed. It shares the fake scheduler, which puts the
  // controller's time limit under the test's control.
  state::ProviderContainer container{
      scheduler,
      {authStateProvider.overrideWith([this](state::Ref) { return auth.stream(); }),
       authActionRepositoryProvider.overrideWithValue(actions),
       authRepositoryProvider.overrideWithValue(session),
       accountRepositoryProvider.overrideWithValue(accounts),
       telemetryProvider.overrideWithValue(telemetry)}};
  // The auth state listens from the start, so that what the test adds is never lost.
  state::KeepAliveLink authAlive = container.keepAlive(authStateProvider);
  AuthActionKey key;
  state::ProviderSubscription watch;
};

TEST_F(AuthActionControllerTest, ALinkWithoutParametersIsInvalidAndLearnsWhoIsSignedIn) {
  const auto& first = open(std::nullopt, std::nullopt);
  // The view is settled before anything is known about the user; signedIn follows once the auth
  // state delivers a value.
  EXPECT_EQ(first.view, V::invalid);
  EXPECT_EQ(first.mode, std::nullopt);
  EXPECT_FALSE(first.signedIn);
  signedIn();
  settleAll();
  EXPECT_TRUE(state().signedIn);
  // Without a code there is nothing to ask the service.
  EXPECT_EQ(actions->checks, 0);
}

TEST_F(AuthActionControllerTest, ChecksLeadToTheirViews) {
  struct Case {
    const char* name;
    const char* mode;
    bool signedIn;
    std::optional<AuthActionFailure> failure;
    AuthActionOperation operation;
    std::optional<AuthUser> reloaded;
    V view;
    int applies;
  };
  const AuthUser unconfirmed = kAda.withEmailVerified(false);
  // The mode must match exactly and must agree with what the code does: a verifyEmail link
  // carrying a passwordReset code is invalid and is not applied. A used verifyEmail link becomes
  // alreadyConfirmed only if the failure is C::invalid, somebody is signed in and the reload
  // answers a verified account. The rows that change one of these three end at invalid. Only the
  // two rows whose address is really restored or changed apply their code.
  const Case cases[] = {
      {"case differs", "VerifyEmail", true, std::nullopt, AuthActionOperation::verifyEmail, kAda, V::invalid,
       0},
      {"verify link of a reset code", "verifyEmail", true, std::nullopt, AuthActionOperation::passwordReset,
       kAda, V::invalid, 0},
      {"used link, confirmed account", "verifyEmail", true,
       AuthActionFailure(C::invalid, "invalid-action-code"), AuthActionOperation::verifyEmail, kAda,
       V::alreadyConfirmed, 0},
      {"used link, unconfirmed account", "verifyEmail", true,
       AuthActionFailure(C::invalid, "invalid-action-code"), AuthActionOperation::verifyEmail, unconfirmed,
       V::invalid, 0},
      {"used link, signed out", "verifyEmail", false, AuthActionFailure(C::invalid, "invalid-action-code"),
       AuthActionOperation::verifyEmail, kAda, V::invalid, 0},
      {"disabled account", "verifyEmail", true, AuthActionFailure(C::userDisabled, "user-disabled"),
       AuthActionOperation::verifyEmail, kAda, V::invalid, 0},
      {"expired", "recoverEmail", false, AuthActionFailure(C::expired, "expired-action-code"),
       AuthActionOperation::recoverEmail, kAda, V::expired, 0},
      {"restored address", "recoverEmail", false, std::nullopt, AuthActionOperation::recoverEmail, kAda,
       V::emailRestored, 1},
      {"changed address", "verifyAndChangeEmail", true, std::nullopt,
       AuthActionOperation::verifyAndChangeEmail, kAda, V::emailChanged, 1},
      {"change link of another code", "verifyAndChangeEmail", true, std::nullopt,
       AuthActionOperation::verifyEmail, kAda, V::invalid, 0},
  };
  for (const Case& c : cases) {
    // Added before the link is opened, so the signed-in probe finds a value at once and doesn't
    // wait for its limit.
    auth.add(c.signedIn ? std::optional<AuthUser>(kAda) : std::nullopt);
    // Also clears a failure left by a row that never reached the check.
    actions->checkFailure = c.failure;
    actions->info.operation = c.operation;
    actions->applies = 0;
    session->reloaded = c.reloaded;
    // The row's name goes into the code, which gives each row a key and therefore a controller of
    // its own.
    const auto& s = open(QString(c.mode), QString("code-") + c.name);
    EXPECT_EQ(s.view, c.view) << c.name;
    EXPECT_EQ(s.signedIn, c.signedIn) << c.name;
    EXPECT_EQ(actions->applies, c.applies) << c.name;
  }
  // Used, expired and disabled links are expected outcomes, so they lead to a view and are not
  // recorded as errors.
  EXPECT_TRUE(telemetry->reasons.isEmpty());
}

TEST_F(AuthActionControllerTest, AConfirmedAddressReloadsAndSyncsOnlyWhenSignedIn) {
  signedOut();
  // Confirming needs no session: the code is enough, and with nobody signed in there is no account
  // here to reload or sync.
  EXPECT_EQ(open(QString("verifyEmail"), QString("c1")).view, V::emailConfirmed);
  EXPECT_EQ(state().email, "ada@x.test");
  EXPECT_EQ(session->reloads, 0);
  EXPECT_EQ(accounts->syncs, 0);

  signedIn();
  accounts->fail = true;  // best effort: recorded, the link still counts as confirmed
  // A new code makes a new key, so this link is checked afresh with the signed-in account.
  const auto& s = open(QString("verifyEmail"), QString("c2"));
  EXPECT_EQ(s.view, V::emailConfirmed);
  EXPECT_TRUE(s.signedIn);
  EXPECT_EQ(session->reloads, 1);
  EXPECT_EQ(accounts->syncs, 1);
  // The reload succeeded, so the sync is the only step with something to record.
  EXPECT_EQ(telemetry->reasons, QStringList{"auth action sync account"});
}

TEST_F(AuthActionControllerTest, TooManyRequestsFailsAndTryAgainChecksAgain) {
  signedOut();
  actions->checkFailure = AuthActionFailure(C::tooManyRequests, "too-many-requests");
  const auto& s = open(QString("verifyEmail"), QString("c1"));
  EXPECT_EQ(s.view, V::failed);
  EXPECT_EQ(s.errorMessage, "Too many attempts. Wait a few minutes and try again.");
  // The scripted failure was used up by the first check, so this second one succeeds and must also
  // clear the old error message.
  run(controller()->retry());
  settleAll();
  EXPECT_EQ(state().view, V::emailConfirmed);
  EXPECT_EQ(state().errorMessage, std::nullopt);
  EXPECT_EQ(actions->checks, 2);
}

TEST_F(AuthActionControllerTest, AnAuthStateStillLoadingAfterFiveSecondsCountsAsSignedOut) {
  key = AuthActionKey{QString("verifyEmail"), QString("c1")};
  watch = container.listen(authActionControllerProvider(key), [](const auto*, const auto&) {});
  scheduler->runUntilIdle();
  spinEventLoop();
  // Nothing was added to the auth state, so the controller is still waiting; running the idle work
  // alone doesn't use up the limit.
  EXPECT_EQ(state().view, V::checking);
  // Moves the fake clock right to the limit without real waiting. The event loop then has to run
  // so that the waiting coroutine can go on.
  scheduler->advance(std::chrono::seconds(5));
  spinEventLoop();
  EXPECT_EQ(state().view, V::emailConfirmed);
  EXPECT_FALSE(state().signedIn);
  // A user who is not known in time is treated as signed out, so the reload is left out as well.
  EXPECT_EQ(session->reloads, 0);
}

TEST_F(AuthActionControllerTest, SavingANewPassword) {
  signedOut();
  // An assertion, because saving works only from this view and the rest would tell nothing without
  // it.
  ASSERT_EQ(open(QString("resetPassword"), QString("r1")).view, V::newPassword);
  EXPECT_EQ(state().email, "ada@x.test");

  // A refused password leaves the link usable: the form stays, shows the reason and is no longer
  // busy, so another can be tried.
  actions->saveFailure = AuthActionFailure(C::weakPassword, "password-does-not-meet-requirements");
  run(controller()->savePassword("short-ish"));
  EXPECT_EQ(state().view, V::newPassword);
  EXPECT_EQ(state().errorMessage, "That password is too easy to guess. Use at least 8 characters.");
  EXPECT_FALSE(state().busy);

  // An expired code can't be mended by another password, so the form gives way to the expired
  // view.
  actions->saveFailure = AuthActionFailure(C::expired, "expired-action-code");
  run(controller()->savePassword("a-long-password"));
  EXPECT_EQ(state().view, V::expired);

  run(controller()->savePassword("again"));  // only from the new-password view
  EXPECT_EQ(state().view, V::expired);
}

TEST_F(AuthActionControllerTest, APasswordSavedThenSignOutFirst) {
  signedIn();
  ASSERT_EQ(open(QString("resetPassword"), QString("r1")).view, V::newPassword);
  run(controller()->savePassword("a-long-password"));
  EXPECT_EQ(state().view, V::passwordChanged);
  // Signing out is a separate step after the password is saved, and it has to end with busy
  // cleared.
  run(controller()->signOutFirst());
  EXPECT_EQ(session->signOuts, 1);
  EXPECT_FALSE(state().busy);
}

}  // namespace
}  // namespace larkspan::testing
