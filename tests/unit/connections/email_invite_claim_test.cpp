// The claim of e-mail invitations: after the account's latest sync, only for a verified address, only while
// the member gate still yields the same uid, and never retried by itself.

#include "features/auth/data/account_sync.h"
#include "features/auth/domain/account_repository.h"
#include "features/connections/domain/connection_providers.h"
#include "tests/support/connection_fixtures.h"
#include "tests/unit/invites/join_test_support.h"

#include <gtest/gtest.h>

namespace larkspan {
namespace {

// An account sync that can be held open. It counts a sync when it starts, before the latch, so a
// test can tell a sync that is running from one that has not begun.
class HeldSync final : public AccountRepository {
 public:
  QCoro::Task<void> deleteAccount() override { co_return; }
  QCoro::Task<AccountSyncResult> syncAccount() override {
    ++syncs;
    co_await latch.wait();
    co_return AccountSyncResult{};
  }
  testing::Latch latch;
  int syncs = 0;
};

class EmailInviteClaimTest : public ::testing::Test {
 protected:
  // Builds the container and runs it until idle, so latches and scripted failures must be set
  // before this call.
  void start(bool verified) {
    AuthUser user;
    user.uid = "me";
    user.email = "me@example.com";
    user.emailVerified = verified;
    // The unverified case keeps the same address but adds Google as its provider, so the tests
    // differ in verification and not in whether there is an address.
    auth->current = verified ? user : user.withProviders({AuthProviderKind::google});
    container = std::make_unique<state::ProviderContainer>(
        scheduler, std::vector<state::Override>{
                       authRepositoryProvider.overrideWithValue(auth),
                       accountRepositoryProvider.overrideWithValue(accounts),
                       telemetryProvider.overrideWithValue(telemetry),
                       connectionRepositoryProvider.overrideWithValue(connections),
                       connectionUidProvider.overrideWith([this](state::Ref) { return gate; })});
    // Both subscriptions are kept in members so the providers stay listened to for the whole test.
    syncing = container->listen(accountSyncProvider, [](const auto*, const auto&) {});
    claim = container->listen(claimEmailInvitesProvider, [](const auto*, const auto&) {});
    settle();
  }
  // Nothing scheduled on the fake scheduler runs until it is driven, so every change in a test is
  // followed by a settle before its effect is checked.
  void settle() { scheduler->runUntilIdle(); }
  int claims() const { return static_cast<int>(connections->calls.count("claim")); }

  std::shared_ptr<base::FakeScheduler> scheduler =
      std::make_shared<base::FakeScheduler>(QDateTime::fromSecsSinceEpoch(1'900'000'000, Qt::UTC));
  std::shared_ptr<testing::ScriptedAuth> auth = std::make_shared<testing::ScriptedAuth>();
  std::shared_ptr<HeldSync> accounts = std::make_shared<HeldSync>();
  std::shared_ptr<testing::CountingTelemetry> telemetry = std::make_shared<testing::CountingTelemetry>();
  std::shared_ptr<testing::RecordingConnections> connections =
      std::make_shared<testing::RecordingConnections>();
  // Read by the override each time that provider is built. Assigning it is not noticed by itself;
  // the test also has to invalidate connectionUidProvider.
  std::optional<QString> gate = QStringLiteral("me");
  std::unique_ptr<state::ProviderContainer> container;
  // Declared after the container, so both are destroyed before it.
  state::ProviderSubscription syncing, claim;
};

TEST_F(EmailInviteClaimTest, AVerifiedMemberClaimsOnceTheLatestSyncHasEnded) {
  accounts->latch.hold();
  start(true);
  // The sync has started but is held, so a claim at this point would have come too early.
  EXPECT_EQ(accounts->syncs, 1);
  EXPECT_EQ(claims(), 0);
  accounts->latch.open();
  settle();
  EXPECT_EQ(claims(), 1);
  EXPECT_TRUE(container->read(claimEmailInvitesProvider).hasData());
}

TEST_F(EmailInviteClaimTest, AGoogleAccountWithoutAVerifiedAddressClaimsNothing) {
  start(false);
  EXPECT_EQ(claims(), 0);
  // Skipping the claim is a normal end: the provider has data rather than an error or an endless
  // wait.
  EXPECT_TRUE(container->read(claimEmailInvitesProvider).hasData());
}

// The gate moves to another uid and then to none while the sync is held, with a settle after each
// step so that both changes take effect. When the sync ends, the claim must compare the gate again
// instead of relying on the uid it began with.
TEST_F(EmailInviteClaimTest, AGateThatChangesDuringTheWaitStopsTheClaim) {
  accounts->latch.hold();
  start(true);
  gate = QStringLiteral("someone-else");
  container->invalidate(connectionUidProvider);
  settle();
  gate.reset();
  container->invalidate(connectionUidProvider);
  settle();
  accounts->latch.open();
  settle();
  EXPECT_EQ(claims(), 0);
}

TEST_F(EmailInviteClaimTest, AFailedClaimStaysFailedUntilInvalidated) {
  connections->failNext = true;
  start(true);
  settle();
  // Five minutes of fake time would set off a delayed retry; the count must still be one.
  scheduler->advance(std::chrono::minutes(5));
  settle();
  EXPECT_EQ(claims(), 1);
  EXPECT_TRUE(container->read(claimEmailInvitesProvider).hasError());
  // Invalidating is what starts a new attempt. It succeeds, because the scripted failure applied
  // to one claim only.
  container->invalidate(claimEmailInvitesProvider);
  settle();
  EXPECT_EQ(claims(), 2);
  EXPECT_TRUE(container->read(claimEmailInvitesProvider).hasData());
}

}  // namespace
}  // namespace larkspan
