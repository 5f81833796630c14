#include "features/invites/data/membership_providers.h"

#include "features/auth/data/auth_providers.h"
#include "features/profile/data/profile_providers.h"

namespace larkspan {

const state::StreamProvider<std::optional<Membership>> currentMembershipProvider{
    "currentMembershipProvider", [](state::Ref ref) {
      using Result = std::optional<Membership>;
      const auto auth = ref.watch(authStateProvider.select(authUidOf));
      if (auth.hasError())
        return state::Stream<Result>::failing(auth.error()->exception());
      if (!auth.hasValue())
        return state::Stream<Result>::never();
      return state::Stream<Result>::just(std::nullopt);
    }};

const state::Provider<std::optional<QString>> connectionUidProvider{
    "connectionUidProvider",
    [](state::Ref ref) -> std::optional<QString> {
      const auto auth = ref.watch(authStateProvider);
      const auto membership = ref.watch(currentMembershipProvider);
      const auto profile = ref.watch(currentProfileProvider);
      const auto* user = auth.value();
      if (!user || !*user || !(*user)->countsAsVerified())
        return std::nullopt;
      const QString& uid = (*user)->uid;
      const auto* member = membership.value();
      const auto* own = profile.value();
      if (!member || !*member || (*member)->uid != uid || !own || !*own || (*own)->uid != uid)
        return std::nullopt;
      return uid;
    },
    {.autoDispose = true}};

}  // namespace larkspan
