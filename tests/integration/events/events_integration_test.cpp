// Get-togethers against the local backend: Ann makes one in her circle; the backend gives it a circle of its
// own, which her detail page then leads to; Ann's and Bob's answers reach each other live; five days after
// the end the backend's archiving (run through scripts/backend) archives the get-together's circle. Made
// offline, a get-together is saved at once and reaches the backend when the network returns.
#include "core/desktop/windows_functions.h"
#include "core/telemetry/telemetry.h"
#include "features/circles/data/firebase_circle_repository.h"
#include "features/circles/domain/circle_providers.h"
#include "features/events/data/firebase_event_repository.h"
#include "features/events/domain/event_providers.h"
#include "features/events/presentation/event_detail_screen.h"
#include "features/invites/domain/membership_providers.h"
#include "platform/firebase/firestore/api/firestore.h"
#include "platform/state/provider_container.h"
#include "tests/integration/backend/support/member_clients.h"
#include "tests/support/task_support.h"

#include <gtest/gtest.h>
#include <QJsonDocument>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace larkspan {
namespace {

using testing::Account;
using testing::LocalBackend;
using namespace testing::fields;

// The tests write members and their circle straight into the database, then make get-togethers
// through a repository or the composer. What the backend does in return comes back later over live
// streams, whose newest value `Latest` keeps. Checks poll with QTest::qWaitFor, which runs the
// event loop so that deliveries can arrive; a wait that reads the detail page also flushes the
// provider container first. Reads by the second member show what has really reached the backend.
template <class T>
struct Latest {
  // The callback holds `this`, so a Latest must stay where it was built. `value` is declared
  // before `subscription` and so exists before listen() can deliver anything. Errors are dropped
  // here; a failed stream shows only as a wait that runs out.
  explicit Latest(const state::Stream<T>& stream)
      : subscription(
            stream.listen({[this](T v) { value = std::move(v); }, [](std::exception_ptr) {}, nullptr})) {}
  std::optional<T> value;
  state::StreamSubscription subscription;
};

class EventsBackend : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(backend.valid()) << "LARKSPAN_BACKEND_CONFIG is not set";
    ASSERT_TRUE(testing::run(backend.wipe()));
  }

  void write(const QString& path, const QJsonObject& fields) {
    testing::run(backend.writeDocument(path, fields));
  }
  Account member(const QString& email, const QString& name) {
    return testing::run(backend.verifiedMember(email, "correct-horse-7", name));
  }

  // A circle of the given members, as the circle functions leave it.
  void circle(const QString& id, const QString& name, const std::vector<Account>& members) {
    // The count comes from the list, so it agrees with the member documents written below. The
    // list must not be empty, because its first account is named as the creator.
    write(QStringLiteral("circles/%1").arg(id), {{"name", text(name)},
                                                 {"photoPath", none()},
                                                 {"createdBy", text(members.front().uid)},
                                                 {"isDirect", flag(false)},
                                                 {"memberCount", number(static_cast<int>(members.size()))},
                                                 {"mediaCount", number(0)},
                                                 {"photoCount", number(0)},
                                                 {"videoCount", number(0)},
                                                 {"createdAt", now()}});
    // Each person needs two documents: one among the circle's members and one in their own list of
    // circles, which the inbox reads.
    for (const auto& who : members) {
      write(QStringLiteral("circles/%1/members/%2").arg(id, who.uid),
            {{"uid", text(who.uid)}, {"role", text("member")}, {"addedBy", none()}, {"joinedAt", now()}});
      write(QStringLiteral("users/%1/circles/%2").arg(who.uid, id), {{"name", text(name)},
                                                                     {"lastMessagePreview", none()},
                                                                     {"updatedAt", now()},
                                                                     {"unreadCount", number(0)},
                                                                     {"muted", flag(false)},
                                                                     {"archivedAt", none()},
                                                                     {"eventEndsAt", none()},
                                                                     {"hidden", flag(false)},
                                                                     {"directPartnerUid", none()}});
    }
  }

  std::shared_ptr<fb::firestore::Firestore> databaseOf(const Account& who) {
    return testing::memberDatabase(backend, who, dir.path());
  }

  // Without a database it makes one for `who`. The offline test passes its own, so that it can
  // switch off the network of the client the repository writes through. The lambda copies the uid
  // and so does not depend on the Account staying alive.
  std::shared_ptr<FirebaseEventRepository> eventsOf(const Account& who,
                                                    std::shared_ptr<fb::firestore::Firestore> database = {}) {
    const QString uid = who.uid;
    return std::make_shared<FirebaseEventRepository>(database ? database : databaseOf(who),
                                                     [uid] { return std::optional(uid); });
  }

  std::shared_ptr<CircleRepository> circlesOf(const Account& who) {
    return std::make_shared<FirebaseCircleRepository>(databaseOf(who),
                                                      testing::memberFunctions(backend, who));
  }

  LocalBackend backend;
  QTemporaryDir dir;
};

// Follows one get-together from creation to archiving. The page and the direct checks use the same
// two repositories of Ann's, while Bob has his own, so an answer seen across them has passed
// through the backend.
TEST_F(EventsBackend, AGetTogethersCircleAnswersAndArchiving) {
  const Account ann = member("ann.events@larkspan.test", "Ann");
  const Account bob = member("bob.events@larkspan.test", "Bob");
  const QString circleId = QStringLiteral("ClimbersAAAAAAAAAAAA");
  circle(circleId, "Climbers", {ann, bob});
  auto annEvents = eventsOf(ann);
  auto bobEvents = eventsOf(bob);
  auto annCircles = circlesOf(ann);

  // Ann's detail page of the new get-together, on her real sources.
  state::ProviderContainer container{nullptr,
                                     {circleRepositoryProvider.overrideWithValue(annCircles),
                                      eventRepositoryProvider.overrideWithValue(annEvents),
                                      telemetryProvider.overrideWithValue(std::make_shared<NoopTelemetry>()),
                                      connectionUidProvider.overrideWithValue(ann.uid),
                                      circlePersonProfileProvider.overrideWith([](state::Ref, QString) {
                                        // Answers at once that there is no profile, whoever is
                                        // asked for, so the page does not depend on a profile
                                        // source.
                                        return state::AsyncValue<std::optional<Profile>>::data(std::nullopt);
                                      })}};
  // The handle is kept in a variable so that the listening lasts for the rest of the test and is
  // not dropped at the end of this statement.
  auto inboxHeld = container.listen(myCirclesProvider, [](const auto&) {});

  const QString eventId = QStringLiteral("PicnicAAAAAAAAAAAAAA");
  // The end lies 60 seconds in the past and the start 10800 seconds, three hours, before that. The
  // archiving below runs with a time five days from now, which is therefore at least five days and
  // a minute after the end.
  const QDateTime endsAt = QDateTime::currentDateTimeUtc().addSecs(-60);
  const DateTime end = DateTime::fromQDateTime(endsAt);
  const DateTime start = DateTime::fromQDateTime(endsAt.addSecs(-10800));
  // The title goes in with a space at each end; the new circle's name is later expected to be
  // plain Picnic.
  testing::run(annEvents->createEvent(circleId, eventId, EventKind::gathering, " Picnic ", start, end, ""));

  // Declared after the container it works on, so it is destroyed first.
  EventDetailScreen page(
      container, circleId, eventId,
      EventNavigation{.events = "/events", .circleChat = [](const QString& id) { return id; }});
  // The button becomes usable only once the backend has made the circle and its id has travelled
  // back to the page, so this wait covers the whole round trip.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        container.flush();
        return page.showsEvent() && page.openCircleButton()->isEnabled();
      },
      20000))
      << "the backend gives the get-together a circle of its own";
  Latest<std::optional<CircleEvent>> event(annEvents->watchEvent(circleId, eventId));
  // Three things can be absent, and the conditions test them in order: no delivery yet, a delivery
  // saying there is no such event, and an event that has not been given its circle. Reading
  // further in before the outer tests pass would go through an empty optional.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return event.value && *event.value && (*event.value)->circleId; }, 10000));
  // The get-together's own circle, not to be confused with `circleId`, the circle it was made in.
  const QString own = *(*event.value)->circleId;
  Latest<std::optional<Circle>> ownCircle(annCircles->watchCircle(own, false));
  ASSERT_TRUE(QTest::qWaitFor([&] { return ownCircle.value && *ownCircle.value; }, 10000))
      << "Ann, its host, reads the circle the button opens";
  EXPECT_EQ((*ownCircle.value)->name, "Picnic");

  // Answers from two members, each seen live by the other.
  Latest<EventRsvps> annSees(annEvents->watchRsvps(circleId, eventId));
  Latest<EventRsvps> bobSees(bobEvents->watchRsvps(circleId, eventId));
  // Both streams are being listened to before either answer is sent, and the wait ends only when
  // each side holds both answers.
  testing::run(annEvents->rsvp(circleId, eventId, RsvpStatus::going));
  testing::run(bobEvents->rsvp(circleId, eventId, RsvpStatus::maybe));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return annSees.value && annSees.value->answers().size() == 2 && bobSees.value &&
               bobSees.value->answers().size() == 2;
      },
      10000));
  // Both streams carry the same two answers, but mine() depends on whose repository delivered
  // them: going for Ann, maybe for Bob.
  EXPECT_EQ(annSees.value->mine(), RsvpStatus::going);
  EXPECT_EQ(bobSees.value->mine(), RsvpStatus::maybe);
  EXPECT_EQ(annSees.value->summary(), QString::fromUtf8("1 going \u00b7 1 maybe"));
  // The page gets the answers through the providers and not from `annSees`, so it may lag behind
  // and needs a wait of its own. Bob's maybe does not add to the count.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        container.flush();
        return page.goingCount() == "1 going";
      },
      5000));

  // Five days after the end the circle is archived for Ann.
  const auto run = backend.runScript(
      {"archive-events", QDateTime::currentDateTimeUtc().addDays(5).toString(Qt::ISODateWithMs)});
  ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
  Latest<std::vector<CircleInbox>> inbox(annCircles->watchInbox(ann.uid, false));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        if (!inbox.value)
          return false;
        // Ann's inbox also holds Climbers, so the entry is picked by id. While the circle is not
        // listed, or either date is still unset, the result is false and the wait goes on.
        for (const auto& entry : *inbox.value) {
          if (entry.id == own)
            return entry.archivedAt.has_value() && entry.eventEndsAt.has_value();
        }
        return false;
      },
      10000));
}

// Two separate clients are essential: Ann's is cut off, while Bob's stays connected and shows what
// the backend holds.
TEST_F(EventsBackend, AGetTogetherMadeOfflineIsSavedAtOnceAndReachesTheBackendOnReconnecting) {
  const Account ann = member("ann.offline@larkspan.test", "Ann");
  const Account bob = member("bob.offline@larkspan.test", "Bob");
  const QString circleId = QStringLiteral("WalkersAAAAAAAAAAAAA");
  circle(circleId, "Walkers", {ann, bob});
  // Kept in a variable because the composer's repository must write through this very client for
  // the switch below to affect it.
  auto annDatabase = databaseOf(ann);
  auto bobEvents = eventsOf(bob);
  state::ProviderContainer container{nullptr,
                                     {eventRepositoryProvider.overrideWithValue(eventsOf(ann, annDatabase)),
                                      telemetryProvider.overrideWithValue(std::make_shared<NoopTelemetry>()),
                                      connectionUidProvider.overrideWithValue(ann.uid)}};
  auto held = container.listen(eventComposerProvider, [](const auto&) {});
  auto composer = container.notifier(eventComposerProvider);

  // Has to come before the composer is used; otherwise the write could go out at once and the test
  // would show nothing about holding it.
  annDatabase->disableNetwork();
  const QString eventId = QStringLiteral("HikeAAAAAAAAAAAAAAAA");
  const QDateTime startsAt = QDateTime::currentDateTimeUtc().addDays(2);
  // The backend cannot confirm a write while the network is off. A composer that waited for that
  // confirmation would run into the five-second limit, so returning in time shows that it does
  // not.
  const auto saved =
      testing::run(composer->createGathering(circleId, eventId, "Hike", DateTime::fromQDateTime(startsAt),
                                             DateTime::fromQDateTime(startsAt.addSecs(10800)), "Ridge"),
                   std::chrono::seconds(5));
  EXPECT_EQ(saved, std::nullopt) << "held locally counts as saved while offline";

  Latest<std::optional<CircleEvent>> bobSees(bobEvents->watchEvent(circleId, eventId));
  // Absence cannot be polled for, so this is a fixed pause that gives a stray write a second to
  // reach Bob. His stream may already have delivered that there is no such event, hence the test
  // of both levels below.
  QTest::qWait(1000);
  EXPECT_FALSE(bobSees.value && *bobSees.value) << "nothing reached the backend while offline";

  // Nothing is created again: going back online is the only step between the two checks, so what
  // Bob sees must be the write held since before.
  annDatabase->enableNetwork();
  ASSERT_TRUE(QTest::qWaitFor([&] { return bobSees.value && *bobSees.value; }, 20000))
      << "the held write goes out when the network returns";
  EXPECT_EQ((*bobSees.value)->title, "Hike");
  // The host has to be Ann, although the event was made while her client could not reach the
  // backend.
  EXPECT_EQ((*bobSees.value)->hostUid, ann.uid);
}

}  // namespace
}  // namespace larkspan
