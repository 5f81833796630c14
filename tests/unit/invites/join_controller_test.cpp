/*
 * Drives two controllers through a provider container whose repositories are scripted doubles, and
 * checks the resulting state, the call counts and the auth gate hold. A join test usually sets
 * scripts or latches, opens the controller for a token, runs an operation, settles the fake
 * scheduler and reads the state again. The full path is preview, accept, choosingMethod, linking,
 * completing, then joined once the membership record arrives or the wait runs out. The not-member
 * tests keep one controller alive with a listener and read the result of its calls directly.
 */
#include "features/auth/presentation/verify_email_controller.h"
#include "features/invites/presentation/invite_join_controller.h"
#include "features/invites/presentation/not_member_controller.h"
#include "tests/support/task_support.h"
#include "tests/unit/invites/join_test_support.h"

#include <gtest/gtest.h>

namespace larkspan {
namespace {

using testing::authError;
using testing::inviteError;
using testing::JoinBench;
using testing::kJoinToken;
using S = InviteJoinStep;

// The leading :: matters: inside larkspan the plain name testing finds larkspan::testing, the
// helpers' namespace, and not GoogleTest. Call open() before controller() or state(), since both
// dereference the optional provider.
class JoinControllerTest : public ::testing::Test {
 protected:
  // Leaving the page ends whatever the controller still waits for.
  ~JoinControllerTest() override { close(); }

  // Watches the controller of `token` as a screen would, and settles its first turn.
  void open(std::optional<QString> token = kJoinToken) {
    // Passing std::nullopt is a case of its own: it gives the controller of the finish-joining
    // screen, which has no link to look up.
    provider.emplace(inviteJoinControllerProvider(token));
    // The callback is empty because the subscription alone matters: it keeps the controller in use
    // until close().
    watching = b->container.listen(*provider, [](const auto*, const auto&) {});
    b->settle();
  }
  // Closing twice has to be harmless, since a test may close the page itself and the destructor
  // then does it again.
  void close() {
    watching.close();
    b->settle();
  }
  std::shared_ptr<InviteJoinController> controller() { return b->container.notifier(*provider); }
  InviteJoinState state() { return b->container.read(*provider); }
  // Returns when the scheduler is idle, not when the task is done. With a latch held the task
  // stays suspended, so the test can look at the step in between.
  void run(QCoro::Task<void> task) {
    testing::start(std::move(task));
    b->settle();
  }
  // Accepts the valid preview and ends at choosingMethod.
  void toChoosingMethod() {
    // A failed ASSERT in here returns only from this helper; the calling test still goes on with
    // its next line.
    open();
    ASSERT_EQ(state().step, S::preview);
    run(controller()->accept());
    ASSERT_EQ(state().step, S::choosingMethod);
  }
  // The default uid equals the one ScriptedAuth gives its placeholder, so the record counts as the
  // joining account's own.
  void memberArrives(const QString& uid = QStringLiteral("newcomer")) {
    b->membership.add(Membership{.uid = uid, .joinedAt = b->scheduler->now()});
    b->settle();
  }

  // A new bench for the next case of a table.
  void fresh() {
    // The old subscription belongs to the old bench's container, so it is closed before that bench
    // is destroyed. On the first case of a table nothing has been opened yet, and closing must
    // cope with that.
    watching.close();
    b = std::make_unique<JoinBench>();
  }

  // Declared before the subscription, so that it is destroyed after it: members go in reverse
  // order, and the container must outlive what listens to it.
  std::unique_ptr<JoinBench> b = std::make_unique<JoinBench>();
  std::optional<state::NotifierProvider<InviteJoinController>> provider;
  state::ProviderSubscription watching;
};

TEST_F(JoinControllerTest, AMalformedTokenIsUnusableAtOnceWithoutACall) {
  // The full token has 43 characters; 42 is one too few, so the controller rejects it without
  // asking the backend.
  open(kJoinToken.left(42));
  EXPECT_EQ(state(), InviteJoinState::unusableTokenState());
  EXPECT_EQ(b->invites->previews, 0);
}

TEST_F(JoinControllerTest, APlaceholderAlreadySignedInGoesStraightToTheMethods) {
  // Must be set before open(), because the controller chooses its first step from the session it
  // finds when it is built.
  b->auth->current = AuthUser{.uid = "newcomer"};
  open();
  EXPECT_EQ(state(), InviteJoinState::choosingMethodState());
  EXPECT_EQ(b->invites->previews, 0);
}

TEST_F(JoinControllerTest, TheWholeJoinWithEmailHoldsTheGateUntilTheMembershipArrives) {
  toChoosingMethod();
  EXPECT_EQ(b->auth->customTokens, std::vector<QString>{"custom-1"});
  EXPECT_EQ(state().preview->inviterName, "Ann");  // kept for the form's sentence

  // Holding the link call freezes the flow at linking, so the trimmed address, the gate hold and
  // the still unset verification time can be checked before the answer comes.
  b->auth->linkLatch.hold();
  run(controller()->joinWithEmail("  new@example.com ", "password1"));
  EXPECT_EQ(state().step, S::linking);
  EXPECT_EQ(state().method, InviteJoinMethod::email);
  EXPECT_EQ(b->held(), AuthGateStatus::joining);
  EXPECT_EQ(b->auth->linkedEmails, std::vector<QString>{"new@example.com"});
  EXPECT_EQ(b->container.read(verificationEmailSentAtProvider), std::nullopt);

  b->auth->linkLatch.open();
  b->settle();
  EXPECT_TRUE(b->container.read(verificationEmailSentAtProvider).has_value());  // the link sent it
  EXPECT_EQ(state().step, S::completing);
  EXPECT_EQ(b->invites->completions, 1);
  EXPECT_EQ(b->held(), AuthGateStatus::joining);

  memberArrives("someone-else");  // another account's record does not end the wait
  EXPECT_EQ(state().step, S::completing);
  memberArrives();
  EXPECT_EQ(state().step, S::joined);
  EXPECT_EQ(b->held(), std::nullopt);
}

TEST_F(JoinControllerTest, WithoutTheMembershipRecordJoinedComesTenSecondsAfterCompletion) {
  toChoosingMethod();
  run(controller()->joinWithGoogle());
  EXPECT_EQ(state().step, S::completing);
  // 9999 ms is one short of the limit, so the next millisecond makes exactly ten seconds and
  // proves both sides of the boundary.
  b->scheduler->advance(std::chrono::milliseconds(9999));
  EXPECT_EQ(state().step, S::completing);
  b->scheduler->advance(std::chrono::milliseconds(1));
  b->settle();
  EXPECT_EQ(state().step, S::joined);
  EXPECT_EQ(b->held(), std::nullopt);
}

TEST_F(JoinControllerTest, ASignOutDuringTheMembershipWaitChangesNothingUntilTheLimit) {
  toChoosingMethod();
  run(controller()->joinWithEmail("new@example.com", "password1"));
  ASSERT_EQ(state().step, S::completing);
  // Only the session changes here; no membership record is added, so the timer is the one thing
  // left that can end the wait.
  b->auth->publish(std::nullopt);
  b->settle();
  EXPECT_EQ(state().step, S::completing);
  EXPECT_EQ(b->held(), AuthGateStatus::joining);  // a signed-out account passes through the hold anyway
  b->scheduler->advance(InviteJoinController::kMembershipWait);
  b->settle();
  EXPECT_EQ(state().step, S::joined);
  EXPECT_EQ(b->held(), std::nullopt);
}

// A refusal that concerns the link itself moves its reason into the preview's status and drops the
// inviter's name, with no error text. A rate limit says nothing about the link, so the preview
// stays valid and a message appears instead.
TEST_F(JoinControllerTest, SeatRefusalsShowWhyTheLinkIsUnusableOrKeepThePreview) {
  struct Case {
    InviteFailureCode code;
    InviteLinkStatus status;
    std::optional<QString> message;
  };
  const std::vector<Case> cases = {
      {InviteFailureCode::full, InviteLinkStatus::full, std::nullopt},
      {InviteFailureCode::expired, InviteLinkStatus::expired, std::nullopt},
      {InviteFailureCode::revoked, InviteLinkStatus::revoked, std::nullopt},
      {InviteFailureCode::unknownLink, InviteLinkStatus::unknown, std::nullopt},
      {InviteFailureCode::rateLimited, InviteLinkStatus::valid,
       inviteFailureMessage(InviteFailureCode::rateLimited)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(inviteFailureCodeName(c.code).toStdString());
    // One failure is enough, as each case makes a single seat call. That call throws before any
    // custom token is known, so nobody gets signed in and the same bench can serve the next case.
    b->invites->seatScript = {inviteError(c.code)};
    open();
    run(controller()->accept());
    EXPECT_EQ(state().step, S::preview);
    EXPECT_EQ(state().preview->status, c.status);
    EXPECT_EQ(state().errorMessage, c.message);
    if (c.status != InviteLinkStatus::valid) {
      EXPECT_EQ(state().preview->inviterName, std::nullopt);
    }
    // Lets the controller go, so the next open() builds one that starts again from a valid
    // preview.
    close();
  }
}

TEST_F(JoinControllerTest, ACachedSeatIsReusedOnlyWithMoreThanFiveMinutesLeft) {
  // Two failures for two accepts: the seat is taken both times but signing in with its token
  // fails, which leaves the seat cached and unused.
  b->auth->customTokenFailures = {authError(AuthFailureCode::network), authError(AuthFailureCode::network)};
  open();
  run(controller()->accept());
  EXPECT_EQ(state().step, S::preview);
  EXPECT_EQ(state().errorMessage, "You're offline, or the connection dropped. Try again.");
  run(controller()->accept());
  EXPECT_EQ(b->invites->seats, 1);  // the second accept signed in with the same seat
  EXPECT_EQ(b->auth->customTokens.size(), 2u);

  // 300 seconds left is not enough: a new seat is taken.
  b->scheduler->advance(std::chrono::minutes(25));
  // Only the token changes. The new seat has the same expiry, also 300 seconds away, and is still
  // used: the five-minute rule is for reusing a cached seat, not for one just received.
  b->invites->seat.customToken = "custom-2";
  run(controller()->accept());
  EXPECT_EQ(b->invites->seats, 2);
  EXPECT_EQ(b->auth->customTokens.back(), "custom-2");
  EXPECT_EQ(state().step, S::choosingMethod);
  // A network failure is an expected one, so it is shown to the user but not recorded.
  EXPECT_TRUE(b->telemetry->reasons.isEmpty());
}

TEST_F(JoinControllerTest, APreviewFailureCanBeRetriedAndAnUnexpectedOneIsRecorded) {
  // The exception is not an InviteFailure, hence the general message and the telemetry entry. The
  // script holds one entry, so the retry gets the default valid preview.
  b->invites->previewScript = {std::make_exception_ptr(std::runtime_error("boom"))};
  open();
  EXPECT_EQ(state().step, S::checking);
  EXPECT_EQ(state().errorMessage, "Something went wrong. Try again.");
  EXPECT_TRUE(state().canRetry);
  EXPECT_EQ(b->telemetry->reasons, QStringList{"preview invite"});
  run(controller()->retry());
  EXPECT_EQ(state().step, S::preview);
  EXPECT_EQ(state().preview->status, InviteLinkStatus::valid);
}

// Each row fails the link call and states where the join ends. Failures that leave the placeholder
// usable return to choosingMethod; those that make it useless abandon the seat and sign out once
// each. When the method turns out to be linked already, the join goes on as if the call had
// succeeded.
TEST_F(JoinControllerTest, LinkFailuresByKind) {
  struct Case {
    const char* name;
    std::exception_ptr failure;
    bool afterLinked;
    S step;
    std::optional<QString> message;
    int abandons;
    int signOuts;
  };
  // Two rows share the code unknown and differ only in the debug text, so that text decides
  // between ended and joined.
  const std::vector<Case> cases = {
      {"closed the Google window", authError(AuthFailureCode::cancelled, "google-canceled"), false,
       S::choosingMethod, std::nullopt, 0, 0},
      {"wrong password shape", authError(AuthFailureCode::invalidCredentials), false, S::choosingMethod,
       "Sign-in didn't finish. Try again.", 0, 0},
      {"e-mail taken", authError(AuthFailureCode::emailInUse), false, S::signInInstead,
       "That email already has an account. Sign in instead.", 1, 1},
      {"placeholder gone", authError(AuthFailureCode::unknown, "user-not-found"), false, S::ended,
       "Your invite ran out before you finished joining. Ask for a new link.", 1, 1},
      {"already linked", authError(AuthFailureCode::unknown, "provider-already-linked"), false, S::joined,
       std::nullopt, 0, 0},
      {"failed although the method is there", authError(AuthFailureCode::network), true, S::joined,
       std::nullopt, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    b->auth->linkFailure = c.failure;
    b->auth->linkFailureAfterLinked = c.afterLinked;
    toChoosingMethod();
    run(controller()->joinWithEmail("new@example.com", "password1"));
    // Needed by the rows that got as far as completing; in the others the record must not change
    // the step. Either way the gate has to be free at the end.
    memberArrives();
    EXPECT_EQ(state().step, c.step);
    EXPECT_EQ(state().errorMessage, c.message);
    EXPECT_EQ(b->invites->abandons, c.abandons);
    EXPECT_EQ(b->auth->signOuts, c.signOuts);
    EXPECT_EQ(b->held(), std::nullopt);
    watching.close();
  }
}

// With a token, the e-mail-taken row above expects a sign-out as well as the abandon. Without one
// the session is left alone, so signOuts stays 0.
TEST_F(JoinControllerTest, TheFinishJoiningControllerAbandonsButDoesNotSignOut) {
  b->auth->current = AuthUser{.uid = "newcomer"};
  b->auth->linkFailure = authError(AuthFailureCode::credentialInUse);
  open(std::nullopt);
  run(controller()->joinWithGoogle());
  EXPECT_EQ(state().step, S::signInInstead);
  EXPECT_EQ(state().errorMessage, "That Google account is already on Larkspan. Sign in with Google instead.");
  EXPECT_EQ(b->invites->abandons, 1);
  EXPECT_EQ(b->auth->signOuts, 0);
}

// A refused completion frees the gate, whether it strands the account or sends it back to the
// methods. A network failure keeps both the step and the hold, because the same call can be
// repeated.
TEST_F(JoinControllerTest, CompletionFailures) {
  struct Case {
    InviteFailureCode code;
    S step;
    bool canRetry;
    bool gateHeld;
  };
  const std::vector<Case> cases = {
      {InviteFailureCode::seatExpired, S::stranded, false, false},
      {InviteFailureCode::revoked, S::stranded, false, false},
      {InviteFailureCode::noProvider, S::choosingMethod, false, false},
      {InviteFailureCode::network, S::completing, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(inviteFailureCodeName(c.code).toStdString());
    fresh();
    b->invites->completeScript = {inviteError(c.code)};
    toChoosingMethod();
    run(controller()->joinWithEmail("new@example.com", "password1"));
    EXPECT_EQ(state().step, c.step);
    EXPECT_EQ(state().canRetry, c.canRetry);
    EXPECT_EQ(b->held().has_value(), c.gateHeld);
    watching.close();
  }
  // The retryable one: retry completes with the same hold; finishLater releases it.
  run(controller()->retry());
  EXPECT_EQ(b->invites->completions, 2);
}

TEST_F(JoinControllerTest, LeavingThePageWhileWaitingForTheMembershipFreesTheController) {
  toChoosingMethod();
  run(controller()->joinWithEmail("new@example.com", "password1"));
  ASSERT_EQ(state().step, S::completing);  // completed, waiting for the membership record
  // The shared pointer from controller() is a temporary, so the test itself keeps nothing alive.
  // If the suspended wait held a strong reference, the pointer would not expire after close().
  std::weak_ptr<InviteJoinController> left = controller();
  close();
  EXPECT_TRUE(left.expired());
  EXPECT_EQ(b->held(), std::nullopt);
}

TEST_F(JoinControllerTest, FinishLaterReleasesTheGateAndLeavesTheState) {
  b->invites->completeScript = {inviteError(InviteFailureCode::network)};
  toChoosingMethod();
  run(controller()->joinWithEmail("new@example.com", "password1"));
  const InviteJoinState failed = state();
  ASSERT_TRUE(failed.canRetry);
  // Gives up the hold without touching the state, so canRetry survives and a later retry can still
  // reach joined.
  controller()->finishLater();
  EXPECT_EQ(state(), failed);
  EXPECT_EQ(b->held(), std::nullopt);
  b->invites->completeScript = {};
  run(controller()->retry());
  memberArrives();
  EXPECT_EQ(state().step, S::joined);
}

TEST_F(JoinControllerTest, DisposedMidLinkReleasesTheGateAndWritesNothingAfter) {
  toChoosingMethod();
  b->auth->linkLatch.hold();
  run(controller()->joinWithEmail("new@example.com", "password1"));
  // This reference keeps the object alive after disposal, so its last state can be read and shown
  // to be still linking.
  std::shared_ptr<InviteJoinController> kept = controller();
  ASSERT_EQ(b->held(), AuthGateStatus::joining);
  close();
  EXPECT_EQ(b->held(), std::nullopt);
  b->auth->linkLatch.open();  // the late answer touches nothing
  b->settle();
  EXPECT_EQ(b->invites->completions, 0);
  EXPECT_EQ(kept->state().step, S::linking);
}

TEST_F(JoinControllerTest, DisposedWhileTakingASeatSignsNothingIn) {
  open();
  // The seat is requested but its answer is held back until the page is gone. It must then be
  // dropped, or a placeholder would be signed in that no screen is showing.
  b->invites->seatLatch.hold();
  run(controller()->accept());
  close();
  b->invites->seatLatch.open();
  b->settle();
  EXPECT_TRUE(b->auth->customTokens.empty());
}

TEST_F(JoinControllerTest, AHoldAnotherOwnerTookIsNeverReleasedByTheJoin) {
  // Taken before the join starts, with a status the join does not use, so that any overwrite or
  // release by the join would show.
  b->container.notifier(authGateHoldProvider)->hold(AuthGateStatus::ready);
  toChoosingMethod();
  run(controller()->joinWithEmail("new@example.com", "password1"));
  memberArrives();
  EXPECT_EQ(state().step, S::joined);
  EXPECT_EQ(b->held(), AuthGateStatus::ready);
  close();
  EXPECT_EQ(b->held(), AuthGateStatus::ready);
}

TEST_F(JoinControllerTest, CancelAbandonsSignsOutAndLooksTheTokenUpAgain) {
  toChoosingMethod();
  // The double counts the call and then throws, so this proves that a failed abandon stops neither
  // the sign-out nor the new lookup. The two previews are the one from open() and the one after
  // cancelling.
  b->invites->failAbandon = true;  // swallowed
  run(controller()->cancel());
  EXPECT_EQ(b->invites->abandons, 1);
  EXPECT_EQ(b->auth->signOuts, 1);
  EXPECT_EQ(state().step, S::preview);
  EXPECT_EQ(b->invites->previews, 2);
}

TEST_F(JoinControllerTest, CancelOnTheFinishJoiningScreenOnlyEndsCancelling) {
  b->auth->current = AuthUser{.uid = "newcomer"};
  open(std::nullopt);
  run(controller()->cancel());
  // Compares the whole state, so a cancelling mark left behind would fail here as well as a wrong
  // step.
  EXPECT_EQ(state(), InviteJoinState::choosingMethodState());
  EXPECT_EQ(b->auth->signOuts, 1);
}

TEST_F(JoinControllerTest, ARestartAfterThePlaceholderWasRemovedOpensTheInviteAgain) {
  b->auth->linkFailure = authError(AuthFailureCode::userDisabled);
  toChoosingMethod();
  run(controller()->joinWithEmail("new@example.com", "password1"));
  ASSERT_EQ(state().step, S::ended);
  // A link failure stays in force until it is reset, unlike the scripts, which use up an entry
  // with each call.
  b->auth->linkFailure.reset();
  controller()->restart();
  b->settle();
  EXPECT_EQ(state().step, S::preview);
  run(controller()->accept());
  EXPECT_EQ(b->invites->seats, 2);  // the old seat was used; a new one is taken
  EXPECT_EQ(state().step, S::choosingMethod);
}

// Every call here belongs to a step other than preview, and must neither move the state nor reach
// the backend or the gate.
TEST_F(JoinControllerTest, OperationsOutsideTheirStepDoNothing) {
  open();
  run(controller()->joinWithEmail("a@example.com", "password1"));
  run(controller()->cancel());
  controller()->finishLater();
  controller()->restart();
  EXPECT_EQ(state().step, S::preview);
  EXPECT_TRUE(b->auth->linkedEmails.empty());
  EXPECT_EQ(b->held(), std::nullopt);
}

class NotMemberControllerTest : public ::testing::Test {
 protected:
  // Listening from the start keeps one controller, with its state, across the calls of a test.
  NotMemberControllerTest() {
    watching = bench.container.listen(notMemberControllerProvider, [](auto, auto&) {});
  }
  std::shared_ptr<NotMemberController> controller() {
    return bench.container.notifier(notMemberControllerProvider);
  }
  NotMemberState state() { return bench.container.read(notMemberControllerProvider); }

  JoinBench bench;
  state::ProviderSubscription watching;
};

TEST_F(NotMemberControllerTest, FinishJoiningFailuresChooseTheirMessages) {
  const std::vector<std::pair<std::exception_ptr, QString>> cases = {
      {inviteError(InviteFailureCode::seatExpired), NotMemberController::kSeatExpiredMessage},
      {inviteError(InviteFailureCode::revoked), NotMemberController::kRevokedMessage},
      {inviteError(InviteFailureCode::notMember), NotMemberController::kDeletedMessage},
      {inviteError(InviteFailureCode::linkBusy),
       "Other people are joining with this link right now. Try again in a few minutes."},
      {inviteError(InviteFailureCode::network), "You're offline, or the connection dropped. Try again."},
      {std::make_exception_ptr(std::runtime_error("boom")), "Something went wrong. Try again."},
  };
  // All rows use the same controller, so each message must replace the one before it. Each call
  // takes its scripted error, which leaves the script empty for the successful call after the
  // loop.
  for (const auto& [error, message] : cases) {
    bench.invites->completeScript = {error};
    EXPECT_FALSE(testing::run(controller()->finishJoining()));
    EXPECT_EQ(state().errorMessage, message);
    EXPECT_FALSE(state().busy());
  }
  // Six failures but one entry: only the runtime_error is unexpected enough to be recorded.
  EXPECT_EQ(bench.telemetry->reasons, QStringList{"finish joining"});
  EXPECT_TRUE(testing::run(controller()->finishJoining()));
  EXPECT_EQ(state(), NotMemberState{});
}

TEST_F(NotMemberControllerTest, BusyRequestsAreIgnoredAndAFailedSignOutStaysWithAMessage) {
  bench.invites->completeLatch.hold();
  auto finishing = testing::start(controller()->finishJoining());
  EXPECT_TRUE(state().finishing);
  EXPECT_FALSE(testing::run(controller()->signOut()));
  EXPECT_EQ(bench.auth->signOuts, 0);
  // Setting the failure this late works because the double reads its script after the latch, not
  // when the call starts.
  bench.invites->completeScript = {inviteError(InviteFailureCode::network)};
  bench.invites->completeLatch.open();
  // No scheduler turn comes between, so opening the latch has to carry the call to its end at
  // once.
  ASSERT_TRUE(finishing->done);
  ASSERT_TRUE(state().errorMessage);

  bench.auth->current = AuthUser{.uid = "u1", .providers = {AuthProviderKind::password}};
  bench.auth->failSignOut = true;
  EXPECT_FALSE(testing::run(controller()->signOut()));
  EXPECT_EQ(state().errorMessage, "Something went wrong. Try again.");
  // A failed sign-out is recorded even for a network error, while the failed completion before it
  // left no entry.
  EXPECT_EQ(bench.telemetry->reasons, QStringList{"sign out"});

  bench.auth->failSignOut = false;
  EXPECT_TRUE(testing::run(controller()->signOut()));
  EXPECT_EQ(state(), NotMemberState{});  // starting a sign-out cleared the shown error
}

}  // namespace
}  // namespace larkspan
