// The circle list offscreen: its summary line and empty texts, rows made only near the visible part of a
// long list, and the cover's three looks.
#include "features/circles/presentation/circles_screen.h"
#include "features/circles/domain/circle_providers.h"
#include "features/circles/presentation/circle_cover.h"
#include "features/circles/presentation/circle_inbox_row.h"
#include "features/invites/domain/membership_providers.h"
#include "features/profile/domain/profile_providers.h"
#include "features/profile/presentation/account_avatar_button.h"
#include "features/profile/presentation/person_avatar.h"
#include "platform/state/provider_container.h"
#include "tests/unit/circles/fake_circle_repository.h"

#include <gtest/gtest.h>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

namespace larkspan {
namespace {

using testing::FakeCircleRepository;

// Builds the circle list and the circle covers over a fake repository and checks what they show
// for a given inbox. A World holds the repository, the photos and the provider container, and it
// is made before the widgets so that it outlives them. A test sends inbox entries through the
// World, creates a widget on its container, settles, and then reads the widget's state. Times are
// given as seconds before now, so an event that ended or a circle that was archived lies in the
// past whenever the tests run.
DateTime at(int secondsAgo) {
  return DateTime::fromQDateTime(QDateTime::currentDateTimeUtc().addSecs(-secondsAgo));
}

// The name is derived from the id, and a circle counts as read unless a number of unread messages
// is given.
CircleInbox entry(const QString& id, int unread = 0) {
  return CircleInbox{.id = id, .name = "Circle " + id, .updatedAt = at(60), .unreadCount = unread};
}

// Everyone but "kim" has an empty profile here. The signed-in member is "me" in both uid providers
// and in the current profile, and send() uses the same id for the inbox.
struct World {
  std::shared_ptr<FakeCircleRepository> repository = std::make_shared<FakeCircleRepository>();
  std::map<QString, QImage> photos;
  state::ProviderContainer container{
      nullptr,
      {circleRepositoryProvider.overrideWithValue(repository),
       circleMemberUidProvider.overrideWithValue(QStringLiteral("me")),
       connectionUidProvider.overrideWithValue(QStringLiteral("me")),
       currentProfileProvider.overrideWithValue(
           Profile{.uid = "me", .displayName = "Me", .photoPath = QStringLiteral("users/me/face.jpg")}),
       circlePersonProfileProvider.overrideWith([](state::Ref, QString uid) {
         if (uid == "kim")
           return state::AsyncValue<std::optional<Profile>>::data(
               Profile{.uid = "kim", .displayName = "Kim"});
         return state::AsyncValue<std::optional<Profile>>::data(std::nullopt);
       }),
       circlePhotoProvider.overrideWith([this](state::Ref, QString path) -> QCoro::Task<QImage> {
         const auto found = photos.find(path);
         if (found == photos.end())
           throw std::runtime_error("no such photo");
         co_return found->second;
       })}};
  // Listens from the start, so the inbox is followed even before a screen exists. The callback is
  // empty because the tests read the widgets instead.
  state::ProviderSubscription inbox = container.listen(myCirclesProvider, [](const auto&) {});

  void send(std::vector<CircleInbox> entries) {
    repository->inbox("me").add(std::move(entries));
    settle();
  }
  // The first flush passes on what has changed, the wait lets tasks and timers run in the event
  // loop, and the second flush passes on what they brought.
  void settle() {
    container.flush();
    QTest::qWait(10);
    container.flush();
  }
};

CircleNavigation navigation() {
  return CircleNavigation{.circles = "/circles",
                          .newCircle = "/circles/new",
                          .archived = "/circles/archived",
                          .chat = [](const QString& id) { return id; }};
}

// The one shown text of a set of candidates, or an empty text.
QString shownText(const QWidget& screen, const QStringList& candidates) {
  for (QLabel* label : screen.findChildren<QLabel*>()) {
    // isHidden() is used because the screen may not have been shown: its labels are then not
    // visible, but only those hidden on purpose report isHidden().
    if (!label->isHidden() && candidates.contains(label->text()))
      return label->text();
  }
  return {};
}

TEST(CircleList, TheSummaryCountsRowsOrCardsAndAnEmptyViewSaysSo) {
  const QString ended = "ended";
  CircleInbox withEndedEvent = entry(ended);
  // The event ended an hour ago, which moves the circle from the rows to a card that offers
  // archiving.
  withEndedEvent.eventEndsAt = at(3600);
  CircleInbox archived = entry("old", 4);
  archived.archivedAt = at(7200);
  struct Case {
    const char* name;
    std::vector<CircleInbox> inbox;
    bool archivedView;
    QString summary;
    QString empty;
    size_t rows;
  };
  const QString noCircles = "Create a circle with your connections to start a conversation.";
  const QString noArchived = "No archived circles.";
  // Unread counts circles and not messages: "b" with 5 unread messages adds 1. When a card is
  // present the summary speaks of the cards alone, so three circles with one ended event give "1
  // ready to archive" and two rows. Archived circles do not count in the normal view, nor the
  // others in the archived view.
  const std::vector<Case> cases = {
      {"empty inbox", {}, false, "", noCircles, 0},
      {"one read circle", {entry("a")}, false, "1 circle · 0 unread", "", 1},
      {"three, one unread", {entry("a"), entry("b", 5), entry("c")}, false, "3 circles · 1 unread", "", 3},
      {"only archived", {archived}, false, "", noCircles, 0},
      {"archived view", {archived, entry("a")}, true, "1 circle · 1 unread", "", 1},
      {"archived view, none", {entry("a")}, true, "", noArchived, 0},
      {"a card counts, not the rows",
       {withEndedEvent, entry("a", 2), entry("b")},
       false,
       "1 ready to archive",
       "",
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new World for each case keeps one inbox from showing up in the next.
    World world;
    world.send(c.inbox);
    CirclesScreen screen(world.container, c.archivedView, navigation());
    world.settle();
    EXPECT_EQ(screen.summary(), c.summary);
    EXPECT_EQ(shownText(screen, {noCircles, noArchived}), c.empty);
    EXPECT_EQ(screen.rows().size(), c.rows);
    for (CircleInboxRow* row : screen.rows()) {
      EXPECT_NE(row->entry().id, ended) << "a circle shown as a card is no row";
      if (c.archivedView) {
        EXPECT_FALSE(row->unreadStyled()) << "no unread look in the archived view";
      }
    }
  }
}

TEST(CircleList, RowsAreMadeOnlyNearTheVisiblePartAndFollowTheScroll) {
  World world;
  std::vector<CircleInbox> many;
  for (int i = 0; i < 1000; ++i)
    many.push_back(entry(QString::number(i), i % 3));
  world.send(many);
  CirclesScreen screen(world.container, false, navigation());
  screen.resize(480, 900);
  screen.show();
  world.settle();
  EXPECT_EQ(screen.listed().size(), 1000u);
  // The unread number is i % 3, which is 0 for the 334 multiples of 3 from 0 to 999, so 1000 - 334
  // = 666 circles are unread.
  EXPECT_EQ(screen.summary(), "1000 circles · 666 unread");
  const auto first = screen.rows();
  ASSERT_FALSE(first.empty());
  // The screen knows all 1,000 circles but makes widgets for those near the 900 pixels in view, so
  // fewer than 40 must exist.
  EXPECT_LT(first.size(), 40u);
  EXPECT_EQ(first.front()->entry().id, "0");
  EXPECT_TRUE(first.front()->isVisible());

  QScrollBar* bar = screen.findChild<QScrollArea*>()->verticalScrollBar();
  // The scroll range follows the layout, which settles from the event loop.
  ASSERT_TRUE(QTest::qWaitFor([&] { return bar->maximum() > 1000 * 52; }, 3000))
      << "the page is as tall as every row";
  bar->setValue(bar->maximum());
  world.settle();
  // The rows at the end are made after the scroll position changes, so the test waits for the last
  // one instead of reading the list at once.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return !screen.rows().empty() && screen.rows().back()->entry().id == "999"; }, 3000));
  const auto last = screen.rows();
  ASSERT_FALSE(last.empty());
  EXPECT_LT(last.size(), 40u);
  EXPECT_EQ(last.back()->entry().id, "999");
  EXPECT_TRUE(last.back()->isVisible());
  for (CircleInboxRow* row : last)
    EXPECT_GT(row->entry().id.toInt(), 900) << "rows far above the viewport are gone";

  // An entry that changes keeps its row and shows the change.
  many[999].name = "Renamed";
  world.send(many);
  // Compares the widget pointers: the row must be updated in place and not replaced by a new one.
  EXPECT_EQ(screen.rows().back(), last.back());
  EXPECT_EQ(screen.rows().back()->entry().name, "Renamed");
}

TEST(CircleList, TheAccountButtonLeadsToSettingsOnlyOnANarrowWindow) {
  World world;
  world.send({entry("a")});
  CirclesScreen screen(world.container, false, navigation());
  auto* account = screen.findChild<AccountAvatarButton*>();
  ASSERT_NE(account, nullptr);
  EXPECT_EQ(account->button()->accessibleName(), "Settings");
  // The screen has to be shown, since isVisible() is false for children of a window that is not.
  // The same screen is resized, so the button must also disappear when the window grows.
  for (const auto& [width, shown] : {std::pair{480, true}, std::pair{1000, false}}) {
    screen.resize(width, 800);
    screen.show();
    world.settle();
    EXPECT_EQ(account->isVisible(), shown) << width;
  }
  CirclesScreen archivedView(world.container, true, navigation());
  EXPECT_EQ(archivedView.findChild<AccountAvatarButton*>(), nullptr);
}

// Covers are made in several sizes for circles whose documents differ: direct, without a photo,
// with a photo, with a photo that cannot be loaded, and one the repository has no answer for.
TEST(CircleCover, ADirectCircleShowsTwoFacesAGroupItsPhotoOrTheTile) {
  World world;
  world.send({entry("direct"), entry("plain"), entry("photo"), entry("broken")});
  // Each circle's document and members as the reads find them.
  world.repository->circleAnswers = {
      {"direct", Circle{.id = "direct", .isDirect = true}},
      {"plain", Circle{.id = "plain"}},
      {"photo", Circle{.id = "photo", .photoPath = QStringLiteral("circles/photo/p.jpg")}},
      {"broken", Circle{.id = "broken", .photoPath = QStringLiteral("circles/x/gone.jpg")}}};
  world.repository->memberAnswers = {{"direct", {CircleMember{.uid = "me"}, CircleMember{.uid = "kim"}}}};
  QImage photo(8, 8, QImage::Format_RGB32);
  photo.fill(Qt::red);
  // The path of the "broken" circle is left out of the map, so loading its photo throws and the
  // cover has to manage without it.
  world.photos["circles/photo/p.jpg"] = photo;

  CircleCover direct(world.container, "direct", 52, false);
  CircleCover plain(world.container, "plain", 26, false);
  CircleCover withPhoto(world.container, "photo", 38, true);
  CircleCover broken(world.container, "broken", 52, false);
  CircleCover unknown(world.container, "unknown", 34, true);
  world.settle();

  EXPECT_EQ(direct.look(), CircleCover::Look::faces);
  ASSERT_NE(direct.ownFace(), nullptr);
  // The member's own face comes from the current profile, which has a photo path.
  EXPECT_EQ(direct.ownFace()->photoPath(), QStringLiteral("users/me/face.jpg"));
  EXPECT_EQ(direct.partnerFace()->photoPath(), std::nullopt) << "Kim has no photo: the person icon";
  EXPECT_EQ(direct.ownFace()->avatarSize(), 36);
  // In a cover of 52 the faces measure 36, so the partner's starts at 52 - 36 = 16 and ends
  // exactly at the lower right edge.
  EXPECT_EQ(direct.partnerFace()->geometry(), QRect(16, 16, 36, 36)) << "bottom right, over the member's";
  EXPECT_EQ(plain.look(), CircleCover::Look::tile);
  EXPECT_EQ(withPhoto.look(), CircleCover::Look::photo);
  EXPECT_EQ(broken.look(), CircleCover::Look::tile) << "a photo that cannot be had leaves the tile";
  EXPECT_EQ(unknown.look(), CircleCover::Look::tile) << "a circle out of reach shows the tile";
  for (const CircleCover* cover : {&direct, &plain, &withPhoto, &broken, &unknown})
    EXPECT_EQ(cover->size(), cover->sizeHint()) << "always its square";
}

}  // namespace
}  // namespace larkspan
