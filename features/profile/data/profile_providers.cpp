#include "features/profile/data/profile_providers.h"

#include "features/auth/data/auth_providers.h"

namespace larkspan {

const state::StreamProvider<std::optional<Profile>> currentProfileProvider{
    "currentProfileProvider", [](state::Ref ref) {
      using Result = std::optional<Profile>;
      const auto auth = ref.watch(authStateProvider.select(authUidOf));
      if (auth.hasError())
        return state::Stream<Result>::failing(auth.error()->exception());
      if (!auth.hasValue())
        return state::Stream<Result>::never();
      return state::Stream<Result>::just(std::nullopt);
    }};

}  // namespace larkspan
