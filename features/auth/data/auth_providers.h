#pragma once

#include "features/auth/domain/auth_user.h"
#include "platform/state/stream_provider.h"

#include <optional>

namespace fb::auth {
struct User;
}

namespace larkspan {

// The account as the features see it, from the service's record.
AuthUser authUserOf(const fb::auth::User& user);

// The signed-in account, or none: loading until the saved session has been restored, then every change of
// the authentication instance's user, consecutive equal values reported once. Keep-alive.
extern const state::StreamProvider<std::optional<AuthUser>> authStateProvider;

// The auth state reduced to its uid, for providers that follow the account and nothing else about it:
//   ref.watch(authStateProvider.select(authUidOf))
state::AsyncValue<std::optional<QString>> authUidOf(const state::AsyncValue<std::optional<AuthUser>>& state);

}  // namespace larkspan
