#include "tests/unit/router/router_fixture.h"

namespace router::testing {
namespace {

TEST_F(RouterTest, EachBranchKeepsItsStackAndIsCreatedWhenFirstShown) {
  start(QStringLiteral("/circles/a/chat"));
  router->push(QStringLiteral("/circles/a/details"));
  QPointer<Page> details = shown();
  details->field->setText(QStringLiteral("typed"));
  takeLog();

  home()->goBranch(2);
  EXPECT_EQ(takeLog(), (QStringList{"+/people", "home 2 /people"}));  // the events branch is never built
  router->push(QStringLiteral("/people/u1"));
  EXPECT_EQ(
      router->describe(),
      QStringLiteral(
          "[home{0:[/circles, circle[/circles/a/chat], /circles/a/details+] *2:[/people, /people/u1+]}]"));
  EXPECT_FALSE(details->isVisible());

  home()->goBranch(0);
  EXPECT_EQ(router->location(), QStringLiteral("/circles/a/details"));
  EXPECT_EQ(home()->currentIndex(), 0);
  EXPECT_EQ(home()->state().location.text(), QStringLiteral("/circles/a/details"));
  EXPECT_EQ(shown(), details.data());
  EXPECT_EQ(details->field->text(), QStringLiteral("typed"));
  EXPECT_TRUE(details->isVisible());
  EXPECT_EQ(takeLog(), (QStringList{"+/people/u1", "home 2 /people/u1", "home 0 /circles/a/details"}));

  home()->goBranch(2);
  EXPECT_EQ(router->location(), QStringLiteral("/people/u1"));
}

TEST_F(RouterTest, BranchAtItsInitialLocationIsResetToItsRootPage) {
  start(QStringLiteral("/circles/a/chat"));
  router->push(QStringLiteral("/circles/a/details"));
  home()->goBranch(2);
  router->go(QStringLiteral("/circles/a/chat"));
  EXPECT_EQ(router->describe(), QStringLiteral("[home{*0:[/circles, circle[/circles/a/chat]] 2:[/people]}]"));
  QPointer<QWidget> circles = router->view()->findChild<Page*>(QStringLiteral("/circles"));
  flush();
  takeLog();

  home()->goBranch(0, true);
  flush();
  EXPECT_EQ(router->describe(), QStringLiteral("[home{*0:[/circles] 2:[/people]}]"));
  EXPECT_EQ(shown(), circles.data());  // the root page stays, the rest goes
  EXPECT_EQ(takeLog(), (QStringList{"home 0 /circles", "-/circles/a/chat"}));
}

TEST_F(RouterTest, GoingIntoOneBranchLeavesTheOthersAlone) {
  start(QStringLiteral("/people/u1"));
  router->push(QStringLiteral("/people/invite"));
  router->go(QStringLiteral("/events/e1"));
  router->go(QStringLiteral("/people/u2"));
  EXPECT_EQ(router->describe(), QStringLiteral("[home{1:[/events, /events/e1] *2:[/people, /people/u2]}]"));

  // A root page over the shell goes when a location inside the shell is gone to.
  router->push(QStringLiteral("/settings"));
  router->go(QStringLiteral("/events"));
  EXPECT_EQ(router->describe(), QStringLiteral("[home{*1:[/events] 2:[/people, /people/u2]}]"));
}

// Pushing a location of another branch shows that branch with the page on top; popping it returns to the
// branch it was pushed from, unless the member switched branches in between.
TEST_F(RouterTest, PushIntoAnotherBranchReturnsWhenPopped) {
  start(QStringLiteral("/people/u1"));
  router->push(QStringLiteral("/circles/new"));
  EXPECT_EQ(router->describe(),
            QStringLiteral("[home{*0:[/circles, /circles/new+] 2:[/people, /people/u1]}]"));
  router->pop();
  EXPECT_EQ(router->location(), QStringLiteral("/people/u1"));

  home()->goBranch(1);
  home()->goBranch(2);
  router->push(QStringLiteral("/circles/archived"));
  router->push(QStringLiteral("/circles/x/details"));
  home()->goBranch(1);
  home()->goBranch(0);
  router->pop();
  EXPECT_EQ(router->location(), QStringLiteral("/circles/archived"));
  router->pop();
  EXPECT_EQ(router->location(), QStringLiteral("/circles"));  // the branch was switched by hand meanwhile
}

// Pushing a location inside the home shell from a page outside it adds the whole shell as one page.
TEST_F(RouterTest, PushIntoAShellThatIsNotShownAddsTheShell) {
  start(QStringLiteral("/sign-in"));
  router->push(QStringLiteral("/circles/a/details"));
  EXPECT_EQ(router->describe(), QStringLiteral("[/sign-in, home{*0:[/circles, /circles/a/details]}+]"));
  router->push(QStringLiteral("/circles/new"));  // the pushed shell is shown, so it takes the next page
  EXPECT_EQ(router->describe(),
            QStringLiteral("[/sign-in, home{*0:[/circles, /circles/a/details, /circles/new+]}+]"));
  router->pop();
  router->pop();
  router->pop();
  EXPECT_EQ(router->describe(), QStringLiteral("[/sign-in]"));
}

TEST_F(RouterTest, BranchSelectionIsANavigationThatRedirectsApply) {
  start(QStringLiteral("/circles"));
  router->go(QStringLiteral("/people/u1"));
  gate = [](const Location& location) -> std::optional<QString> {
    if (location.path().startsWith(QStringLiteral("/people")))
      return QStringLiteral("/sign-in");
    return std::nullopt;
  };
  router->go(QStringLiteral("/circles"));
  home()->goBranch(2);
  EXPECT_EQ(router->describe(), QStringLiteral("[/sign-in]"));
}

}  // namespace
}  // namespace router::testing
