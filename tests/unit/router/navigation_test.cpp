/*
 * Drives a whole router through go, push, pop and branch switches and compares the page stack,
 * written as text by describe(), with the expected one. A test calls start() before it uses the
 * router, then looks at the result through shown(), home() and the log of built and destroyed
 * pages, which takeLog() hands over and empties. Removed pages are hidden first and deleted later
 * from the event loop, so checks that something is gone come after flush().
 */
#include "tests/unit/router/router_fixture.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>

namespace router::testing {
namespace {

// In the tree text, square brackets list one navigator's pages from the bottom up, and braces hold
// a shell's branches by index, with "*" on the current one. A "+" after a page marks it as pushed,
// and "!error(...)" is the error page. So "[home{0:[/circles] *2:[/people]}]" has branch 2 in
// front while branch 0 keeps its page.
struct GoCase {
  const char* location;
  const char* tree;
};

class RouterGoTest : public RouterTest, public ::testing::WithParamInterface<GoCase> {};

// Parent routes give the pages beneath; routes on the root navigator cover the home shell; anything that is
// not a route of the table ends on the error page with the location as asked, query included.
TEST_P(RouterGoTest, BuildsThePagesOfTheLocation) {
  // This start leaves branch 0 built, which is why the "/people/u%201" case also expects
  // "0:[/circles]": a branch once visited keeps its pages when another comes to the front.
  start();
  router->go(QString::fromUtf8(GetParam().location));
  EXPECT_EQ(router->describe(), QString::fromUtf8(GetParam().tree));
}

// "/circles/" fails because the trailing slash adds an empty segment that no route takes, and
// "circles" because a location must begin with a slash; go() shows both on the error page instead
// of throwing.
INSTANTIATE_TEST_SUITE_P(
    Locations, RouterGoTest,
    ::testing::Values(
        GoCase{"/", "[home{*0:[/circles]}]"}, GoCase{"/circles/new", "[home{*0:[/circles, /circles/new]}]"},
        GoCase{"/circles/archived", "[home{*0:[/circles, /circles/archived]}]"},
        GoCase{"/circles/abc", "[home{*0:[/circles, circle[/circles/abc/chat]]}]"},
        GoCase{"/circles/abc/gallery/m1?message=p1",
               "[home{*0:[/circles, circle[/circles/abc/gallery]]}, /circles/abc/gallery/m1?message=p1]"},
        GoCase{"/circles/abc/call/c1?kind=video", "[home{*0:[/circles]}, /circles/abc/call/c1?kind=video]"},
        GoCase{"/people/u%201", "[home{0:[/circles] *2:[/people, /people/u%201]}]"},
        GoCase{"/settings/profile", "[/settings, /settings/profile]"},
        GoCase{"/nope?x=1", "[!error(/nope?x=1)]"}, GoCase{"/circles/", "[!error(/circles/)]"},
        GoCase{"/circles/abc/chat/extra", "[!error(/circles/abc/chat/extra)]"},
        GoCase{"circles", "[!error(circles)]"}));

TEST_F(RouterTest, PopReturnsToTheParentPageAndStopsAtTheLast) {
  start(QStringLiteral("/sign-in"));
  // Attached after start(), so the two signals counted at the end come from go() and the first
  // pop() alone.
  QSignalSpy changes(router.get(), &Router::locationChanged);
  // One go() builds /circles beneath the details page, so there is something to pop without any
  // push.
  router->go(QStringLiteral("/circles/a/details"));
  EXPECT_TRUE(router->canPop());
  EXPECT_EQ(router->state().pathParameter(QStringLiteral("circleId")), QStringLiteral("a"));
  EXPECT_EQ(router->state().name, QStringLiteral("circleDetails"));

  EXPECT_TRUE(router->pop());
  EXPECT_EQ(router->describe(), QStringLiteral("[home{*0:[/circles]}]"));
  EXPECT_EQ(router->location(), QStringLiteral("/circles"));
  EXPECT_FALSE(router->canPop());
  // The refused pop also emits nothing, which the count of two below confirms.
  EXPECT_FALSE(router->pop());

  router->go(QStringLiteral("/circles"));  // already shown: no change, no signal
  ASSERT_EQ(changes.count(), 2);
  EXPECT_EQ(changes[0][0].toString(), QStringLiteral("/circles/a/details"));
  EXPECT_EQ(changes[1][0].toString(), QStringLiteral("/circles"));
}

TEST_F(RouterTest, PushThenPopReturnsToTheSameWidgetWithItsState) {
  start(QStringLiteral("/circles/a/chat"));
  // A QPointer turns null when its object is deleted, so the later checks can tell a page that was
  // kept from one that was rebuilt.
  QPointer<Page> chat = shown();
  chat->field->setText(QStringLiteral("draft"));
  takeLog();

  router->push(QStringLiteral("/settings"), QStringLiteral("extra"));
  EXPECT_EQ(router->describe(), QStringLiteral("[home{*0:[/circles, circle[/circles/a/chat]]}, /settings+]"));
  EXPECT_EQ(shown()->state.extra.toString(), QStringLiteral("extra"));
  QPointer<Page> settings = shown();
  ASSERT_TRUE(chat);
  EXPECT_FALSE(chat->isVisible());

  router->push(QStringLiteral("/settings"));  // the same location again is another page
  EXPECT_EQ(router->describe(),
            QStringLiteral("[home{*0:[/circles, circle[/circles/a/chat]]}, /settings+, /settings+]"));
  EXPECT_NE(shown(), settings.data());
  // The two pages share a location, so the page key is what tells them apart.
  EXPECT_NE(shown()->state.pageKey, settings->state.pageKey);

  router->pop();
  router->pop();
  EXPECT_EQ(shown(), chat.data());
  EXPECT_TRUE(chat->isVisible());
  EXPECT_EQ(chat->field->text(), QStringLiteral("draft"));
  EXPECT_FALSE(settings->isVisible());  // hidden at once, deleted from the event loop
  flush();
  EXPECT_FALSE(settings);
  // The log was emptied after the start, so the lack of any chat entry shows that the chat page
  // was neither rebuilt nor destroyed.
  EXPECT_EQ(takeLog(), (QStringList{"+/settings", "+/settings", "-/settings", "-/settings"}));
}

// The circle shell and its tab pages are no-transition pages: shown as soon as the navigation returns, and
// kept, with their state, under a page pushed on the branch.
TEST_F(RouterTest, NoTransitionPagesShowAtOnceAndKeepStateWhileCovered) {
  start(QStringLiteral("/circles/a/chat"));
  QPointer<Page> chat = shown();
  ASSERT_TRUE(chat->isVisible());
  EXPECT_EQ(chat->state.pageKind, PageKind::noTransition);
  // Held as well as the page, so that the check after flush() notices if either was deleted while
  // covered.
  QPointer<QWidget> circleShell = chat->parentWidget()->parentWidget();
  chat->field->setText(QStringLiteral("draft"));

  router->push(QStringLiteral("/circles/a/details"));
  EXPECT_EQ(router->describe(),
            QStringLiteral("[home{*0:[/circles, circle[/circles/a/chat], /circles/a/details+]}]"));
  EXPECT_TRUE(shown()->isVisible());
  EXPECT_FALSE(chat->isVisible());
  EXPECT_TRUE(router->hasPageBelow(shown()));

  router->pop();
  flush();
  ASSERT_TRUE(chat && circleShell);
  EXPECT_EQ(shown(), chat.data());
  EXPECT_TRUE(chat->isVisible());
  EXPECT_EQ(chat->field->text(), QStringLiteral("draft"));
}

// Switching a circle's tab keeps its shell and tells it; another circle gets a shell of its own.
TEST_F(RouterTest, ShellFollowsItsPagesAndIsRebuiltForOtherKeyParameters) {
  start(QStringLiteral("/circles/a/chat"));
  // Entries come from the outside in: the home shell, the page at the bottom of its branch, the
  // circle shell, then the page inside it.
  EXPECT_EQ(takeLog(), (QStringList{"+home", "+/circles", "+circle a", "+/circles/a/chat"}));

  // The circle is still "a", so no new "+circle" entry appears; both shells are told the new
  // location, and only the chat page is destroyed.
  router->go(QStringLiteral("/circles/a/gallery"));
  flush();
  EXPECT_EQ(takeLog(), (QStringList{"+/circles/a/gallery", "home 0 /circles/a/gallery",
                                    "circle /circles/a/gallery", "-/circles/a/chat"}));

  // The new circle shell is built for its location and needs no "circle ..." notice, while the
  // home shell stays and gets one.
  router->go(QStringLiteral("/circles/b/gallery"));
  flush();
  EXPECT_EQ(takeLog(), (QStringList{"+circle b", "+/circles/b/gallery", "home 0 /circles/b/gallery",
                                    "-/circles/a/gallery"}));
}

TEST_F(RouterTest, LeavingTheShellLeavesNothingBehind) {
  start(QStringLiteral("/circles/a/chat"));
  router->push(QStringLiteral("/circles/a/details"));
  // Puts pages on a second branch, so that leaving has to clear a branch in the background as well
  // as the one in front.
  home()->goBranch(2);
  router->push(QStringLiteral("/people/u1"));
  QPointer<QWidget> homeWidget = home()->navigator()->parentWidget();
  QPointer<QWidget> branches = home()->navigator();
  QPointer<NavigationShell> shell = home();

  router->go(QStringLiteral("/sign-in"));
  EXPECT_EQ(router->describe(), QStringLiteral("[/sign-in]"));
  flush();
  EXPECT_FALSE(homeWidget);
  EXPECT_FALSE(branches);
  EXPECT_FALSE(shell);
  // The view may hold just the shown page and that page's own descendants; the 1 is the page
  // itself. A forgotten hidden widget would raise the first count.
  EXPECT_EQ(router->view()->findChildren<QWidget*>().size(), shown()->findChildren<QWidget*>().size() + 1);

  // Every page that was built is gone, but the one shown.
  QStringList built, destroyed;
  // Only page entries are compared. The shells' "+" entries are left out because the log has no
  // "-" entry for them, and notices such as "home 0 ..." begin with neither sign.
  for (const QString& entry : takeLog()) {
    if (entry.startsWith(u'+') && !entry.startsWith(QStringLiteral("+home")) &&
        !entry.startsWith(QStringLiteral("+circle ")))
      built.append(entry.mid(1));
    if (entry.startsWith(u'-'))
      destroyed.append(entry.mid(1));
  }
  // This page is still on screen, so it has no "-" entry to pair with.
  built.removeAll(QStringLiteral("/sign-in"));
  built.sort();
  destroyed.sort();
  EXPECT_EQ(built, destroyed);

  router->go(QStringLiteral("/events"));  // a later visit starts afresh, with only the branch it needs
  EXPECT_EQ(router->describe(), QStringLiteral("[home{*1:[/events]}]"));
}

TEST_F(RouterTest, ErrorPageGetsTheFailedLocationAndCanBePushed) {
  start(QStringLiteral("/circles"));
  // The error page goes on the root navigator, over the whole home shell, not into branch 0.
  router->push(QStringLiteral("/nope/x?y=1"));
  EXPECT_EQ(router->describe(), QStringLiteral("[home{*0:[/circles]}, !error(/nope/x?y=1)+]"));
  ASSERT_TRUE(shown()->state.error);
  EXPECT_EQ(shown()->state.error->kind, RouteError::Kind::noMatch);
  EXPECT_EQ(router->location(), QStringLiteral("/nope/x?y=1"));
  EXPECT_TRUE(router->hasPageBelow(shown()));

  router->pop();
  EXPECT_EQ(router->location(), QStringLiteral("/circles"));
  // Unlike the push above, go() replaces the stack, so the error page stands alone with nothing to
  // return to.
  router->go(QStringLiteral("/nope"));
  EXPECT_FALSE(router->hasPageBelow(shown()));
  EXPECT_FALSE(router->canPop());
}

// A page that navigates from its own button's handler must survive until the handler has returned.
TEST_F(RouterTest, PageMayNavigateFromItsOwnHandler) {
  QPointer<QPushButton> button;
  // Set before start(), which builds the sign-in page through it. The button is a child of the
  // returned widget and is deleted with it.
  onSignIn = [&button](const RouteState&) {
    auto widget = std::make_unique<QWidget>();
    button = new QPushButton(QStringLiteral("Continue"), widget.get());
    QObject::connect(button, &QPushButton::clicked, button,
                     [b = button.data()] { Router::of(b)->go(QStringLiteral("/circles")); });
    return widget;
  };
  start(QStringLiteral("/sign-in"));
  EXPECT_EQ(Router::of(button), router.get());

  button->click();
  EXPECT_EQ(router->location(), QStringLiteral("/circles"));
  // go() has already taken the page off the stack from inside clicked(), yet the button must still
  // exist here, because its own click() was running at the time.
  ASSERT_TRUE(button);
  EXPECT_FALSE(button->isVisible());
  flush();
  EXPECT_FALSE(button);
  EXPECT_EQ(Router::of(shown()), router.get());
  // The widget around the view lies outside the router, so no router is found from there.
  EXPECT_EQ(Router::of(router->view()->parentWidget()), nullptr);
}

TEST_F(RouterTest, ViewDeletedByItsHostLeavesARouterThatDoesNothing) {
  start(QStringLiteral("/circles/a/chat"));
  // Removes the view from outside while the router lives on; the calls after it must cope without
  // any page and report an empty location.
  delete router->view();
  router->go(QStringLiteral("/settings"));
  router->push(QStringLiteral("/settings"));
  EXPECT_FALSE(router->pop());
  EXPECT_EQ(router->currentPage(), nullptr);
  EXPECT_EQ(router->location(), QString());
}

}  // namespace
}  // namespace router::testing
