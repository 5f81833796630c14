// A page's pop guard: while it refuses, no pop removes the page, whoever asks, and the page below stays
// covered; once it allows, the same pop goes through.
#include "platform/router/pop_guard.h"
#include "tests/unit/router/router_fixture.h"

namespace router::testing {
namespace {

TEST_F(RouterTest, APageWhoseGuardRefusesIsNotPoppedUntilItAllows) {
  start(QStringLiteral("/circles"));
  router->push(QStringLiteral("/circles/new"));
  Page* form = shown();
  ASSERT_NE(form, nullptr);
  bool busy = true;
  // The guard may sit on any widget inside the page.
  new PopGuard(form->field, [&busy] { return !busy; });

  EXPECT_TRUE(router->canPop());  // a page lies beneath: a caller must not go elsewhere instead
  EXPECT_FALSE(router->pop());
  EXPECT_EQ(router->location(), QStringLiteral("/circles/new"));
  EXPECT_EQ(shown(), form);

  busy = false;
  EXPECT_TRUE(router->pop());
  EXPECT_EQ(router->location(), QStringLiteral("/circles"));
}

TEST_F(RouterTest, AGuardOnACoveredPageDoesNotHoldThePageAboveIt) {
  start(QStringLiteral("/circles"));
  router->push(QStringLiteral("/circles/a/details"));
  new PopGuard(shown(), [] { return false; });
  router->push(QStringLiteral("/settings"));
  EXPECT_TRUE(router->pop());
  EXPECT_EQ(router->location(), QStringLiteral("/circles/a/details"));
  EXPECT_FALSE(router->pop());
}

}  // namespace
}  // namespace router::testing
