// Future and stream providers: loading, data and failures, the value kept across reloads, and the flags that
// tell a reload after an input changed from a refresh on request.
#include "state_test_support.h"

#include "platform/state/state.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace state {
namespace {

using testing::ContainerFixture;
using testing::Deferred;

// Pins down the difference between data(), the value that still counts as current, and value(),
// which also returns one kept from before. After a changed dependency 1 is left only in value();
// during a refresh both return it.
TEST(StateAsyncValue, WhatEachStateCountsAs) {
  const auto error = AsyncError(testing::networkDown(), "source");
  const auto data = AsyncValue<int>::data(1);
  struct Row {
    const char* name;
    AsyncValue<int> value;
    bool loading;
    // Null in this field or the next means that the accessor is expected to return null.
    const int* data;
    const int* value_;
    bool reloading;
    bool refreshing;
    bool retrying;
  };
  static const int one = 1;
  const std::vector<Row> rows = {
      {"first load", AsyncValue<int>::loading(), true, nullptr, nullptr, false, false, false},
      {"data", data, false, &one, &one, false, false, false},
      {"reloading", data.reloading(LoadingReason::DependencyChanged), true, nullptr, &one, true, false,
       false},
      {"refreshing", data.reloading(LoadingReason::Refresh), true, &one, &one, false, true, false},
      {"retrying", AsyncValue<int>::failure(error, 1).reloading(LoadingReason::Retry), true, nullptr, &one,
       false, false, true},
      {"failed", AsyncValue<int>::failure(error, 1), false, nullptr, &one, false, false, false},
      {"refresh after failure", AsyncValue<int>::failure(error, 1).reloading(LoadingReason::Refresh), true,
       nullptr, &one, false, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.value.isLoading(), row.loading);
    // -1 stands for null on both sides, so nothing is dereferenced by mistake. This works because
    // the only real value in the table is 1.
    EXPECT_EQ(row.value.data() ? *row.value.data() : -1, row.data ? *row.data : -1);
    EXPECT_EQ(row.value.value() ? *row.value.value() : -1, row.value_ ? *row.value_ : -1);
    EXPECT_EQ(row.value.isReloading(), row.reloading);
    EXPECT_EQ(row.value.isRefreshing(), row.refreshing);
    EXPECT_EQ(row.value.isRetrying(), row.retrying);
  }
  // With a failure, requireData() throws the stored error under its own type. While loading there
  // is no error to throw, so asking for data counts as a programming error.
  EXPECT_THROW(AsyncValue<int>::failure(error).requireData(), testing::NetworkDown);
  EXPECT_THROW(AsyncValue<int>::loading().requireData(), ProgrammingError);
}

// The signed-in account, and a profile fetched per account from a repository the test answers by hand.
class Account : public Notifier<QString> {
 public:
  // Providers that watch the account do not rebuild inside this call; the tests run the scheduler
  // afterwards to see the effect.
  void signIn(QString uid) { setState(std::move(uid)); }

 protected:
  // Every container starts signed in as "alice", so the first profile request is
  // calls["alice"][0].
  QString build() override { return QStringLiteral("alice"); }
};

// The member order is needed: listener is initialised from profile and its callback writes to
// seen, so it comes last and is destroyed first. Subscribing starts the first build, so one
// request for "alice" is already waiting when the constructor returns.
struct ProfileFixture : ContainerFixture {
  // One entry per build, grouped by account and in build order. A refresh for "alice" adds index 1
  // under her name, while the first load after signing in as "bob" is index 0 under his.
  std::map<QString, std::vector<Deferred<QString>>> calls;

  const NotifierProvider<Account> account{"account"};
  const FutureProvider<QString> profile{"profile", [this](Ref ref) -> QCoro::Task<QString> {
                                          // Watching, rather than reading, is what makes a sign-in
                                          // start this build again. It happens before the first
                                          // suspension, as does the use of calls.
                                          const QString uid = ref.watch(account);
                                          Deferred<QString> call;
                                          // The stored copy and the local one share their outcome:
                                          // completing the copy in the map resumes the wait below.
                                          // It is stored before waiting so that the test can find
                                          // it.
                                          calls[uid].push_back(call);
                                          co_return co_await call.wait();
                                        }};
  std::vector<AsyncValue<QString>> seen;
  ProviderSubscription listener =
      container.listen(profile, [this](const AsyncValue<QString>& v) { seen.push_back(v); });

  // at() throws if the build with that index has not started, so a test that forgets to run the
  // scheduler fails here.
  void answer(const QString& uid, int call, QString name) { calls[uid].at(call).complete(std::move(name)); }
  AsyncValue<QString> now() { return container.read(profile); }
};

TEST(StateAsync, ReloadAfterAnInputChangeKeepsThePreviousValueOnlyAsPrevious) {
  ProfileFixture f;
  // A first load is loading with no earlier value; the load after the sign-in below is a reload
  // instead.
  EXPECT_TRUE(f.now().isFirstLoad());
  f.answer("alice", 0, "Alice");
  EXPECT_EQ(*f.now().data(), "Alice");

  f.container.notifier(f.account)->signIn("bob");
  // The sign-in only marks the profile as out of date; this turn runs the new build, which then
  // waits for its answer.
  f.scheduler->runUntilIdle();
  const auto reloading = f.now();
  EXPECT_TRUE(reloading.isLoading());
  EXPECT_TRUE(reloading.isReloading());
  EXPECT_FALSE(reloading.isRefreshing());
  EXPECT_EQ(reloading.data(), nullptr) << "another account's profile is not this account's data";
  ASSERT_NE(reloading.value(), nullptr);
  EXPECT_EQ(*reloading.value(), "Alice");

  f.answer("bob", 0, "Bob");
  EXPECT_EQ(*f.now().data(), "Bob");
}

TEST(StateAsync, RefreshOnRequestKeepsTheDataInPlace) {
  ProfileFixture f;
  f.answer("alice", 0, "Alice");

  // The account is unchanged, so this counts as a refresh and not a reload. The new build files
  // its request as the second one for "alice", answered below with index 1.
  f.container.invalidate(f.profile);
  f.scheduler->runUntilIdle();
  const auto refreshing = f.now();
  EXPECT_TRUE(refreshing.isRefreshing());
  EXPECT_FALSE(refreshing.isReloading());
  ASSERT_NE(refreshing.data(), nullptr);
  EXPECT_EQ(*refreshing.data(), "Alice");

  f.answer("alice", 1, "Alice Liddell");
  EXPECT_EQ(*f.now().data(), "Alice Liddell");
  EXPECT_FALSE(f.now().isLoading());
}

TEST(StateAsync, AResultOfASupersededBuildIsDropped) {
  ProfileFixture f;
  f.container.notifier(f.account)->signIn("bob");
  f.scheduler->runUntilIdle();

  f.answer("alice", 0, "Alice");  // arrives after the account changed
  EXPECT_TRUE(f.now().isLoading());
  // The late answer is not even kept as a previous value. "Alice" would otherwise appear here
  // while Bob's profile loads.
  EXPECT_EQ(f.now().value(), nullptr);
  f.answer("bob", 0, "Bob");
  EXPECT_EQ(*f.now().data(), "Bob");
}

TEST(StateAsync, AFailureKeepsTheLastValue) {
  ProfileFixture f;
  f.answer("alice", 0, "Alice");
  f.container.invalidate(f.profile);
  f.scheduler->runUntilIdle();
  // Fails the second request, so the value of the first is there to be kept: value() still gives
  // "Alice", but data() is null because the last build failed.
  f.calls["alice"].at(1).fail(testing::networkDown());

  const auto failed = f.now();
  EXPECT_TRUE(failed.hasError());
  // The origin of an error is the name of the provider whose build failed.
  EXPECT_EQ(failed.error()->origin(), "profile");
  EXPECT_NE(failed.error()->as<testing::NetworkDown>(), nullptr);
  EXPECT_EQ(*failed.value(), "Alice");
  EXPECT_EQ(failed.data(), nullptr);
}

TEST(StateAsync, AProviderAwaitsAnotherThroughItsFuture) {
  ProfileFixture f;
  int builds = 0;
  const FutureProvider<QString> greeting{"greeting", [&](Ref ref) -> QCoro::Task<QString> {
                                           ++builds;
                                           // Waits for the profile's result instead of its loading
                                           // state, so the build suspends once and then finishes.
                                           // It still depends on the profile: when the account
                                           // changes, the greeting is built a second time.
                                           const QString name = co_await ref.watchFuture(f.profile);
                                           co_return "Hello, " + name;
                                         }};
  auto listener = f.container.listen(greeting, [](const AsyncValue<QString>&) {});
  f.answer("alice", 0, "Alice");
  f.scheduler->runUntilIdle();
  EXPECT_EQ(*f.container.read(greeting).data(), "Hello, Alice");
  EXPECT_EQ(builds, 1) << "the awaited load completing does not rebuild the awaiter";

  f.container.notifier(f.account)->signIn("bob");
  f.scheduler->runUntilIdle();
  // The change passes through two providers: the account restarts the profile, and that restarts
  // the greeting, which keeps its old text as the previous value.
  EXPECT_TRUE(f.container.read(greeting).isReloading());
  f.answer("bob", 0, "Bob");
  f.scheduler->runUntilIdle();
  EXPECT_EQ(*f.container.read(greeting).data(), "Hello, Bob");
  EXPECT_EQ(builds, 2);
}

TEST(StateAsync, ContainerFutureWaitsForTheSettledValue) {
  ProfileFixture f;
  std::optional<QString> got;
  // Parameters, not captures: a coroutine outlives the temporary lambda object.
  auto waitFor = [](ProviderContainer& container, FutureProvider<QString> profile,
                    std::optional<QString>& out) -> QCoro::Task<> {
    out = co_await container.future(profile);
  };
  auto waiting = waitFor(f.container, f.profile, got);
  f.scheduler->runUntilIdle();
  // Running the scheduler is not enough, since a loading state does not complete the future; only
  // the answer below does.
  EXPECT_FALSE(got);
  f.answer("alice", 0, "Alice");
  f.scheduler->runUntilIdle();
  EXPECT_EQ(got, "Alice");
}

TEST(StateStream, FollowsTheStreamAndCancelsOnRebuildAndDisposal) {
  ContainerFixture f;
  StreamController<int> alice;
  StreamController<int> bob;
  const NotifierProvider<Account> account{"account"};
  // Each build picks one of two streams by account, so a sign-in must move the subscription from
  // one to the other. Auto-dispose lets closing the only listener cancel it at the end.
  const StreamProvider<int> unread{
      "unread",
      [&](Ref ref) { return (ref.watch(account) == "alice" ? alice : bob).stream(); },
      {.autoDispose = true}};
  std::vector<int> counts;
  auto listener = f.container.listen(unread, [&](const AsyncValue<int>& v) {
    // States without data are skipped. The failure after 2 and the reload after the sign-in
    // therefore add nothing, and the list ends as 1, 2, 3, 7.
    if (v.data())
      counts.push_back(*v.data());
  });

  EXPECT_TRUE(f.container.read(unread).isFirstLoad());
  alice.add(1);
  alice.add(2);
  alice.addError(testing::networkDown());
  const auto failed = f.container.read(unread);
  EXPECT_TRUE(failed.hasError());
  EXPECT_EQ(*failed.value(), 2) << "the last value survives the failure";
  alice.add(3);  // a stream goes on after an error
  EXPECT_FALSE(f.container.read(unread).hasError());
  EXPECT_TRUE(f.scheduler->pending(timers::kRetry).empty()) << "a value ends the pending retry";

  f.container.notifier(account)->signIn("bob");
  f.scheduler->runUntilIdle();
  // The rebuild returned the other stream, so the old subscription has to be gone; otherwise
  // Alice's counts would still arrive for Bob.
  EXPECT_EQ(alice.listenerCount(), 0);
  EXPECT_EQ(bob.listenerCount(), 1);
  bob.add(7);

  listener.close();
  f.scheduler->runUntilIdle();
  EXPECT_EQ(bob.listenerCount(), 0) << "disposal cancels the subscription";
  EXPECT_EQ(counts, (std::vector<int>{1, 2, 3, 7}));
}

struct User {
  QString uid;
  bool verified = false;
  // Compares both fields, so {"u1", false} and {"u1", true} are different users. Only the selected
  // uid stays equal between them.
  friend bool operator==(const User&, const User&) = default;
};

TEST(StateStream, ASelectionOfPartOfAnAsyncValueRestartsOnlyWhenThatPartChanges) {
  ContainerFixture f;
  StreamController<User> auth;
  const StreamProvider<User> authState{"authState", [&](Ref) { return auth.stream(); }};
  int listens = 0;
  const StreamProvider<QString> membership{
      "membership", [&](Ref ref) {
        ++listens;
        const auto uid =
            ref.watch(authState.select([](const AsyncValue<User>& v) { return v.map(&User::uid); }));
        // Without data, as while loading or after the error, the result is "none".
        return Stream<QString>::just(uid.data() ? "member " + *uid.data() : QStringLiteral("none"));
      }};
  auto listener = f.container.listen(membership, [](const AsyncValue<QString>&) {});
  auth.add({"u1", false});
  f.scheduler->runUntilIdle();
  auth.add({"u1", true});  // another field: no restart
  f.scheduler->runUntilIdle();
  EXPECT_EQ(listens, 2) << "once while loading, once for u1";
  auth.addError(testing::networkDown());  // the state changes: restart
  f.scheduler->runUntilIdle();
  auth.add({"u2", true});
  f.scheduler->runUntilIdle();
  // The four builds are: loading, "u1", the error, and "u2". The change of verified added none.
  EXPECT_EQ(listens, 4);
  EXPECT_EQ(*f.container.read(membership).data(), "member u2");
}

TEST(StateStream, AValueDeliveredInsideListenIsThereAtOnce) {
  ContainerFixture f;
  // The braces are an empty list, which is a value like any other: data() is not null, only empty.
  // The stream delivers it during the subscription, so no scheduler turn is needed.
  const StreamProvider<QStringList> links{"links", [](Ref) { return Stream<QStringList>::just({}); }};
  const auto value = f.container.read(links);
  EXPECT_FALSE(value.isLoading()) << "signed out: empty at once, not loading";
  ASSERT_NE(value.data(), nullptr);
  EXPECT_TRUE(value.data()->isEmpty());
}

}  // namespace
}  // namespace state
