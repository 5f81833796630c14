/*
 * Drives the circle shell in a live router window and checks its heading, tabs, call buttons and
 * the change between the wide and narrow arrangement. circleWorld() replaces the providers with
 * fixed circles, a ShellHarness opens a location over them, and a test then clicks or navigates
 * and reads back the router's location and the widgets' state. A click is followed by settle()
 * before the result is read, while go() and resize() on the harness settle by themselves. The
 * path-to-tab mapping is checked first, without a window.
 */
#include "app/shell/circle_shell.h"
#include "core/widgets/segmented_control.h"
#include "platform/router/location.h"
#include "tests/ui/app_shell/shell_test_support.h"

#include <gtest/gtest.h>

#include <QTabBar>
#include <QToolButton>

namespace larkspan {
namespace {

using testing::inboxEntry;
using testing::settle;
using testing::ShellHarness;

TEST(CircleTab, PicksTheTabFromThePath) {
  struct Case {
    QString path;
    CircleTab expected;
  };
  // Chat is the fallback for another circle's path, a section that is no tab and a path outside
  // the circles. Sections match as whole segments: "/circles/a/galleryx" gives chat, while
  // "/circles/a/gallery/m1", a page below the gallery, still gives gallery.
  for (const Case& c :
       {Case{"/circles/a/chat", CircleTab::chat}, Case{"/circles/a/gallery", CircleTab::gallery},
        Case{"/circles/a/gallery/m1", CircleTab::gallery}, Case{"/circles/a/galleryx", CircleTab::chat},
        Case{"/circles/a/details", CircleTab::chat}, Case{"/circles/a/activity", CircleTab::activity},
        Case{"/circles/b/gallery", CircleTab::chat}, Case{"/feed", CircleTab::chat}}) {
    EXPECT_EQ(CircleTab::forPath("a", c.path), c.expected) << c.path.toStdString();
  }
  // Ids are compared encoded, as paths carry them.
  EXPECT_EQ(CircleTab::forPath("a b", "/circles/a%20b/activity"), CircleTab::activity);
  // An empty id gives chat, although "/circles//gallery" would fit if the id were simply pasted
  // into the path.
  EXPECT_EQ(CircleTab::forPath("", "/circles//gallery"), CircleTab::chat);
  EXPECT_EQ(CircleTab(CircleTab::gallery).location("x"), "/circles/x/gallery");
  EXPECT_EQ(CircleTab(CircleTab::activity).label(), "Activity");
}

// The circle's own name differs from the partner's display name "Sam", so a title tells which of
// the two it was taken from.
const Circle kDirect{.id = "d", .name = "Sam & me", .isDirect = true, .memberCount = 2, .mediaCount = 3};
// The expected counts keep their plural words at one: "1 members · 1 media items".
const Circle kGroup{.id = "g", .name = "Climbers", .memberCount = 1, .mediaCount = 1};

// The circle documents, the direct partner of "d" and Sam's profile (none: never loads).
std::vector<state::Override> circleWorld(bool samLoads, bool callsSupported = true) {
  return {
      myCirclesProvider.overrideWithValue({inboxEntry("d", "Sam & me"), inboxEntry("g", "Climbers")}),
      circleDetailsProvider.overrideWith([](state::Ref, QString id) {
        if (id == "d")
          return state::Stream<std::optional<Circle>>::just(kDirect);
        if (id == "g")
          return state::Stream<std::optional<Circle>>::just(kGroup);
        // A stream that emits nothing holds the circle in its loading state. An unknown id is
        // different: it answers at once with no circle, which the heading reports as unavailable.
        if (id == "slow")
          return state::Stream<std::optional<Circle>>::never();
        return state::Stream<std::optional<Circle>>::just(std::nullopt);
      }),
      directPartnerProvider.overrideWith([](state::Ref, QString id) -> std::optional<QString> {
        // Without a partner there is nobody to call, so "g" has none.
        return id == "d" ? std::optional<QString>("sam") : std::nullopt;
      }),
      personProfileProvider.overrideWith([samLoads](state::Ref, QString uid) {
        // While the profile has not arrived, the heading of "d" must fall back to the circle's own
        // name, "Sam & me".
        if (uid == "sam" && samLoads)
          return state::Stream<std::optional<Profile>>::just(Profile{.uid = "sam", .displayName = "Sam"});
        return state::Stream<std::optional<Profile>>::never();
      }),
      callsSupportedProvider.overrideWithValue(callsSupported),
  };
}

TEST(CircleHeading, TitleAndCountsFollowTheCircleAndThePartner) {
  struct Case {
    QString location;
    bool samLoads;
    QString title;
    QString counts;
    bool detailsEnabled;
  };
  for (const Case& c : {
           Case{"/circles/d/chat", true, "Sam", "Direct message · 3 media items", true},
           Case{"/circles/d/chat", false, "Sam & me", "Direct message · 3 media items", true},
           Case{"/circles/g/gallery", true, "Climbers", "1 members · 1 media items", true},
           Case{"/circles/gone/chat", true, "Circle unavailable", "", false},
           Case{"/circles/slow/chat", true, "Loading circle…", "", false},
       }) {
    SCOPED_TRACE(c.location.toStdString());
    // One width lies on each side of the 840 pixel breakpoint, and the heading must read the same
    // in both arrangements.
    for (const int width : {1280, 600}) {
      ShellHarness harness(circleWorld(c.samLoads), c.location, {width, 800});
      CircleShell* shell = harness.circle();
      // circle() gives null when no circle shell is shown, so the test has to stop here before the
      // pointer is used.
      ASSERT_NE(shell, nullptr);
      EXPECT_EQ(shell->isWideLayout(), width == 1280);
      EXPECT_EQ(shell->heading()->title(), c.title);
      EXPECT_EQ(shell->heading()->counts(), c.counts);
      EXPECT_TRUE(shell->heading()->isVisible());
      // A circle that is missing or still loading has no details to open.
      EXPECT_EQ(shell->detailsButton()->button()->isEnabled(), c.detailsEnabled);
    }
  }
}

TEST(CircleShell, DetailsOpenOverTheShellAndBackReturns) {
  ShellHarness harness(circleWorld(true), "/circles/g/activity");
  harness.circle()->detailsButton()->button()->click();
  settle();
  EXPECT_EQ(harness.router().location(), "/circles/g/details");
  // The details page must be pushed over the activity tab, not put in its place. With nothing
  // beneath it, pop() could not lead back to "/circles/g/activity".
  EXPECT_TRUE(harness.router().pop());
  settle();
  EXPECT_EQ(harness.router().location(), "/circles/g/activity");
}

TEST(CallButtons, OfferedOnlyForADirectCircleWhereCallsAreSupported) {
  struct Case {
    QString location;
    bool supported;
    bool offered;
  };
  // Both conditions are needed: a direct circle without call support and a group with it each show
  // no buttons.
  for (const Case& c : {Case{"/circles/d/chat", true, true}, Case{"/circles/d/chat", false, false},
                        Case{"/circles/g/chat", true, false}}) {
    for (const int width : {1280, 600}) {
      SCOPED_TRACE(
          QString("%1 supported=%2 width=%3").arg(c.location).arg(c.supported).arg(width).toStdString());
      ShellHarness harness(circleWorld(true, c.supported), c.location, {width, 800});
      CallButtons* calls = harness.circle()->callButtons();
      EXPECT_EQ(calls->isVisible(), c.offered);
      EXPECT_EQ(calls->isOffered(), c.offered);
    }
  }
}

TEST(CallButtons, EachPressOpensANewCallToThePartner) {
  ShellHarness harness(circleWorld(true), "/circles/d/gallery");
  QStringList callIds;
  for (int press = 0; press < 2; ++press) {
    // The shell is looked up anew on each round, as the call page has covered it in between.
    harness.circle()->callButtons()->videoButton()->click();
    settle();
    const auto location = router::Location::parse(harness.router().location());
    ASSERT_TRUE(location);
    // The indexes below need exactly four segments: "circles", "d", "call" and the call's id. The
    // kind and the callee travel in the query instead.
    ASSERT_EQ(location->segments().size(), 4);
    EXPECT_EQ(location->segments()[0], "circles");
    EXPECT_EQ(location->segments()[1], "d");
    EXPECT_EQ(location->segments()[2], "call");
    EXPECT_EQ(location->segments()[3].size(), 20);
    callIds << location->segments()[3];
    EXPECT_EQ(location->queryValue("kind"), std::optional<QString>("video"));
    EXPECT_EQ(location->queryValue("callee"), std::optional<QString>("sam"));
    // Back from the call returns to the circle page.
    ASSERT_TRUE(harness.router().pop());
    settle();
    EXPECT_EQ(harness.router().location(), "/circles/d/gallery");
  }
  // Two presses from the same page must not share a call id, or the second would reopen the first
  // call.
  EXPECT_NE(callIds[0], callIds[1]);

  harness.circle()->callButtons()->voiceButton()->click();
  settle();
  EXPECT_EQ(router::Location::parse(harness.router().location())->queryValue("kind"),
            std::optional<QString>("voice"));
}

TEST(CircleShell, TheWideTabBarFollowsNavigationFromElsewhere) {
  ShellHarness harness(circleWorld(true), "/circles/g/chat");
  CircleShell* shell = harness.circle();
  ASSERT_TRUE(shell->tabBar()->isVisible());
  EXPECT_FALSE(shell->segmentedControl()->isVisible());
  EXPECT_EQ(shell->tabBar()->tabBar()->currentIndex(), 0);

  harness.go("/circles/g/activity");
  // The shell is keyed by the circle's id, so moving between tabs of "g" keeps it and the pointer
  // stays usable.
  ASSERT_EQ(harness.circle(), shell);  // the same shell, not a new one
  EXPECT_EQ(shell->selectedTab(), CircleTab::activity);
  // The bar's order is chat 0, gallery 1, activity 2.
  EXPECT_EQ(shell->tabBar()->tabBar()->currentIndex(), 2);
  // Updating the bar from the location must not set off a navigation of its own.
  EXPECT_EQ(harness.router().location(), "/circles/g/activity");

  // And the bar's own selection navigates.
  shell->tabBar()->tabBar()->setCurrentIndex(1);
  settle();
  EXPECT_EQ(harness.router().location(), "/circles/g/gallery");
  EXPECT_EQ(harness.circle(), shell);
  EXPECT_EQ(shell->tabBar()->tabBar()->currentIndex(), 1);
}

TEST(CircleShell, TheNarrowLayoutHasAnAppBarAndSegments) {
  // Starting at the list and then going to the chat checks the back button on a circle reached by
  // navigation.
  ShellHarness harness(circleWorld(true), "/circles", {600, 800});
  harness.go("/circles/g/chat");
  CircleShell* shell = harness.circle();
  ASSERT_NE(shell, nullptr);
  EXPECT_FALSE(shell->tabBar()->isVisible());
  ASSERT_TRUE(shell->segmentedControl()->isVisible());
  EXPECT_TRUE(shell->backButton()->isVisible());  // the circle list lies beneath
  EXPECT_EQ(shell->segmentedControl()->selectedValue(), CircleTab::chat);

  shell->segmentedControl()->button(2)->click();
  settle();
  EXPECT_EQ(harness.router().location(), "/circles/g/activity");
  ASSERT_EQ(harness.circle(), shell);
  EXPECT_EQ(shell->segmentedControl()->selectedValue(), CircleTab::activity);

  harness.go("/circles/g/gallery");
  EXPECT_EQ(shell->segmentedControl()->selectedValue(), CircleTab::gallery);

  // One press leads to the list even after three tabs were visited: changing tabs replaces the
  // page and leaves no steps to walk back through.
  shell->backButton()->click();
  settle();
  EXPECT_EQ(harness.router().location(), "/circles");
}

TEST(CircleShell, SwitchesArrangementWithTheWindow) {
  ShellHarness harness(circleWorld(true), "/circles/d/chat", {1280, 800});
  CircleShell* shell = harness.circle();
  EXPECT_TRUE(shell->isWideLayout());
  // 839 is the widest narrow window and 840 the narrowest wide one. The same pointer is used after
  // both resizes, so the shell must rearrange itself in place rather than be replaced.
  harness.resize(839);
  EXPECT_FALSE(shell->isWideLayout());
  EXPECT_TRUE(shell->segmentedControl()->isVisible());
  EXPECT_TRUE(shell->heading()->isVisible());
  EXPECT_TRUE(shell->callButtons()->isVisible());
  harness.resize(840);
  EXPECT_TRUE(shell->isWideLayout());
  EXPECT_TRUE(shell->tabBar()->isVisible());
  EXPECT_TRUE(shell->callButtons()->isVisible());
  EXPECT_TRUE(shell->detailsButton()->isVisible());
}

}  // namespace
}  // namespace larkspan
