/*
 * Pins down when a connection uid is handed out: the account must be signed in and verified, and
 * both its membership and its profile must carry the same uid. One test overrides all three inputs
 * with fixed values, which isolates the gate's decision. The other overrides the auth state alone,
 * so the membership and profile providers have to derive their own state from it.
 */
#include "features/auth/domain/auth_providers.h"
#include "features/invites/domain/membership_providers.h"
#include "features/profile/domain/profile_providers.h"
#include "platform/state/provider_container.h"
#include "tests/support/auth_user_support.h"

#include <gtest/gtest.h>

namespace larkspan {
namespace {

using AuthState = std::optional<AuthUser>;

using larkspan::testing::user;

struct GateCase {
  const char* name;
  AuthState auth;
  // None stands for no record at all, while a uid other than the one in auth stands for a record
  // of another account. Both must close the gate.
  std::optional<QString> membershipUid;
  std::optional<QString> profileUid;
  std::optional<QString> expected;
};

TEST(MemberGate, YieldsTheUidOnlyForAVerifiedMemberWithTheirOwnProfile) {
  const auto verified = user("u1", true, {AuthProviderKind::password});
  const std::vector<GateCase> cases = {
      {"verified member with profile", verified, "u1", "u1", "u1"},
      {"signed out", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"not verified", user("u1", false, {AuthProviderKind::password}), "u1", "u1", std::nullopt},
      {"no membership", verified, std::nullopt, "u1", std::nullopt},
      {"membership of another account", verified, "u2", "u1", std::nullopt},
      {"no profile", verified, "u1", std::nullopt, std::nullopt},
      {"profile of another account", verified, "u1", "u2", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Left empty unless the case names a uid. The override then yields settled data holding none,
    // which is not the same as a provider still loading.
    std::optional<Membership> membership;
    if (c.membershipUid)
      membership = Membership{.uid = *c.membershipUid, .joinedAt = QDateTime::currentDateTimeUtc()};
    std::optional<Profile> profile;
    if (c.profileUid)
      profile = Profile{.uid = *c.profileUid, .displayName = "Ann"};
    state::ProviderContainer container(nullptr, {authStateProvider.overrideWithValue(c.auth),
                                                 currentMembershipProvider.overrideWithValue(membership),
                                                 currentProfileProvider.overrideWithValue(profile)});
    EXPECT_EQ(container.read(connectionUidProvider), c.expected);
  }
}

TEST(MemberGate, TheOwnRecordsFollowTheAuthState) {
  // The auth stream never emits, so whether there is an account stays open. The records must
  // report loading here, because reporting none would look like a member without a profile.
  state::ProviderContainer loading(
      nullptr,
      {authStateProvider.overrideWith([](state::Ref) { return state::Stream<AuthState>::never(); })});
  EXPECT_TRUE(loading.read(currentMembershipProvider).isLoading());
  EXPECT_TRUE(loading.read(currentProfileProvider).isLoading());

  state::ProviderContainer signedOut(nullptr, {authStateProvider.overrideWithValue(AuthState())});
  // Asserted, not merely expected, because the next line dereferences the data.
  ASSERT_TRUE(signedOut.read(currentMembershipProvider).hasData());
  EXPECT_EQ(*signedOut.read(currentMembershipProvider).data(), std::nullopt);
  ASSERT_TRUE(signedOut.read(currentProfileProvider).hasData());
  EXPECT_EQ(*signedOut.read(currentProfileProvider).data(), std::nullopt);
}

}  // namespace
}  // namespace larkspan
