/*
 * Derives the member gate's uid from auth state, membership and profile, giving none unless all
 * three are present and agree. The gate is evaluated anew when one of them changes.
 */
#include "features/invites/data/membership_providers.h"

#include "features/auth/domain/auth_providers.h"
#include "features/profile/domain/profile_providers.h"

namespace larkspan {

const state::StreamProvider<std::optional<Membership>> currentMembershipProvider{
    "currentMembershipProvider", [](state::Ref ref) {
      // Membership records are not read yet.
      return signedInRecord<Membership>(
          ref, [](const QString&) { return state::Stream<std::optional<Membership>>::just(std::nullopt); });
    }};

const state::Provider<std::optional<QString>> connectionUidProvider{
    "connectionUidProvider",
    [](state::Ref ref) -> std::optional<QString> {
      // All three are watched before the first return, so the gate depends on each of them
      // whatever the outcome.
      const auto auth = ref.watch(authStateProvider);
      const auto membership = ref.watch(currentMembershipProvider);
      const auto profile = ref.watch(currentProfileProvider);
      const auto* user = auth.value();
      if (!user || !*user || !(*user)->countsAsVerified())
        return std::nullopt;
      const QString& uid = (*user)->uid;
      const auto* member = membership.value();
      const auto* own = profile.value();
      // After an account switch a record may still belong to the previous uid: if auth says b and
      // the profile still says a, the result is none.
      if (!member || !*member || (*member)->uid != uid || !own || !*own || (*own)->uid != uid)
        return std::nullopt;
      return uid;
    },
    {.autoDispose = true}};

}  // namespace larkspan
