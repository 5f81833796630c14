// The event screens offscreen: what the events page lists and how its rows read, the new-event form's
// defaults, checks, character limits and retries, and the detail page's answer buttons and attendees.
#include "core/telemetry/telemetry.h"
#include "core/widgets/date_labels.h"
#include "core/widgets/inline_error.h"
#include "features/circles/domain/circle_providers.h"
#include "features/events/domain/event_calendar.h"
#include "features/events/domain/event_providers.h"
#include "features/events/domain/event_texts.h"
#include "features/events/presentation/date_badge.h"
#include "features/events/presentation/event_detail_screen.h"
#include "features/events/presentation/events_screen.h"
#include "features/events/presentation/gathering_row.h"
#include "features/events/presentation/new_event_screen.h"
#include "features/events/presentation/recurring_row.h"
#include "features/events/presentation/rsvp_summary.h"
#include "features/invites/domain/membership_providers.h"
#include "platform/state/provider_container.h"
#include "tests/unit/circles/fake_circle_repository.h"
#include "tests/unit/events/fake_event_repository.h"

#include <gtest/gtest.h>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

namespace larkspan {
namespace {

using testing::FakeCircleRepository;
using testing::FakeEventRepository;

// Gives the same time at every call, so a screen's idea of today cannot move during a test.
class FixedClock final : public base::Clock {
 public:
  explicit FixedClock(QDateTime at) : at_(std::move(at)) {}
  QDateTime now() const override { return at_; }

 private:
  QDateTime at_;
};

// Stands for the connected user's id. It starts as "me", and a test sets it to nullopt to see the
// screens without a user.
class Gate : public state::Notifier<std::optional<QString>> {
 public:
  void set(std::optional<QString> uid) { setState(std::move(uid)); }

 protected:
  std::optional<QString> build() override { return QStringLiteral("me"); }
};
const state::NotifierProvider<Gate> gate{QStringLiteral("eventsUiGate")};

DateTime at(const QDateTime& time) {
  return DateTime::fromQDateTime(time);
}

// Read once as the program starts, so the test data and the clocks built from it agree even if
// midnight passes during the run.
const QDateTime kNow = QDateTime::currentDateTime();

CircleEvent gathering(const QString& id, std::optional<QString> place = std::nullopt) {
  // Two days ahead is still to come at whatever hour the tests run. Gatherings made here share
  // this start, so a test that needs an earlier one changes the times itself.
  const QDateTime start(kNow.date().addDays(2), QTime(18, 0));
  return CircleEvent{.id = id,
                     .parentId = "c1",
                     .kind = EventKind::gathering,
                     .title = "Title " + id,
                     .startsAt = at(start),
                     .endsAt = at(start.addSecs(kGatheringSeconds)),
                     .place = std::move(place),
                     .hostUid = "host",
                     .createdAt = at(kNow.addDays(-1))};
}

Rsvp answer(const QString& uid, RsvpStatus status) {
  return Rsvp{uid, status, at(kNow)};
}

EventNavigation navigation() {
  return EventNavigation{
      .events = "/events",
      .newEvent = "/events/new",
      .circles = "/circles",
      .detail = [](const QString& c, const QString& e) { return "/events/" + c + "/" + e; },
      .circleChat = [](const QString& c) { return "/circles/" + c + "/chat"; }};
}

// The fakes and profiles come before the container because its overrides use them, and the
// subscription comes last so that it ends first. One override captures this, so a World must stay
// where it was built.
struct World {
  std::shared_ptr<FakeCircleRepository> circles = std::make_shared<FakeCircleRepository>();
  std::shared_ptr<FakeEventRepository> events = std::make_shared<FakeEventRepository>();
  std::map<QString, Profile> profiles{{"host", Profile{.uid = "host", .displayName = "Hana"}}};
  state::ProviderContainer container{
      nullptr,
      {circleRepositoryProvider.overrideWithValue(circles), eventRepositoryProvider.overrideWithValue(events),
       telemetryProvider.overrideWithValue(std::make_shared<NoopTelemetry>()),
       connectionUidProvider.overrideWith([](state::Ref ref) { return ref.watch(gate); }),
       circlePersonProfileProvider.overrideWith([this](state::Ref, QString uid) {
         // Looked up by id when the provider is built. An unknown id gives a loaded value with no
         // profile, not a loading one, which is how a host who has left is played.
         auto it = profiles.find(uid);
         return state::AsyncValue<std::optional<Profile>>::data(
             it == profiles.end() ? std::nullopt : std::optional<Profile>(it->second));
       })}};
  // Keeps the circle list listened to for as long as the World exists, whether or not a screen is
  // listening.
  state::ProviderSubscription inboxHeld = container.listen(myCirclesProvider, [](const auto&) {});

  // Publishes the whole list for "me", so entries from an earlier call have to be passed again to
  // stay.
  void inbox(std::vector<CircleInbox> entries) {
    circles->inbox("me").add(entries);
    settle();
  }
  // The first flush passes provider changes to the widgets, the short wait runs queued Qt events
  // and deferred deletes, and the second flush takes up whatever those changed.
  void settle() {
    container.flush();
    QTest::qWait(10);
    container.flush();
  }
};

// Neither archived nor tied to an event, so the new-event form offers it; tests set those fields
// to have it left out.
CircleInbox circleEntry(const QString& id, const QString& name) {
  return CircleInbox{.id = id, .name = name, .updatedAt = at(kNow)};
}

// Finds a button by its exact text, skipping hidden ones. Visibility is taken relative to the root
// because the screens are not shown. The result is null when nothing matches, so test it before
// use.
QPushButton* buttonLabelled(QWidget* root, const QString& text) {
  for (auto* button : root->findChildren<QPushButton*>()) {
    if (button->text() == text && button->isVisibleTo(root))
      return button;
  }
  return nullptr;
}

bool showsText(QWidget* root, const QString& text) {
  for (auto* label : root->findChildren<QLabel*>()) {
    if (label->text() == text && label->isVisibleTo(root))
      return true;
  }
  return false;
}

TEST(EventsScreen, EmptyOnlyYearlyDatesAndTheHighlightedFirstRow) {
  World world;
  FixedClock clock(kNow);
  EventsScreen screen(world.container, navigation(), clock);
  world.inbox({circleEntry("c1", "Climbers")});
  EXPECT_TRUE(screen.showsEmptyText());
  EXPECT_FALSE(screen.showsUpcomingSection());
  EXPECT_TRUE(buttonLabelled(&screen, "New get-together"));

  CircleEvent birthday{.id = "b1",
                       .parentId = "me",
                       .kind = EventKind::recurring,
                       .title = "Ann",
                       .startsAt = at(localMidnight(QDate(1990, kNow.date().month(), kNow.date().day()))),
                       .hostUid = "host",
                       .recurrence = "yearly",
                       .createdAt = at(kNow)};
  world.events->myEvents("me").add({birthday});
  world.settle();
  EXPECT_FALSE(screen.showsEmptyText());
  // A yearly date is enough to remove the empty text, but it has a list of its own and does not
  // open the upcoming section.
  EXPECT_FALSE(screen.showsUpcomingSection());
  ASSERT_EQ(screen.recurringRows().size(), 1u);
  EXPECT_EQ(screen.recurringRows()[0]->detailLine(),
            dayMonthLabel(birthday.startsAt.toLocalDateTime()) + QString::fromUtf8(" \u00b7 today"));

  world.events->circleEvents("c1").add({gathering("g1"), gathering("g2", "Park")});
  world.settle();
  const auto rows = screen.gatheringRows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_TRUE(rows[0]->isFirst());
  EXPECT_TRUE(rows[0]->findChild<DateBadge*>()->isHighlighted());
  EXPECT_FALSE(rows[1]->findChild<DateBadge*>()->isHighlighted());
  // Built with the program's own label function, so the expected text follows whichever clock
  // format that function uses.
  const QString clock6 = clockLabel(gathering("g1").startsAt.toLocalDateTime());
  EXPECT_EQ(rows[0]->detailLine(), clock6 + QString::fromUtf8(" \u00b7 Climbers"));
  // The place stands between the time and the circle's name, and a gathering without one leaves no
  // gap, as in the first row.
  EXPECT_EQ(rows[1]->detailLine(), clock6 + QString::fromUtf8(" \u00b7 Park \u00b7 Climbers"));
  // No answers have been published for these gatherings, and a row has no summary until they are.
  EXPECT_EQ(rows[0]->summary(), nullptr) << "answers still loading";
}

TEST(EventsScreen, AChangeRemakesOnlyTheRowsOfEntriesItChanged) {
  World world;
  FixedClock clock(kNow);
  EventsScreen screen(world.container, navigation(), clock);
  world.inbox({circleEntry("c1", "Climbers")});
  world.events->circleEvents("c1").add({gathering("g1"), gathering("g2"), gathering("g3")});
  world.settle();
  // The row pointers are kept to compare later: the same pointer means that the widget was reused.
  const auto before = screen.gatheringRows();
  ASSERT_EQ(before.size(), 3u);

  // g2 gets a place, g3 is gone, g4 is new: g1's row stays as it was; g2's is made again with its place.
  world.events->circleEvents("c1").add({gathering("g1"), gathering("g2", "Park"), gathering("g4")});
  world.settle();
  const auto after = screen.gatheringRows();
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[0], before[0]);
  EXPECT_TRUE(after[0]->isFirst());
  EXPECT_NE(after[1], before[1]);
  EXPECT_EQ(after[1]->entry().event.place, QStringLiteral("Park"));
  EXPECT_EQ(after[2]->entry().event.id, "g4");
  QTest::qWait(0);  // rows taken out are deleted on the next turn
  // Counts the child widgets themselves, since a row dropped from gatheringRows() but never
  // deleted would still be found here.
  EXPECT_EQ(screen.findChildren<GatheringRow*>().size(), 3u) << "no row left over from before";

  // The first row loses its raised card when another comes before it.
  CircleEvent sooner = gathering("g0");
  // One day ahead falls before the others, which start at 18:00 a day later, so this one has to
  // move to the top.
  sooner.startsAt = at(kNow.addDays(1));
  sooner.endsAt = at(kNow.addDays(1).addSecs(kGatheringSeconds));
  world.events->circleEvents("c1").add({sooner, gathering("g1"), gathering("g2", "Park"), gathering("g4")});
  world.settle();
  const auto reordered = screen.gatheringRows();
  ASSERT_EQ(reordered.size(), 4u);
  EXPECT_EQ(reordered[0]->entry().event.id, "g0");
  EXPECT_TRUE(reordered[0]->isFirst());
  EXPECT_EQ(reordered[1]->entry().event.id, "g1");
  // The entry of g1 did not change, only its position, and still it must stop looking like the
  // first row.
  EXPECT_FALSE(reordered[1]->isFirst());
}

TEST(EventsScreen, TheSummaryShowsThreeFacesOfFiveGoing) {
  World world;
  EventsScreen screen(world.container, navigation());
  world.inbox({circleEntry("c1", "Climbers")});
  world.events->circleEvents("c1").add({gathering("g1")});
  world.settle();
  std::vector<Rsvp> answers;
  for (const char* uid : {"a", "b", "c", "d", "e"})
    answers.push_back(answer(uid, RsvpStatus::going));
  world.events->rsvps("c1", "g1").add(EventRsvps(answers, std::nullopt));
  world.settle();
  RsvpSummary* summary = screen.gatheringRows()[0]->summary();
  ASSERT_TRUE(summary);
  // Faces stop at three, while the text counts all five who are going.
  EXPECT_EQ(summary->faceCount(), 3);
  EXPECT_EQ(summary->text(), QString::fromUtf8("5 going \u00b7 0 maybe"));

  world.events->rsvps("c1", "g1").add(EventRsvps({answer("a", RsvpStatus::maybe)}, std::nullopt));
  world.settle();
  // Asked for again because the update may have replaced the summary, and the old pointer must not
  // be used.
  summary = screen.gatheringRows()[0]->summary();
  ASSERT_TRUE(summary);
  // Faces are for people who are going, so a lone "maybe" counts in the text but shows none.
  EXPECT_EQ(summary->faceCount(), 0);
  EXPECT_EQ(summary->text(), QString::fromUtf8("0 going \u00b7 1 maybe"));
}

TEST(NewEventForm, DefaultsOnTheThirtyFirstOfDecember) {
  World world;
  // The last evening of a year: the proposed day is tomorrow, which has to roll over the day, the
  // month and the year together.
  FixedClock clock(QDateTime(QDate(2025, 12, 31), QTime(21, 15)));
  NewEventScreen form(world.container, navigation(), clock);
  world.settle();
  EXPECT_EQ(form.day(), QDate(2026, 1, 1));
  EXPECT_EQ(form.time(), QTime(18, 0));
  EXPECT_TRUE(buttonLabelled(&form, "Thu 1 January"));
  EXPECT_TRUE(buttonLabelled(&form, clockLabel(QDateTime(QDate(2026, 1, 1), QTime(18, 0)))));
  EXPECT_EQ(form.firstDay(), QDate(2025, 12, 31));
  EXPECT_EQ(form.lastDay(), QDate(2030, 12, 31));
  // A gathering cannot start before the clock's today, but a yearly date such as a birthday can
  // lie far back, so the range opens to 1905. The chosen day is kept, while the 18:00 no longer
  // counts.
  form.setKind(EventKind::recurring);
  EXPECT_EQ(form.firstDay(), QDate(1905, 1, 1));
  EXPECT_EQ(form.start(), localMidnight(QDate(2026, 1, 1))) << "a yearly date starts at midnight";
}

TEST(NewEventForm, ChecksCircleChoiceAndKeepsItsEventIdAcrossAttempts) {
  World world;
  NewEventScreen form(world.container, navigation());
  // One archived circle and one that belongs to an event: neither may be offered, so the form
  // reads as if there were no circle at all.
  CircleInbox archived = circleEntry("old", "Old");
  archived.archivedAt = at(kNow);
  CircleInbox eventCircle = circleEntry("ev", "Picnic");
  eventCircle.eventEndsAt = at(kNow);
  world.inbox({archived, eventCircle});
  EXPECT_TRUE(showsText(&form, "You are not in a circle yet."));
  EXPECT_TRUE(form.findChildren<QRadioButton*>().isEmpty());

  world.inbox({archived, eventCircle, circleEntry("c1", "Climbers")});
  EXPECT_FALSE(showsText(&form, "You are not in a circle yet."));
  QPushButton* create = buttonLabelled(&form, "Create get-together");
  ASSERT_TRUE(create);
  create->click();
  world.settle();
  // The title is empty too, so this message also shows that the circle is checked first. A lone
  // circle is not chosen on the user's behalf.
  EXPECT_EQ(form.findChild<InlineError*>()->message(), "Choose the circle it belongs to.");
  EXPECT_TRUE(world.events->writes.empty());

  form.chooseCircle("c1");
  create->click();
  world.settle();
  EXPECT_EQ(form.findChild<InlineError*>()->message(), "Give this get-together a name.");
  EXPECT_TRUE(world.events->writes.empty()) << "an empty title is refused before writing";

  // The fake records a write before it fails, which is why two writes are counted below for one
  // failure and one success.
  world.events->answer = [](const FakeEventRepository::Write&) { throw std::runtime_error("offline"); };
  auto* title = form.findChildren<QLineEdit*>().at(0);
  title->setText("Picnic");
  create->click();
  world.settle();
  world.events->answer = nullptr;
  create->click();
  world.settle();
  ASSERT_EQ(world.events->writes.size(), 2u);
  // The id belongs to the form and not to the attempt, so trying again after an unclear failure
  // names the same event instead of adding a second one.
  EXPECT_EQ(world.events->writes[0].eventId, world.events->writes[1].eventId);
  EXPECT_EQ(world.events->writes[0].eventId, form.eventId());
  // The times are in microseconds, hence the factor of 1000000 on the length in seconds.
  EXPECT_EQ(
      world.events->writes[1].endsAt.microsSinceEpoch() - world.events->writes[1].startsAt.microsSinceEpoch(),
      kGatheringSeconds * 1000000);
}

TEST(NewEventForm, TheFieldCountsCharactersWhileTheCheckCountsCodePoints) {
  World world;
  NewEventScreen form(world.container, navigation());
  world.inbox({circleEntry("c1", "Climbers")});
  // One visible character made of two code points, each taking two UTF-16 units, so size() is 4.
  const QString flag = QString::fromUtf8("\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7");
  QString flags;
  for (int i = 0; i < 81; ++i)
    flags += flag;
  auto* title = form.findChildren<QLineEdit*>().at(0);
  title->setText(flags);
  // The field keeps 80 visible characters, which is 320 UTF-16 units and 160 code points. The
  // check counts the 160 against its limit of 80, so text that the field accepts is still refused
  // on creation.
  EXPECT_EQ(title->text(), flags.left(flag.size() * 80)) << "80 flags fit the field, the 81st does not";
  form.chooseCircle("c1");
  buttonLabelled(&form, "Create get-together")->click();
  world.settle();
  EXPECT_EQ(form.findChild<InlineError*>()->message(), "Use 80 characters or fewer.");
  EXPECT_TRUE(world.events->writes.empty());
  EXPECT_EQ(eventTitleError(title->text()), "Use 80 characters or fewer.");

  // Without a user the form stays on screen, but its button can no longer be pressed.
  world.container.notifier(gate)->set(std::nullopt);
  world.settle();
  EXPECT_FALSE(buttonLabelled(&form, "Create get-together")->isEnabled());
}

TEST(EventDetail, AnswersAttendeesHostAndTheEventCircle) {
  World world;
  world.inbox({circleEntry("c1", "Climbers")});
  // Scripted before the page is made, so that the page can read the circle's name when it asks for
  // it.
  world.circles->circleAnswers["c1"] =
      Circle{.id = "c1", .name = "Climbers", .memberCount = 3, .createdAt = at(kNow)};
  EventDetailScreen page(world.container, "c1", "g1", navigation());
  world.settle();
  EXPECT_FALSE(page.showsEvent()) << "still loading";
  world.events->event("c1", "g1").add(gathering("g1"));
  world.events->rsvps("c1", "g1").add(EventRsvps());
  world.settle();
  ASSERT_TRUE(page.showsEvent());
  EXPECT_EQ(page.goingCount(), "0 going");
  EXPECT_TRUE(showsText(&page, "Nobody has said yes yet."));
  // Answers that have loaded but hold none of the user's own leave all three buttons unchecked.
  for (auto status : {RsvpStatus::going, RsvpStatus::maybe, RsvpStatus::declined})
    EXPECT_FALSE(page.answerButton(status)->isChecked());
  EXPECT_EQ(page.hostLine(), QString::fromUtf8("Hosted by Hana \u00b7 in Climbers"));
  // The event has no circle of its own yet; the button comes alive further down, once circleId is
  // set.
  EXPECT_FALSE(page.openCircleButton()->isEnabled());

  std::vector<Rsvp> going;
  for (const char* uid : {"a", "b", "c", "d", "e", "f", "g"})
    going.push_back(answer(uid, RsvpStatus::going));
  // This answer is not a "going", so it must stay out of the faces and the badge: seven are going,
  // five are listed and 7 - 5 = 2 gives "+2".
  going.push_back(answer("me", RsvpStatus::maybe));
  world.events->rsvps("c1", "g1").add(EventRsvps(going, RsvpStatus::maybe));
  world.settle();
  EXPECT_EQ(page.attendeeUids(), (QStringList{"a", "b", "c", "d", "e"}));
  EXPECT_EQ(page.moreBadge(), "+2");
  EXPECT_TRUE(page.answerButton(RsvpStatus::maybe)->isChecked());

  page.answerButton(RsvpStatus::maybe)->click();
  world.settle();
  ASSERT_EQ(world.events->writes.size(), 1u);
  EXPECT_EQ(world.events->writes[0].status, std::nullopt) << "the current answer again withdraws it";
  // The fake has published no new answers since the withdrawal, so this only checks that choosing
  // a different answer writes that answer.
  page.answerButton(RsvpStatus::going)->click();
  world.settle();
  EXPECT_EQ(world.events->writes[1].status, RsvpStatus::going);

  CircleEvent withCircle = gathering("g1");
  withCircle.circleId = "own";
  // No profile exists under this id, so the host line falls back to "a former member".
  withCircle.hostUid = "gone";
  world.events->event("c1", "g1").add(withCircle);
  world.settle();
  EXPECT_TRUE(page.openCircleButton()->isEnabled());
  EXPECT_TRUE(page.hostLine().startsWith("Hosted by a former member"));
  EXPECT_TRUE(page.goingNote().endsWith("not in Climbers."));

  // The event and its answers are still published, so it is losing the user alone that takes the
  // event off the page.
  world.container.notifier(gate)->set(std::nullopt);
  world.settle();
  EXPECT_FALSE(page.showsEvent()) << "without the gate the circle is not accessible";
}

}  // namespace
}  // namespace larkspan
