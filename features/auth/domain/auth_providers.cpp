/*
 * Maps an auth state's account to its uid, and the none of a signed-out state to none.
 */
#include "features/auth/domain/auth_providers.h"

namespace larkspan {

state::AsyncValue<std::optional<QString>> authUidOf(const state::AsyncValue<std::optional<AuthUser>>& state) {
  return state.map([](const std::optional<AuthUser>& user) -> std::optional<QString> {
    return user ? std::optional<QString>(user->uid) : std::nullopt;
  });
}

}  // namespace larkspan
