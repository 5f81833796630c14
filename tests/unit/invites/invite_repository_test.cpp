// The membership record on the in-memory document database, the invite functions over a scripted callable
// runner, the member's links as a live query, and the providers over them.

#include "core/desktop/windows_functions.h"
#include "features/auth/domain/auth_providers.h"
#include "features/invites/data/firebase_invite_repository.h"
#include "features/invites/data/firestore_membership_repository.h"
#include "features/invites/domain/invite_failure.h"
#include "features/invites/domain/invite_providers.h"
#include "features/invites/domain/membership_providers.h"
#include "features/profile/domain/profile_providers.h"
#include "platform/base/fake_scheduler.h"
#include "platform/state/provider_container.h"
#include "platform/state/stream_controller.h"
#include "tests/support/auth_user_support.h"
#include "tests/support/task_support.h"
#include "tests/unit/firestore/firestore_test_support.h"

#include <gtest/gtest.h>

#include <QJsonObject>

#include <deque>

namespace larkspan {
namespace {

using fb::firestore::MapValue;
using fb::firestore::Timestamp;
using fb::firestore::testing::settle;
using fb::firestore::testing::waitUntil;
using testing::user;

const QString kToken = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJ_-01234");

// Collects what a stream delivers. The callbacks capture this, so a Recorder has to stay where it
// was built. The two vectors are declared before subscription and so exist before listen() runs,
// which matters for a stream that delivers during listen().
template <class T>
struct Recorder {
  explicit Recorder(const state::Stream<T>& stream)
      : subscription(stream.listen({[this](T v) { values.push_back(std::move(v)); },
                                    [this](std::exception_ptr e) { errors.push_back(e); }, nullptr})) {}
  std::vector<T> values;
  std::vector<std::exception_ptr> errors;
  state::StreamSubscription subscription;
};

class MembershipRepositoryTest : public fb::firestore::testing::ClientFixture {
 protected:
  std::shared_ptr<fb::firestore::Firestore> db = makeClient();
  FirestoreMembershipRepository repository{db};
};

TEST_F(MembershipRepositoryTest, StaysSilentUntilTheServerConfirmsAMissingRecord) {
  // Offline, the client can't tell a record that doesn't exist from one it hasn't fetched, so
  // watchMembership() must send nothing; an early nullopt would read as no membership.
  server.setOnline(false);
  Recorder<std::optional<Membership>> recorder(repository.watchMembership("u1"));
  settle();
  EXPECT_TRUE(recorder.values.empty());
  server.setOnline(true);
  ASSERT_TRUE(waitUntil([&] {
    // Runs the scheduler's queued work on each poll, so that what the client has scheduled gets
    // done while this waits.
    scheduler.runAll();
    return !recorder.values.empty();
  }));
  settle();
  // The one value is an empty optional: the stream has answered, and the answer is that there is
  // no membership.
  ASSERT_EQ(recorder.values.size(), 1u);
  EXPECT_EQ(recorder.values[0], std::nullopt);
}

TEST_F(MembershipRepositoryTest, ARecordArrivesOnceAndAWriteByTheBackendFollows) {
  server.setDocument("users/u1/private/account", MapValue{{"joinedAt", Timestamp(1'700'000'000, 0)}});
  Recorder<std::optional<Membership>> recorder(repository.watchMembership("u1"));
  ASSERT_TRUE(waitUntil([&] { return !recorder.values.empty(); }));
  // Gives a second, unwanted value time to arrive; without it the count could be taken too early.
  settle();
  ASSERT_EQ(recorder.values.size(), 1u);  // metadata-only changes give no second value
  ASSERT_TRUE(recorder.values[0]);
  EXPECT_EQ(recorder.values[0]->uid, "u1");
  EXPECT_FALSE(recorder.values[0]->isAdmin);

  // joinedAt is written again because a document without it reads as no membership at all.
  server.setDocument("users/u1/private/account",
                     MapValue{{"joinedAt", Timestamp(1'700'000'000, 0)}, {"isAdmin", true}});
  ASSERT_TRUE(waitUntil([&] { return recorder.values.size() == 2; }));
  EXPECT_TRUE(recorder.values[1]->isAdmin);
}

TEST_F(MembershipRepositoryTest, AnIdThatIsNoPathSegmentFailsBeforeAnyPath) {
  // The second id has a slash: in place of u1 in users/u1/private/account it would give
  // users/u1/private/private/account, another place. The error is there as soon as listening
  // starts, so no settle() is needed.
  for (const QString& uid : {QString(), QStringLiteral("u1/private")}) {
    Recorder<std::optional<Membership>> recorder(repository.watchMembership(uid));
    EXPECT_TRUE(recorder.values.empty());
    EXPECT_EQ(recorder.errors.size(), 1u);
  }
}

// Answers each call with the next scripted reply, recording names and payloads.
struct ScriptedCalls {
  struct Call {
    QString name;
    QVariantMap payload;
  };
  // The lambda points back to this object, which must therefore outlive the use of the runner. As
  // a coroutine, the lambda reads that pointer through the lambda object itself, so the runner too
  // has to live until the call has finished.
  InviteCallableRunner runner() {
    return [this](QString name, QVariantMap payload) -> QCoro::Task<QJsonValue> {
      calls.push_back({name, payload});
      // With no reply left the call answers null, which is enough for a call whose answer isn't
      // looked at.
      auto next = replies.empty() ? QJsonValue() : replies.front();
      if (!replies.empty())
        replies.pop_front();
      // Checked after recording, so a refused call still shows in calls. Unlike replies, failure
      // isn't used up: once set, it fails the calls that follow too.
      if (failure)
        std::rethrow_exception(failure);
      co_return next;
    };
  }
  std::vector<Call> calls;
  std::deque<QJsonValue> replies;
  std::exception_ptr failure;
};

class InviteRepositoryTest : public fb::firestore::testing::ClientFixture {
 protected:
  std::shared_ptr<fb::firestore::Firestore> db = makeClient();
  ScriptedCalls backend;
  // Members are built in order, so backend and db must stay above the repository made from them.
  FirebaseInviteRepository repository{backend.runner(), db};
};

// Answers with L1 and cap 5 whatever was asked; only the kind of link varies. Times are ISO text
// here, where the stored documents below use Timestamps, and uses is missing, which reads as 0.
QJsonObject linkJson(bool anonymous) {
  return QJsonObject{{"linkId", "L1"},
                     {"token", kToken},
                     {"anonymous", anonymous},
                     {"cap", 5},
                     {"createdAt", "2030-01-01T00:00:00Z"},
                     {"expiresAt", "2030-01-08T00:00:00Z"}};
}

TEST_F(InviteRepositoryTest, PayloadsOfTheCalls) {
  backend.replies = {QJsonObject{{"link", linkJson(true)}}, QJsonObject{{"link", linkJson(false)}}};
  // createInviteLink() checks the kind in the answer against the one asked for, so the two replies
  // must come in this order.
  EXPECT_TRUE(testing::run(repository.createInviteLink("L1", 5, true)).anonymous);
  testing::run(repository.createInviteLink("L2", 3, false));
  ASSERT_EQ(backend.calls.size(), 2u);
  EXPECT_EQ(backend.calls[0].name, "createInviteLink");
  EXPECT_EQ(backend.calls[0].payload.value("anonymous"), QVariant(true));
  // For a personal link the key is left out, not sent as false.
  EXPECT_FALSE(backend.calls[1].payload.contains("anonymous"));
  EXPECT_EQ(backend.calls[1].payload.value("linkId"), "L2");
  EXPECT_EQ(backend.calls[1].payload.value("cap").toLongLong(), 3);

  testing::run(repository.sendInviteEmail("L1", "b@example.com"));
  EXPECT_EQ(backend.calls.back().name, "sendInviteEmail");
  EXPECT_EQ(backend.calls.back().payload.value("email"), "b@example.com");
}

TEST_F(InviteRepositoryTest, AMalformedTokenIsPreviewedWithoutACall) {
  // One character short of the 43 a token has, so the answer is the unusable preview and the
  // runner isn't reached.
  const InvitePreview preview = testing::run(repository.previewInviteLink(kToken.left(42)));
  EXPECT_EQ(preview, InvitePreview::unusable());
  EXPECT_TRUE(backend.calls.empty());
}

TEST_F(InviteRepositoryTest, CreatedLinkFailures) {
  // The first answer has no link in it. The second is readable but describes a personal link where
  // a group link was asked for, so handing it on would give the caller the wrong kind.
  backend.replies = {QJsonObject{{"ok", true}}, QJsonObject{{"link", linkJson(false)}}};
  EXPECT_EQ(testing::failureOf<InviteFailure>(repository.createInviteLink("L1", 5, false)),
            InviteFailure(InviteFailureCode::unknown, "bad-response"));
  EXPECT_EQ(testing::failureOf<InviteFailure>(repository.createInviteLink("L1", 5, true)),
            InviteFailure(InviteFailureCode::unknown));
}

TEST_F(InviteRepositoryTest, CallableRefusalsBecomeInviteFailures) {
  // The reason in the details picks the InviteFailureCode, while the function's own status,
  // resource-exhausted, goes along as the failure's second argument.
  backend.failure = std::make_exception_ptr(
      WindowsFunctionsException("resource-exhausted", "full", QJsonObject{{"reason", "full"}}));
  EXPECT_EQ(testing::failureOf<InviteFailure>(repository.startInviteSignup(kToken)),
            InviteFailure(InviteFailureCode::full, "resource-exhausted"));
}

TEST_F(InviteRepositoryTest, LinksAreListedNewestFirstUnderTheirDocumentIds) {
  // Makes 150 links, each created one second after the one before, with ids padded to three
  // digits: i = 7 gives L007. The stored linkId is the same in them all, so a right id in the
  // result can only come from the document's name.
  for (int i = 0; i < 150; ++i) {
    server.setDocument(QStringLiteral("users/u1/inviteLinks/L%1").arg(i, 3, 10, QChar('0')),
                       MapValue{{"linkId", "stored"},
                                {"token", kToken},
                                {"cap", 1},
                                {"createdAt", Timestamp(1'700'000'000 + i, 0)},
                                {"expiresAt", Timestamp(1'800'000'000, 0)}});
  }
  Recorder<std::vector<InviteLink>> recorder(repository.watchInviteLinks("u1"));
  ASSERT_TRUE(waitUntil([&] { return !recorder.values.empty(); }));
  const auto& links = recorder.values.back();
  // The list stops at 100, so newest first it runs from L149 down to L050 and the 50 oldest are
  // left out.
  ASSERT_EQ(links.size(), 100u);
  EXPECT_EQ(links.front().linkId, "L149");
  EXPECT_EQ(links.back().linkId, "L050");
}

TEST_F(InviteRepositoryTest, AnUnreadableLinkFailsTheWholeSnapshot) {
  // This document has no token, which the link reader refuses. The stream then reports an error
  // instead of a list without the link.
  server.setDocument("users/u1/inviteLinks/L1", MapValue{{"cap", 1},
                                                         {"createdAt", Timestamp(1'700'000'000, 0)},
                                                         {"expiresAt", Timestamp(1'800'000'000, 0)}});
  Recorder<std::vector<InviteLink>> recorder(repository.watchInviteLinks("u1"));
  ASSERT_TRUE(waitUntil([&] { return !recorder.errors.empty(); }));
  EXPECT_TRUE(recorder.values.empty());
}

// The providers over doubles.
class CountingInvites final : public InviteRepository {
 public:
  // Counted before the throw, so a failed fetch shows in allowanceFetches like a good one.
  QCoro::Task<InviteAllowance> getInviteAllowance() override {
    ++allowanceFetches;
    if (failAllowance)
      throw InviteFailure(InviteFailureCode::network);
    co_return InviteAllowance{.limit = 10, .remaining = 10, .available = 10};
  }
  QCoro::Task<InvitePreview> previewInviteLink(QString) override { co_return InvitePreview{}; }
  QCoro::Task<InviteSeat> startInviteSignup(QString) override { co_return InviteSeat{}; }
  QCoro::Task<InviteJoinResult> completeInviteSignup() override { co_return InviteJoinResult{}; }
  QCoro::Task<void> abandonInviteSignup() override { co_return; }
  QCoro::Task<InviteLink> createInviteLink(QString, qint64, bool) override { co_return InviteLink{}; }
  QCoro::Task<void> revokeInviteLink(QString) override { co_return; }
  QCoro::Task<void> sendInviteEmail(QString, QString) override { co_return; }
  // A test pushes lists by hand through this controller, which is how a change in the member's
  // links is played.
  state::Stream<std::vector<InviteLink>> watchInviteLinks(QString) override { return links.stream(); }

  int allowanceFetches = 0;
  bool failAllowance = false;
  state::StreamController<std::vector<InviteLink>> links;
};

TEST(InviteProviders, SignedOutHasNoLinksAtOnce) {
  // There is no scheduler to run, so the empty list has to be there on the first read, not after a
  // loading state.
  state::ProviderContainer container(nullptr, {authStateProvider.overrideWithValue(std::nullopt)});
  const auto links = container.read(myInviteLinksProvider);
  ASSERT_TRUE(links.hasData());
  EXPECT_TRUE(links.data()->empty());
}

TEST(InviteProviders, TheAllowanceRefetchesOnNewLinksAndAMinuteAfterEachFetchButNeverRetries) {
  auto scheduler = std::make_shared<base::FakeScheduler>();
  auto invites = std::make_shared<CountingInvites>();
  invites->failAllowance = true;
  state::ProviderContainer container(
      scheduler, {authStateProvider.overrideWithValue(user("u1", true, {AuthProviderKind::password})),
                  inviteRepositoryProvider.overrideWithValue(invites)});
  // The subscription keeps the allowance provider in use while the clock is moved between the
  // checks.
  auto subscription = container.listen(myInviteAllowanceProvider, [](const auto*, const auto&) {});
  scheduler->runUntilIdle();
  EXPECT_EQ(invites->allowanceFetches, 1);
  EXPECT_TRUE(container.read(myInviteAllowanceProvider).hasError());

  scheduler->advance(std::chrono::seconds(59));
  EXPECT_EQ(invites->allowanceFetches, 1);  // a failure waits for the timer: no automatic retry

  invites->failAllowance = false;
  invites->links.add({});  // a new list of links fetches at once and restarts the timer
  scheduler->runUntilIdle();
  EXPECT_EQ(invites->allowanceFetches, 2);
  // The minute runs from the second fetch, not the first: this step ends 118 seconds after the
  // first fetch, so a timer left over from it would have fired one second in and made the count 3.
  scheduler->advance(std::chrono::seconds(59));
  EXPECT_EQ(invites->allowanceFetches, 2);
  scheduler->advance(std::chrono::seconds(1));
  scheduler->runUntilIdle();
  EXPECT_EQ(invites->allowanceFetches, 3);
  EXPECT_TRUE(container.read(myInviteAllowanceProvider).hasData());
}

using AuthValue = state::AsyncValue<std::optional<AuthUser>>;
using MembershipValue = state::AsyncValue<std::optional<Membership>>;
using ProfileValue = state::AsyncValue<std::optional<Profile>>;

// Carries an error and no earlier data, so reloading() on it gives a retry with nothing to fall
// back on.
template <class T>
state::AsyncValue<T> failed() {
  return state::AsyncValue<T>::failure(
      state::AsyncError(std::make_exception_ptr(std::runtime_error("x")), "test"));
}

TEST(MemberGateRule, CountsOnlyCurrentData) {
  const auto verified = user("u1", true, {AuthProviderKind::password});
  // The e-mail flag is false here; a Google sign-in passes the gate without it, a password one
  // doesn't.
  const auto google = user("u1", false, {AuthProviderKind::google});
  const auto own = MembershipValue::data(Membership{.uid = "u1"});
  const auto profile = ProfileValue::data(Profile{.uid = "u1", .displayName = "Ann"});
  struct Case {
    const char* name;
    AuthValue auth;
    MembershipValue membership;
    ProfileValue profile;
    std::optional<QString> expected;
  };
  // The first row passes, and each refused row spoils one of the three inputs. Data reloading for
  // DependencyChanged may belong to the account before, so it doesn't count; with Refresh the data
  // still gives u1. Membership and profile must also carry the uid of the signed-in account.
  const std::vector<Case> cases = {
      {"verified member with profile", AuthValue::data(verified), own, profile, "u1"},
      {"google without the e-mail flag", AuthValue::data(google), own, profile, "u1"},
      {"auth loading", AuthValue::loading(), own, profile, std::nullopt},
      {"auth failed", failed<std::optional<AuthUser>>(), own, profile, std::nullopt},
      {"unverified password", AuthValue::data(user("u1", false, {AuthProviderKind::password})), own, profile,
       std::nullopt},
      {"membership reloading after a change of account", AuthValue::data(verified),
       own.reloading(state::LoadingReason::DependencyChanged), profile, std::nullopt},
      {"membership refreshing on request keeps its data", AuthValue::data(verified),
       own.reloading(state::LoadingReason::Refresh), profile, "u1"},
      {"membership retrying", AuthValue::data(verified),
       failed<std::optional<Membership>>().reloading(state::LoadingReason::Retry), profile, std::nullopt},
      {"membership of another account", AuthValue::data(verified),
       MembershipValue::data(Membership{.uid = "u2"}), profile, std::nullopt},
      {"no membership", AuthValue::data(verified), MembershipValue::data(std::nullopt), profile,
       std::nullopt},
      {"profile loading", AuthValue::data(verified), own, ProfileValue::loading(), std::nullopt},
      {"profile of another account", AuthValue::data(verified), own, ProfileValue::data(Profile{.uid = "u2"}),
       std::nullopt},
      {"auth reloading after a change of account",
       AuthValue::data(verified).reloading(state::LoadingReason::DependencyChanged), own, profile,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(memberGateUid(c.auth, c.membership, c.profile), c.expected);
  }
}

TEST(GroupInvitePermission, OnlyTheConfiguredVerifiedAdministrator) {
  const QString admin = "admin@larkspan.test";
  auto account = [](QString email, bool verified) {
    AuthUser u = user("u1", verified, {AuthProviderKind::password});
    u.email = email;
    return AuthValue::data(u);
  };
  const auto adminMember = MembershipValue::data(Membership{.uid = "u1", .isAdmin = true});
  struct Case {
    const char* name;
    AuthValue auth;
    MembershipValue membership;
    bool expected;
  };
  // The address is matched without outer blanks and without regard to case, so the first row
  // passes. This rule is stricter than the member gate: a membership reloading for Refresh, which
  // leaves the gate open, refuses the permission.
  const std::vector<Case> cases = {
      {"the administrator", account(" Admin@Larkspan.TEST ", true), adminMember, true},
      {"e-mail not verified", account(admin, false), adminMember, false},
      {"another address", account("b@larkspan.test", true), adminMember, false},
      {"not an admin", account(admin, true), MembershipValue::data(Membership{.uid = "u1"}), false},
      {"admin membership of another uid", account(admin, true),
       MembershipValue::data(Membership{.uid = "u2", .isAdmin = true}), false},
      {"membership reloading", account(admin, true),
       adminMember.reloading(state::LoadingReason::DependencyChanged), false},
      {"membership refreshing", account(admin, true), adminMember.reloading(state::LoadingReason::Refresh),
       false},
      {"signed out", AuthValue::data(std::nullopt), adminMember, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(canCreateGroupInvites(c.auth, c.membership, admin), c.expected);
  }
  EXPECT_FALSE(canCreateGroupInvites(account("", true), adminMember, QString()));
}

}  // namespace
}  // namespace larkspan
