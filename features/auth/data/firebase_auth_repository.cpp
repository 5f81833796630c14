/*
 * Turns the Firebase client's users, credentials and exceptions into the app's own types, and
 * keeps a stream of the signed-in user that agrees with what the ID token says. Operations run
 * their body inside guard, which rethrows failures as AuthFailure and hands the unexpected ones to
 * telemetry. Each listener of authStateChanges gets a StreamState whose queue is worked off by
 * drain: service changes pass through authUserForRules, while users pushed by reloadUser and
 * afterLink skip it. The listeners share userPushes_ and the time of the last forced refresh, both
 * held by the repository.
 */
#include "features/auth/data/firebase_auth_repository.h"

#include "core/desktop/windows_functions.h"
#include "core/telemetry/telemetry.h"
#include "features/auth/domain/exception_type_name.h"
#include "platform/firebase/auth/auth.h"
#include "platform/state/errors.h"

#include <QJsonObject>
#include <QObject>

#include <deque>
#include <type_traits>
#include <variant>

namespace larkspan {

namespace {

using AuthState = std::optional<AuthUser>;

// A free coroutine that takes the pointer by value, so its frame keeps the Auth object alive until
// the restore ends, even if the repository is released meanwhile.
QCoro::Task<void> restore(std::shared_ptr<fb::auth::Auth> auth) {
  co_await auth->restoreSession();
}

}  // namespace

// One listen of the auth state stream: its chain of pending events, its last value and its subscriptions.
struct FirebaseAuthRepository::StreamState {
  // A user as the service reported it, still to be checked against the token by authUserForRules.
  struct UserChange {
    std::optional<fb::auth::User> user;
  };
  // A user already settled by reloadUser or afterLink. Running it through the token rule again
  // could turn its verified flag back off.
  struct Push {
    AuthState user;
  };
  using Event = std::variant<UserChange, Push>;

  // Keeps the repository, and with it userPushes_ and the Auth object, alive as long as the stream
  // state lives.
  std::shared_ptr<FirebaseAuthRepository> repository;
  state::StreamObserver<AuthState> observer;
  // Events in arrival order. The event being worked on has already been taken out.
  std::deque<Event> pending;
  // True while a drain coroutine is running, also while it is suspended in a wait. It keeps a
  // second one from starting and overtaking the first.
  bool draining = false;
  // Held by pointer because authUserForRules shares it and reads it again after its waits.
  std::shared_ptr<bool> cancelled = std::make_shared<bool>(false);
  // Two levels of optional: the outer one is empty before the first emission, the inner one is
  // empty for a signed-out user. A first "signed out" therefore differs from "nothing yet" and is
  // emitted.
  std::optional<AuthState> last;  // nothing emitted yet
  QMetaObject::Connection userChanges;
  state::StreamSubscription pushes;

  // Queues the event and starts drain only if none is running; a running one finds the event on
  // its next turn. The same holds for an event that arrives from inside onData. The self argument
  // is handed to the coroutine, which then owns the state across its waits.
  void add(Event event, const std::shared_ptr<StreamState>& self) {
    if (*cancelled)
      return;
    pending.push_back(std::move(event));
    if (!draining)
      drain(self);
  }

  // Stores the value before calling the observer, so an event caused by the callback is compared
  // with the newest value. With last = A, the deliveries A, B, B, A emit B and A.
  void deliver(AuthState value) {
    if (*cancelled || (last && *last == value))
      return;
    last = value;
    if (observer.onData)
      observer.onData(std::move(value));
  }

  // Leaves last untouched: an error between two equal values does not cause the second one to be
  // emitted.
  void fail(std::exception_ptr error) {
    if (!*cancelled && observer.onError)
      observer.onError(std::move(error));
  }

  // The flag goes up first, so a drain suspended in a wait delivers nothing when it resumes and
  // then leaves its loop.
  void cancel() {
    *cancelled = true;
    QObject::disconnect(userChanges);
    pushes.cancel();
    pending.clear();
  }
};

FirebaseAuthRepository::FirebaseAuthRepository(std::shared_ptr<fb::auth::Auth> auth,
                                               std::shared_ptr<WindowsFunctions> functions,
                                               std::shared_ptr<GoogleSignInClient> google,
                                               std::shared_ptr<Telemetry> telemetry,
                                               const base::Scheduler& clock)
    : auth_(std::move(auth)),
      functions_(std::move(functions)),
      google_(std::move(google)),
      telemetry_(std::move(telemetry)),
      clock_(clock) {}

// --- mapping
// --------------------------------------------------------------------------------------------------

AuthUser FirebaseAuthRepository::toAuthUser(const fb::auth::User& user) {
  AuthUser out{.uid = user.uid,
               .email = user.email,
               .emailVerified = user.emailVerified,
               .displayName = user.displayName,
               .providers = {}};
  // Several provider records may map to one kind. Each kind is listed once, in the order of its
  // first appearance.
  for (const auto& info : user.providerData) {
    const AuthProviderKind kind = authProviderKindFor(info.providerId);
    if (!out.hasProvider(kind))
      out.providers.push_back(kind);
  }
  return out;
}

std::optional<AuthUser> FirebaseAuthRepository::toAuthUser(const std::optional<fb::auth::User>& user) {
  return user ? std::optional<AuthUser>(toAuthUser(*user)) : std::nullopt;
}

// Gives the record's emailVerified flag without asking the token, so it can say verified while the
// stream still reports the same account as unverified.
std::optional<AuthUser> FirebaseAuthRepository::currentUser() const {
  return toAuthUser(auth_->currentUser());
}

// --- the auth state stream
// ------------------------------------------------------------------------------------

state::Stream<AuthState> FirebaseAuthRepository::authStateChanges() {
  // The stream's callback holds the repository strongly, so a listen that starts later still finds
  // it.
  auto self = shared_from_this();
  return state::Stream<AuthState>([self](state::StreamObserver<AuthState> observer) {
    auto stream = std::make_shared<StreamState>();
    stream->repository = self;
    stream->observer = std::move(observer);
    // The callbacks hold the state weakly. The state owns the subscription to the pushes, so a
    // strong capture there could make the two keep each other alive; the returned subscription is
    // the lasting owner instead.
    std::weak_ptr<StreamState> weak = stream;
    stream->userChanges =
        QObject::connect(self->auth_.get(), &fb::auth::Auth::currentUserChanged, self->auth_.get(),
                         [weak](const std::optional<fb::auth::User>& user) {
                           if (auto s = weak.lock())
                             s->add(StreamState::UserChange{user}, s);
                         });
    stream->pushes = self->userPushes_.stream().listen({[weak](AuthState user) {
                                                          if (auto s = weak.lock())
                                                            s->add(StreamState::Push{std::move(user)}, s);
                                                        },
                                                        nullptr, nullptr});
    // Both sources are connected before this check, so a change reported from here on is not
    // missed. With a restored session the current user becomes the first event; otherwise the
    // first event comes from the restore.
    if (self->auth_->restored()) {
      stream->add(StreamState::UserChange{self->auth_->currentUser()}, stream);
    } else {
      // Reports the restored user through currentUserChanged; never fails. The task cleans up after itself.
      restore(self->auth_);
    }
    return state::StreamSubscription([stream] { stream->cancel(); });
  });
}

// Works off the queue one event at a time. A throw from the token rule or from the observer's
// onData goes to fail and ends only that step; the loop carries on with the next event. The state
// is taken by value so that it outlives the waits.
QCoro::Task<void> FirebaseAuthRepository::drain(std::shared_ptr<StreamState> stream) {
  stream->draining = true;
  while (!stream->pending.empty() && !*stream->cancelled) {
    // Moved out before any wait, because add may grow the queue and cancel may clear it while this
    // step is suspended.
    StreamState::Event event = std::move(stream->pending.front());
    stream->pending.pop_front();
    try {
      if (auto* change = std::get_if<StreamState::UserChange>(&event)) {
        auto user = co_await stream->repository->authUserForRules(std::move(change->user), stream->cancelled);
        stream->deliver(std::move(user));
      } else {
        stream->deliver(std::get<StreamState::Push>(event).user);
      }
    } catch (...) {
      stream->fail(std::current_exception());
    }
  }
  stream->draining = false;
}

// Only a password account whose record says verified can be ahead of its token in a way that
// matters here. Other users skip the token read entirely.
bool FirebaseAuthRepository::mayHaveStaleToken(const AuthUser& user) {
  return user.emailVerified && user.hasPassword();
}

// Asks for the token without forcing a new one. A failed read becomes an empty result, which
// callers must tell apart from false.
QCoro::Task<std::optional<bool>> FirebaseAuthRepository::tokenSaysEmailVerified() {
  std::optional<fb::auth::IdTokenResult> token;
  try {
    token = co_await auth_->getIdTokenResult(false);
  } catch (...) {
    co_return std::nullopt;
  }
  // Only the JSON value true counts. A missing claim or the string "true" compares unequal and
  // gives false.
  co_return token->claims.value(QStringLiteral("email_verified")) == QJsonValue(true);
}

QCoro::Task<std::optional<AuthUser>> FirebaseAuthRepository::authUserForRules(
    std::optional<fb::auth::User> service, std::shared_ptr<const bool> cancelled) {
  auto user = toAuthUser(service);
  if (!user || !mayHaveStaleToken(*user))
    co_return user;
  const std::optional<bool> says = co_await tokenSaysEmailVerified();
  // Comparing the optional with false lets both true and empty through, so an unreadable token
  // leaves the record's flag as it is. When cancelled, the value no longer matters, since deliver
  // drops it.
  if (says != false || *cancelled)
    co_return user;
  // Measured on the monotonic clock: setting the wall clock back must not hold the refresh off.
  const base::Duration now = clock_.elapsed();
  // With a last attempt at 100 s, a call at 120 s skips the refresh and reports the account as
  // unverified; a call at 130 s or later tries again. Forced refreshes made by reloadUser or
  // refreshToken do not count here.
  if (!lastForcedRefresh_ || now - *lastForcedRefresh_ >= kForcedRefreshInterval) {
    lastForcedRefresh_ = now;  // before trying, so that a failing refresh is throttled too
    bool refreshed = true;
    try {
      co_await auth_->getIdToken(true);
    } catch (...) {
      refreshed = false;  // dropped: the stream reports the account as not verified yet
    }
    // Reads the claim again from the new token. An empty answer again leaves the record's flag
    // standing; only a clear false falls through.
    if (refreshed && !*cancelled && co_await tokenSaysEmailVerified() != false)
      co_return user;
  }
  // Reached when the refresh was throttled, failed or cancelled, or when the new token still says
  // false.
  co_return user->withEmailVerified(false);
}

// --- the guard
// ------------------------------------------------------------------------------------------------

AuthFailure FirebaseAuthRepository::failureOf(const std::exception_ptr& error) const {
  try {
    std::rethrow_exception(error);
  } catch (const AuthFailure& failure) {
    return failure;
  } catch (const fb::auth::AuthException& e) {
    return AuthFailure::fromFirebaseCode(
        e.code(), e.message().isEmpty() ? std::nullopt : std::optional<QString>(e.message()));
  } catch (...) {
    return AuthFailure(AuthFailureCode::unknown, exceptionTypeName(error));
  }
}

// The body is taken by value for a reason: a lambda coroutine reads its captures through the
// closure object, and this frame keeps that object alive until the body has finished. Passing it
// by reference would leave the captures dangling after a wait.
template <class T>
QCoro::Task<T> FirebaseAuthRepository::guard(QString label, std::function<QCoro::Task<T>()> body) {
  const auto keep = shared_from_this();  // the bodies use this repository across their waits
  std::exception_ptr error;
  try {
    if constexpr (std::is_void_v<T>) {
      co_await body();
      co_return;
    } else {
      co_return co_await body();
    }
  } catch (...) {
    // Carried out of the handler because C++ does not allow co_await inside a catch block, and
    // report has to be awaited. The same pattern returns in afterLink and linkEmailPassword.
    error = std::current_exception();
  }
  // A programming fault is not a failure of the sign-in: it passes as it is, unreported.
  if (state::isProgrammingError(error))
    std::rethrow_exception(error);
  const AuthFailure failure = failureOf(error);
  co_await report(label, failure, error);
  throw failure;
}

// Records only unknown and providerFailed. Expected outcomes such as a cancelled sign-in or a lost
// network reach the caller without a telemetry entry. The reference parameters are valid because
// guard awaits this call.
QCoro::Task<void> FirebaseAuthRepository::report(const QString& label, const AuthFailure& failure,
                                                 std::exception_ptr error) {
  if (failure.code() != AuthFailureCode::unknown && failure.code() != AuthFailureCode::providerFailed)
    co_return;
  co_await recordQuietly(std::move(error),
                         label + QStringLiteral(" failed (") + failure.debugCode().value_or(QString()) + ')');
}

QCoro::Task<void> FirebaseAuthRepository::recordQuietly(std::exception_ptr error, QString reason) {
  try {
    co_await telemetry_->recordError(std::move(error), QString(), std::move(reason));
  } catch (...) {
    // A failing telemetry never changes the outcome of the operation.
  }
}

// --- operations
// -----------------------------------------------------------------------------------------------

fb::auth::User FirebaseAuthRepository::requireUser() const {
  auto user = auth_->currentUser();
  if (!user)
    throw AuthFailure(AuthFailureCode::unknown, QStringLiteral("no-current-user"));
  return *user;
}

// Stands in for every Apple operation of this build. Its code is providerFailed, so each attempt
// is recorded by report.
void FirebaseAuthRepository::requireApple() {
  throw AuthFailure(AuthFailureCode::providerFailed, QStringLiteral("apple-unavailable"));
}

// Prefers the user that came with the credential, falls back to the session's current user, and
// throws if there is neither.
AuthUser FirebaseAuthRepository::signedIn(const fb::auth::UserCredential& credential) const {
  if (credential.user)
    return toAuthUser(*credential.user);
  if (auto current = auth_->currentUser())
    return toAuthUser(*current);
  throw AuthFailure(AuthFailureCode::unknown, QStringLiteral("no-user"));
}

// Runs the Google sign-in and wraps its ID token as a Firebase credential. Closing the Google
// prompt becomes cancelled, which is not recorded; other failures and a missing token become
// providerFailed, which is.
QCoro::Task<fb::auth::AuthCredential> FirebaseAuthRepository::googleCredential() {
  std::optional<QString> idToken;
  try {
    idToken = co_await google_->authenticate();
  } catch (const GoogleSignInFailure& failure) {
    const auto code = failure.code() == GoogleSignInFailureCode::canceled ? AuthFailureCode::cancelled
                                                                          : AuthFailureCode::providerFailed;
    throw AuthFailure(code, QStringLiteral("google-") + googleSignInFailureCodeName(failure.code()));
  }
  if (!idToken)
    throw AuthFailure(AuthFailureCode::providerFailed, QStringLiteral("google-no-id-token"));
  co_return fb::auth::GoogleAuthProvider::credential(*idToken);
}

QCoro::Task<void> FirebaseAuthRepository::refreshToken() {
  co_await auth_->getIdToken(true);
}

// Empty when nobody is signed in, before or after the reload. If the forced refresh throws, the
// caller gets a failure and nothing is pushed.
QCoro::Task<std::optional<AuthUser>> FirebaseAuthRepository::reloadUser() {
  return guard<std::optional<AuthUser>>(QStringLiteral("reloadUser"), [this]() -> QCoro::Task<AuthState> {
    if (!auth_->currentUser())
      co_return std::nullopt;
    co_await auth_->reload();
    const auto service = auth_->currentUser();
    if (!service)
      co_return std::nullopt;
    const AuthUser user = toAuthUser(*service);
    // Unlike the stream's rule, an unreadable token also leads to a refresh here, since empty is
    // not true. No throttle applies.
    if (mayHaveStaleToken(user) && co_await tokenSaysEmailVerified() != true) {
      co_await auth_->getIdToken(true);
      // The stream reports the reloaded account at once, without waiting for the token to catch up.
      const auto now = auth_->currentUser();
      // The session may have changed during the wait; another account's stream must not receive
      // this user.
      if (now && now->uid == user.uid)
        userPushes_.add(user);
    }
    co_return user;
  });
}

// Does not push to the stream, which learns of a sign-in through currentUserChanged. The same goes
// for the other sign-in methods.
QCoro::Task<AuthUser> FirebaseAuthRepository::signInWithEmail(QString email, QString password) {
  return guard<AuthUser>(QStringLiteral("signInWithEmail"),
                         [this, email, password]() -> QCoro::Task<AuthUser> {
                           co_return signedIn(co_await auth_->signInWithEmailAndPassword(email, password));
                         });
}

QCoro::Task<AuthUser> FirebaseAuthRepository::signInWithGoogle() {
  return guard<AuthUser>(QStringLiteral("signInWithGoogle"), [this]() -> QCoro::Task<AuthUser> {
    auto credential = co_await googleCredential();
    co_return signedIn(co_await auth_->signInWithCredential(std::move(credential)));
  });
}

QCoro::Task<AuthUser> FirebaseAuthRepository::signInWithApple() {
  return guard<AuthUser>(QStringLiteral("signInWithApple"), []() -> QCoro::Task<AuthUser> {
    requireApple();
    // Never reached, but it makes the lambda a coroutine, so the throw above is carried by its
    // task. The other Apple bodies do the same.
    co_return AuthUser{};
  });
}

QCoro::Task<AuthUser> FirebaseAuthRepository::signInWithCustomToken(QString token) {
  return guard<AuthUser>(QStringLiteral("signInWithCustomToken"), [this, token]() -> QCoro::Task<AuthUser> {
    co_return signedIn(co_await auth_->signInWithCustomToken(token));
  });
}

QCoro::Task<void> FirebaseAuthRepository::reauthenticateWithPassword(QString password) {
  return guard<void>(QStringLiteral("reauthenticateWithPassword"), [this, password]() -> QCoro::Task<void> {
    const fb::auth::User user = requireUser();
    // A password credential needs an address, so an account without one fails before the service
    // is asked.
    if (!user.email)
      throw AuthFailure(AuthFailureCode::unknown, QStringLiteral("no-email"));
    co_await auth_->reauthenticateWithCredential(
        fb::auth::EmailAuthProvider::credential(*user.email, password));
    // Gets a token issued after the reauthentication. A failure here fails the whole operation, in
    // contrast to afterLink.
    co_await refreshToken();
  });
}

QCoro::Task<void> FirebaseAuthRepository::reauthenticateWithGoogle() {
  return guard<void>(QStringLiteral("reauthenticateWithGoogle"), [this]() -> QCoro::Task<void> {
    // Checked first, so a signed-out caller fails before any Google prompt appears.
    requireUser();
    auto credential = co_await googleCredential();
    co_await auth_->reauthenticateWithCredential(std::move(credential));
    co_await refreshToken();
  });
}

QCoro::Task<void> FirebaseAuthRepository::reauthenticateWithApple() {
  return guard<void>(QStringLiteral("reauthenticateWithApple"), []() -> QCoro::Task<void> {
    requireApple();
    co_return;
  });
}

// Runs once the link already exists at the service. A failing token refresh is therefore only
// recorded: reporting it as a failed link would be untrue. The linked user is then pushed to the
// streams, provided the same account is still signed in.
QCoro::Task<AuthUser> FirebaseAuthRepository::afterLink(fb::auth::UserCredential credential) {
  const AuthUser user = signedIn(credential);
  std::exception_ptr refreshError;
  try {
    co_await refreshToken();
  } catch (...) {
    refreshError = std::current_exception();
  }
  if (refreshError)
    co_await recordQuietly(refreshError,
                           QStringLiteral("token refresh after linking a sign-in method failed"));
  const auto now = auth_->currentUser();
  if (now && now->uid == user.uid)
    userPushes_.add(user);
  co_return user;
}

QCoro::Task<AuthUser> FirebaseAuthRepository::linkEmailPassword(QString email, QString password) {
  return guard<AuthUser>(
      QStringLiteral("linkEmailPassword"), [this, email, password]() -> QCoro::Task<AuthUser> {
        requireUser();
        auto linked =
            co_await auth_->linkWithCredential(fb::auth::EmailAuthProvider::credential(email, password));
        const AuthUser user = co_await afterLink(std::move(linked));
        std::exception_ptr mailError;
        try {
          // Calls callMail directly, so a failed mail does not fail the link. It is recorded
          // whatever its code, even a rate limit that report would leave out.
          co_await callMail(QStringLiteral("sendVerificationEmail"), QVariantMap());
        } catch (...) {
          mailError = std::current_exception();
        }
        if (mailError)
          co_await recordQuietly(mailError,
                                 QStringLiteral("sendVerificationEmail after linkEmailPassword failed"));
        co_return user;
      });
}

QCoro::Task<AuthUser> FirebaseAuthRepository::linkGoogle() {
  return guard<AuthUser>(QStringLiteral("linkGoogle"), [this]() -> QCoro::Task<AuthUser> {
    requireUser();
    auto credential = co_await googleCredential();
    auto linked = co_await auth_->linkWithCredential(std::move(credential));
    co_return co_await afterLink(std::move(linked));
  });
}

QCoro::Task<AuthUser> FirebaseAuthRepository::linkApple() {
  return guard<AuthUser>(QStringLiteral("linkApple"), []() -> QCoro::Task<AuthUser> {
    requireApple();
    co_return AuthUser{};
  });
}

// Translates a failed function call. A "reason" string in the details decides first: "cooldown"
// gives tooManyRequests, and an unlisted reason gives unknown but keeps its text. Without one, the
// codes "unavailable" and "deadline-exceeded" give network, others unknown. Exceptions of other
// types pass through to failureOf.
QCoro::Task<void> FirebaseAuthRepository::callMail(QString name, QVariantMap payload) {
  try {
    co_await functions_->httpsCallable(name).call(payload);
  } catch (const WindowsFunctionsException& e) {
    const QJsonValue reasonValue =
        e.details().isObject() ? e.details().toObject().value(QStringLiteral("reason")) : QJsonValue();
    if (reasonValue.isString()) {
      const QString reason = reasonValue.toString();
      AuthFailureCode code = AuthFailureCode::unknown;
      if (reason == QLatin1String("cooldown") || reason == QLatin1String("rate-limited"))
        code = AuthFailureCode::tooManyRequests;
      else if (reason == QLatin1String("daily-limit"))
        code = AuthFailureCode::verificationDailyLimit;
      else if (reason == QLatin1String("invalid-email"))
        code = AuthFailureCode::invalidEmail;
      throw AuthFailure(code, reason);
    }
    const bool network =
        e.code() == QLatin1String("unavailable") || e.code() == QLatin1String("deadline-exceeded");
    throw AuthFailure(network ? AuthFailureCode::network : AuthFailureCode::unknown, e.code());
  }
}

// Needs no signed-in user, unlike sendVerificationEmail.
QCoro::Task<void> FirebaseAuthRepository::requestPasswordReset(QString email) {
  QVariantMap payload;
  payload.insert(QStringLiteral("email"), email);
  return guard<void>(QStringLiteral("requestPasswordReset"), [this, payload]() -> QCoro::Task<void> {
    co_await callMail(QStringLiteral("requestPasswordReset"), payload);
  });
}

QCoro::Task<void> FirebaseAuthRepository::sendVerificationEmail() {
  return guard<void>(QStringLiteral("sendVerificationEmail"), [this]() -> QCoro::Task<void> {
    requireUser();
    co_await callMail(QStringLiteral("sendVerificationEmail"), QVariantMap());
  });
}

QCoro::Task<void> FirebaseAuthRepository::signOut() {
  return guard<void>(QStringLiteral("signOut"), [this]() -> QCoro::Task<void> {
    // Comes first: if it throws, guard reports the failure and the Google client is left alone.
    co_await auth_->signOut();
    try {
      co_await google_->signOut();
    } catch (...) {
      // The desktop Google client keeps no session; nothing of its sign-out matters here.
    }
  });
}

}  // namespace larkspan
