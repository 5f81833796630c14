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

// The stream of a record of the signed-in account: it stays loading while the auth state has no value, passes
// an auth failure on, yields none when signed out and, for a uid, is the stream that `forUid` makes. The
// provider that returns it is rebuilt only when the uid changes.
template <class T, class F>
state::Stream<std::optional<T>> signedInRecord(state::Ref& ref, F&& forUid) {
  using Result = std::optional<T>;
  const auto auth = ref.watch(authStateProvider.select(authUidOf));
  if (auth.hasError())
    return state::Stream<Result>::failing(auth.error()->exception());
  const auto* uid = auth.value();
  if (!uid)
    return state::Stream<Result>::never();
  if (!*uid)
    return state::Stream<Result>::just(std::nullopt);
  return forUid(**uid);
}

}  // namespace larkspan
