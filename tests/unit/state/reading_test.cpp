// watch, listen, read, select, invalidate, refresh, cycles and overrides.
#include "state_test_support.h"

#include "platform/state/state.h"

#include <gtest/gtest.h>

#include <vector>

namespace state {
namespace {

using testing::ContainerFixture;

struct Draft {
  QString title;
  int revision = 0;
  // Equality covers both fields and decides whether a write counts as a change, so setting the
  // same title twice notifies nobody.
  friend bool operator==(const Draft&, const Draft&) = default;
};

class DraftNotifier : public Notifier<Draft> {
 public:
  void setTitle(QString title) {
    // The new value is derived from the current one, so the revision carries over; bump() does the
    // reverse and keeps the title.
    update([&](Draft d) { return Draft{title, d.revision}; });
  }
  void bump() {
    update([](Draft d) { return Draft{d.title, d.revision + 1}; });
  }
  void set(Draft d) { setState(std::move(d)); }

 protected:
  Draft build() override { return {}; }
};

// The provider is a shared constant, but its state belongs to a container, so each test with its
// own fixture starts from an empty title and revision 0.
const NotifierProvider<DraftNotifier> draftProvider{"draftProvider"};

TEST(StateReading, WatchRebuildsOnChangeAndListenersHearEveryDistinctValue) {
  ContainerFixture f;
  int builds = 0;
  const Provider<QString> heading{"heading", [&](Ref ref) {
                                    // Counts the builds: one for the empty title, one for "hello"
                                    // and one for "bye". The repeated "hello" adds none.
                                    ++builds;
                                    return ref.watch(draftProvider).title.toUpper();
                                  }};
  std::vector<QString> heard;
  auto subscription = f.container.listen(heading,
                                         [&](const QString* previous, const QString& next) {
                                           // previous is null on the immediate first call, which
                                           // gives "none->". The next call has the empty heading
                                           // as its previous value, hence "->HELLO".
                                           heard.push_back((previous ? *previous : "none") + "->" + next);
                                         },
                                         {.fireImmediately = true});

  auto draft = f.container.notifier(draftProvider);
  draft->setTitle("hello");
  draft->setTitle("hello");  // equal value: nobody hears of it
  f.scheduler->runUntilIdle();
  draft->setTitle("bye");
  // The read itself runs the third build. The flush that follows has nothing left to rebuild, so
  // the count stays at 3 and "BYE" is heard once.
  EXPECT_EQ(f.container.read(heading), "BYE") << "a read is up to date before the flush";
  f.scheduler->runUntilIdle();

  EXPECT_EQ(heard, (std::vector<QString>{"none->", "->HELLO", "HELLO->BYE"}));
  EXPECT_EQ(builds, 3);
}

TEST(StateReading, SelectNotifiesOnlyWhenTheSelectedPartChanges) {
  ContainerFixture f;
  int builds = 0;
  const Provider<int> revisionLabel{
      "revisionLabel", [&](Ref ref) {
        ++builds;
        // The dependency is on the selected revision alone, so a write that changes only the title
        // does not rebuild this provider.
        return ref.watch(draftProvider.select([](const Draft& d) { return d.revision; }));
      }};
  std::vector<QString> titles;
  auto titleListener = f.container.listen(draftProvider.select([](const Draft& d) { return d.title; }),
                                          [&](const QString& title) { titles.push_back(title); });
  auto labelListener = f.container.listen(revisionLabel, [](int) {});

  auto draft = f.container.notifier(draftProvider);
  draft->setTitle("a");  // title changes, revision does not
  f.scheduler->runUntilIdle();
  // The revision goes from 0 to 1, which causes the second build; the title is still "a", so the
  // title listener stays silent.
  draft->bump();  // revision changes, title does not
  f.scheduler->runUntilIdle();
  // The revision is given as 1, the value it already has, so only the title listener sees a
  // change.
  draft->set({"b", 1});  // only the title
  f.scheduler->runUntilIdle();

  EXPECT_EQ(titles, (std::vector<QString>{"a", "b"}));
  EXPECT_EQ(builds, 2) << "built once, then once for the revision";
  EXPECT_EQ(f.container.read(revisionLabel), 1);
}

TEST(StateReading, SelectListenerFiresImmediatelyWhenAsked) {
  ContainerFixture f;
  std::vector<int> revisions;
  auto listener =
      f.container.listen(draftProvider.select([](const Draft& d) { return d.revision; }),
                         [&](int revision) { revisions.push_back(revision); }, {.fireImmediately = true});
  f.container.notifier(draftProvider)->bump();
  // The 0 comes from fireImmediately and the 1 from bump(). No scheduler run is needed, because a
  // listener on a notifier's selected part is told during the write.
  EXPECT_EQ(revisions, (std::vector<int>{0, 1}));
}

TEST(StateReading, InvalidateRebuildsInTheNextTurnAndRefreshAtOnce) {
  ContainerFixture f;
  int builds = 0;
  // The value is the number of the build, so a result shows which run produced it.
  const Provider<int> counter{"counter", [&](Ref) { return ++builds; }};
  auto listener = f.container.listen(counter, [](int) {});
  EXPECT_EQ(builds, 1);

  f.container.invalidate(counter);
  f.container.invalidate(counter);
  EXPECT_EQ(builds, 1) << "nothing runs before the flush";
  f.scheduler->runUntilIdle();
  EXPECT_EQ(builds, 2) << "two invalidations, one rebuild";

  // refresh rebuilds and returns the new value without waiting for the scheduler: two builds have
  // run, so this is the third.
  EXPECT_EQ(f.container.refresh(counter), 3);

  const Provider<int> unused{"unused", [&](Ref) { return 0; }};
  // This provider was never read or listened to, so there is no state to mark as stale.
  f.container.invalidate(unused);
  EXPECT_FALSE(f.container.exists(unused)) << "invalidating creates nothing";
}

TEST(StateReading, AProviderThatInvalidatesItselfRunsOncePerTurn) {
  ContainerFixture f;
  int builds = 0;
  const Provider<int> ticking{"ticking", [&](Ref ref) {
                                // Each build marks its own result as stale again, so there is work
                                // waiting after every flush. A flush that looped until nothing was
                                // stale would never return.
                                ref.invalidateSelf();
                                return ++builds;
                              }};
  auto listener = f.container.listen(ticking, [](int) {});
  // The test measures growth from here, so it does not depend on how many builds listening caused.
  const int before = builds;
  f.container.flush();  // must come back: one rebuild per turn, not a spin inside the flush
  EXPECT_EQ(builds, before + 1);
  f.container.flush();
  EXPECT_EQ(builds, before + 2);
}

TEST(StateReading, ACycleFailsWithTheChainOfNames) {
  ContainerFixture f;
  // The first provider has to refer to the second before that exists. The lambda captures this
  // pointer by reference and follows it at build time, so it must be set before the first read.
  const Provider<int>* bRef = nullptr;
  const Provider<int> a{"a", [&](Ref ref) { return ref.watch(*bRef) + 1; }};
  const Provider<int> b{"b", [&](Ref ref) { return ref.watch(a) + 1; }};
  bRef = &b;

  try {
    f.container.read(a);
    FAIL() << "expected a cycle";
  } catch (const CycleError& error) {
    EXPECT_STREQ(error.what(), "state: dependency cycle: a -> b -> a");
  }
  EXPECT_EQ(f.scheduler->pending(timers::kRetry).size(), 0u) << "a cycle is a programming error: no retry";
  // The cycle is found from either end, and the earlier failure on the other provider does not
  // change the kind of error.
  EXPECT_THROW(f.container.read(b), CycleError);
}

TEST(StateReading, AProviderReadingItselfIsACycle) {
  ContainerFixture f;
  const Provider<int>* me = nullptr;
  // A plain read inside the build is enough to close the cycle, even though it sets up no
  // subscription as watch does.
  const Provider<int> loop{"loop", [&](Ref ref) { return ref.read(*me); }};
  me = &loop;
  EXPECT_THROW(f.container.read(loop), CycleError);
}

// Replaces just the starting value. The write methods are inherited, so code that uses the
// notifier works unchanged with the override.
class FakeDraftNotifier : public DraftNotifier {
 protected:
  Draft build() override { return {"from test", 9}; }
};

TEST(StateReading, OverridesReplaceValuesProvidersAndFamilies) {
  const Provider<QString> endpoint{"endpoint", [](Ref) { return QStringLiteral("https://production"); }};
  const Provider<QString> client{"client", [&](Ref ref) { return "client of " + ref.watch(endpoint); }};
  const ProviderFamily<QString, QString> person{"person", [](Ref, QString uid) { return "real " + uid; }};
  const ProviderFamily<QString, int> score{"score", [](Ref, QString) { return 1; }};

  // One override of each kind: a fixed value, a notifier factory, a single family member and a
  // whole family. The last still receives the key, so "abc" gives its length, 3.
  ContainerFixture f({endpoint.overrideWithValue("http://127.0.0.1"),
                      draftProvider.overrideWith([] { return std::make_shared<FakeDraftNotifier>(); }),
                      person(QStringLiteral("u1")).overrideWithValue("fake u1"),
                      score.overrideWith([](Ref, QString uid) { return int(uid.size()); })});

  // The client itself is not overridden; its watch of the endpoint resolves to the container's
  // override.
  EXPECT_EQ(f.container.read(client), "client of http://127.0.0.1");
  EXPECT_EQ(f.container.read(draftProvider).title, "from test");
  EXPECT_NE(std::dynamic_pointer_cast<FakeDraftNotifier>(f.container.notifier(draftProvider)), nullptr);
  EXPECT_EQ(f.container.read(person("u1")), "fake u1");
  EXPECT_EQ(f.container.read(person("u2")), "real u2") << "a member override leaves other members alone";
  EXPECT_EQ(f.container.read(score("abc")), 3);
  EXPECT_EQ(draftProvider.name(), "draftProvider");

  ContainerFixture plain;
  // The same provider objects are read through a second container, which was given no overrides
  // and so runs the real builder.
  EXPECT_EQ(plain.container.read(client), "client of https://production")
      << "overrides belong to one container";
}

TEST(StateReading, AFailedSyncBuildRethrowsOnReadAndRecovers) {
  ContainerFixture f;
  bool broken = true;
  const Provider<int> parsed{"parsed", [&](Ref) -> int {
                               if (broken)
                                 throw std::invalid_argument("bad config");
                               return 5;
                             }};
  // The exception reaches the reader with its original type, so callers can catch it as if they
  // had run the builder themselves.
  EXPECT_THROW(f.container.read(parsed), std::invalid_argument);
  broken = false;
  // Changing the flag alone tells the container nothing, since no provider watches it; the refresh
  // is what runs the builder again.
  EXPECT_EQ(f.container.refresh(parsed), 5);
}

}  // namespace
}  // namespace state
