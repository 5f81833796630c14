/*
 * Serves the signed-in member's profile as a stream; whatever uid signedInRecord passes in, the
 * stream returned for it holds the single value none.
 */
#include "features/profile/data/profile_providers.h"

#include "features/auth/domain/auth_providers.h"

namespace larkspan {

const state::StreamProvider<std::optional<Profile>> currentProfileProvider{
    "currentProfileProvider", [](state::Ref ref) {
      // Profile documents are not read yet.
      return signedInRecord<Profile>(ref, [](const QString&) {
        return state::Stream<std::optional<Profile>>::just(std::nullopt);
      });
    }};

}  // namespace larkspan
