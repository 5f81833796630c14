/*
 * Exercises the circle providers and the direct message notifier against a fake repository,
 * without a network. A test changes the signed-in member, the inbox or another source, flushes the
 * container so that dependent providers catch up, and then reads their values. The inbox steers
 * much of this: it decides whether a circle is accessible, and with that whether its details and
 * members are queried. The tests that open a direct conversation use ready answers instead, since
 * opening runs as one task that nothing feeds while it is awaited.
 */
#include "core/desktop/windows_functions.h"
#include "features/circles/domain/circle_failure.h"
#include "features/circles/domain/circle_providers.h"
#include "features/circles/domain/direct_messages.h"
#include "features/connections/domain/connection_providers.h"
#include "features/invites/domain/membership_providers.h"
#include "features/profile/domain/profile_providers.h"
#include "platform/state/provider_container.h"
#include "tests/support/task_support.h"
#include "tests/unit/circles/fake_circle_repository.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QJsonObject>

namespace larkspan {
namespace {

using testing::FakeCircleRepository;

// The member gate as a test sets it.
class GateUid : public state::Notifier<std::optional<QString>> {
 public:
  void set(std::optional<QString> uid) { setState(std::move(uid)); }

 protected:
  // Starts signed in, so a test about being signed out has to call setUid(std::nullopt).
  std::optional<QString> build() override { return QStringLiteral("me"); }
};
// The override of connectionUidProvider watches this, so one set() moves the providers that depend
// on it to another member.
const state::NotifierProvider<GateUid> gateUid{QStringLiteral("gateUid")};

DateTime at(qint64 seconds) {
  return DateTime::fromMicrosSinceEpoch(seconds * 1000000);
}

CircleInbox entry(const QString& id, qint64 unread = 0) {
  return CircleInbox{.id = id, .name = id, .updatedAt = at(100), .unreadCount = unread};
}

Circle circle(const QString& id, bool direct, qint64 members, qint64 photos = 0) {
  return Circle{.id = id,
                .name = id,
                .isDirect = direct,
                .memberCount = members,
                .photoCount = photos,
                .createdAt = at(1)};
}

CircleMember member(const QString& uid) {
  return CircleMember{.uid = uid, .joinedAt = at(1)};
}

// The order of the fields matters: the container's overrides use the repository, the profile and
// the incoming requests, so those are built first and destroyed last. The overrides also capture
// `this`, so a World must stay where it was built, and helpers take it by reference.
struct World {
  std::shared_ptr<FakeCircleRepository> repository = std::make_shared<FakeCircleRepository>();
  // Read when currentProfileProvider builds, so a later change shows only after that provider is
  // invalidated.
  std::optional<Profile> profile = Profile{.uid = "me", .displayName = "Ann"};
  state::StreamController<QList<ConnectionRequest>> incoming;
  state::ProviderContainer container{
      nullptr,
      {circleRepositoryProvider.overrideWithValue(repository),
       connectionUidProvider.overrideWith([](state::Ref ref) { return ref.watch(gateUid); }),
       currentProfileProvider.overrideWith(
           [this](state::Ref) { return state::Stream<std::optional<Profile>>::just(profile); }),
       incomingRequestsProvider.overrideWith([this](state::Ref) { return incoming.stream(); })}};

  // The inbox is listened to from the start, as the home rail does, so that what a test adds reaches it.
  state::ProviderSubscription inboxHeld = container.listen(myCirclesProvider, [](const auto&) {});

  void setUid(std::optional<QString> uid) {
    container.notifier(gateUid)->set(std::move(uid));
    container.flush();
  }
  // Sends the whole inbox, not an addition. An entry left out of the next call is gone for the
  // providers, which is how a test leaves a circle.
  void inbox(std::vector<CircleInbox> entries, const QString& uid = "me") {
    repository->inbox(uid).add(entries);
    container.flush();
  }
};

TEST(CircleAccess, FalseWhileTheInboxLoadsOrFailsAndTrueOnlyWhileItHoldsTheCircle) {
  World world;
  int changes = 0;
  // Counts how often the listener is told of a change. The first false is not counted, so the step
  // to true makes 1.
  auto access = world.container.listen(circleAccessProvider("c1"), [&](bool) { ++changes; });
  EXPECT_FALSE(world.container.read(circleAccessProvider("c1")));

  CircleInbox hidden = entry("c1");
  hidden.hidden = true;
  world.inbox({hidden, entry("c2")});
  EXPECT_TRUE(world.container.read(circleAccessProvider("c1"))) << "a hidden entry is accessible";
  EXPECT_EQ(changes, 1);

  // New messages, unread counts and other entries' changes do not reach the rule's watchers.
  hidden.unreadCount = 4;
  world.inbox({hidden, entry("c2", 9)});
  world.inbox({entry("c3"), hidden, entry("c2", 9)});
  EXPECT_EQ(changes, 1);

  // A failed inbox takes access away even though the last list held the circle; the next list on
  // the same stream gives it back.
  world.repository->inbox("me").addError(std::make_exception_ptr(std::runtime_error("offline")));
  world.container.flush();
  EXPECT_FALSE(world.container.read(circleAccessProvider("c1")));
  world.inbox({hidden});
  EXPECT_TRUE(world.container.read(circleAccessProvider("c1")));

  // Another member: false until that member's inbox arrives.
  world.setUid("other");
  EXPECT_FALSE(world.container.read(circleAccessProvider("c1")));
  world.inbox({entry("c1")}, "other");
  EXPECT_TRUE(world.container.read(circleAccessProvider("c1")));
}

TEST(CircleAccess, LeavingACircleEndsItsQueriesAndItsDetailsTurnToNone) {
  World world;
  world.inbox({entry("c1")});
  auto details = world.container.listen(circleDetailsProvider("c1"), [](const auto&) {});
  auto members = world.container.listen(circleMembersProvider("c1"), [](const auto&) {});
  world.container.flush();
  EXPECT_EQ(world.repository->circle("c1").listenerCount(), 1);
  EXPECT_EQ(world.repository->members("c1").listenerCount(), 1);
  world.repository->circle("c1").add(circle("c1", false, 3));
  world.container.flush();
  // data() points to an optional, so there are two questions: whether a value has loaded, and
  // whether that value holds a circle.
  ASSERT_TRUE(world.container.read(circleDetailsProvider("c1")).data());
  EXPECT_EQ((*world.container.read(circleDetailsProvider("c1")).data())->memberCount, 3);

  // An unread count changes nothing for the circle's sources: the same single query stays.
  world.inbox({entry("c1", 5)});
  EXPECT_EQ(world.repository->circle("c1").listenerCount(), 1);

  // The test still listens to both providers here, so it is the lost access that ends the queries
  // and not a lost listener.
  world.inbox({});
  EXPECT_EQ(world.repository->circle("c1").listenerCount(), 0);
  EXPECT_EQ(world.repository->members("c1").listenerCount(), 0);
  const auto gone = world.container.read(circleDetailsProvider("c1"));
  // A circle that was left reads as loaded with no circle, which differs from one that is still
  // loading or has failed.
  ASSERT_TRUE(gone.data());
  EXPECT_EQ(*gone.data(), std::nullopt);
  EXPECT_TRUE(world.container.read(circleMembersProvider("c1")).data()->empty());
}

TEST(CircleState, WithoutAMemberNothingIsQueriedAndEverythingIsEmpty) {
  World world;
  world.setUid(std::nullopt);
  // The inbox listener held since construction may already have counted a read, so the counter
  // starts again here.
  world.repository->reads = 0;
  auto inbox = world.container.listen(myCirclesProvider, [](const auto&) {});
  auto invitations = world.container.listen(circleInvitationsProvider, [](const auto&) {});
  auto details = world.container.listen(circleDetailsProvider("c1"), [](const auto&) {});
  world.container.flush();
  EXPECT_TRUE(world.container.read(myCirclesProvider).data()->empty());
  EXPECT_TRUE(world.container.read(listedCirclesProvider).data()->empty());
  EXPECT_TRUE(world.container.read(circleInvitationsProvider).data()->empty());
  EXPECT_EQ(*world.container.read(circleDetailsProvider("c1")).data(), std::nullopt);
  EXPECT_EQ(world.container.read(pendingInvitationsCountProvider), 0);
  EXPECT_EQ(world.repository->reads, 0);
  // The fake counts no read for invitations, so their absence is checked through the listeners.
  EXPECT_EQ(world.repository->invitations("me").listenerCount(), 0);
}

TEST(CircleState, TheListedInboxLeavesOutHiddenEntriesAndPassesFailuresOn) {
  World world;
  auto listed = world.container.listen(listedCirclesProvider, [](const auto&) {});
  EXPECT_TRUE(world.container.read(listedCirclesProvider).isLoading());
  CircleInbox hidden = entry("h");
  hidden.hidden = true;
  CircleInbox archived = entry("a");
  archived.archivedAt = at(5);
  world.inbox({entry("x"), hidden, archived});
  const auto value = world.container.read(listedCirclesProvider);
  ASSERT_TRUE(value.data());
  // Of x, h and a only the hidden h drops out. An archived entry stays listed, and the order is
  // kept.
  ASSERT_EQ(value.data()->size(), 2u);
  EXPECT_EQ((*value.data())[1].id, "a");
  world.repository->inbox("me").addError(std::make_exception_ptr(std::runtime_error("bad document")));
  world.container.flush();
  EXPECT_TRUE(world.container.read(listedCirclesProvider).hasError());
}

TEST(CircleState, ArchivePromptsFollowEndedGetTogethersAndTheKeptSet) {
  World world;
  const QDateTime now = QDateTime::fromSecsSinceEpoch(10000);
  // Sets an end the given number of seconds before `now`, which is second 10000: "nine" ends at
  // 2800, "ten" at 6400 and "second" at 9999.
  auto ended = [&](const QString& id, qint64 secondsBefore) {
    CircleInbox e = entry(id);
    e.eventEndsAt = DateTime::fromQDateTime(now.addSecs(-secondsBefore));
    return e;
  };
  CircleInbox archived = ended("archived", 100);
  archived.archivedAt = at(1);
  world.inbox(
      {ended("ten", 3600), ended("nine", 7200), ended("now", 0), ended("second", 1), archived, entry("x")});
  auto ready = world.container.listen(archiveReadyProvider(now), [](const auto&) {});
  auto ids = [&] {
    QStringList out;
    for (const auto& e : world.container.read(archiveReadyProvider(now)))
      out << e.id;
    return out;
  };
  // The earliest end comes first. "now" is missing because an end equal to the current time does
  // not count as past, "x" because it has no end, and "archived" because it is archived already.
  EXPECT_EQ(ids(), (QStringList{"nine", "ten", "second"}));
  world.container.notifier(keptActiveProvider)->keep("second");
  world.container.notifier(keptActiveProvider)->keep("second");
  world.container.flush();
  EXPECT_EQ(ids(), (QStringList{"nine", "ten"}));
  EXPECT_EQ(world.container.read(keptActiveProvider), (std::vector<QString>{"second"}));
}

TEST(CircleState, ArchivedHoldingsSumThePhotosOfLoadedCircles) {
  World world;
  auto archivedEntry = [](const QString& id) {
    CircleInbox e = entry(id);
    e.archivedAt = at(2);
    return e;
  };
  world.inbox({archivedEntry("a"), archivedEntry("b"), archivedEntry("c"), entry("open")});
  auto holdings = world.container.listen(archivedHoldingsProvider, [](const auto&) {});
  world.container.flush();
  world.repository->circle("a").add(circle("a", false, 2, 3));
  world.repository->circle("b").add(circle("b", false, 2, 5));
  world.container.flush();
  // c is archived but not loaded, so it counts among the 3 circles and adds no photos yet: 3 + 5 =
  // 8, then 10 once its 2 arrive.
  EXPECT_EQ(world.container.read(archivedHoldingsProvider), (ArchivedHoldings{3, 8}));
  world.repository->circle("c").add(circle("c", false, 2, 2));
  world.container.flush();
  EXPECT_EQ(world.container.read(archivedHoldingsProvider), (ArchivedHoldings{3, 10}));
  EXPECT_EQ(world.repository->circle("open").listenerCount(), 0);
}

TEST(CircleState, ThePendingCountAddsTheLoadedInvitationsAndIncomingRequests) {
  World world;
  auto count = world.container.listen(pendingInvitationsCountProvider, [](int) {});
  EXPECT_EQ(world.container.read(pendingInvitationsCountProvider), 0);
  const CircleInvitation invitation{.id = "c",
                                    .invitationId = "i",
                                    .name = "N",
                                    .invitedByUid = "u",
                                    .invitedByName = "Ann",
                                    .createdAt = at(1)};
  // The same invitation sent twice counts as 2; duplicates are not removed.
  world.repository->invitations("me").add({invitation, invitation});
  world.container.flush();
  EXPECT_EQ(world.container.read(pendingInvitationsCountProvider), 2) << "requests not loaded count 0";
  world.incoming.add({ConnectionRequest{.id = "r1", .fromUid = "kim", .toUid = "me"}});
  world.container.flush();
  EXPECT_EQ(world.container.read(pendingInvitationsCountProvider), 3);
  world.incoming.addError(std::make_exception_ptr(std::runtime_error("offline")));
  world.container.flush();
  EXPECT_EQ(world.container.read(pendingInvitationsCountProvider), 2) << "a failed list counts 0";
}

TEST(DirectPartner, ComesFromTheMembersOrFromTheInboxWhileTheMemberIsAlone) {
  World world;
  CircleInbox alone = entry("alone");
  alone.directPartnerUid = "sam";
  world.inbox({alone, entry("both"), entry("group"), entry("crowd")});
  // Held to the end of the test so that the providers stay listened to while their sources are
  // fed.
  std::vector<state::ProviderSubscription> held;
  for (const char* id : {"alone", "both", "group", "crowd", "unknown"})
    held.push_back(world.container.listen(directPartnerProvider(id), [](const auto&) {}));
  world.container.flush();
  EXPECT_EQ(world.container.read(directPartnerProvider("alone")), std::nullopt) << "still loading";
  // Members are read only once the circle is known to be direct.
  world.repository->circle("alone").add(circle("alone", true, 1));
  world.repository->circle("both").add(circle("both", true, 2));
  world.repository->circle("group").add(circle("group", false, 2));
  world.repository->circle("crowd").add(circle("crowd", true, 3));
  world.container.flush();
  EXPECT_EQ(world.repository->members("group").listenerCount(), 0);
  world.repository->members("alone").add({member("me")});
  world.repository->members("both").add({member("me"), member("kim")});
  world.repository->members("crowd").add({member("me"), member("kim"), member("lee")});
  world.container.flush();
  // A direct circle of two names the other member. While the member is alone in it, the partner
  // comes from the inbox entry, here "sam". Three members leave no single partner, so "crowd"
  // gives none although it is marked direct, and "unknown" gives none because the inbox has no
  // such entry.
  EXPECT_EQ(world.container.read(directPartnerProvider("alone")), "sam");
  EXPECT_EQ(world.container.read(directPartnerProvider("both")), "kim");
  EXPECT_EQ(world.container.read(directPartnerProvider("group")), std::nullopt);
  EXPECT_EQ(world.container.read(directPartnerProvider("crowd")), std::nullopt);
  EXPECT_EQ(world.container.read(directPartnerProvider("unknown")), std::nullopt);
}

// Waits for the open to finish and passes its failure on. The default name ends in a space so that
// a test can show it is trimmed, as in "Ann & Sam".
QString openDirect(World& world, const QString& partner, const QString& name = "Sam ") {
  return testing::run(world.container.notifier(directMessagesProvider)->open(partner, name));
}

TEST(DirectMessages, ReusesTheDirectCircleFoundNewestFirstAndNeverAGroup) {
  World world;
  CircleInbox waiting = entry("waiting");
  waiting.directPartnerUid = "sam";
  world.repository->inboxAnswers["me"] = {entry("group"), entry("withKim"), waiting, entry("joined")};
  world.repository->circleAnswers = {{"group", circle("group", false, 2)},
                                     {"withKim", circle("withKim", true, 2)},
                                     {"waiting", circle("waiting", true, 1)},
                                     {"joined", circle("joined", true, 2)}};
  // "group" also holds sam but is not direct, so it must be passed over; "withKim" is direct but
  // with somebody else.
  world.repository->memberAnswers = {{"group", {member("me"), member("sam")}},
                                     {"withKim", {member("me"), member("kim")}},
                                     {"waiting", {member("me")}},
                                     {"joined", {member("me"), member("lee")}}};
  // sam is not among the members of "waiting", so it is matched through directPartnerUid in its
  // inbox entry, while "joined" is matched through its member list.
  EXPECT_EQ(openDirect(world, "sam"), "waiting");
  EXPECT_EQ(openDirect(world, "lee"), "joined");
  EXPECT_TRUE(world.repository->requests.empty());
}

TEST(DirectMessages, CreatesANamedDirectCircleAndResendsTheSameIdAfterANetworkFailure) {
  World world;
  world.repository->inboxAnswers["me"] = {entry("group")};
  world.repository->circleAnswers = {{"group", circle("group", false, 2)}};
  world.repository->memberAnswers = {{"group", {member("me"), member("sam")}}};
  int failures = 1;
  // The first request fails and the next ones succeed, as failures goes from 1 to 0 and then
  // below. The fake records a request before calling this, so the failed one is in the list too.
  world.repository->answer = [&](const FakeCircleRepository::Request&) {
    if (failures-- > 0)
      throw CircleFailure::unreachable();
  };
  EXPECT_THROW(openDirect(world, "sam"), CircleFailure);
  const QString created = openDirect(world, "sam");
  ASSERT_EQ(world.repository->requests.size(), 2u);
  // After a network failure the sender cannot know whether the first attempt arrived. Repeating
  // the id marks the retry as the same circle; a fresh id could make a second one.
  EXPECT_EQ(world.repository->requests[0].id, world.repository->requests[1].id);
  EXPECT_EQ(world.repository->requests[1].id, created);
  EXPECT_EQ(world.repository->requests[1].text, "Ann & Sam");
  EXPECT_EQ(world.repository->requests[1].uids, QStringList{"sam"});
  EXPECT_TRUE(world.repository->requests[1].flag) << "marked direct";
  EXPECT_TRUE(world.container.notifier(directMessagesProvider)->pendingCircleIds().isEmpty());

  // Without a profile the member's own half of the name becomes "Me".
  world.profile.reset();
  world.container.invalidate(currentProfileProvider);
  openDirect(world, "kim", " Kim Lee ");
  EXPECT_EQ(world.repository->requests.back().text, "Me & Kim Lee");
}

TEST(DirectMessages, AnIdThatCannotBeRetriedIsForgottenAndIdsAreKeptPerMember) {
  World world;
  // Even an empty inbox needs an entry here. Without one the fake returns the stream of a
  // controller that nothing feeds, and open would have no inbox to search.
  world.repository->inboxAnswers["me"] = {};
  world.repository->inboxAnswers["other"] = {};
  world.repository->answer = [](const FakeCircleRepository::Request&) {
    // Goes through circleFailureFor so that the application's own mapping decides whether the
    // failure can be retried.
    throw circleFailureFor(std::make_exception_ptr(
        WindowsFunctionsException("already-exists", "m", QJsonObject{{"reason", "id-conflict"}})));
  };
  EXPECT_THROW(openDirect(world, "sam"), CircleFailure);
  world.repository->answer = [](const FakeCircleRepository::Request&) { throw CircleFailure::unreachable(); };
  EXPECT_THROW(openDirect(world, "sam"), CircleFailure);
  EXPECT_NE(world.repository->requests[0].id, world.repository->requests[1].id)
      << "a used id is not sent again";

  // The new profile must be in place before the provider is invalidated, or the rebuild would read
  // Ann again.
  world.profile = Profile{.uid = "other", .displayName = "Bo"};
  world.setUid("other");
  world.container.invalidate(currentProfileProvider);
  EXPECT_THROW(openDirect(world, "sam"), CircleFailure);
  EXPECT_NE(world.repository->requests[2].id, world.repository->requests[1].id) << "another member's attempt";
  // One id for "me" and one for "other": the id refused as a conflict was dropped, while changing
  // the member did not drop the first member's pending one.
  EXPECT_EQ(world.container.notifier(directMessagesProvider)->pendingCircleIds().size(), 2);
}

TEST(DirectMessages, SignedOutFailsBeforeReadingAnything) {
  World world;
  world.setUid(std::nullopt);
  // Taken after signing out, because that change may itself cause reads.
  const int before = world.repository->reads;
  try {
    openDirect(world, "sam");
    FAIL() << "opened while signed out";
  } catch (const base::Failure& failure) {
    EXPECT_EQ(failure.message(), "Signed out.");
  }
  EXPECT_EQ(world.repository->reads, before);
}

}  // namespace
}  // namespace larkspan
