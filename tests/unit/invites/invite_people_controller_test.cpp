// The invite-people page's controller and the per-link e-mail controller over a scripted invite backend.

#include "features/invites/presentation/invite_people_controller.h"
#include "features/invites/presentation/invite_email_controller.h"
#include "invite_people_support.h"
#include "tests/support/task_support.h"

#include <gtest/gtest.h>

namespace larkspan {
namespace {

using testing::CountingTelemetry;
using testing::Latch;
using testing::LinkInvites;
using testing::RecordingShare;
using testing::ScriptedAuth;

AuthUser account(const QString& uid) {
  AuthUser user;
  user.uid = uid;
  user.email = uid + "@example.com";
  return user;
}

// Wrapped as an exception_ptr because LinkInvites::failNext() rethrows from a queue of them. The
// tests compare with message() of a failure built from the code alone, so the text given here must
// not show in the message.
std::exception_ptr inviteFailure(InviteFailureCode code) {
  return std::make_exception_ptr(InviteFailure(code, "failed-precondition"));
}

// The doubles are a base class, so scheduler and the fakes are built before the container member,
// whose initialiser uses both scheduler and overrides(). watching comes after container and is
// therefore destroyed before it.
class InvitePeopleControllerTest : public ::testing::Test, protected testing::InvitePeopleDoubles {
 protected:
  // ann is signed in before the first listen, so the controller is first built for her account.
  // The callback can be empty: the subscription is there to keep a watcher on the provider while a
  // test reads it.
  void SetUp() override {
    auth->current = account("ann");
    watching = container.listen(invitePeopleControllerProvider, [](const auto*, const auto&) {});
    settle();
  }
  void settle() { scheduler->runUntilIdle(); }
  std::shared_ptr<InvitePeopleController> controller() {
    return container.notifier(invitePeopleControllerProvider);
  }
  InvitePeopleState state() { return container.read(invitePeopleControllerProvider); }
  // Returns even when the task hasn't finished: with the latch held, the task stays parked in the
  // backend call and the test can look at the state in between.
  template <class T>
  std::shared_ptr<testing::Pending<T>> run(QCoro::Task<T> task) {
    auto pending = testing::start(std::move(task));
    settle();
    return pending;
  }
  // The answer of a task that settles without outside help.
  bool ran(QCoro::Task<bool> task) {
    // False covers three outcomes: unfinished, finished without a value, and finished with false.
    // The first also fails the test here, so a caller's EXPECT_FALSE can't pass on a task that
    // hangs.
    auto pending = run(std::move(task));
    EXPECT_TRUE(pending->done);
    return pending->done && pending->value && *pending->value;
  }
  void signInAs(const QString& uid) {
    auth->publish(account(uid));
    settle();
  }

  state::ProviderContainer container{scheduler, overrides()};
  state::ProviderSubscription watching;
};

TEST_F(InvitePeopleControllerTest, AFailedCreateKeepsItsLinkIdForTheRetryAndASuccessForgetsIt) {
  // failNext() takes one entry per backend call, after the call was recorded, so this attempt
  // fails and still leaves its id and cap in creates.
  invites->failures.push_back(inviteFailure(InviteFailureCode::tooManyLinks));
  run(controller()->create(3));
  ASSERT_EQ(invites->creates.size(), 1u);
  const QString firstId = invites->creates[0].linkId;
  EXPECT_EQ(firstId.size(), 20);
  EXPECT_FALSE(state().creating);
  EXPECT_EQ(state().pendingLinkId, firstId);
  EXPECT_EQ(state().createErrorMessage, InviteFailure(InviteFailureCode::tooManyLinks).message());
  EXPECT_TRUE(telemetry->reasons.isEmpty());  // an invite failure is not recorded

  controller()->setCap(5);  // a changed cap keeps the id
  // The held latch parks the second create after it was recorded and before it can succeed, which
  // is the moment when creating is true.
  invites->latch.hold();
  run(controller()->create(5));
  EXPECT_TRUE(state().creating);
  EXPECT_EQ(state().createErrorMessage, std::nullopt);  // cleared as the attempt starts
  controller()->setCap(7);                              // frozen while creating
  EXPECT_EQ(state().cap, 5);
  invites->latch.open();
  settle();
  ASSERT_EQ(invites->creates.size(), 2u);
  // Both attempts carry one id with different caps: firstId with 3, then firstId with 5. The 7 set
  // during the attempt reaches neither the call nor the state.
  EXPECT_EQ(invites->creates[1].linkId, firstId);
  EXPECT_EQ(invites->creates[1].cap, 5);
  ASSERT_TRUE(state().created);
  EXPECT_EQ(state().created->linkId, firstId);
  EXPECT_EQ(state().pendingLinkId, std::nullopt);

  controller()->startAnother();
  run(controller()->create(1));
  EXPECT_NE(invites->creates[2].linkId, firstId);
}

TEST_F(InvitePeopleControllerTest, AnUnexpectedCreateFailureIsRecordedAndReadsTryAgain) {
  // A runtime_error is no InviteFailure, so it gets a general text instead of a message of its
  // own, and an entry in telemetry.
  invites->failures.push_back(std::make_exception_ptr(std::runtime_error("boom")));
  run(controller()->create(2));
  EXPECT_EQ(state().createErrorMessage, QStringLiteral("Something went wrong. Try again."));
  EXPECT_EQ(telemetry->reasons, QStringList{"invite link"});
}

TEST_F(InvitePeopleControllerTest, CapsAreClampedAndGroupCapsParsed) {
  controller()->setCap(0);
  EXPECT_EQ(state().cap, 1);
  controller()->setCap(10001);
  EXPECT_EQ(state().cap, 10000);

  controller()->setGroupCap("12");  // ignored for a personal link
  EXPECT_EQ(state().cap, 10000);
  controller()->setAnonymous(true);  // no group permission: nothing changes
  EXPECT_FALSE(state().anonymous);

  groupAllowed = true;
  // The override reads groupAllowed when the provider is computed, so changing the flag alone
  // would leave the earlier false in place; invalidating makes it compute again.
  container.invalidate(canCreateGroupInvitesProvider);
  controller()->setAnonymous(true);
  EXPECT_TRUE(state().anonymous);
  EXPECT_EQ(state().cap, 10);
  struct Case {
    const char* text;
    qint64 cap;
  };
  // Text that isn't a positive whole number gives cap 0 instead of keeping the last good value.
  // The largest case is 2^53 - 1, far above the 10000 at which setCap() stops, so that bound
  // doesn't hold for group links.
  for (const Case& c : {Case{"", 0}, Case{"0", 0}, Case{"-3", 0}, Case{"2.5", 0}, Case{"ten", 0},
                        Case{" 42 ", 42}, Case{"9007199254740991", 9007199254740991}}) {
    controller()->setGroupCap(c.text);
    EXPECT_EQ(state().cap, c.cap) << c.text;
  }
  controller()->setGroupCap("");
  run(controller()->create(0));
  EXPECT_TRUE(invites->creates.empty());  // a group link of cap 0 is refused without a message
  EXPECT_EQ(state().createErrorMessage, std::nullopt);
  // create() goes by its argument: state().cap is still 0 from the refused text, yet 9 is sent.
  run(controller()->create(9));
  ASSERT_EQ(invites->creates.size(), 1u);
  EXPECT_TRUE(invites->creates[0].anonymous);
}

TEST_F(InvitePeopleControllerTest, SwitchingTheKindResetsCapPendingIdAndCreateErrorOnly) {
  groupAllowed = true;
  container.invalidate(canCreateGroupInvitesProvider);
  run(controller()->create(4));  // created
  // Queued only after the first create has finished, or that one would take the failure. The
  // second create then leaves both a pending id and a create error for the switch to clear.
  invites->failures.push_back(inviteFailure(InviteFailureCode::invalidCap));
  controller()->startAnother();
  run(controller()->create(4));
  ASSERT_TRUE(state().pendingLinkId);
  controller()->setCap(3);
  controller()->setAnonymous(false);
  EXPECT_EQ(state().cap, 10);
  EXPECT_EQ(state().pendingLinkId, std::nullopt);
  EXPECT_EQ(state().createErrorMessage, std::nullopt);
}

TEST_F(InvitePeopleControllerTest, TurningOffClosesTheCreatedCardOnlyOnSuccessAndOncePerLink) {
  run(controller()->create(2));
  const QString id = state().created->linkId;
  invites->latch.hold();
  // The first call is recorded and parks at the latch with its id in revoking; the second finds
  // the id there and returns without reaching the backend.
  run(controller()->revoke(id));
  run(controller()->revoke(id));  // in flight already
  EXPECT_EQ(invites->revokes.size(), 1);
  EXPECT_TRUE(state().revoking.contains(id));
  invites->failures.push_back(std::make_exception_ptr(std::runtime_error("down")));
  invites->latch.open();
  settle();
  EXPECT_TRUE(state().created);
  EXPECT_TRUE(state().revoking.isEmpty());
  EXPECT_EQ(state().errorMessage, QStringLiteral("Something went wrong. Try again."));
  EXPECT_EQ(telemetry->reasons, QStringList{"turn off"});

  controller()->clearError();
  EXPECT_EQ(state().errorMessage, std::nullopt);
  // The failure took the id out of revoking, otherwise this repeat would be dropped like the
  // second call above. The script is empty now, so it succeeds and closes the card.
  run(controller()->revoke(id));
  EXPECT_EQ(state().created, std::nullopt);
  EXPECT_EQ(state().errorMessage, std::nullopt);
}

TEST_F(InvitePeopleControllerTest, ClearErrorLeavesTheCreateErrorAlone) {
  invites->failures.push_back(inviteFailure(InviteFailureCode::network));
  run(controller()->create(1));
  // The page keeps two error fields: the failed create fills createErrorMessage, the failed copy
  // errorMessage. Only the copy's runtime_error is recorded, so the list holds "copy" alone.
  share->fail = true;
  EXPECT_FALSE(ran(controller()->copy(InviteLink{.token = "tok"})));
  EXPECT_EQ(telemetry->reasons, QStringList{"copy"});
  ASSERT_TRUE(state().errorMessage);
  controller()->clearError();
  EXPECT_EQ(state().errorMessage, std::nullopt);
  EXPECT_TRUE(state().createErrorMessage);
}

TEST_F(InvitePeopleControllerTest, CopyPutsOnlyTheBareAddressOnTheClipboard) {
  const InviteLink link{.linkId = "l1", .token = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ_-01234", .cap = 3};
  EXPECT_TRUE(ran(controller()->copy(link)));
  EXPECT_EQ(share->copied, QStringList{link.url()});
  EXPECT_EQ(state().errorMessage, std::nullopt);
}

TEST_F(InvitePeopleControllerTest, AnotherAccountStartsAfreshAndGetsNoOutcomeOfTheFirst) {
  run(controller()->create(2));
  const QString id = state().created->linkId;
  controller()->setCap(6);
  // Both calls start as ann and park, so their answers come only after bob has signed in. The two
  // failures queued below serve one call each.
  invites->latch.hold();
  run(controller()->create(6));
  run(controller()->revoke(id));
  signInAs("bob");
  EXPECT_EQ(state(), InvitePeopleState{});
  invites->failures.push_back(inviteFailure(InviteFailureCode::network));
  invites->failures.push_back(inviteFailure(InviteFailureCode::network));
  invites->latch.open();
  settle();
  // Neither the create nor the failed turn-off of ann's link writes into bob's state.
  EXPECT_EQ(state(), InvitePeopleState{});

  share->fail = true;
  EXPECT_FALSE(ran(controller()->copy(InviteLink{.token = "t"})));
  EXPECT_TRUE(state().errorMessage);  // the same account still hears of its own failure
}

class InviteEmailControllerTest : public InvitePeopleControllerTest {
 protected:
  // Replaces the base SetUp() without calling it, so watching stays empty and only the e-mail
  // provider is watched. That provider is keyed by link id, so the listen, mailer() and mail()
  // must use the same key to reach the same state.
  void SetUp() override {
    auth->current = account("ann");
    emailWatch = container.listen(inviteEmailControllerProvider("link-1"), [](const auto*, const auto&) {});
    settle();
  }
  std::shared_ptr<InviteEmailController> mailer() {
    return container.notifier(inviteEmailControllerProvider("link-1"));
  }
  InviteEmailState mail() { return container.read(inviteEmailControllerProvider("link-1")); }
  state::ProviderSubscription emailWatch;
};

TEST_F(InviteEmailControllerTest, SendsTheTrimmedAddressInItsCaseAndShowsWhereItWent) {
  invites->latch.hold();
  run(mailer()->send("  Zoe@Example.com "));
  EXPECT_TRUE(mail().sending);
  run(mailer()->send("other@example.com"));  // one at a time
  invites->latch.open();
  settle();
  // The double writes link id, a blank and the address. One entry shows that the outer blanks were
  // trimmed, the capitals kept and the second send dropped.
  EXPECT_EQ(invites->emails, QStringList{"link-1 Zoe@Example.com"});
  EXPECT_EQ(mail(), (InviteEmailState{.sentTo = QStringLiteral("Zoe@Example.com")}));
  mailer()->reset();
  EXPECT_EQ(mail(), InviteEmailState{});
}

TEST_F(InviteEmailControllerTest, FailuresGiveTheirMessageAndOnlyUnexpectedOnesAreRecorded) {
  invites->failures.push_back(inviteFailure(InviteFailureCode::recentlyEmailed));
  run(mailer()->send("a@example.com"));
  EXPECT_EQ(mail().errorMessage, InviteFailure(InviteFailureCode::recentlyEmailed).message());
  EXPECT_TRUE(telemetry->reasons.isEmpty());
  mailer()->clearError();
  EXPECT_EQ(mail(), InviteEmailState{});

  invites->failures.push_back(std::make_exception_ptr(std::runtime_error("boom")));
  run(mailer()->send("a@example.com"));
  EXPECT_EQ(mail().errorMessage, QStringLiteral("Something went wrong. Try again."));
  EXPECT_EQ(telemetry->reasons, QStringList{"invite email"});
}

TEST_F(InviteEmailControllerTest, AnAnswerThatArrivesUnderAnotherAccountShowsNothing) {
  invites->latch.hold();
  run(mailer()->send("a@example.com"));
  signInAs("bob");
  // The script is read when the parked call resumes, so this failure answers ann's request after
  // bob has signed in.
  invites->failures.push_back(inviteFailure(InviteFailureCode::linkInactive));
  invites->latch.open();
  settle();
  EXPECT_EQ(mail(), InviteEmailState{});
}

TEST_F(InviteEmailControllerTest, ClosingTheLastWatcherDropsTheLinksState) {
  run(mailer()->send("a@example.com"));
  ASSERT_TRUE(mail().sentTo);
  // Closing ends the only subscription, and settle() runs the scheduler before the next listen, so
  // the state is dropped in between and the new watcher doesn't pick it up again.
  emailWatch.close();
  settle();
  emailWatch = container.listen(inviteEmailControllerProvider("link-1"), [](const auto*, const auto&) {});
  EXPECT_EQ(mail(), InviteEmailState{});
}

}  // namespace
}  // namespace larkspan
