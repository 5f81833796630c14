// The automatic retry of failed providers on a fake clock.
#include "state_test_support.h"

#include "platform/state/state.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

namespace state {
namespace {

using testing::ContainerFixture;
using namespace std::chrono_literals;

TEST(StateRetry, RebuildsAfter200MsDoublingTo6400MsAndStopsAfterTen) {
  ContainerFixture f;
  // Holds the fake-clock time of every build, so the gaps between entries are the retry delays.
  std::vector<base::Duration> builds;
  const FutureProvider<int> flaky{"flaky", [&](Ref) -> QCoro::Task<int> {
                                    builds.push_back(f.scheduler->elapsed());
                                    throw testing::NetworkDown();
                                    // Never reached, but it makes the lambda a coroutine. The
                                    // exception is then stored in the task; without a co_return
                                    // the lambda would throw straight out of the call.
                                    co_return 0;
                                  }};
  auto listener = f.container.listen(flaky, [](const AsyncValue<int>&) {});

  // Read after the first failure and before the clock moves, so the first retry is still waiting.
  const auto pending = f.container.read(flaky);
  EXPECT_TRUE(pending.isRetrying()) << "a pending retry is loading and carries the failure";
  EXPECT_TRUE(pending.isLoading());
  EXPECT_NE(pending.error(), nullptr);
  EXPECT_EQ(pending.data(), nullptr);

  // Each pass moves the clock to the next retry. The loop ends when no retry timer is left, so it
  // relies on the policy giving up.
  while (f.scheduler->runUntil(timers::kRetry)) {
  }
  // The gaps are 200, 400, 800, 1600 and 3200 ms, then 6400 ms five times. For example, the fourth
  // retry runs at 1400 + 1600 = 3000 ms.
  const std::vector<base::Duration> expected = {0ms,     200ms,   600ms,   1400ms,  3000ms, 6200ms,
                                                12600ms, 19000ms, 25400ms, 31800ms, 38200ms};
  EXPECT_EQ(builds, expected) << "the first build and ten retries";
  const auto final = f.container.read(flaky);
  // With no retry left the value stops loading and keeps the error, unlike the pending value read
  // at the start.
  EXPECT_FALSE(final.isLoading());
  EXPECT_TRUE(final.hasError());
}

TEST(StateRetry, ASuccessEndsTheRunOfFailures) {
  ContainerFixture f;
  int failuresLeft = 2;
  std::vector<base::Duration> builds;
  const FutureProvider<int> flaky{"flaky", [&](Ref) -> QCoro::Task<int> {
                                    builds.push_back(f.scheduler->elapsed());
                                    // The count goes 2, 1, 0 as the builds test it, so the first
                                    // two fail and the third, at 200 + 400 = 600 ms, succeeds.
                                    if (failuresLeft-- > 0)
                                      throw testing::NetworkDown();
                                    co_return 42;
                                  }};
  auto listener = f.container.listen(flaky, [](const AsyncValue<int>&) {});
  // Far longer than the 600 ms needed, so an unwanted build after the success would show up in the
  // list.
  f.scheduler->advance(10s);
  EXPECT_EQ(*f.container.read(flaky).data(), 42);
  EXPECT_EQ(builds, (std::vector<base::Duration>{0ms, 200ms, 600ms}));

  // A later failure starts again at 200 ms.
  failuresLeft = 1;
  // The decrement had left the counter at -1, so it was set to 1 again to make exactly this next
  // build fail.
  f.container.invalidate(flaky);
  f.scheduler->runUntilIdle();
  ASSERT_EQ(f.scheduler->pending(timers::kRetry).size(), 1u);
  // The timer holds an absolute time, so it is compared with the present plus the delay. Had the
  // two earlier failures still counted, the delay would be 800 ms.
  EXPECT_EQ(f.scheduler->pending(timers::kRetry)[0].at, f.scheduler->elapsed() + 200ms);
}

TEST(StateRetry, WhichFailuresAreRetried) {
  struct Row {
    const char* name;
    // Run inside the builder, so each row chooses the exception type that the policy gets to
    // judge.
    std::function<void()> raise;
    RetryPolicy policy;
    bool retried;
  };
  // The first and last rows throw the same exception and differ in policy alone. The three between
  // them keep the standard policy and differ in exception type.
  const std::vector<Row> rows = {
      {"an ordinary failure", [] { throw testing::NetworkDown(); }, RetryPolicy::standard(), true},
      {"a programming error", [] { throw ProgrammingError("broken invariant"); }, RetryPolicy::standard(),
       false},
      {"a logic error", [] { throw std::out_of_range("index"); }, RetryPolicy::standard(), false},
      {"an empty optional", [] { (void)std::optional<int>().value(); }, RetryPolicy::standard(), false},
      {"a provider that opted out", [] { throw testing::NetworkDown(); }, RetryPolicy::never(), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ContainerFixture f;
    // The failure is thrown while the stream is being made, before there is one to listen to, so a
    // failed build of a stream provider is covered as well.
    const StreamProvider<int> source{"source",
                                     [&](Ref) -> Stream<int> {
                                       row.raise();
                                       return Stream<int>::never();
                                     },
                                     {.retry = row.policy}};
    auto listener = f.container.listen(source, [](const AsyncValue<int>&) {});
    EXPECT_TRUE(f.container.read(source).hasError());
    EXPECT_EQ(f.scheduler->pending(timers::kRetry).size(), row.retried ? 1u : 0u);
    // Loading goes with a waiting retry: a failure that will not be retried is final and shows the
    // error alone.
    EXPECT_EQ(f.container.read(source).isLoading(), row.retried);
  }
}

TEST(StateRetry, AFailurePassedOnFromADependencyIsNotRetried) {
  ContainerFixture f;
  bool sourceFails = true;
  // The source opts out of retries itself, so the timer count further down reflects only the
  // providers that depend on it.
  const FutureProvider<int> source{"source",
                                   [&](Ref) -> QCoro::Task<int> {
                                     if (sourceFails)
                                       throw testing::NetworkDown();
                                     co_return 1;
                                   },
                                   {.retry = RetryPolicy::never()}};
  // requireData rethrows the source's failure, so this synchronous provider fails with an error
  // that is not its own. The next one passes the same failure on through co_await.
  const Provider<int> passesOn{"passesOn", [&](Ref ref) { return ref.watch(source).requireData() + 1; }};
  const FutureProvider<int> awaitsIt{
      "awaitsIt", [&](Ref ref) -> QCoro::Task<int> { co_return co_await ref.watchFuture(source) + 2; }};
  // Watching the failed source does not throw by itself. The exception raised here is new, so it
  // counts as this provider's own failure although the type is the same.
  const Provider<int> ownFailure{"ownFailure", [&](Ref ref) -> int {
                                   ref.watch(source);
                                   throw testing::NetworkDown();
                                 }};
  auto l1 = f.container.listen(passesOn, [](int) {});
  auto l2 = f.container.listen(awaitsIt, [](const AsyncValue<int>&) {});
  auto l3 = f.container.listen(ownFailure, [](int) {});
  f.scheduler->runUntilIdle();

  EXPECT_THROW(f.container.read(passesOn), testing::NetworkDown);
  const auto awaited = f.container.read(awaitsIt);
  ASSERT_TRUE(awaited.hasError());
  EXPECT_EQ(awaited.error()->origin(), "source") << "the failure says where it came from";
  EXPECT_FALSE(awaited.isLoading());
  EXPECT_EQ(f.scheduler->pending(timers::kRetry).size(), 1u) << "only ownFailure retries";

  // When the source recovers, those that passed its failure on recover with it.
  sourceFails = false;
  // Invalidating the source is enough: its new value 1 rebuilds the dependents, which give 1 + 1 =
  // 2 and 1 + 2 = 3.
  f.container.invalidate(source);
  f.scheduler->runUntilIdle();
  EXPECT_EQ(f.container.read(passesOn), 2);
  EXPECT_EQ(*f.container.read(awaitsIt).data(), 3);
}

TEST(StateRetry, ACustomPolicyDecidesTheDelays) {
  ContainerFixture f;
  std::vector<base::Duration> builds;
  const FutureProvider<int> avatar{
      "avatar",
      [&](Ref) -> QCoro::Task<int> {
        builds.push_back(f.scheduler->elapsed());
        throw testing::NetworkDown();
        co_return 0;
      },
      {.retry =
           RetryPolicy::custom([](int retries, const std::exception_ptr&) -> std::optional<base::Duration> {
             // The count passed in starts at 0, so the calls with 0 and 1 each grant a second and
             // the call with 2 ends the retries: three builds in all.
             return retries < 2 ? std::optional<base::Duration>(1s) : std::nullopt;
           })}};
  auto listener = f.container.listen(avatar, [](const AsyncValue<int>&) {});
  // Leaves ample time for a further retry, so the list shows that the empty result really ended
  // them.
  f.scheduler->advance(1min);
  EXPECT_EQ(builds, (std::vector<base::Duration>{0ms, 1000ms, 2000ms}));
}

TEST(StateRetry, DisposalCancelsAPendingRetry) {
  ContainerFixture f;
  int builds = 0;
  const FutureProvider<int> flaky{"flaky",
                                  [&](Ref) -> QCoro::Task<int> {
                                    ++builds;
                                    throw testing::NetworkDown();
                                    co_return 0;
                                  },
                                  {.autoDispose = true}};
  auto listener = f.container.listen(flaky, [](const AsyncValue<int>&) {});
  // The first build has failed and its retry is waiting. That timer does not keep the provider
  // alive once the last listener is gone.
  listener.close();
  f.scheduler->advance(1min);
  // The minute that passed goes well beyond the 200 ms of the first retry, so a surviving timer
  // would have raised the count to 2.
  EXPECT_EQ(builds, 1);
  EXPECT_FALSE(f.container.exists(flaky));
}

}  // namespace
}  // namespace state
