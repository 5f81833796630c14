#pragma once

#include "features/auth/domain/account_repository.h"
#include "features/auth/domain/auth_action.h"
#include "features/auth/domain/auth_repository.h"
#include "features/auth/domain/auth_user.h"
#include "features/auth/domain/deferred_outbox_purges.h"
#include "features/auth/domain/google_sign_in_client.h"
#include "features/auth/domain/mail_app_launcher.h"
#include "features/auth/domain/phone_number_service.h"
#include "platform/state/provider.h"
#include "platform/state/stream_provider.h"

#include <memory>
#include <optional>

// The session's providers as the rest of the app reads them. Their definitions, which build the repository
// over the backend client, are in features/auth/providers; a target that links a user of these also links
// features_auth_providers.

namespace larkspan {

// The session repository over the authentication instance, the Google client, the callable functions and
// the telemetry; a new one when any of them changes. Keep-alive.
extern const state::Provider<std::shared_ptr<AuthRepository>> authRepositoryProvider;

// The signed-in account, or none: the repository's auth state stream; loading until its first value.
// Keep-alive.
extern const state::StreamProvider<std::optional<AuthUser>> authStateProvider;

// The account requests over the callable functions; its sign-out reads the auth repository when it runs.
// Keep-alive.
extern const state::Provider<std::shared_ptr<AccountRepository>> accountRepositoryProvider;

// The action codes of the authentication instance. Keep-alive.
extern const state::Provider<std::shared_ptr<AuthActionRepository>> authActionRepositoryProvider;

// The desktop Google sign-in with the build's configuration. Keep-alive.
extern const state::Provider<std::shared_ptr<GoogleSignInClient>> googleSignInClientProvider;

// The mail app launcher of this platform. Keep-alive.
extern const state::Provider<std::shared_ptr<MailAppLauncher>> mailAppLauncherProvider;

// The phone number service over the authentication instance, resyncing the account after a change.
// Keep-alive, made on first use.
extern const state::Provider<std::shared_ptr<PhoneNumberService>> phoneNumberServiceProvider;

// The deleted accounts whose outbox purge is still owed on this device. Keep-alive.
extern const state::Provider<std::shared_ptr<DeferredOutboxPurges>> deferredOutboxPurgesProvider;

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
