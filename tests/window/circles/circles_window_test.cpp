// The circle screens in a real window on a private X server, driven as a person would: a new circle made from
// the new-circle page, seen in the list and the rail, its details opened and the circle renamed. The circles
// are kept by a small in-memory backend; screenshots of each screen, narrow and wide.
#include "app/app.h"
#include "app/router/app_routes.h"
#include "features/auth/domain/auth_providers.h"
#include "features/circles/domain/circle_providers.h"
#include "features/circles/presentation/circle_cover.h"
#include "features/circles/presentation/circle_inbox_row.h"
#include "features/connections/domain/connection_providers.h"
#include "features/invites/domain/membership_providers.h"
#include "features/profile/domain/profile_providers.h"
#include "platform/router/router.h"

#include "tests/window/running_app.h"
#include "tests/window/window_test_support.h"

#include <gtest/gtest.h>

#include <qcoro/qcorotimer.h>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <map>

namespace larkspan {
namespace {

using testing::screenshotPath;
using testing::shoot;
using testing::visibleField;
using testing::visibleWith;

// A value with its listeners: each listener gets the value now, then every change.
template <class T>
class Live {
 public:
  // The value and its listeners sit behind a shared pointer, so a stream taken from here keeps
  // working after this object is gone, and copies of a Live share one state.
  explicit Live(T value = {}) : shared_(std::make_shared<Shared>(Shared{std::move(value), {}, 0})) {}
  const T& value() const { return shared_->value; }
  void set(T value) {
    shared_->value = std::move(value);
    // Walks a copy of the map, because a listener may subscribe or cancel while it is being told,
    // which would otherwise change the map under the loop.
    for (auto& [id, observer] : std::map(shared_->observers)) {
      if (observer.onData)
        observer.onData(shared_->value);
    }
  }
  state::Stream<T> stream() const {
    return state::Stream<T>([shared = shared_](state::StreamObserver<T> observer) {
      // Ids count up from 1 and are not reused, so ending an old subscription cannot remove a
      // newer listener.
      const int id = ++shared->next;
      // Registered before the first value is handed over, so a set() made from inside that first
      // onData reaches this listener too.
      shared->observers[id] = observer;
      if (observer.onData)
        observer.onData(shared->value);
      return state::StreamSubscription([shared, id] { shared->observers.erase(id); });
    });
  }

 private:
  struct Shared {
    T value;
    std::map<int, state::StreamObserver<T>> observers;
    int next;
  };
  std::shared_ptr<Shared> shared_;
};

DateTime now() {
  return DateTime::fromQDateTime(QDateTime::currentDateTimeUtc());
}

// The circle requests as the backend would carry them out for the member "u1", people invited (not added).
class InMemoryCircles final : public CircleRepository {
 public:
  Live<std::vector<CircleInbox>> inbox;
  // Filled on demand: watching an unknown id creates an entry holding no circle, and the watcher
  // hears of the circle when create() sets it later.
  std::map<QString, Live<std::optional<Circle>>> circles;
  std::map<QString, Live<std::vector<CircleMember>>> members;
  // The log the tests wait on and compare. Only create and rename write to it, in the order they
  // are requested.
  QStringList calls;
  bool holdRename = false;  // a rename waits while set, as over a slow network

  state::Stream<std::vector<CircleInbox>> watchInbox(QString, bool) override { return inbox.stream(); }
  state::Stream<std::vector<CircleInvitation>> watchInvitations(QString) override {
    return state::Stream<std::vector<CircleInvitation>>::just({});
  }
  state::Stream<std::optional<Circle>> watchCircle(QString id, bool) override { return circles[id].stream(); }
  state::Stream<std::vector<CircleMember>> watchMembers(QString id, bool) override {
    return members[id].stream();
  }
  state::Stream<std::vector<CircleActivity>> watchActivity(QString) override {
    return state::Stream<std::vector<CircleActivity>>::just({});
  }

  // The invited people appear in the log but not among the members: the new circle starts with
  // "u1" alone as owner and a count of 1. Nothing is awaited, so the log, the circle and the inbox
  // entry are all in place by the time a polling test sees the call.
  QCoro::Task<void> create(QString circleId, QString name, QStringList memberUids, bool direct) override {
    calls << QStringLiteral("create %1 %2 %3").arg(name, memberUids.join(','), direct ? "direct" : "group");
    circles[circleId].set(Circle{.id = circleId,
                                 .name = name,
                                 .createdBy = QStringLiteral("u1"),
                                 .isDirect = direct,
                                 .memberCount = 1,
                                 .createdAt = now()});
    // Circle and members are set before the inbox, so whoever reacts to the new inbox entry
    // already finds the circle behind it.
    members[circleId].set({CircleMember{.uid = "u1", .role = "owner", .joinedAt = now()}});
    std::vector<CircleInbox> entries = inbox.value();
    // Goes in at the front, as the newest circle; the first test reads the new id from there.
    entries.insert(entries.begin(), CircleInbox{.id = circleId, .name = name, .updatedAt = now()});
    inbox.set(entries);
    co_return;
  }
  QCoro::Task<void> addMembers(QString, QString, QStringList) override { co_return; }
  // The circle must already exist, put there by create() or fillInbox(), since its stored value is
  // read without a check.
  QCoro::Task<void> rename(QString circleId, QString name, QString) override {
    // Logged before the wait, so a test can tell that the rename has been asked for while it is
    // still unfinished.
    calls << QStringLiteral("rename %1").arg(name);
    // Sleeps in steps of 20 ms and gives control back to the event loop each time, so the window
    // stays alive and the test can clear the flag.
    while (holdRename)
      co_await QCoro::sleepFor(std::chrono::milliseconds(20));
    Circle circle = *circles[circleId].value();
    circle.name = name;
    circles[circleId].set(circle);
    // The name is held twice, in the circle and in its inbox entry. Both have to change, or the
    // list would go on showing the old name.
    std::vector<CircleInbox> entries = inbox.value();
    for (auto& entry : entries) {
      if (entry.id == circleId)
        entry.name = name;
    }
    inbox.set(entries);
    co_return;
  }
  QCoro::Task<void> setPhoto(QString, QString, std::optional<QByteArray>) override { co_return; }
  QCoro::Task<void> leave(QString, QString) override { co_return; }
  QCoro::Task<void> respondToInvitation(QString, QString, QString, bool) override { co_return; }
  QCoro::Task<void> setArchived(QString, QString, bool) override { co_return; }
  QCoro::Task<void> setMuted(QString, QString, bool) override { co_return; }
};

// Replaces the providers the circle screens read with fixed values: a signed-in member "u1", two
// connections and the given repository. The test keeps the same repository object, so it can read
// the log and hold a rename while the app runs.
std::vector<state::Override> world(std::shared_ptr<InMemoryCircles> circles) {
  const auto at = QDateTime::currentDateTimeUtc();
  const Profile ann{.uid = "u1", .displayName = "Ann Lee", .createdAt = at};
  return {
      // Circle photos as the download gives them: a two-colour picture for any path.
      circlePhotoProvider.overrideWith([](state::Ref, QString) -> QCoro::Task<QImage> {
        QImage photo(160, 120, QImage::Format_RGB32);
        photo.fill(QColor(0x3a, 0x6e, 0x8f));
        // Rows 60 to 119 are the lower half, which leaves the picture with one colour above and
        // another below.
        for (int y = 60; y < 120; ++y)
          for (int x = 0; x < 160; ++x)
            photo.setPixelColor(x, y, QColor(0xd9, 0xa4, 0x41));
        co_return photo;
      }),
      authStateProvider.overrideWithValue(
          std::optional<AuthUser>(AuthUser{.uid = "u1",
                                           .email = "ann@example.com",
                                           .emailVerified = true,
                                           .displayName = std::nullopt,
                                           .providers = {AuthProviderKind::password}})),
      currentMembershipProvider.overrideWithValue(Membership{.uid = "u1", .joinedAt = at}),
      currentProfileProvider.overrideWithValue(ann),
      circleRepositoryProvider.overrideWithValue(circles),
      circleConnectionUidsProvider.overrideWithValue({"sam", "kim"}),
      personProfileProvider.overrideWith([at](state::Ref, QString uid) {
        // Both tests look for "Sam Okafor" on screen, once as a tick box and once as a row title.
        // A uid outside this table yields an empty profile.
        static const std::map<QString, QString> names{
            {"u1", "Ann Lee"}, {"sam", "Sam Okafor"}, {"kim", "Kim Ito"}};
        const auto name = names.find(uid);
        return state::Stream<std::optional<Profile>>::just(
            name == names.end()
                ? std::nullopt
                : std::optional<Profile>(Profile{.uid = uid, .displayName = name->second, .createdAt = at}));
      }),
  };
}

// The keys go to whatever holds the keyboard focus, so the caller clicks the field first.
void typeText(const QString& text) {
  testing::xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
}

// A click on the tick box itself, at the start of the line.
void clickTick(QCheckBox* box) {
  // Screen coordinates, since the pointer is moved on the whole display: 8 pixels in from the left
  // edge and half way down, so (8, 12) within a box 24 pixels high.
  const QPoint at = box->mapToGlobal(QPoint(8, box->height() / 2));
  // With --sync the click waits until the pointer has really moved.
  testing::xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.x()),
                    QString::number(at.y()), QStringLiteral("click"), QStringLiteral("1")});
}

// Finds a visible row by its exact title, so "Circle 2" does not match "Circle 20". Gives null
// when there is none, which lets callers poll with it or assert that a row is absent.
CircleInboxRow* listRow(QWidget& root, const QString& title) {
  for (CircleInboxRow* row : root.findChildren<CircleInboxRow*>()) {
    if (row->isVisible() && row->title() == title)
      return row;
  }
  return nullptr;
}

// Follows one circle through its life, starting from an empty inbox. Each step relies on the one
// before: the id comes from the created entry, and the rename is expected as the second logged
// call.
TEST(CirclesWindow, ACircleIsCreatedSeenInTheListAndTheRailAndRenamedFromItsDetails) {
  auto circles = std::make_shared<InMemoryCircles>();
  testing::RunningApp running(world(circles));
  ASSERT_TRUE(running.started({600, 820}));
  QWidget& window = running.window();
  ASSERT_TRUE(running.at("/circles"));
  shoot(window, "circles-list-empty-narrow");
  window.resize(1280, 820);
  shoot(window, "circles-list-empty-wide");

  // The rail's "New circle" in a wide window.
  QPushButton* newCircle = visibleWith<QPushButton>(window, "New circle");
  ASSERT_NE(newCircle, nullptr);
  testing::click(newCircle);
  ASSERT_TRUE(running.at("/circles/new"));
  QLineEdit* name = nullptr;
  // The lambda stores the field it finds, so name is set as soon as the wait succeeds.
  ASSERT_TRUE(QTest::qWaitFor([&] { return (name = visibleField(window, "Circle name")) != nullptr; }, 2000));
  testing::click(name);
  typeText("Book club");
  EXPECT_EQ(name->text(), "Book club");
  QCheckBox* sam = visibleWith<QCheckBox>(window, "Sam Okafor");
  ASSERT_NE(sam, nullptr);
  clickTick(sam);
  EXPECT_TRUE(sam->isChecked());
  shoot(window, "circles-new-wide");
  // The text and the tick are in place while the window goes narrow and wide again, so the create
  // call expected below also shows that the draft survives both layouts.
  window.resize(600, 820);
  shoot(window, "circles-new-narrow");
  window.resize(1280, 820);
  // Gives the layout time to settle, because the click that follows depends on where the button is
  // on screen.
  QTest::qWait(150);
  testing::click(visibleWith<QPushButton>(window, "Create circle"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !circles->calls.isEmpty(); }, 3000));
  // The log holds the name, the chosen uids joined by commas and the kind; one tick gives just
  // "sam".
  EXPECT_EQ(circles->calls.front(), "create Book club sam group");
  // The app chooses the id and passes it to create(), so the test has to read it back from the
  // inbox.
  const QString circleId = circles->inbox.value().front().id;
  ASSERT_TRUE(running.at(AppRoutes::circleChat(circleId)));

  // The rail lists it at once.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return visibleWith<QPushButton>(window, "Book club") != nullptr ||
               !window.findChildren<QWidget*>().isEmpty();
      },
      1000));
  bool inRail = false;
  for (QWidget* widget : window.findChildren<QWidget*>()) {
    // The class name must contain "Rail", so another widget with the same accessible name, such as
    // one on the chat page, does not count.
    if (widget->isVisible() && widget->accessibleName() == "Book club" &&
        QString(widget->metaObject()->className()).contains("Rail"))
      inRail = true;
  }
  EXPECT_TRUE(inRail);

  running.go("/circles");
  ASSERT_TRUE(QTest::qWaitFor([&] { return listRow(window, "Book club") != nullptr; }, 2000));
  shoot(window, "circles-list-wide");
  window.resize(600, 820);
  shoot(window, "circles-list-narrow");
  window.resize(1280, 820);

  running.go(AppRoutes::circleDetails(circleId));
  QLineEdit* rename = nullptr;
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return (rename = visibleField(window, "Circle name")) != nullptr; }, 2000));
  EXPECT_EQ(rename->text(), "Book club");
  shoot(window, "circles-details-wide");
  window.resize(600, 820);
  shoot(window, "circles-details-narrow");
  window.resize(1280, 820);
  QTest::qWait(150);
  testing::click(rename);
  // Selects the old name so that typing replaces it and does not add to it.
  testing::pressKey("ctrl+a");
  typeText("Readers");
  testing::click(visibleWith<QPushButton>(window, "Save name"));
  // The creation was the first call, so a size of 2 means exactly one rename has been logged
  // since.
  ASSERT_TRUE(QTest::qWaitFor([&] { return circles->calls.size() == 2; }, 3000));
  EXPECT_EQ(circles->calls.back(), "rename Readers");
  shoot(window, "circles-details-renamed-wide");

  running.go("/circles");
  ASSERT_TRUE(QTest::qWaitFor([&] { return listRow(window, "Readers") != nullptr; }, 2000));
  // create() leaves the entry without a message preview, and the row shows this prompt in its
  // place.
  EXPECT_EQ(listRow(window, "Readers")->secondLine(), "Start a conversation");
}

// Sixty circles: a direct one with Sam, one with a photo, one archived, the rest plain.
void fillInbox(InMemoryCircles& circles) {
  std::vector<CircleInbox> entries;
  for (int i = 0; i < 60; ++i) {
    const QString id = QStringLiteral("c%1").arg(i);
    // Each entry is ten minutes older than the one before, which puts "Circle 59" last at 9 hours
    // 50 minutes. Every fourth one has unread messages, as many as its number: 1, 5, 9 and so on
    // up to 57; the others have 0.
    CircleInbox entry{.id = id,
                      .name = QStringLiteral("Circle %1").arg(i),
                      .lastMessagePreview = QStringLiteral("See you on Thursday"),
                      .updatedAt = DateTime::fromQDateTime(QDateTime::currentDateTimeUtc().addSecs(-600 * i)),
                      .unreadCount = i % 4 == 1 ? i : 0};
    Circle circle{.id = id, .name = entry.name, .createdBy = "u1", .memberCount = 2, .createdAt = now()};
    if (i == 0) {
      // Differs from the profile name on purpose of the check: a row titled "Sam Okafor" can only
      // have taken its title from the partner's profile.
      entry.name = QStringLiteral("Sam");
      entry.directPartnerUid = QStringLiteral("sam");
      circle.isDirect = true;
    }
    if (i == 1)
      circle.photoPath = QStringLiteral("circles/c1/photo/cover.jpg");
    // The archive date belongs to the inbox entry and the photo count to the circle, so the
    // archived row needs both to read "3 photos".
    if (i == 2) {
      entry.archivedAt = now();
      circle.photoCount = 3;
    }
    circles.circles[id].set(circle);
    circles.members[id].set({CircleMember{.uid = "u1", .role = "owner", .joinedAt = now()},
                             CircleMember{.uid = "sam", .role = "member", .joinedAt = now()}});
    entries.push_back(entry);
  }
  // Set once after the loop, so listeners get all sixty entries as one change.
  circles.inbox.set(entries);
}

// Passes a missing row on as a missing cover, so it can wrap listRow() directly inside a wait.
CircleCover* coverOf(CircleInboxRow* row) {
  return row ? row->findChild<CircleCover*>() : nullptr;
}

// Works on the filled inbox in three parts: covers and scrolling in the main list, then the
// archived view, then a details page held busy by a rename that does not finish until the test
// lets it.
TEST(CirclesWindow, ALongListScrollsItsRowsCoversShowFacesAndPhotosAndABusyPageStays) {
  auto circles = std::make_shared<InMemoryCircles>();
  fillInbox(*circles);
  testing::RunningApp running(world(circles));
  ASSERT_TRUE(running.started({1280, 820}));
  QWidget& window = running.window();
  ASSERT_TRUE(running.at("/circles"));

  // The direct circle reads as the partner, with two faces; the photo circle shows its photo.
  CircleInboxRow* direct = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (direct = listRow(window, "Sam Okafor")) != nullptr; }, 3000));
  ASSERT_NE(coverOf(direct), nullptr);
  EXPECT_EQ(coverOf(direct)->look(), CircleCover::Look::faces);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        // Looks the row up afresh on each try, so no pointer to a replaced row is kept while the
        // photo loads.
        CircleCover* cover = coverOf(listRow(window, "Circle 1"));
        return cover && cover->look() == CircleCover::Look::photo;
      },
      3000));
  // Its neighbour "Circle 1" was found just above, so the row is missing because it is archived
  // and not because it lies out of view.
  EXPECT_EQ(listRow(window, "Circle 2"), nullptr) << "an archived circle is no row of the list";
  shoot(window, "circles-list-covers-wide");
  window.resize(600, 820);
  shoot(window, "circles-list-covers-narrow");

  // Scrolling with the wheel brings the last rows; far rows above are no longer made.
  CircleInboxRow* first = listRow(window, "Sam Okafor");
  ASSERT_NE(first, nullptr);
  // Wheel events go to whatever is under the pointer. The point is taken as plain coordinates now,
  // because the row itself may be gone once the list scrolls.
  const QPoint over = first->mapToGlobal(first->rect().center());
  testing::xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(over.x()),
                    QString::number(over.y())});
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        // Button 5 is a wheel step down in X; each try sends five of them until the last row turns
        // up or 8 seconds pass.
        testing::xdotool(
            {QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("5"), QStringLiteral("5")});
        return listRow(window, "Circle 59") != nullptr;
      },
      8000));
  EXPECT_EQ(listRow(window, "Sam Okafor"), nullptr);
  // The list has 59 rows without the archived one, so a count below 40 shows that rows are not all
  // made at once.
  int made = 0;
  for (CircleInboxRow* row : window.findChildren<CircleInboxRow*>())
    made += row->isVisible() ? 1 : 0;
  EXPECT_LT(made, 40) << "only rows near the viewport exist";
  shoot(window, "circles-list-scrolled-narrow");

  // The archived view lists the archived circle with its photo count and "Reopen".
  running.go("/circles/archived");
  ASSERT_TRUE(QTest::qWaitFor([&] { return listRow(window, "Circle 2") != nullptr; }, 3000));
  EXPECT_EQ(listRow(window, "Circle 2")->secondLine(), "3 photos");
  EXPECT_NE(visibleWith<QPushButton>(window, "Reopen"), nullptr);
  shoot(window, "circles-archived-narrow");
  window.resize(1280, 820);
  shoot(window, "circles-archived-wide");

  // While a rename is on its way, the details page cannot be popped, by its back button or otherwise.
  running.go("/circles");
  // Pushed on top of the list and not gone to, so there is a page underneath for pop() to return
  // to.
  running.router().push(AppRoutes::circleDetails("c3"));
  QLineEdit* name = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (name = visibleField(window, "Circle name")) != nullptr; }, 2000));
  // Set before saving, so the rename stops in its waiting loop and the page stays busy for the
  // checks below.
  circles->holdRename = true;
  QTest::qWait(300);
  name->setText("Slow rename");  // typing is shown by the first test
  testing::click(visibleWith<QPushButton>(window, "Save name"));
  // On failure the message gives the calls logged, the text in the field and the current route,
  // which tells a missed click from a wrong page.
  ASSERT_TRUE(QTest::qWaitFor([&] { return circles->calls.contains("rename Slow rename"); }, 3000))
      << circles->calls.join("; ").toStdString() << " / " << name->text().toStdString() << " / "
      << running.router().location().toStdString();
  QPushButton* back = visibleWith<QPushButton>(window, "Circle");
  ASSERT_NE(back, nullptr);
  EXPECT_FALSE(back->isEnabled());
  // The router has to refuse as well as the button, since a pop can come from elsewhere; the
  // location shows that nothing moved.
  EXPECT_FALSE(running.router().pop());
  EXPECT_EQ(running.router().location(), AppRoutes::circleDetails("c3"));
  shoot(window, "circles-details-busy-wide");
  // The waiting loop notices within about 20 ms, finishes the rename, and the page can be left
  // again.
  circles->holdRename = false;
  ASSERT_TRUE(QTest::qWaitFor([&] { return back->isEnabled(); }, 3000));
  EXPECT_TRUE(running.router().pop());
  EXPECT_TRUE(running.at("/circles"));
}

}  // namespace
}  // namespace larkspan
