/*
 * Checks the home shell: which navigation is shown at which width and location, how tabs remember
 * their place, and what the rail shows for circles, pending invitations and the account. Each
 * widget test opens a ShellHarness with provider overrides, acts on the rail or the bottom bar,
 * settles, and reads the router's location or the widgets. Tests of a finished list use the fixed
 * values from withInbox(), while those of loading and failure feed a stream or override the list
 * provider directly. Streams and counters captured by reference are declared before the harness,
 * so that they outlive the providers that use them.
 */
#include "app/shell/home_shell.h"
#include "app/shell/home_rail.h"
#include "app/shell/home_tab.h"
#include "features/profile/presentation/person_avatar.h"
#include "tests/ui/app_shell/shell_test_support.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <stdexcept>

namespace larkspan {
namespace {

using testing::inboxEntry;
using testing::settle;
using testing::ShellHarness;

using Inbox = std::vector<CircleInbox>;

std::vector<state::Override> withInbox(Inbox inbox, int pending = 0) {
  // Fixed values are there from the first build, so these harnesses do not pass through a loading
  // state.
  return {myCirclesProvider.overrideWithValue(std::move(inbox)),
          pendingInvitationsCountProvider.overrideWithValue(pending)};
}

// Gives the ids in the order of the rail's rows, so one comparison checks both which circles are
// listed and how they are sorted.
QStringList rowIds(const HomeRail& rail) {
  QStringList ids;
  for (const RailCircleRow* row : rail.circleRows())
    ids << row->circleId();
  return ids;
}

TEST(HomeTab, KnowsItsRootsExactly) {
  // A root must match to the character. A page below it, a trailing slash and the bare "/" are all
  // refused, which matters because the bottom bar is shown on roots alone.
  EXPECT_TRUE(HomeTab::isRoot("/circles"));
  EXPECT_TRUE(HomeTab::isRoot("/people"));
  EXPECT_FALSE(HomeTab::isRoot("/circles/archived"));
  EXPECT_FALSE(HomeTab::isRoot("/people/"));
  EXPECT_FALSE(HomeTab::isRoot("/"));
  for (const HomeTab tab : HomeTab::all())
    EXPECT_EQ(HomeTab::fromIndex(tab.index()), tab);
  // The four tabs have the indexes 0 to 3, so 4 is the first one without a tab.
  EXPECT_EQ(HomeTab::fromIndex(4), std::nullopt);
}

// The rail flag also stands for the wide layout, as the two must agree in each case.
struct LayoutCase {
  int width;
  QString location;
  bool rail;
  bool bottomBar;
};

TEST(HomeShell, SwitchesAtTheBreakpointAndShowsTheBarOnlyOnTabRoots) {
  // The width decides first. From 840 on there is a rail and no bar, whatever the location; below
  // it the bar appears on a tab's root, and a deeper page such as "/people/invite" has neither.
  const std::vector<LayoutCase> cases = {
      {839, "/circles", false, true},
      {839, "/circles/archived", false, false},
      {839, "/people", false, true},
      {839, "/people/invite", false, false},
      {839, "/circles/a/chat", false, false},
      {839, "/events/new", false, false},
      {840, "/circles", true, false},
      {840, "/circles/archived", true, false},
      {840, "/feed", true, false},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(QString("%1 wide at %2").arg(c.width).arg(c.location).toStdString());
    ShellHarness harness(withInbox({}), c.location, {c.width, 700});
    HomeShell* home = harness.home();
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(home->isWideLayout(), c.rail);
    EXPECT_EQ(home->rail()->isVisible(), c.rail);
    EXPECT_EQ(home->bottomBar()->isVisible(), c.bottomBar);
  }
}

TEST(HomeShell, FollowsTheWindowAcrossTheBreakpointAndTheLocation) {
  ShellHarness harness(withInbox({}), "/circles", {900, 700});
  // This pointer is used after each resize and navigation below, so the shell must adapt in place.
  HomeShell* home = harness.home();
  ASSERT_NE(home, nullptr);
  EXPECT_TRUE(home->rail()->isVisible());
  EXPECT_EQ(home->rail()->width(), HomeRail::kWidth);

  harness.resize(839);
  EXPECT_FALSE(home->rail()->isVisible());
  EXPECT_TRUE(home->bottomBar()->isVisible());

  // At a fixed width, the location alone must be enough to hide the bar.
  harness.go("/circles/archived");
  EXPECT_EQ(harness.home(), home);
  EXPECT_FALSE(home->bottomBar()->isVisible());

  harness.resize(840);
  EXPECT_TRUE(home->rail()->isVisible());
  EXPECT_FALSE(home->bottomBar()->isVisible());
}

TEST(HomeShell, TheShownTabAgainGoesToItsRootAnotherRestoresItsPlace) {
  // Opening a person first and then going to the archived circles leaves two branches that each
  // have a place to remember.
  ShellHarness harness(withInbox({}), "/people/u1", {1280, 800});
  harness.go("/circles/archived");
  HomeRail* rail = harness.home()->rail();

  // People is not the shown tab here, so the press restores the place it was left at,
  // "/people/u1".
  rail->destinations()[HomeTab::people]->click();
  settle();
  EXPECT_EQ(harness.router().location(), "/people/u1");
  EXPECT_TRUE(rail->destinations()[HomeTab::people]->isSelected());
  EXPECT_FALSE(rail->destinations()[HomeTab::circles]->isSelected());

  // Now it is the shown tab, so the same button goes to the root instead.
  rail->destinations()[HomeTab::people]->click();
  settle();
  EXPECT_EQ(harness.router().location(), "/people");

  // Circles was left at its archived page and comes back there, untouched by the reset of People.
  rail->destinations()[HomeTab::circles]->click();
  settle();
  EXPECT_EQ(harness.router().location(), "/circles/archived");

  // The same through the narrow layout's bar, which shows on roots only.
  harness.resize(600);
  // The archived page would hide the bar, so the circles branch must be at its root before the bar
  // can be pressed.
  harness.go("/circles");
  HomeBottomBar* bar = harness.home()->bottomBar();
  ASSERT_TRUE(bar->isVisible());
  // People was last left at its root, so restoring its place gives "/people".
  bar->destinations()[HomeTab::people]->click();
  settle();
  EXPECT_EQ(harness.router().location(), "/people");
  EXPECT_TRUE(bar->destinations()[HomeTab::people]->isSelected());
}

TEST(HomeShell, PeopleCarriesThePendingCountInTheRailAndTheBar) {
  struct Case {
    int pending;
    bool shown;
    QString text;
  };
  // 999 is the highest count written out, and 1200 becomes "999+". Zero hides the badge
  // altogether.
  for (const Case& c :
       {Case{5, true, "5"}, Case{0, false, ""}, Case{999, true, "999"}, Case{1200, true, "999+"}}) {
    SCOPED_TRACE(c.pending);
    ShellHarness wide(withInbox({}, c.pending), "/circles", {1280, 800});
    const auto& destinations = wide.home()->rail()->destinations();
    EXPECT_EQ(destinations[HomeTab::people]->badge()->isVisible(), c.shown);
    // The text of a hidden rail badge is left unchecked. The bar has no such exception: its badge
    // text must be empty at zero.
    if (c.shown) {
      EXPECT_EQ(destinations[HomeTab::people]->badge()->text(), c.text);
    }
    for (HomeTab tab : {HomeTab::circles, HomeTab::events, HomeTab::feed})
      EXPECT_FALSE(destinations[tab]->badge()->isVisible());

    // A second window with its own providers stands beside the first, so both layouts are checked
    // for the same count.
    ShellHarness narrow(withInbox({}, c.pending), "/circles", {600, 800});
    const auto& bar = narrow.home()->bottomBar()->destinations();
    EXPECT_EQ(bar[HomeTab::people]->badgeText(), c.text);
    EXPECT_EQ(bar[HomeTab::feed]->badgeText(), "");
  }
}

TEST(HomeRail, ACircleRowOpensTheTabToOpenOfThatCircle) {
  struct Case {
    QString from;
    QString expected;
  };
  // A tab carries over from one circle to the next: from the gallery of "a", the row of "b" opens
  // the gallery of "b". Details is not a tab, and the feed and the list have none to carry, so
  // these lead to the chat.
  for (const Case& c :
       {Case{"/circles/a/gallery", "/circles/b/gallery"}, Case{"/circles/a/activity", "/circles/b/activity"},
        Case{"/circles/a/details", "/circles/b/chat"}, Case{"/feed", "/circles/b/chat"},
        Case{"/circles", "/circles/b/chat"}}) {
    SCOPED_TRACE(c.from.toStdString());
    ShellHarness harness(withInbox({inboxEntry("a", "Alpha"), inboxEntry("b", "Beta", 3)}), c.from);
    HomeRail* rail = harness.home()->rail();
    ASSERT_EQ(rowIds(*rail), QStringList({"a", "b"}));
    // The row of "a" is selected on its details page too, not just on its tabs. From "/feed" and
    // "/circles" no circle is open, so it is not.
    EXPECT_EQ(rail->circleRows()[0]->isSelected(), c.from.startsWith("/circles/a/"));
    rail->circleRows()[1]->click();
    settle();
    EXPECT_EQ(harness.router().location(), c.expected);
    EXPECT_EQ(harness.home()->rail()->selectedCircleId(), std::optional<QString>("b"));
    EXPECT_TRUE(harness.home()->rail()->circleRows()[1]->isSelected());
    EXPECT_FALSE(harness.home()->rail()->circleRows()[0]->isSelected());
  }
}

TEST(HomeRail, ArchivedAndHiddenCirclesHaveNoRow) {
  CircleInbox archived = inboxEntry("old", "Old times");
  // Having an archive time at all is what marks the circle as archived here.
  archived.archivedAt = DateTime::fromQDateTime(QDateTime::currentDateTimeUtc());
  CircleInbox hidden = inboxEntry("h", "Hidden");
  hidden.hidden = true;
  ShellHarness harness(withInbox({inboxEntry("a", "Alpha", 2), archived, hidden, inboxEntry("z", "Zed")}),
                       "/circles/old/chat");
  HomeRail* rail = harness.home()->rail();
  // Two of the four entries drop out and the others keep their order.
  EXPECT_EQ(rowIds(*rail), QStringList({"a", "z"}));
  EXPECT_EQ(rail->selectedCircleId(), std::nullopt);  // open, but archived
  EXPECT_EQ(rail->circleRows()[0]->badge()->text(), "2");
  EXPECT_TRUE(rail->circleRows()[0]->badge()->isVisible());
  // This entry has no unread messages, and a count of zero shows no badge.
  EXPECT_FALSE(rail->circleRows()[1]->badge()->isVisible());
  EXPECT_EQ(rail->circleRows()[0]->circleName(), "Alpha");
  EXPECT_FALSE(rail->emptyLabel()->isVisible());
}

TEST(HomeRail, ShowsTheListsLoadingEmptyAndFailedStates) {
  // Nothing is emitted until add() is called, which holds the list in its first load for the
  // checks below.
  state::StreamController<Inbox> inbox;
  ShellHarness harness({myCirclesProvider.overrideWith([&inbox](state::Ref) { return inbox.stream(); })},
                       "/circles");
  HomeRail* rail = harness.home()->rail();
  // First load: a progress bar and no text.
  EXPECT_TRUE(rail->progressBar()->isVisible());
  EXPECT_FALSE(rail->emptyLabel()->isVisible());
  EXPECT_FALSE(rail->retryButton()->isVisible());
  EXPECT_TRUE(rail->circleRows().isEmpty());

  // An empty list is an answer, not a missing one: it ends the progress bar and brings the text.
  inbox.add({});
  settle();
  EXPECT_FALSE(rail->progressBar()->isVisible());
  EXPECT_TRUE(rail->emptyLabel()->isVisible());
  EXPECT_EQ(rail->emptyLabel()->text(), "No active circles yet");

  inbox.add({inboxEntry("a", "Alpha")});
  settle();
  EXPECT_FALSE(rail->emptyLabel()->isVisible());
  EXPECT_EQ(rowIds(*rail), QStringList({"a"}));
}

TEST(HomeRail, AFailedListOffersARetryThatReadsTheInboxAgain) {
  int inboxBuilds = 0;
  ShellHarness harness(
      {myCirclesProvider.overrideWith([&inboxBuilds](state::Ref) {
         ++inboxBuilds;
         return state::Stream<Inbox>::just({inboxEntry("a", "Alpha")});
       }),
       listedCirclesProvider.overrideWith([](state::Ref ref) {
         // The list fails whatever the inbox holds, but it must still watch the inbox. Otherwise
         // nothing here would depend on it, and the builds counted above would not show what the
         // retry does.
         ref.watch(myCirclesProvider);
         return state::AsyncValue<Inbox>::failure(state::AsyncError(
             std::make_exception_ptr(std::runtime_error("unavailable")), QStringLiteral("test")));
       })},
      "/circles");
  HomeRail* rail = harness.home()->rail();
  EXPECT_TRUE(rail->retryButton()->isVisible());
  EXPECT_EQ(rail->retryButton()->text(), "Retry circles");
  EXPECT_FALSE(rail->progressBar()->isVisible());
  EXPECT_FALSE(rail->emptyLabel()->isVisible());
  EXPECT_TRUE(rail->circleRows().isEmpty());
  // The tabs and the card keep working.
  EXPECT_TRUE(rail->destinations()[HomeTab::feed]->isEnabled());

  // The count is compared with its value just before the press, since the number of builds during
  // startup is not what is tested.
  const int before = inboxBuilds;
  rail->retryButton()->click();
  settle();
  EXPECT_EQ(inboxBuilds, before + 1);
}

TEST(HomeRail, AFailureOffersTheRetryAtOnceBesideTheProgressOfTheAutomaticRetries) {
  state::StreamController<Inbox> inbox;
  int inboxBuilds = 0;
  ShellHarness harness({myCirclesProvider.overrideWith([&inbox, &inboxBuilds](state::Ref) {
                         ++inboxBuilds;
                         // A rebuild gets the same controller's stream, so a retry does not by
                         // itself bring a new value.
                         return inbox.stream();
                       })},
                       "/circles");
  HomeRail* rail = harness.home()->rail();
  // A good list comes first, so the checks below also show that its rows are dropped once the
  // failure arrives.
  inbox.add({inboxEntry("a", "Alpha")});
  settle();
  inbox.addError(std::make_exception_ptr(std::runtime_error("offline")));
  settle();
  // The rest depends on a failure whose automatic retry is still under way. Without it there would
  // be no progress bar to stand beside.
  ASSERT_TRUE(harness.container().read(listedCirclesProvider).isRetrying());
  // The failure is known: no rows, no claim that there are none, and the retry is offered while the
  // automatic retries run, on the progress bar's row.
  EXPECT_TRUE(rail->circleRows().isEmpty());
  EXPECT_FALSE(rail->emptyLabel()->isVisible());
  ASSERT_TRUE(rail->progressBar()->isVisible());
  ASSERT_TRUE(rail->retryButton()->isVisible());
  const QRect bar = rail->progressBar()->geometry();
  const QRect retry = rail->retryButton()->geometry();
  // Centres are whole pixels, so widgets of odd and even height on one row can differ by one.
  EXPECT_LE(std::abs(bar.center().y() - retry.center().y()), 1) << "beside the bar";
  EXPECT_LT(bar.right(), retry.left());

  // The automatic retries may have built the inbox again by now, so the count is taken right
  // before the press.
  const int before = inboxBuilds;
  rail->retryButton()->click();
  settle();
  EXPECT_EQ(inboxBuilds, before + 1) << "the retry reads the inbox again without waiting";
}

TEST(HomeRail, TheRetryAloneStandsAtTheStartOfItsRow) {
  ShellHarness harness(
      {listedCirclesProvider.overrideWith([](state::Ref) {
        // A plain failure with no retry running leaves the progress bar hidden and the button
        // alone on its row.
        return state::AsyncValue<Inbox>::failure(state::AsyncError(
            std::make_exception_ptr(std::runtime_error("unavailable")), QStringLiteral("test")));
      })},
      "/circles");
  HomeRail* rail = harness.home()->rail();
  ASSERT_TRUE(rail->retryButton()->isVisible());
  ASSERT_FALSE(rail->progressBar()->isVisible());
  // With the bar gone, the button must move to the row's left edge, where the button for a new
  // circle also starts. The width check shows that it is not stretched to fill the row.
  EXPECT_EQ(rail->retryButton()->x(), rail->newCircleButton()->x());
  EXPECT_LT(rail->retryButton()->width(), rail->newCircleButton()->width());
}

TEST(AccountCard, ShowsTheProfileOrYouAndLinksToArchivedAndSettings) {
  // No profile is overridden here, so the card has no name to show and falls back to "You".
  ShellHarness anonymous(withInbox({}), "/circles");
  EXPECT_EQ(anonymous.home()->rail()->accountCard()->displayName(), "You");
  EXPECT_EQ(anonymous.home()->rail()->accountCard()->avatar()->photoPath(), std::nullopt);

  std::vector<state::Override> overrides = withInbox({});
  overrides.push_back(currentProfileProvider.overrideWithValue(
      Profile{.uid = "u1", .displayName = "Ann Lee", .photoPath = "users/u1/avatar.jpg"}));
  ShellHarness harness(std::move(overrides), "/circles/a/gallery");
  AccountCard* card = harness.home()->rail()->accountCard();
  EXPECT_EQ(card->displayName(), "Ann Lee");
  EXPECT_EQ(card->avatar()->photoPath(), std::optional<QString>("users/u1/avatar.jpg"));

  card->settingsButton()->click();
  settle();
  EXPECT_EQ(harness.router().location(), "/settings");
  // Being covered hides the shell without ending it: once the page is popped, the gallery is back
  // at its old location.
  EXPECT_EQ(harness.home(), nullptr);  // the settings page covers the shell
  harness.router().pop();
  settle();
  EXPECT_EQ(harness.router().location(), "/circles/a/gallery");

  harness.home()->rail()->accountCard()->archivedButton()->click();
  settle();
  EXPECT_EQ(harness.router().location(), "/circles/archived");
}

TEST(HomeRail, NewCircleOpensTheFormOverTheList) {
  ShellHarness harness(withInbox({}), "/circles");
  harness.home()->rail()->newCircleButton()->click();
  settle();
  EXPECT_EQ(harness.router().location(), "/circles/new");
  // The form must lie on top of another page, so that it can be closed again.
  EXPECT_TRUE(harness.router().canPop());
}

}  // namespace
}  // namespace larkspan
