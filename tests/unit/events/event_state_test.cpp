// The get-together providers under the access rule and the member gate, the events view and the composer,
// over scripted circle and event repositories.

#include "core/telemetry/telemetry.h"
#include "features/circles/domain/circle_providers.h"
#include "features/events/domain/event_calendar.h"
#include "features/events/domain/event_providers.h"
#include "features/invites/domain/membership_providers.h"
#include "platform/state/provider_container.h"
#include "tests/support/task_support.h"
#include "tests/unit/circles/fake_circle_repository.h"
#include "tests/unit/events/fake_event_repository.h"

#include <gtest/gtest.h>

namespace larkspan {
namespace {

using testing::FakeCircleRepository;
using testing::FakeEventRepository;

// The signed-in account as the providers see it. `World` overrides the connection uid with a
// provider that watches this one, so setting null and flushing the container signs the user out
// for everything built on it.
class GateUid : public state::Notifier<std::optional<QString>> {
 public:
  void set(std::optional<QString> uid) { setState(std::move(uid)); }

 protected:
  std::optional<QString> build() override { return QStringLiteral("me"); }
};
const state::NotifierProvider<GateUid> gateUid{QStringLiteral("eventsGateUid")};

// Flattens each event to "name:value", so a whole sequence can be compared as a list of strings.
// Recorded errors are dropped.
class LoggedEvents final : public Telemetry {
 public:
  QCoro::Task<void> logEvent(QString name, QVariantMap parameters) override {
    // The map is sorted by key, so this takes the value of the alphabetically first parameter. An
    // event without parameters would break the `firstKey` call, which needs a map that is not
    // empty.
    logged << name + QStringLiteral(":") + parameters.value(parameters.firstKey()).toString();
    co_return;
  }
  QCoro::Task<void> recordError(std::exception_ptr, QString, QString) override { co_return; }
  QStringList logged;
};

// The fixed present of these tests, in local time. Event times are derived from it and it is
// passed to the providers as the current time, so results do not depend on the day the tests run.
const QDateTime kNow(QDate(2025, 6, 10), QTime(18, 0));

DateTime at(const QDateTime& time) {
  return DateTime::fromQDateTime(time);
}

// The id doubles as the title, and the creation time lies 30 days back.
CircleEvent gathering(const QString& id, const QString& circleId, DateTime startsAt,
                      std::optional<DateTime> endsAt) {
  return CircleEvent{.id = id,
                     .parentId = circleId,
                     .kind = EventKind::gathering,
                     .title = id,
                     .startsAt = startsAt,
                     .endsAt = endsAt,
                     .createdAt = at(kNow.addDays(-30))};
}

// Starts at local midnight of the day given and has no end. The parent "me" is the uid that
// `GateUid` starts with.
CircleEvent yearly(const QString& id, QDate day) {
  return CircleEvent{.id = id,
                     .parentId = "me",
                     .kind = EventKind::recurring,
                     .title = id,
                     .startsAt = DateTime::fromQDateTime(localMidnight(day)),
                     .recurrence = "yearly",
                     .createdAt = at(kNow.addDays(-30))};
}

CircleInbox inboxEntry(const QString& id, bool archived = false) {
  CircleInbox entry{.id = id, .name = "Circle " + id, .updatedAt = at(kNow)};
  if (archived)
    entry.archivedAt = at(kNow);
  return entry;
}

// The fakes are declared before the container because its overrides take them. The subscription
// comes last, so it is released before the container it belongs to.
struct World {
  std::shared_ptr<FakeCircleRepository> circles = std::make_shared<FakeCircleRepository>();
  std::shared_ptr<FakeEventRepository> events = std::make_shared<FakeEventRepository>();
  std::shared_ptr<LoggedEvents> telemetry = std::make_shared<LoggedEvents>();
  state::ProviderContainer container{
      nullptr,
      {circleRepositoryProvider.overrideWithValue(circles), eventRepositoryProvider.overrideWithValue(events),
       telemetryProvider.overrideWithValue(telemetry),
       connectionUidProvider.overrideWith([](state::Ref ref) { return ref.watch(gateUid); })}};
  // Keeps the circle list listened to for the whole test, so that a list added to the fake inbox
  // reaches the providers that depend on it.
  state::ProviderSubscription inboxHeld = container.listen(myCirclesProvider, [](const auto&) {});

  // Adds a complete new list that replaces the previous one, then flushes, so the dependent
  // providers have been rebuilt when this returns.
  void inbox(std::vector<CircleInbox> entries) {
    circles->inbox("me").add(entries);
    container.flush();
  }
  // The provider is keyed by the time passed in. A test that holds a subscription for `kNow` has
  // to read with the same value to see the state it kept alive.
  EventsView view(std::optional<QDateTime> now = kNow) { return container.read(eventsProvider(now)); }
  // The flush after the task lets state changed by the action settle before the test looks at it.
  // The result is null on success and otherwise the message for the user.
  std::optional<QString> run(QCoro::Task<std::optional<QString>> task) {
    auto result = larkspan::testing::run(std::move(task));
    container.flush();
    return result;
  }
};

QStringList ids(std::span<const EventEntry> entries) {
  QStringList out;
  for (const auto& entry : entries)
    out << entry.event.id;
  return out;
}

TEST(EventsView, UpcomingKeepsWhatHasNotEndedToTheMicrosecond) {
  World world;
  // Holding the view keeps its sources subscribed while the test feeds them. The values are added
  // only after this.
  auto held = world.container.listen(eventsProvider(kNow), [](const auto&) {});
  world.inbox({inboxEntry("c1"), inboxEntry("c2")});
  const DateTime now = at(kNow);
  // Three edges of one rule. An end equal to the current time is kept, an end one microsecond
  // earlier is dropped, and an event with no end is kept although it began 400 days ago.
  world.events->circleEvents("c1").add({
      gathering("endsNow", "c1", at(kNow.addSecs(-3600)), now),
      gathering("endedJustBefore", "c1", at(kNow.addSecs(-3600)),
                DateTime::fromMicrosSinceEpoch(now.microsSinceEpoch() - 1)),
      gathering("noEnd", "c1", at(kNow.addDays(-400)), std::nullopt),
  });
  world.events->circleEvents("c2").add({gathering("later", "c2", at(kNow.addDays(2)), at(kNow.addDays(2)))});
  world.container.flush();
  const EventsView view = world.view();
  // Ordered by start across both circles: 400 days ago, one hour ago, then in two days.
  EXPECT_EQ(ids(view.upcoming()), (QStringList{"noEnd", "endsNow", "later"}));
  EXPECT_EQ(view.upcoming()[2].circleName, "Circle c2");
  EXPECT_TRUE(view.recurring().empty());
}

TEST(EventsView, ArchivedAndHiddenCirclesAddNothingAndLoadingOrFailedSourcesAddNothing) {
  World world;
  auto held = world.container.listen(eventsProvider(kNow), [](const auto&) {});
  CircleInbox hidden = inboxEntry("hidden");
  hidden.hidden = true;
  // Only "open" and "failing" may be queried. The listener counts below show that the other two
  // are not filtered afterwards but never asked for.
  world.inbox({inboxEntry("open"), inboxEntry("archived", true), hidden, inboxEntry("failing")});
  EXPECT_EQ(world.events->circleEvents("archived").listenerCount(), 0);
  EXPECT_EQ(world.events->circleEvents("hidden").listenerCount(), 0);
  EXPECT_EQ(world.events->circleEvents("open").listenerCount(), 1);
  // One source fails and "open" has sent nothing yet. The birthday must still appear, so neither
  // state may hold back the rest of the view.
  world.events->circleEvents("failing").addError(std::make_exception_ptr(std::runtime_error("bad document")));
  world.events->myEvents("me").add({yearly("birthday", QDate(1990, 6, 12))});
  world.container.flush();
  const EventsView view = world.view();
  EXPECT_TRUE(view.upcoming().empty()) << "the open circle is still loading";
  EXPECT_EQ(ids(view.recurring()), (QStringList{"birthday"}));
  // A personal date belongs to no circle, so there is no name to show.
  EXPECT_EQ(view.recurring()[0].circleName, std::nullopt);

  // A circle that is archived later loses its query.
  world.inbox({inboxEntry("open", true)});
  EXPECT_EQ(world.events->circleEvents("open").listenerCount(), 0);
}

TEST(EventsView, YearlyDatesComeInOrderOfTheirNextTurn) {
  World world;
  auto held = world.container.listen(eventsProvider(kNow), [](const auto&) {});
  world.inbox({});
  // With 10 June 2025 as the present, the next turns are 10 June 2025 for "today", 1 July 2025 for
  // "soon" and 9 June 2026 for "passed". The birth years 1999, 2001 and 1980 play no part in the
  // order.
  world.events->myEvents("me").add({yearly("passed", QDate(1980, 6, 9)), yearly("today", QDate(1999, 6, 10)),
                                    yearly("soon", QDate(2001, 7, 1))});
  world.container.flush();
  EXPECT_EQ(ids(world.view().recurring()), (QStringList{"today", "soon", "passed"}));
  // Yesterday's date has had its turn this year, so the next one falls in 2026. Today's still
  // counts at 18:00, although its midnight is long past.
  EXPECT_EQ(Events::nextTurn(yearly("passed", QDate(1980, 6, 9)), kNow).date(), QDate(2026, 6, 9));
}

TEST(EventSources, WithoutAccessOrMemberNothingIsQueried) {
  World world;
  // All three providers are held from here on, so the same subscriptions are seen without access,
  // with it, and after signing out.
  auto events = world.container.listen(circleEventsProvider("c1"), [](const auto&) {});
  auto one = world.container.listen(circleEventProvider(EventKey("c1", "e1")), [](const auto&) {});
  auto answers = world.container.listen(eventRsvpsProvider(EventKey("c1", "e1")), [](const auto&) {});
  world.container.flush();
  // The inbox is still loading: no access.
  EXPECT_EQ(world.events->reads, 0);
  // Without access the providers give finished, empty data, not a loading state or an error.
  // Dereferencing `data()` relies on that.
  EXPECT_TRUE(world.container.read(circleEventsProvider("c1")).data()->empty());
  EXPECT_EQ(*world.container.read(circleEventProvider(EventKey("c1", "e1"))).data(), std::nullopt);
  EXPECT_EQ(*world.container.read(eventRsvpsProvider(EventKey("c1", "e1"))).data(), EventRsvps());

  world.inbox({inboxEntry("c1")});
  // One read for each of the three held providers, made once the inbox lists the circle.
  EXPECT_EQ(world.events->reads, 3);
  EXPECT_EQ(world.events->rsvps("c1", "e1").listenerCount(), 1);

  // Signing out must end a query that is already running, not just prevent new ones.
  world.container.notifier(gateUid)->set(std::nullopt);
  world.container.flush();
  EXPECT_EQ(world.events->rsvps("c1", "e1").listenerCount(), 0);
  auto mine = world.container.listen(myEventsProvider, [](const auto&) {});
  world.container.flush();
  EXPECT_TRUE(world.container.read(myEventsProvider).data()->empty());
  // Asking the fake for its controller does not count as a read or a listener, so this check
  // cannot disturb what it measures.
  EXPECT_EQ(world.events->myEvents("me").listenerCount(), 0);
}

TEST(EventComposer, ChoosingTheCurrentAnswerWithdrawsIt) {
  World world;
  world.inbox({inboxEntry("c1")});
  // Held so that the snapshot added further down becomes the current answer that the composer
  // compares with.
  auto answers = world.container.listen(eventRsvpsProvider(EventKey("c1", "e1")), [](const auto&) {});
  world.container.flush();
  auto held = world.container.listen(eventComposerProvider, [](const auto&) {});
  auto composer = world.container.notifier(eventComposerProvider);

  // Answers not available yet: the status is set, never withdrawn.
  EXPECT_EQ(world.run(composer->answer("c1", "e1", RsvpStatus::going)), std::nullopt);
  ASSERT_EQ(world.events->writes.size(), 1u);
  EXPECT_EQ(world.events->writes[0].status, RsvpStatus::going);

  // The snapshot carries the user's own status separately from the list of answers.
  world.events->rsvps("c1", "e1")
      .add(EventRsvps({Rsvp{"me", RsvpStatus::going, at(kNow)}}, RsvpStatus::going));
  world.container.flush();
  // The same status as the current one turns into a write without a status, which the repository
  // takes as a deletion.
  EXPECT_EQ(world.run(composer->answer("c1", "e1", RsvpStatus::going)), std::nullopt);
  EXPECT_EQ(world.events->writes[1].status, std::nullopt) << "deleted";
  // The fake does not feed writes back into its reads, so the current answer is still "going"
  // here. "maybe" differs from it and is written directly, without a withdrawal first.
  EXPECT_EQ(world.run(composer->answer("c1", "e1", RsvpStatus::maybe)), std::nullopt);
  EXPECT_EQ(world.events->writes[2].status, RsvpStatus::maybe) << "replaced in one write";
  EXPECT_EQ(world.telemetry->logged,
            (QStringList{"rsvp_given:going", "rsvp_given:withdrawn", "rsvp_given:maybe"}));
}

TEST(EventComposer, ChecksComeFirstThenTheGateThenTheWrite) {
  World world;
  auto held = world.container.listen(eventComposerProvider, [](const auto&) {});
  auto composer = world.container.notifier(eventComposerProvider);
  const DateTime start = at(kNow.addDays(1));
  // The constant is in seconds and the times are in microseconds, hence the factor of a million.
  const DateTime end = DateTime::fromMicrosSinceEpoch(start.microsSinceEpoch() + kGatheringSeconds * 1000000);
  // One character over the limit of 120.
  const QString longPlace(121, QChar('p'));
  struct Case {
    const char* what;
    QString title;
    QString place;
    DateTime endsAt;
    std::optional<QString> expected;
  };
  // The first case breaks two rules at once and expects the message about the title, which fixes
  // the order of the checks. The last one ends a single microsecond before its start.
  const std::vector<Case> cases = {
      {"blank title, whatever the place", "  ", longPlace, end, "Give this get-together a name."},
      {"long place", "Picnic", longPlace, end, "Use 120 characters or fewer."},
      {"end before start", "Picnic", "", DateTime::fromMicrosSinceEpoch(start.microsSinceEpoch() - 1),
       "It cannot finish before it starts."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(world.run(composer->createGathering("c1", "e1", c.title, start, c.endsAt, c.place)),
              c.expected);
  }
  // A refused input never reaches the repository, not even as a failed write.
  EXPECT_TRUE(world.events->writes.empty());

  // The fake records a write before it calls this, so the failing attempts below do appear in its
  // list. Failure has to be judged by the message returned.
  world.events->answer = [](const FakeEventRepository::Write&) {
    throw std::runtime_error("permission denied");
  };
  EXPECT_EQ(world.run(composer->createGathering("c1", "e1", " Picnic ", start, end, "")),
            "This get-together could not be saved. Try again.");
  EXPECT_EQ(world.run(composer->createRecurring("e2", start, "Ann")),
            "This date could not be saved. Try again.");
  EXPECT_EQ(world.run(composer->answer("c1", "e1", RsvpStatus::maybe)),
            "That answer could not be saved. Try again.");
  // The account signed out between the gate and the write.
  world.events->answer = [](const FakeEventRepository::Write&) { throw SignedOutException("signed out"); };
  // The same action gave the general message a moment ago. A sign-out noticed only by the
  // repository is told apart by its exception type.
  EXPECT_EQ(world.run(composer->createRecurring("e2", start, "Ann")), "Sign in again to create this.");
  EXPECT_TRUE(world.telemetry->logged.isEmpty()) << "nothing was created";

  // An empty function lets writes succeed again.
  world.events->answer = nullptr;
  EXPECT_EQ(world.run(composer->createGathering("c1", "e1", " Picnic ", start, end, "")), std::nullopt);
  EXPECT_EQ(world.events->writes.back().title, " Picnic ") << "the repository trims";
  // The only entry, because the attempts that were refused or failed before it logged nothing.
  EXPECT_EQ(world.telemetry->logged, (QStringList{"event_created:gathering"}));

  world.container.notifier(gateUid)->set(std::nullopt);
  world.container.flush();
  // Taken after signing out. The count must stay the same through the three calls, which shows
  // that the gate stops them before the repository is reached.
  const size_t written = world.events->writes.size();
  EXPECT_EQ(world.run(composer->createGathering("c1", "e1", "Picnic", start, end, "")),
            "Sign in again to create this.");
  EXPECT_EQ(world.run(composer->createRecurring("e2", start, "Ann")), "Sign in again to create this.");
  EXPECT_EQ(world.run(composer->answer("c1", "e1", RsvpStatus::going)), "Sign in again to answer this.");
  EXPECT_EQ(world.events->writes.size(), written);
}

}  // namespace
}  // namespace larkspan
