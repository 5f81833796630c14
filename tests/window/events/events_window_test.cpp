// The event screens in a real window on a private X server, driven as a person would: a get-together made
// from the new-event page, answered on its detail page, then seen on the events page. Get-togethers and
// circles are kept by small in-memory stand-ins; screenshots of each screen, narrow and wide.
#include "app/app.h"
#include "app/router/app_routes.h"
#include "features/auth/domain/auth_providers.h"
#include "features/circles/domain/circle_providers.h"
#include "features/connections/domain/connection_providers.h"
#include "features/events/domain/event_providers.h"
#include "features/events/presentation/gathering_row.h"
#include "features/invites/domain/membership_providers.h"
#include "features/profile/domain/profile_providers.h"
#include "platform/router/router.h"
#include "platform/state/stream_controller.h"
#include "tests/unit/circles/fake_circle_repository.h"
#include "tests/window/running_app.h"
#include "tests/window/window_test_support.h"

#include <gtest/gtest.h>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <map>

namespace larkspan {
namespace {

using testing::screenshotPath;
using testing::shoot;
using testing::visibleField;
using testing::visibleWith;

// A value that each new listener gets at once, then every change.
template <class T>
class Held {
 public:
  // Returns a reference into the shared value, which the next `set` overwrites; take a copy to
  // keep or edit it, as `createEvent` does with its list.
  const T& value() const { return *value_; }
  // Stores first and announces second, so a listener that arrives while the change is being
  // delivered already starts from the new value.
  void set(T value) {
    *value_ = std::move(value);
    changes_.add(*value_);
  }
  state::Stream<T> stream() const {
    // The lambda captures copies of the shared pointer and the controller, not `this`, so a stream
    // can outlive its `Held`. For later changes to arrive, a copied controller has to reach the
    // same listeners as the original.
    return state::Stream<T>([value = value_, changes = changes_](state::StreamObserver<T> observer) {
      // The current value goes out before `listen`, because the observer is moved away there and
      // could not be called afterwards. An observer without `onData` skips this step.
      if (observer.onData)
        observer.onData(*value);
      return changes.stream().listen(std::move(observer));
    });
  }

 private:
  // Starts as a default-constructed `T`, so someone listening before the first `set` gets an empty
  // list or `nullopt` at once instead of waiting.
  std::shared_ptr<T> value_ = std::make_shared<T>();
  state::StreamController<T> changes_;
};

DateTime now() {
  return DateTime::fromQDateTime(QDateTime::currentDateTimeUtc());
}

// Get-togethers and answers as the document database would keep them for the member "u1".
class InMemoryEvents final : public EventRepository {
 public:
  // Keyed by circle id for `watchCircleEvents` and by uid for `watchMyEvents`, so the two kinds of
  // id must not coincide. `operator[]` makes a missing entry, which lets a page watch a circle
  // before its first event exists.
  std::map<QString, Held<std::vector<CircleEvent>>> lists;
  // Keyed by circle id, a slash and event id, like `answers` below: "climbers/" plus the event's
  // id.
  std::map<QString, Held<std::optional<CircleEvent>>> single;
  std::map<QString, Held<EventRsvps>> answers;

  state::Stream<std::vector<CircleEvent>> watchCircleEvents(QString circleId) override {
    return lists[circleId].stream();
  }
  // `createEvent` writes under the circle id, not the uid, so an event made through it does not
  // show up in this stream.
  state::Stream<std::vector<CircleEvent>> watchMyEvents(QString uid) override { return lists[uid].stream(); }
  state::Stream<std::optional<CircleEvent>> watchEvent(QString circleId, QString eventId) override {
    return single[circleId + "/" + eventId].stream();
  }
  state::Stream<EventRsvps> watchRsvps(QString circleId, QString eventId) override {
    return answers[circleId + "/" + eventId].stream();
  }
  // Replaces the whole set of answers rather than merging, which is enough with "u1" as the sole
  // person answering. A status gives a list of one; `nullopt` withdraws the answer and leaves the
  // list empty.
  QCoro::Task<void> rsvp(QString circleId, QString eventId, std::optional<RsvpStatus> status) override {
    std::vector<Rsvp> list;
    if (status)
      list.push_back(Rsvp{"u1", *status, now()});
    answers[circleId + "/" + eventId].set(EventRsvps(list, status));
    co_return;
  }
  // Title and place are trimmed, and a place of nothing but spaces becomes `nullopt`. The id comes
  // from the caller, and the host is fixed as "u1" to match the member in `world`.
  QCoro::Task<void> createEvent(QString circleId, QString eventId, EventKind kind, QString title,
                                DateTime startsAt, DateTime endsAt, QString place) override {
    const CircleEvent event{
        .id = eventId,
        .parentId = circleId,
        .kind = kind,
        .title = title.trimmed(),
        .startsAt = startsAt,
        .endsAt = endsAt,
        .place = place.trimmed().isEmpty() ? std::nullopt : std::optional(place.trimmed()),
        .hostUid = "u1",
        .createdAt = now()};
    // A copy is extended and put back through `set`, since that is what notifies the listeners.
    auto list = lists[circleId].value();
    list.push_back(event);
    lists[circleId].set(list);
    // A detail page already watching this key had `nullopt` until now and receives the event here.
    single[circleId + "/" + eventId].set(event);
    co_return;
  }
  QCoro::Task<void> createMyEvent(QString, DateTime, QString) override { co_return; }
};

// Overrides that start the app as "u1", signed in with a confirmed address, a membership and a
// profile. The repositories are shared with the test, which can therefore read back what the
// screens wrote.
std::vector<state::Override> world(std::shared_ptr<testing::FakeCircleRepository> circles,
                                   std::shared_ptr<InMemoryEvents> events) {
  const auto at = QDateTime::currentDateTimeUtc();
  const Profile ann{.uid = "u1", .displayName = "Ann Lee", .createdAt = at};
  return {
      authStateProvider.overrideWithValue(
          std::optional<AuthUser>(AuthUser{.uid = "u1",
                                           .email = "ann@example.com",
                                           .emailVerified = true,
                                           .displayName = std::nullopt,
                                           .providers = {AuthProviderKind::password}})),
      currentMembershipProvider.overrideWithValue(Membership{.uid = "u1", .joinedAt = at}),
      currentProfileProvider.overrideWithValue(ann),
      circleRepositoryProvider.overrideWithValue(circles),
      eventRepositoryProvider.overrideWithValue(events),
      personProfileProvider.overrideWith([ann](state::Ref, QString uid) {
        return state::Stream<std::optional<Profile>>::just(uid == "u1" ? std::optional<Profile>(ann)
                                                                       : std::nullopt);
      }),
  };
}

// Leaves the window wide, so widget positions worked out afterwards belong to the wide layout.
void shootBoth(QWidget& window, const QString& name) {
  window.resize(600, 820);
  shoot(window, name + "-narrow");
  window.resize(1280, 820);
  shoot(window, name + "-wide");
}

// The keys go to whatever has the keyboard focus, so click the field first.
void typeText(const QString& text) {
  testing::xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
}

TEST(EventsWindow, AGetTogetherIsCreatedAnsweredAndListed) {
  auto circles = std::make_shared<testing::FakeCircleRepository>();
  // The inbox is keyed by the uid used in `world`, and its entry has the same id as the circle
  // below.
  circles->inboxAnswers["u1"] = {CircleInbox{.id = "climbers", .name = "Climbers", .updatedAt = now()}};
  circles->circleAnswers["climbers"] =
      Circle{.id = "climbers", .name = "Climbers", .createdBy = "u1", .memberCount = 4, .createdAt = now()};
  auto events = std::make_shared<InMemoryEvents>();
  testing::RunningApp running(world(circles, events));
  ASSERT_TRUE(running.started({1280, 820}));
  QWidget& window = running.window();
  running.go("/events");
  ASSERT_TRUE(running.at("/events"));
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return visibleWith<QPushButton>(window, "New get-together") != nullptr; }, 3000));
  shootBoth(window, "events-empty");

  testing::click(visibleWith<QPushButton>(window, "New get-together"));
  ASSERT_TRUE(running.at("/events/new"));
  QLineEdit* title = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (title = visibleField(window, "What is it")) != nullptr; }, 3000));
  shootBoth(window, "events-new-empty");
  testing::click(title);
  typeText("Picnic in the park");
  testing::click(visibleField(window, "Where"));
  typeText("Botanic garden");
  QRadioButton* climbers = visibleWith<QRadioButton>(window, "Climbers");
  ASSERT_TRUE(climbers);
  // On the radio mark itself: the rest of the row is no part of the button.
  const QPoint mark = climbers->mapToGlobal(QPoint(8, climbers->height() / 2));
  // The pointer is moved in screen coordinates, hence `mapToGlobal` above; `--sync` holds back the
  // click until the pointer has moved.
  testing::xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(mark.x()),
                    QString::number(mark.y()), QStringLiteral("click"), QStringLiteral("1")});
  // The click travels through the X server, so its effect has to be waited for.
  ASSERT_TRUE(QTest::qWaitFor([&] { return climbers->isChecked(); }, 2000));
  shootBoth(window, "events-new-filled");
  testing::click(visibleWith<QPushButton>(window, "Create get-together"));

  ASSERT_TRUE(QTest::qWaitFor([&] { return !events->lists["climbers"].value().empty(); }, 3000));
  // A copy, so the id stays usable for the routes and the row lookup below whatever happens to the
  // list.
  const CircleEvent made = events->lists["climbers"].value().front();
  EXPECT_EQ(made.title, "Picnic in the park");
  EXPECT_EQ(made.place, "Botanic garden");
  // The test enters no time, so this checks the start the page proposes by itself, read in local
  // time.
  EXPECT_EQ(made.startsAt.toLocalDateTime().time(), QTime(18, 0));
  ASSERT_TRUE(running.at(AppRoutes::eventDetail("climbers", made.id)));
  QPushButton* going = nullptr;
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return (going = visibleWith<QPushButton>(window, "Going")) != nullptr; }, 3000));
  // The button can be visible before it is enabled, and a click on a disabled button would do
  // nothing.
  ASSERT_TRUE(QTest::qWaitFor([&] { return going->isEnabled(); }, 3000));
  shootBoth(window, "events-detail");

  testing::click(going);
  ASSERT_TRUE(QTest::qWaitFor([&] { return going->isChecked(); }, 3000));
  // The count comes back through the repository: `rsvp` stores a list of one, and `watchRsvps`
  // delivers it to the page.
  ASSERT_TRUE(QTest::qWaitFor([&] { return visibleWith<QLabel>(window, "1 going") != nullptr; }, 3000));
  shootBoth(window, "events-detail-going");

  running.go("/events");
  ASSERT_TRUE(running.at("/events"));
  GatheringRow* row = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        for (GatheringRow* candidate : window.findChildren<GatheringRow*>()) {
          if (candidate->isVisible() && candidate->entry().event.id == made.id)
            row = candidate;
        }
        // Finding the row is not enough; the wait goes on until it also has its summary.
        return row != nullptr && row->summary() != nullptr;
      },
      3000));
  EXPECT_TRUE(row->isFirst());
  // Compares just the end of the line, the place and the circle's name, so the check does not
  // depend on the day it runs.
  EXPECT_TRUE(row->detailLine().endsWith(QString::fromUtf8("Botanic garden \u00b7 Climbers")));
  shootBoth(window, "events-list");

  testing::click(row);
  ASSERT_TRUE(running.at(AppRoutes::eventDetail("climbers", made.id)));
}

}  // namespace
}  // namespace larkspan
