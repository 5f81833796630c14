/*
 * Turns the authentication instance's user into the app's AuthUser and publishes it as a stream.
 * authStates() subscribes to user changes first and then either delivers the current user or
 * starts the session restore, whose result arrives through the same signal. Both routes go through
 * one deliver function, which drops repeats.
 */
#include "features/auth/data/auth_providers.h"

#include "core/firebase/firebase_providers.h"
#include "platform/firebase/auth/auth.h"

#include <QObject>

#include <memory>

namespace larkspan {

AuthUser authUserOf(const fb::auth::User& user) {
  AuthUser out{.uid = user.uid,
               .email = user.email,
               .emailVerified = user.emailVerified,
               .displayName = user.displayName,
               .providers = {}};
  for (const auto& info : user.providerData) {
    const AuthProviderKind kind = authProviderKindFor(info.providerId);
    // Two records of the same kind add it once, and the order of first appearance is kept.
    if (!out.hasProvider(kind))
      out.providers.push_back(kind);
  }
  return out;
}

state::AsyncValue<std::optional<QString>> authUidOf(const state::AsyncValue<std::optional<AuthUser>>& state) {
  return state.map([](const std::optional<AuthUser>& user) -> std::optional<QString> {
    return user ? std::optional<QString>(user->uid) : std::nullopt;
  });
}

namespace {

using AuthState = std::optional<AuthUser>;

QCoro::Task<void> restore(std::shared_ptr<fb::auth::Auth> auth) { co_await auth->restoreSession(); }

state::Stream<AuthState> authStates(std::shared_ptr<fb::auth::Auth> auth) {
  return state::Stream<AuthState>([auth](state::StreamObserver<AuthState> observer) {
    // Two levels of optional: the outer one is empty until something was delivered, the inner one
    // is empty for signed out. A first value of "signed out" therefore still differs from "nothing
    // yet" and is delivered.
    auto last = std::make_shared<std::optional<AuthState>>();
    auto deliver = [observer, last](const std::optional<fb::auth::User>& user) {
      AuthState next = user ? AuthState(authUserOf(*user)) : std::nullopt;
      if (*last && **last == next)
        return;
      *last = next;
      if (observer.onData)
        observer.onData(std::move(next));
    };
    // Connected before the restore starts, or the restored user could be reported with nobody
    // listening.
    auto connection = QObject::connect(auth.get(), &fb::auth::Auth::currentUserChanged, auth.get(), deliver);
    if (auth->restored()) {
      deliver(auth->currentUser());
    } else {
      // Reports the restored user through currentUserChanged; never fails. The task cleans up after itself.
      restore(auth);
    }
    return state::StreamSubscription([connection] { QObject::disconnect(connection); });
  });
}

}  // namespace

const state::StreamProvider<std::optional<AuthUser>> authStateProvider{
    "authStateProvider", [](state::Ref ref) { return authStates(ref.watch(firebaseAuthProvider)); }};

}  // namespace larkspan
