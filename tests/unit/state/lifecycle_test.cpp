// Creation and disposal: keep-alive and auto-dispose providers, keep-alive links, families.
#include "state_test_support.h"

#include "platform/state/state.h"

#include <gtest/gtest.h>

#include <map>
#include <tuple>
#include <vector>

namespace state {
namespace {

using testing::ContainerFixture;

// Counts builds and disposals of one provider definition across the test.
struct Counts {
  int builds = 0;
  int disposals = 0;
};

// counts is held by reference and written when the provider is disposed, which may be as late as
// the container's destruction, so it must be declared before the container or outside its scope.
Provider<int> countedProvider(QString name, Counts& counts, bool autoDispose) {
  return Provider<int>(std::move(name),
                       [&counts](Ref ref) {
                         ++counts.builds;
                         // Registered inside the build, so a provider that was never built reports
                         // no disposal.
                         ref.onDispose([&counts] { ++counts.disposals; });
                         return 7;
                       },
                       {.autoDispose = autoDispose});
}

TEST(StateLifecycle, AutoDisposeWaitsForTheLastListenerAndTheEndOfTheTurn) {
  ContainerFixture f;
  Counts counts;
  const auto screenState = countedProvider("screenState", counts, true);

  auto first = f.container.listen(screenState, [](int) {});
  auto second = f.container.listen(screenState, [](int) {});
  first.close();
  f.scheduler->runUntilIdle();
  EXPECT_TRUE(f.container.exists(screenState)) << "one listener is left";

  second.close();
  // Closing the last listener only schedules the disposal. That delay is what allows the quick
  // re-listen further down.
  EXPECT_TRUE(f.container.exists(screenState)) << "disposal waits for the end of the turn";
  f.scheduler->runUntilIdle();
  EXPECT_FALSE(f.container.exists(screenState));
  EXPECT_EQ(counts.builds, 1);
  EXPECT_EQ(counts.disposals, 1);

  // A listener that goes and comes back within one turn keeps the same provider.
  auto again = f.container.listen(screenState, [](int) {});
  // Between this line and the next there is no listener at all. As no turn is run in between, the
  // pending disposal finds a listener again and leaves the provider alone.
  again.close();
  again = f.container.listen(screenState, [](int) {});
  f.scheduler->runUntilIdle();
  EXPECT_TRUE(f.container.exists(screenState));
  EXPECT_EQ(counts.builds, 2) << "a fresh build after disposal, none for the quick re-listen";
}

TEST(StateLifecycle, AWatcherKeepsAnAutoDisposeProviderUntilItStopsWatching) {
  ContainerFixture f;
  Counts counts;
  const auto detail = countedProvider("detail", counts, true);
  // A plain variable that the build reads by reference. The container cannot notice its change, so
  // the page has to be invalidated by hand below.
  bool watchDetail = true;
  const Provider<int> page{
      "page", [&](Ref ref) { return watchDetail ? ref.watch(detail) : 0; }, {.autoDispose = true}};

  auto screen = f.container.listen(page, [](int) {});
  f.scheduler->runUntilIdle();
  EXPECT_TRUE(f.container.exists(detail));

  watchDetail = false;
  f.container.invalidate(page);
  f.scheduler->runUntilIdle();
  // The page itself is still listened to; only its watch on detail is gone, and that was the last
  // thing holding it.
  EXPECT_FALSE(f.container.exists(detail)) << "the rebuild no longer watches it";
  EXPECT_EQ(counts.disposals, 1);
}

TEST(StateLifecycle, AKeepAliveLinkHoldsAnAutoDisposeProviderUntilReleased) {
  ContainerFixture f;
  Counts counts;
  const auto action = countedProvider("action", counts, true);

  auto screen = f.container.listen(action, [](int) {});
  // Taken while the screen still listens, so the provider has a holder at every moment. With the
  // listener closed, the link alone keeps it through the next turn.
  KeepAliveLink hold = f.container.keepAlive(action);
  screen.close();
  f.scheduler->runUntilIdle();
  EXPECT_TRUE(f.container.exists(action));

  hold.release();
  f.scheduler->runUntilIdle();
  EXPECT_FALSE(f.container.exists(action));
  EXPECT_EQ(counts.disposals, 1);
}

TEST(StateLifecycle, KeepAliveProvidersLiveAsLongAsTheContainer) {
  Counts counts;
  // Declared outside the inner block, so the counts can still be checked after the container is
  // destroyed.
  const auto repository = countedProvider("repository", counts, false);
  {
    ContainerFixture f;
    {
      // This listener ends with its block, yet the provider stays: without auto-dispose, losing
      // the last listener does not matter. The later read gets 7 from the same build.
      auto listener = f.container.listen(repository, [](int) {});
    }
    f.scheduler->runUntilIdle();
    EXPECT_TRUE(f.container.exists(repository));
    EXPECT_EQ(f.container.read(repository), 7);
    EXPECT_EQ(counts.builds, 1);
  }
  EXPECT_EQ(counts.disposals, 1) << "disposed with the container";
}

TEST(StateLifecycle, ContainerDisposesWatchersBeforeWhatTheyWatch) {
  // Filled by dispose callbacks that run when the container goes, so it has to outlive the block
  // below.
  std::vector<QString> order;
  const Provider<int> base{"base", [&](Ref ref) {
                             ref.onDispose([&] { order.push_back("base"); });
                             return 1;
                           }};
  const Provider<int> derived{"derived", [&](Ref ref) {
                                ref.onDispose([&] { order.push_back("derived"); });
                                // This watch gives the two providers their order. derived may
                                // still need base in its own cleanup, so it is disposed first. The
                                // value is 1 + 1 = 2.
                                return ref.watch(base) + 1;
                              }};
  {
    ContainerFixture f;
    EXPECT_EQ(f.container.read(derived), 2);
  }
  // Reading derived built base first, so disposal runs in the reverse order of the builds.
  EXPECT_EQ(order, (std::vector<QString>{"derived", "base"}));
}

TEST(StateFamily, OneMemberPerKeySharedForEqualKeys) {
  ContainerFixture f;
  std::map<QString, int> builds;
  const ProviderFamily<QString, QString> circleName{"circleName",
                                                    [&](Ref, QString id) {
                                                      ++builds[id];
                                                      return "circle " + id;
                                                    },
                                                    {.autoDispose = true}};

  // Each call with "a" names the same member, because members are matched by key and not by the
  // provider object returned. Two listeners and a read therefore share one build.
  auto a1 = f.container.listen(circleName(QStringLiteral("a")), [](const QString&) {});
  auto a2 = f.container.listen(circleName(QStringLiteral("a")), [](const QString&) {});
  auto b = f.container.listen(circleName(QStringLiteral("b")), [](const QString&) {});
  EXPECT_EQ(f.container.read(circleName("a")), "circle a");
  EXPECT_EQ(f.container.read(circleName("b")), "circle b");
  EXPECT_EQ(builds["a"], 1);
  EXPECT_EQ(builds["b"], 1);
  EXPECT_EQ(circleName("b").name(), "circleName(b)");

  // Each member has its own life.
  b.close();
  f.scheduler->runUntilIdle();
  // exists() only looks; a read here would build the member again and hide the disposal.
  EXPECT_FALSE(f.container.exists(circleName("b")));
  EXPECT_TRUE(f.container.exists(circleName("a")));

  // Invalidating the family rebuilds every live member.
  f.container.invalidate(circleName);
  f.scheduler->runUntilIdle();
  // The family was invalidated as a whole, but only "a" was still alive, and it went from one
  // build to two.
  EXPECT_EQ(builds["a"], 2);
}

TEST(StateFamily, TupleAndOptionalKeysCompareByValue) {
  ContainerFixture f;
  int builds = 0;
  // Not auto-dispose, so a member stays between reads though nothing listens. That makes the build
  // count show whether two keys were taken as equal.
  const ProviderFamily<std::tuple<QString, QString>, QString> activity{
      "activity", [&](Ref, std::tuple<QString, QString> key) {
        ++builds;
        return std::get<0>(key) + "/" + std::get<1>(key);
      }};
  const ProviderFamily<std::optional<QString>, bool> hasToken{
      "hasToken", [](Ref, std::optional<QString> token) { return token.has_value(); }};

  EXPECT_EQ(f.container.read(activity({"c1", "a1"})), "c1/a1");
  EXPECT_EQ(f.container.read(activity({"c1", "a1"})), "c1/a1");
  EXPECT_EQ(f.container.read(activity({"c1", "a2"})), "c1/a2");
  // Three reads but two different keys: ("c1", "a1") was built once for its two reads and ("c1",
  // "a2") once.
  EXPECT_EQ(builds, 2);
  EXPECT_EQ(activity({"c1", "a2"}).name(), "activity(c1, a2)");

  // An empty optional is a key of its own, not a missing argument, and its member's name shows it
  // as "none".
  EXPECT_FALSE(f.container.read(hasToken(std::nullopt)));
  EXPECT_TRUE(f.container.read(hasToken(QStringLiteral("t"))));
  EXPECT_EQ(hasToken(std::nullopt).name(), "hasToken(none)");
}

}  // namespace
}  // namespace state
