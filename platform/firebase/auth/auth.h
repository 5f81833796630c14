#pragma once

#include "platform/base/clock.h"
#include "platform/base/liveness.h"
#include "platform/firebase/app/app.h"
#include "platform/firebase/app/id_token_source.h"
#include "platform/firebase/auth/auth_backend.h"
#include "platform/firebase/auth/auth_exception.h"
#include "platform/firebase/auth/session_codec.h"
#include "platform/firebase/auth/user.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace plugins {
class SecureKeyStorage;
}

namespace fb::auth {

namespace detail {
class Notifier;
struct RefreshState;
}  // namespace detail

// The authentication instance of one app: the signed-in user, its ID tokens and every sign-in operation, over
// an AuthBackend (the REST APIs, or the in-memory service in tests). UI thread only.
//
// Session: after restoreSession() the user of the last run is signed in again from the secure key storage
// (the record, the refresh token and the last ID token are kept there as one secret, never in a plain file).
// A saved session that cannot be read means signed out. Every change of tokens or record is saved; sign-out
// erases it.
//
// Tokens: getIdToken() answers from the cached token while it stays valid for at least five more minutes, and
// otherwise refreshes it; one refresh runs at a time and every caller that asks meanwhile shares it. A
// refresh token that the service rejects (account deleted or disabled, token revoked) signs the user out.
//
// Operations on "the current user" (reload, getIdToken, reauthenticate, link, delete) fail with AuthException
// "no-current-user" when nobody is signed in. A result that arrives after the user signed out or another
// account signed in is not applied. Every failure is an AuthException with the client's code.
class Auth final : public fb::IdTokenSource {
  Q_OBJECT

 public:
  // backend is shared so that tests can keep one in-memory service across instances. sessionStorage may be
  // null (the session then lives only as long as this object); it and clock (null: the system clock) must
  // outlive this object.
  Auth(std::shared_ptr<App> app, std::shared_ptr<AuthBackend> backend,
       plugins::SecureKeyStorage* sessionStorage, const base::Clock* clock = nullptr,
       QObject* parent = nullptr);
  // The usual instance: the REST APIs at the app's endpoints through network (not owned; must outlive it).
  static std::unique_ptr<Auth> create(std::shared_ptr<App> app, QNetworkAccessManager& network,
                                      plugins::SecureKeyStorage* sessionStorage);
  ~Auth() override;

  const std::shared_ptr<App>& app() const { return app_; }

  // Signs the saved user in again, if there is one, then reports the user (or none) once through
  // currentUserChanged. Completes without a network round trip; the record is then reloaded in the
  // background, and a session the service no longer accepts is signed out. Never fails. Start-up awaits it
  // once.
  QCoro::Task<void> restoreSession();
  bool restored() const { return restored_; }

  std::optional<User> currentUser() const;

  QCoro::Task<UserCredential> createUserWithEmailAndPassword(QString email, QString password);
  QCoro::Task<UserCredential> signInWithEmailAndPassword(QString email, QString password);
  // An e-mail credential signs in with its password; a Google credential through signInWithIdp.
  QCoro::Task<UserCredential> signInWithCredential(AuthCredential credential);
  QCoro::Task<UserCredential> signInWithCustomToken(QString token);
  // Signs out here and erases the saved session. Fails with "internal-error" only when the saved session
  // could not be erased (the user is signed out here all the same).
  QCoro::Task<void> signOut();

  // The current user's operations.
  QCoro::Task<void> reload();
  QCoro::Task<QString> getIdToken(bool forceRefresh = false);
  QCoro::Task<IdTokenResult> getIdTokenResult(bool forceRefresh = false);
  // Proves again that the person holds the current account; a credential of another account fails with
  // "user-mismatch" and changes nothing. Replaces the session's tokens.
  QCoro::Task<UserCredential> reauthenticateWithCredential(AuthCredential credential);
  // Adds the credential's sign-in method to the current account: "provider-already-linked" when it has one of
  // that kind, "credential-already-in-use" when another account has that Google identity.
  QCoro::Task<UserCredential> linkWithCredential(AuthCredential credential);
  // Deletes the current account at the service, then signs out here. Needs a recent sign-in
  // ("requires-recent-login").
  QCoro::Task<void> deleteUser();

  // E-mail action codes; none needs a signed-in user.
  QCoro::Task<ActionCodeInfo> checkActionCode(QString code);
  QCoro::Task<void> applyActionCode(QString code);
  // The account's e-mail address; "invalid-action-code" when the code is not a password-reset code.
  QCoro::Task<QString> verifyPasswordResetCode(QString code);
  QCoro::Task<void> confirmPasswordReset(QString code, QString newPassword);

  // fb::IdTokenSource
  QString currentUid() const override;
  QCoro::Task<QString> idToken(bool forceRefresh = false) override;

 signals:
  // The user-change stream: sign-in, sign-out, account switch, every new ID token and every reload of the
  // record; also once when restoreSession() completes. Emitted after currentUser() has the new value (which
  // it carries); consecutive reports may carry equal values.
  void currentUserChanged(const std::optional<fb::auth::User>& user);

 private:
  using Session = detail::Session;

  // Live while this instance lives and the session of now (this sign-in of this account) is still current.
  base::Liveness sessionLiveness() const;
  // Throws "app-deleted" when this instance is gone: what every operation answers once it was destroyed.
  static void ensureAlive(const base::Liveness& alive);
  User requireUser() const;
  QCoro::Task<std::optional<QString>> currentToken(bool forceRefresh);
  std::shared_ptr<detail::RefreshState> sharedRefresh();
  QCoro::Task<void> runRefresh(std::shared_ptr<detail::RefreshState> state, QString refreshToken);
  QCoro::Task<UserCredential> completeSignIn(SignInResponse response);
  QCoro::Task<User> lookupForSession(QString idToken, base::Liveness session);
  void adoptSession(Session session, bool newSignIn);
  void clearSession();
  QCoro::Task<bool> persist();
  QCoro::Task<void> runPersistLoop();
  QCoro::Task<void> revalidate();

  std::shared_ptr<App> app_;
  std::shared_ptr<AuthBackend> backend_;
  plugins::SecureKeyStorage* storage_;
  const base::Clock* clock_;
  QString sessionKey_;

  std::optional<Session> session_;
  quint64 generation_ = 0;  // bumped when another sign-in or a sign-out replaces the session
  quint64 version_ = 0;     // bumped whenever the session's tokens change
  bool restored_ = false;
  bool restoring_ = false;
  std::shared_ptr<detail::RefreshState> refresh_;

  quint64 persistRequested_ = 0;
  quint64 persistedUpTo_ = 0;
  bool persistRunning_ = false;
  bool lastPersistOk_ = true;
  detail::Notifier* persistNotifier_;
  base::Lifetime lifetime_;  // last, so that it ends first
};

}  // namespace fb::auth
