/*
 * Answers every profile lookup with none; watching the uid, whose value is unused, only makes the
 * lookup rerun when it changes.
 */
#include "features/connections/data/connection_providers.h"

#include "features/invites/domain/membership_providers.h"

namespace larkspan {

const state::StreamProviderFamily<QString, std::optional<Profile>> personProfileProvider{
    "personProfileProvider",
    [](state::Ref ref, QString) {
      ref.watch(connectionUidProvider);
      return state::Stream<std::optional<Profile>>::just(std::nullopt);
    },
    {.autoDispose = true}};

}  // namespace larkspan
