/*
 * Holds one session in memory, renews its ID token through the backend and mirrors it to key
 * storage. A new or changed set of tokens goes in through adoptSession(), and sign-out, deletion
 * or a rejected token goes through clearSession(); both tell the listeners. Two counters decide
 * whether a late answer still counts: the generation follows sign-ins and sign-outs, the version
 * follows the tokens. A co_await can outlast the instance or the session, so results are checked
 * against liveness handles or these counters before they are applied.
 */
#include "platform/firebase/auth/auth.h"

#include "platform/firebase/auth/id_token.h"
#include "platform/firebase/auth/rest_auth_backend.h"
#include "platform/plugins/secure_key_storage.h"

#include <qcoro/qcorosignal.h>
#include <QLoggingCategory>

#include <chrono>

Q_LOGGING_CATEGORY(lcAuth, "larkspan.fb.auth")

namespace fb::auth {

namespace detail {

// Wakes coroutines waiting for a shared result; carries nothing itself.
class Notifier : public QObject {
  Q_OBJECT
 signals:
  void fired();
};

// One token refresh and everyone waiting for it.
struct RefreshState {
  // The counters as they stood when the refresh began; runRefresh() applies its result only if
  // both still match.
  quint64 generation = 0;
  quint64 version = 0;
  bool done = false;
  // True only when the new token went into the session. Done without applied and without error
  // tells waiters that the session changed and they must ask again.
  bool applied = false;
  QString token;
  std::exception_ptr error;
  // Owned by the state rather than by Auth, so waiters holding the state are still woken when the
  // instance has gone.
  Notifier notifier;
};

}  // namespace detail

namespace {

// A token this close to its expiry is refreshed before use, so that it is still valid when the backend checks
// it.
constexpr auto kRefreshMargin = std::chrono::minutes(5);

AuthException noCurrentUser() {
  return AuthException(QStringLiteral("no-current-user"), QStringLiteral("Nobody is signed in."));
}

// Matches the service's names exactly, case included; a name not listed gives unknown instead of
// an error, so callers must expect that value.
ActionCodeOperation operationFor(const QString& requestType) {
  if (requestType == QLatin1String("PASSWORD_RESET"))
    return ActionCodeOperation::passwordReset;
  if (requestType == QLatin1String("VERIFY_EMAIL"))
    return ActionCodeOperation::verifyEmail;
  if (requestType == QLatin1String("RECOVER_EMAIL"))
    return ActionCodeOperation::recoverEmail;
  if (requestType == QLatin1String("EMAIL_SIGNIN"))
    return ActionCodeOperation::emailSignIn;
  if (requestType == QLatin1String("VERIFY_AND_CHANGE_EMAIL"))
    return ActionCodeOperation::verifyAndChangeEmail;
  if (requestType == QLatin1String("REVERT_SECOND_FACTOR_ADDITION")) {
    return ActionCodeOperation::revertSecondFactorAddition;
  }
  return ActionCodeOperation::unknown;
}

// One check is enough: runRefresh() sets done before it fires, and nothing runs between the check
// and the wait on this single thread. The caller must hold the state's shared_ptr for as long as
// this waits.
QCoro::Task<void> waitFor(detail::RefreshState& state) {
  if (!state.done)
    co_await qCoro(&state.notifier, &detail::Notifier::fired);
}

}  // namespace

// Registers itself as the app's token source as its last step, when the members are ready for use.
// The storage key joins the API key and the app name, so apps that differ in either keep separate
// saved sessions.
Auth::Auth(std::shared_ptr<App> app, std::shared_ptr<AuthBackend> backend,
           plugins::SecureKeyStorage* sessionStorage, const base::Clock* clock, QObject* parent)
    : IdTokenSource(parent),
      app_(std::move(app)),
      backend_(std::move(backend)),
      storage_(sessionStorage),
      clock_(clock ? clock : &base::systemClock()),
      sessionKey_(QStringLiteral("fb.auth.session:%1:%2").arg(app_->options().apiKey, app_->name())),
      persistNotifier_(new detail::Notifier) {
  persistNotifier_->setParent(this);
  qRegisterMetaType<std::optional<fb::auth::User>>();
  app_->setIdTokenSource(this);
}

std::unique_ptr<Auth> Auth::create(std::shared_ptr<App> app, QNetworkAccessManager& network,
                                   plugins::SecureKeyStorage* sessionStorage) {
  // The backend takes its copy of app first; the next line moves app away.
  auto backend = std::make_shared<RestAuthBackend>(network, app);
  return std::make_unique<Auth>(std::move(app), std::move(backend), sessionStorage);
}

// Clears the app's token source only if it is still this one, so that destroying an older instance
// does not unregister a newer one.
Auth::~Auth() {
  if (app_->idTokenSource() == this)
    app_->setIdTokenSource(nullptr);
}

// Captures the generation and uid of now. A refresh, re-authentication or link keeps both, so an
// operation that began before it stays valid; a sign-out or new sign-in raises the generation and
// ends it, even when the same account signs in again.
base::Liveness Auth::sessionLiveness() const {
  return lifetime_.liveness().andWhile([this, generation = generation_, uid = currentUid()] {
    return generation == generation_ && session_ && session_->user.uid == uid;
  });
}

void Auth::ensureAlive(const base::Liveness& alive) {
  if (!alive) {
    throw AuthException(QStringLiteral("app-deleted"),
                        QStringLiteral("The authentication instance was destroyed."));
  }
}

std::optional<User> Auth::currentUser() const {
  if (!session_)
    return std::nullopt;
  return session_->user;
}

QString Auth::currentUid() const {
  return session_ ? session_->user.uid : QString();
}

User Auth::requireUser() const {
  if (!session_)
    throw noCurrentUser();
  return session_->user;
}

// --- session changes ---

void Auth::adoptSession(Session session, bool newSignIn) {
  // Read before the session is replaced, since it decides whether userChanged is due. All state is
  // in place before the first signal, so a slot that calls back in sees the new session.
  const QString previousUid = currentUid();
  // Only a real sign-in raises the generation. New tokens for the same sign-in raise just the
  // version, which discards a refresh still running with the old tokens but leaves operations
  // guarded by sessionLiveness() alive.
  if (newSignIn)
    ++generation_;
  ++version_;
  session_ = std::move(session);
  if (session_->user.uid != previousUid)
    emit userChanged(session_->user.uid);
  emit idTokenChanged();
  emit currentUserChanged(session_->user);
}

void Auth::clearSession() {
  const bool hadSession = session_.has_value();
  session_.reset();
  // Raised even when nobody was signed in, so that a sign-out during restoreSession()'s read stops
  // the saved session from being adopted afterwards. The signals are skipped in that case, as
  // nothing changed for listeners.
  ++generation_;
  ++version_;
  if (!hadSession)
    return;
  emit userChanged(QString());
  emit idTokenChanged();
  emit currentUserChanged(std::nullopt);
}

// Saving runs one write at a time, always of the newest state, so that a slow write can never land after a
// newer one. persist() completes once the state as of its call (or a newer one) has been written.
QCoro::Task<bool> Auth::persist() {
  // Without storage there is nothing to save or erase, which counts as success; otherwise
  // signOut() would fail for an instance that keeps its session in memory only.
  if (!storage_)
    co_return true;
  const base::Liveness alive = lifetime_.liveness();
  // Each call takes a ticket. Say call 1 starts a write and calls 2 and 3 arrive while it runs:
  // the first write sets persistedUpTo_ to 1, then a single second write covers both and sets it
  // to 3.
  const quint64 target = ++persistRequested_;
  if (!persistRunning_)
    runPersistLoop();
  // A loop, because the notifier also fires for earlier writes and for the end of
  // restoreSession(). If the write finished without suspending, the ticket is already covered and
  // there is no wait.
  while (alive && persistedUpTo_ < target)
    co_await qCoro(persistNotifier_, &detail::Notifier::fired);
  const bool saved = alive && lastPersistOk_;
  co_return saved;
}

QCoro::Task<void> Auth::runPersistLoop() {
  const base::Liveness alive = lifetime_.liveness();
  persistRunning_ = true;
  while (persistedUpTo_ < persistRequested_) {
    // Taken before the write starts, together with the session it saves. A request made during the
    // write gets a higher number and so causes another round.
    const quint64 target = persistRequested_;
    plugins::SecureKeyStorage* storage = storage_;
    const QString key = sessionKey_;
    bool ok = true;
    try {
      // The state is read afresh in each round, so a sign-out during a write is followed by a
      // remove. The storage pointer and key are local copies because this instance may be
      // destroyed while the store works.
      if (session_) {
        co_await storage->write(key, detail::encodeSession(*session_));
      } else {
        co_await storage->remove(key);
      }
    } catch (const std::exception& error) {
      // A failing store must not stop later saves: the loop goes on with the next state.
      qCWarning(lcAuth) << "The session could not be saved:" << error.what();
      ok = false;
    }
    if (!alive)
      co_return;
    lastPersistOk_ = ok;
    persistedUpTo_ = target;
    // persistRunning_ is still true here, so a persist() called by a woken waiter starts no second
    // loop; its request is picked up by the loop condition instead.
    emit persistNotifier_->fired();
  }
  persistRunning_ = false;
}

QCoro::Task<void> Auth::restoreSession() {
  const base::Liveness alive = lifetime_.liveness();
  if (restored_)
    co_return;
  // A second caller waits for the first one's read instead of starting its own. The notifier is
  // shared with saving, so restored_ is checked again after each wake-up.
  if (restoring_) {
    while (alive && !restored_)
      co_await qCoro(persistNotifier_, &detail::Notifier::fired);
    co_return;
  }
  restoring_ = true;
  // Remembered before the read; a sign-in or sign-out that happens meanwhile changes the
  // generation, and the saved session is then left alone.
  const quint64 generation = generation_;
  std::optional<Session> saved;
  bool erase = false;
  if (storage_) {
    try {
      const std::optional<QByteArray> bytes = co_await storage_->read(sessionKey_);
      if (bytes) {
        saved = detail::decodeSession(*bytes);
        if (!saved) {
          qCWarning(lcAuth) << "The saved session cannot be read; signed out.";
          erase = true;
        }
      }
    } catch (const plugins::SecureKeyStorageError& error) {
      qCWarning(lcAuth) << "The saved session cannot be read; signed out:" << error.what();
      // Only a corrupt entry is erased. After other storage errors the entry stays, so a later run
      // can still try to read it.
      erase = error.kind() == plugins::SecureKeyStorageError::Kind::corrupt;
    } catch (const std::exception& error) {
      qCWarning(lcAuth) << "The saved session cannot be read; signed out:" << error.what();
    }
  }
  if (!alive)
    co_return;
  restoring_ = false;
  // Set before any signal is sent, so that slots already see restored() as true.
  restored_ = true;
  // A sign-in that finished while the store was read wins over the saved session.
  const bool adopt = saved && generation == generation_ && !session_;
  if (adopt) {
    adoptSession(std::move(*saved), true);
  } else {
    emit currentUserChanged(currentUser());
  }
  emit persistNotifier_->fired();
  // With no session, persist() removes the unreadable entry. If somebody has signed in meanwhile,
  // the erase is skipped so that it cannot hit that sign-in's own record.
  if (erase && !session_)
    persist();
  // Not awaited, so restoreSession() completes without waiting for the service.
  if (adopt)
    revalidate();
}

QCoro::Task<void> Auth::revalidate() {
  try {
    co_await reload();
  } catch (const AuthException& error) {
    // A session the service no longer accepts has been signed out by reload(); offline keeps the saved user.
    qCInfo(lcAuth) << "Checking the saved session failed:" << error.code();
  }
}

// --- tokens ---

QCoro::Task<std::optional<QString>> Auth::currentToken(bool forceRefresh) {
  const base::Liveness alive = lifetime_.liveness();
  // A refresh whose session was replaced meanwhile answers for nobody; ask again for the session of now.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (!session_)
      co_return std::nullopt;
    // With an expiry of 12:05:01 at 12:00:00 the cached token is returned, since 12:05:00 is
    // earlier; with an expiry of exactly 12:05:00 it is refreshed. An invalid expiry also leads to
    // a refresh.
    if (!forceRefresh && session_->expiresAt.isValid() &&
        clock_->now().addSecs(std::chrono::duration_cast<std::chrono::seconds>(kRefreshMargin).count()) <
            session_->expiresAt) {
      co_return QString(session_->idToken);  // a copy: co_return moves from a non-const lvalue
    }
    std::shared_ptr<detail::RefreshState> state = sharedRefresh();
    co_await waitFor(*state);
    ensureAlive(alive);
    if (state->error)
      std::rethrow_exception(state->error);
    if (state->applied)
      co_return QString(state->token);  // shared with the other waiters
    // The session was replaced during the refresh, so its token is usually new and a forced
    // refresh is no longer needed. After three such rounds the token of the current session is
    // returned without a further expiry check.
    forceRefresh = false;
  }
  if (!session_)
    co_return std::nullopt;
  co_return QString(session_->idToken);
}

// Needs a session, which currentToken() has checked. A running refresh is joined only if it began
// with the present generation and version; otherwise it would deliver a result that is going to be
// dropped.
std::shared_ptr<detail::RefreshState> Auth::sharedRefresh() {
  if (refresh_ && !refresh_->done && refresh_->generation == generation_ && refresh_->version == version_) {
    return refresh_;
  }
  auto state = std::make_shared<detail::RefreshState>();
  state->generation = generation_;
  state->version = version_;
  // Stored before runRefresh() starts, because the coroutine runs at once up to its first
  // suspension and clears refresh_ itself when it ends.
  refresh_ = state;
  runRefresh(state, session_->refreshToken);
  return state;
}

QCoro::Task<void> Auth::runRefresh(std::shared_ptr<detail::RefreshState> state, QString refreshToken) {
  const base::Liveness alive = lifetime_.liveness();
  std::shared_ptr<AuthBackend> backend = backend_;
  std::optional<TokenGrant> grant;
  std::exception_ptr error;
  std::optional<QString> failureCode;
  try {
    grant = co_await backend->refresh(refreshToken);
  } catch (const AuthException& e) {
    failureCode = e.code();
    error = std::current_exception();
  } catch (...) {
    error = std::current_exception();
  }

  // Checks that the instance lives before reading its members. A changed version means that
  // re-authentication or linking brought newer tokens, which this older grant must not overwrite.
  if (alive && state->generation == generation_ && state->version == version_ && session_) {
    if (grant && grant->uid != session_->user.uid) {
      grant.reset();
      error = std::make_exception_ptr(
          AuthException(QStringLiteral("internal-error"),
                        QStringLiteral("The token service answered for another account.")));
    }
    if (grant) {
      // Copies the session so that the user record is kept and only the tokens and expiry change.
      // The result is noted in the state before adoptSession() sends its signals.
      Session next = *session_;
      next.idToken = grant->idToken;
      next.refreshToken = grant->refreshToken;
      next.expiresAt = clock_->now().addSecs(grant->expiresInSeconds);
      state->applied = true;
      state->token = grant->idToken;
      adoptSession(std::move(next), false);
      persist();
    } else {
      state->error = error;
      // Only codes that endsSession() accepts sign the user out. Other failures, such as a lost
      // connection, reach the waiters as an error and leave the session in place.
      if (failureCode && endsSession(*failureCode)) {
        qCInfo(lcAuth) << "The session ended at the service:" << *failureCode;
        clearSession();
        persist();
      }
    }
  }
  // Otherwise the session changed while the refresh ran: its outcome belongs to nobody.
  state->done = true;
  // A slot called from adoptSession() or clearSession() may already have started another refresh,
  // and that one must stay registered.
  if (alive && refresh_ == state)
    refresh_.reset();
  emit state->notifier.fired();
}

// Shares currentToken() with idToken(), but treats a missing session as an error where idToken()
// returns an empty text.
QCoro::Task<QString> Auth::getIdToken(bool forceRefresh) {
  const std::optional<QString> token = co_await currentToken(forceRefresh);
  if (!token)
    throw noCurrentUser();
  co_return *token;
}

QCoro::Task<IdTokenResult> Auth::getIdTokenResult(bool forceRefresh) {
  const QString token = co_await getIdToken(forceRefresh);
  co_return decodeIdToken(token);
}

QCoro::Task<QString> Auth::idToken(bool forceRefresh) {
  const std::optional<QString> token = co_await currentToken(forceRefresh);
  co_return token.value_or(QString());
}

// --- sign-in ---

QCoro::Task<User> Auth::lookupForSession(QString idToken, base::Liveness session) {
  std::shared_ptr<AuthBackend> backend = backend_;
  try {
    User user = co_await backend->lookup(idToken);
    co_return user;
  } catch (const AuthException& error) {
    // The handle covers both the instance and the session, so a rejection of an old token neither
    // touches a destroyed object nor signs out whoever has signed in since. The error is passed on
    // in either case.
    if (session && endsSession(error.code())) {
      clearSession();
      persist();
    }
    throw;
  }
}

QCoro::Task<UserCredential> Auth::completeSignIn(SignInResponse response) {
  const base::Liveness alive = lifetime_.liveness();
  std::shared_ptr<AuthBackend> backend = backend_;
  // The user record is fetched before anything changes, so a failed lookup leaves the previous
  // session as it was.
  const User user = co_await backend->lookup(response.tokens.idToken);
  ensureAlive(alive);
  // The service gives a lifetime in seconds, stored here as a point in time: 3600 received at
  // 12:00 gives 13:00, and currentToken() refreshes from 12:55 on.
  Session session{user, response.tokens.idToken, response.tokens.refreshToken,
                  clock_->now().addSecs(response.tokens.expiresInSeconds)};
  adoptSession(std::move(session), true);
  // The result is not examined: a failed save is logged by the loop, and the sign-in still
  // succeeds for this run.
  co_await persist();
  co_return UserCredential{user, {response.providerId, response.isNewUser}};
}

QCoro::Task<UserCredential> Auth::createUserWithEmailAndPassword(QString email, QString password) {
  std::shared_ptr<AuthBackend> backend = backend_;
  SignInResponse response = co_await backend->signUp(email, password);
  co_return co_await completeSignIn(std::move(response));
}

QCoro::Task<UserCredential> Auth::signInWithEmailAndPassword(QString email, QString password) {
  std::shared_ptr<AuthBackend> backend = backend_;
  SignInResponse response = co_await backend->signInWithPassword(email, password);
  co_return co_await completeSignIn(std::move(response));
}

QCoro::Task<UserCredential> Auth::signInWithCredential(AuthCredential credential) {
  std::shared_ptr<AuthBackend> backend = backend_;
  SignInResponse response;
  if (credential.providerId() == EmailAuthProvider::kProviderId) {
    response = co_await backend->signInWithPassword(credential.email(), credential.password());
  } else {
    // The last argument lets the service create an account for a new identity;
    // reauthenticateWithCredential() passes false there.
    response = co_await backend->signInWithIdp(credential, QString(), true);
  }
  co_return co_await completeSignIn(std::move(response));
}

QCoro::Task<UserCredential> Auth::signInWithCustomToken(QString token) {
  std::shared_ptr<AuthBackend> backend = backend_;
  SignInResponse response = co_await backend->signInWithCustomToken(token);
  co_return co_await completeSignIn(std::move(response));
}

QCoro::Task<void> Auth::signOut() {
  // The session in memory goes first, so the user is signed out even if erasing the saved copy
  // fails below.
  clearSession();
  // Awaited outside the condition: g++ 12 loses the frame of a co_await inside one.
  const bool erased = co_await persist();
  if (!erased) {
    throw AuthException(QStringLiteral("internal-error"),
                        QStringLiteral("The saved session could not be erased."));
  }
}

// --- the current user ---

QCoro::Task<void> Auth::reload() {
  const QString uid = requireUser().uid;
  const base::Liveness alive = lifetime_.liveness();
  // Taken before currentToken(), which may refresh the tokens; the handle survives that, but not a
  // sign-out or another sign-in.
  const base::Liveness session = sessionLiveness();
  const std::optional<QString> token = co_await currentToken(false);
  ensureAlive(alive);
  if (!token)
    throw noCurrentUser();
  User user = co_await lookupForSession(*token, session);
  ensureAlive(alive);
  // Signed out or switched meanwhile: the record belongs to nobody now.
  if (!session || user.uid != uid)
    co_return;
  // Only the record is replaced. The tokens stay, so the version is not raised and idTokenChanged
  // is not sent, and a refresh in progress remains valid.
  session_->user = user;
  persist();
  emit currentUserChanged(session_->user);
}

QCoro::Task<UserCredential> Auth::reauthenticateWithCredential(AuthCredential credential) {
  const QString uid = requireUser().uid;
  const base::Liveness alive = lifetime_.liveness();
  const base::Liveness session = sessionLiveness();
  std::shared_ptr<AuthBackend> backend = backend_;
  SignInResponse response;
  try {
    if (credential.providerId() == EmailAuthProvider::kProviderId) {
      response = co_await backend->signInWithPassword(credential.email(), credential.password());
    } else {
      response = co_await backend->signInWithIdp(credential, QString(), false);
    }
  } catch (const AuthException& error) {
    // The credential has no account at all: certainly not the current one.
    if (error.code() == QLatin1String("user-not-found")) {
      throw AuthException(QStringLiteral("user-mismatch"), error.message());
    }
    throw;
  }
  // Compared before the session is touched, so a credential of another account leaves the current
  // user signed in with the old tokens.
  if (response.tokens.uid != uid) {
    // A service that ignores autoCreate has just made an account for the stranger's credential: it belongs to
    // nobody, so it goes again.
    if (response.isNewUser) {
      try {
        co_await backend->deleteAccount(response.tokens.idToken);
      } catch (const AuthException& error) {
        qCWarning(lcAuth) << "An account made by a refused re-authentication could not be removed:"
                          << error.code();
      }
    }
    throw AuthException(QStringLiteral("user-mismatch"),
                        QStringLiteral("The credential belongs to another account."));
  }
  const User user = co_await backend->lookup(response.tokens.idToken);
  ensureAlive(alive);
  if (!session)
    throw noCurrentUser();
  // Adopted as the same sign-in, which keeps the generation. Callers waiting for an older refresh
  // find it unapplied and go on with these tokens.
  adoptSession(Session{user, response.tokens.idToken, response.tokens.refreshToken,
                       clock_->now().addSecs(response.tokens.expiresInSeconds)},
               false);
  co_await persist();
  co_return UserCredential{user, {response.providerId, false}};
}

QCoro::Task<UserCredential> Auth::linkWithCredential(AuthCredential credential) {
  const User current = requireUser();
  // Looks at the record held locally, so a second method of the same kind is refused before any
  // request is sent.
  for (const UserInfo& info : current.providerData) {
    if (info.providerId == credential.providerId()) {
      throw AuthException(QStringLiteral("provider-already-linked"),
                          QStringLiteral("The account already has a sign-in method of this kind."));
    }
  }
  const base::Liveness alive = lifetime_.liveness();
  const base::Liveness session = sessionLiveness();
  const std::optional<QString> token = co_await currentToken(false);
  ensureAlive(alive);
  if (!token)
    throw noCurrentUser();
  std::shared_ptr<AuthBackend> backend = backend_;
  SignInResponse response;
  if (credential.providerId() == EmailAuthProvider::kProviderId) {
    response = co_await backend->linkEmailPassword(*token, credential.email(), credential.password());
  } else {
    response = co_await backend->signInWithIdp(credential, *token, true);
  }
  // Linking must return the same uid; adopting a different one here would switch accounts without
  // a new generation.
  if (response.tokens.uid != current.uid) {
    throw AuthException(QStringLiteral("internal-error"),
                        QStringLiteral("Linking answered for another account."));
  }
  const User user = co_await backend->lookup(response.tokens.idToken);
  ensureAlive(alive);
  if (!session)
    throw noCurrentUser();
  adoptSession(Session{user, response.tokens.idToken, response.tokens.refreshToken,
                       clock_->now().addSecs(response.tokens.expiresInSeconds)},
               false);
  co_await persist();
  co_return UserCredential{user, {credential.providerId(), false}};
}

QCoro::Task<void> Auth::deleteUser() {
  requireUser();
  const base::Liveness alive = lifetime_.liveness();
  const base::Liveness session = sessionLiveness();
  const std::optional<QString> token = co_await currentToken(false);
  ensureAlive(alive);
  if (!token)
    throw noCurrentUser();
  std::shared_ptr<AuthBackend> backend = backend_;
  // The service goes first: if it refuses, the exception leaves the local session untouched and
  // the user stays signed in.
  co_await backend->deleteAccount(*token);
  ensureAlive(alive);
  if (session) {
    clearSession();
    const bool erased = co_await persist();
    // Logged rather than thrown, unlike in signOut(), because the account itself has already been
    // deleted.
    if (!erased)
      qCWarning(lcAuth) << "The deleted account's saved session could not be erased.";
  }
}

// --- action codes ---

QCoro::Task<ActionCodeInfo> Auth::checkActionCode(QString code) {
  std::shared_ptr<AuthBackend> backend = backend_;
  const OobCodeInfo info = co_await backend->resetPassword(code, std::nullopt);
  ActionCodeInfo result;
  result.operation = operationFor(info.requestType);
  // An address change reports the account's address as "email" and the one it changes to as "newEmail".
  if (result.operation == ActionCodeOperation::verifyAndChangeEmail) {
    // For a change from address A to address B this gives email B and previousEmail A, so email
    // names the address that holds once the code is applied.
    result.data.email = info.newEmail;
    result.data.previousEmail = info.email;
  } else {
    result.data.email = info.email;
    result.data.previousEmail = info.newEmail;
  }
  co_return result;
}

QCoro::Task<void> Auth::applyActionCode(QString code) {
  std::shared_ptr<AuthBackend> backend = backend_;
  co_await backend->applyOobCode(code);
}

QCoro::Task<QString> Auth::verifyPasswordResetCode(QString code) {
  std::shared_ptr<AuthBackend> backend = backend_;
  const OobCodeInfo info = co_await backend->resetPassword(code, std::nullopt);
  // Checked because the backend call also answers for codes of other kinds, as checkActionCode()
  // relies on.
  if (operationFor(info.requestType) != ActionCodeOperation::passwordReset) {
    throw AuthException(QStringLiteral("invalid-action-code"), QStringLiteral("Not a password-reset code."));
  }
  if (!info.email) {
    throw AuthException(QStringLiteral("internal-error"),
                        QStringLiteral("The code names no e-mail address."));
  }
  co_return *info.email;
}

QCoro::Task<void> Auth::confirmPasswordReset(QString code, QString newPassword) {
  std::shared_ptr<AuthBackend> backend = backend_;
  // The same backend call as in verifyPasswordResetCode(), this time with a password to set. The
  // local session is not changed.
  co_await backend->resetPassword(code, newPassword);
}

}  // namespace fb::auth

#include "auth.moc"
