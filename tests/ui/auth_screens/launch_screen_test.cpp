// The launch page: the "Try again" table, the notice after 10 seconds or at once on a failure, and one wait
// running at a time.

#include "features/auth/presentation/launch_screen.h"
#include "core/widgets/inline_error.h"
#include "features/invites/domain/membership_providers.h"
#include "features/profile/domain/profile_providers.h"
#include "platform/base/fake_scheduler.h"
#include "platform/state/stream_controller.h"
#include "tests/ui/auth_screens/auth_screen_support.h"

#include <gtest/gtest.h>

namespace larkspan::testing {
namespace {

// A failed auth is retried alone, even when the membership and profile are marked as failed too.
// With no failure at all, the slow case retries the membership and profile, and auth as well if it
// has no value yet.
TEST(LaunchRetry, TryAgainInvalidationTable) {
  struct Case {
    const char* name;
    LaunchFailures failures;
    LaunchRetry retry;
  };
  const Case cases[] = {
      {"auth failed", {.auth = true, .membership = true, .profile = true}, {.auth = true}},
      {"only slow, auth settled", {.authHasValue = true}, {.membership = true, .profile = true}},
      {"only slow, auth still loading",
       {.authHasValue = false},
       {.auth = true, .membership = true, .profile = true}},
      {"membership failed", {.membership = true}, {.membership = true}},
      {"profile failed", {.profile = true}, {.profile = true}},
      {"both failed", {.membership = true, .profile = true}, {.membership = true, .profile = true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(launchRetryFor(c.failures), c.retry);
  }
}

TEST(LaunchScreen, TheNoticeComesAfterTenSecondsOrAtOnceOnAFailureAndTryAgainWaitsAgain) {
  auto scheduler = std::make_shared<base::FakeScheduler>(QDateTime::fromSecsSinceEpoch(1'700'000'000));
  auto auth = std::make_shared<ScriptedAuth>();
  auth->user = AuthUser{.uid = "u1"};
  // The container's overrides capture this controller and the counter by reference, so both are
  // declared before the container and outlive it.
  state::StreamController<std::optional<Membership>> membership;
  int membershipReads = 0;
  state::ProviderContainer container(
      scheduler, {authRepositoryProvider.overrideWithValue(std::static_pointer_cast<AuthRepository>(auth)),
                  currentMembershipProvider.overrideWith([&](state::Ref) {
                    // The override runs again when the provider is invalidated, so the count shows
                    // whether "Try again" really caused a new read.
                    ++membershipReads;
                    return membership.stream();
                  }),
                  currentProfileProvider.overrideWith(
                      [](state::Ref) { return state::Stream<std::optional<Profile>>::never(); })});
  LaunchScreen screen(container, currentMembershipProvider, QStringLiteral("/sign-in"));
  screen.show();
  const auto flush = [&] {
    // Scheduler work can change providers, and settling them can schedule more work, so a few
    // rounds are run instead of one.
    for (int i = 0; i < 3; ++i) {
      scheduler->runUntilIdle();
      settle(&container);
    }
  };
  flush();
  EXPECT_FALSE(screen.notice()->isVisibleTo(&screen));
  EXPECT_EQ(screen.brand()->accessibleName(), QStringLiteral("Larkspan, loading"));
  scheduler->advance(std::chrono::seconds(9));
  flush();
  EXPECT_FALSE(screen.notice()->isVisibleTo(&screen));
  // Nine seconds were not enough; this one completes the ten.
  scheduler->advance(std::chrono::seconds(1));
  flush();
  EXPECT_TRUE(screen.slowLine()->isVisibleTo(&screen));
  EXPECT_FALSE(screen.failureRow()->isVisibleTo(&screen));

  // Slow only: the membership and the profile are read again, and the wait starts over.
  const int before = membershipReads;
  screen.tryAgainButton()->click();
  flush();
  // Compared as greater, not as exactly one more, because the number of re-reads is not part of
  // the rule.
  EXPECT_GT(membershipReads, before);
  EXPECT_FALSE(screen.notice()->isVisibleTo(&screen));
  scheduler->advance(std::chrono::seconds(5));
  // Pressed 5 s into the new wait, so the 9 s that follow end 14 s after the first press but 9 s
  // after this one. If the earlier wait were still running, it would have marked the page slow by
  // now.
  screen.tryAgainButton()->click();
  scheduler->advance(std::chrono::seconds(9));
  flush();
  EXPECT_FALSE(screen.isSlow());

  // The current wait stands at 9 s, so the row that appears now is due to the error and not to the
  // time limit.
  membership.addError(std::make_exception_ptr(std::runtime_error("offline")));
  flush();
  EXPECT_TRUE(screen.failureRow()->isVisibleTo(&screen));
  EXPECT_EQ(screen.failureRow()->message(), QStringLiteral("We couldn't load your account."));
  // The name drops its "loading" part once the failure shows.
  EXPECT_EQ(screen.brand()->accessibleName(), QStringLiteral("Larkspan"));
}

}  // namespace
}  // namespace larkspan::testing
