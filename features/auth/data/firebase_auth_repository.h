#pragma once

#include "features/auth/domain/auth_failure.h"
#include "features/auth/domain/auth_repository.h"
#include "features/auth/domain/google_sign_in_client.h"
#include "platform/base/scheduler.h"
#include "platform/state/stream_controller.h"

#include <qcoro/qcorotask.h>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace fb::auth {
class Auth;
class AuthCredential;
struct User;
struct UserCredential;
}  // namespace fb::auth

namespace larkspan {

class Telemetry;
class WindowsFunctions;

// The session over the backend client's authentication instance (the desktop build: no Apple sign-in, and
// signing out also signs out of the Google client).
//
// The auth state stream, one per listen:
//
//   service user change ──┐   chain: one step at a time, in arrival order
//   userPushes ───────────┴─> [step: rule(user) | pushed value | error] -> drop if equal to last -> emit
//
// A user change goes through authUserForRules (which may wait for the token); a pushed value (after a reload
// or a link) is emitted as it is. A slow step delays later ones but never lets them overtake it.
class FirebaseAuthRepository final : public AuthRepository,
                                     public std::enable_shared_from_this<FirebaseAuthRepository> {
 public:
  // At most one forced token refresh of the stream's rule in this time, on the monotonic clock.
  static constexpr std::chrono::seconds kForcedRefreshInterval{30};

  // clock: the monotonic time of the forced-refresh throttle; it must outlive every stream of this
  // repository (the provider container's scheduler does).
  FirebaseAuthRepository(std::shared_ptr<fb::auth::Auth> auth, std::shared_ptr<WindowsFunctions> functions,
                         std::shared_ptr<GoogleSignInClient> google, std::shared_ptr<Telemetry> telemetry,
                         const base::Scheduler& clock);

  static std::optional<AuthUser> toAuthUser(const std::optional<fb::auth::User>& user);
  static AuthUser toAuthUser(const fb::auth::User& user);

  state::Stream<std::optional<AuthUser>> authStateChanges() override;
  std::optional<AuthUser> currentUser() const override;

  QCoro::Task<std::optional<AuthUser>> reloadUser() override;
  QCoro::Task<AuthUser> signInWithEmail(QString email, QString password) override;
  QCoro::Task<AuthUser> signInWithGoogle() override;
  QCoro::Task<AuthUser> signInWithApple() override;
  QCoro::Task<AuthUser> signInWithCustomToken(QString token) override;
  QCoro::Task<void> reauthenticateWithPassword(QString password) override;
  QCoro::Task<void> reauthenticateWithGoogle() override;
  QCoro::Task<void> reauthenticateWithApple() override;
  QCoro::Task<AuthUser> linkEmailPassword(QString email, QString password) override;
  QCoro::Task<AuthUser> linkGoogle() override;
  QCoro::Task<AuthUser> linkApple() override;
  QCoro::Task<void> requestPasswordReset(QString email) override;
  QCoro::Task<void> sendVerificationEmail() override;
  QCoro::Task<void> signOut() override;

  // The user as the backend's rules see it: a password account whose record says verified counts as
  // verified only once its ID token carries "email_verified": true. A token that says otherwise gets one
  // forced refresh, throttled across all streams; a token that cannot be read leaves the record's flag.
  // `cancelled` stops the rule after any wait (the stream was cancelled).
  QCoro::Task<std::optional<AuthUser>> authUserForRules(std::optional<fb::auth::User> user,
                                                        std::shared_ptr<const bool> cancelled);

 private:
  struct StreamState;

  template <class T>
  QCoro::Task<T> guard(QString label, std::function<QCoro::Task<T>()> body);
  AuthFailure failureOf(const std::exception_ptr& error) const;
  QCoro::Task<void> report(const QString& label, const AuthFailure& failure, std::exception_ptr error);
  QCoro::Task<void> recordQuietly(std::exception_ptr error, QString reason);

  fb::auth::User requireUser() const;
  [[noreturn]] static void requireApple();
  AuthUser signedIn(const fb::auth::UserCredential& credential) const;
  QCoro::Task<fb::auth::AuthCredential> googleCredential();
  QCoro::Task<AuthUser> afterLink(fb::auth::UserCredential credential);
  QCoro::Task<void> refreshToken();
  QCoro::Task<void> callMail(QString name, QVariantMap payload);
  // True, false, or none when the token cannot be read.
  QCoro::Task<std::optional<bool>> tokenSaysEmailVerified();
  static bool mayHaveStaleToken(const AuthUser& user);

  static QCoro::Task<void> drain(std::shared_ptr<StreamState> stream);

  std::shared_ptr<fb::auth::Auth> auth_;
  std::shared_ptr<WindowsFunctions> functions_;
  std::shared_ptr<GoogleSignInClient> google_;
  std::shared_ptr<Telemetry> telemetry_;
  const base::Scheduler& clock_;
  // Users pushed after a reload or a link; never closed. A push while nothing listens is lost.
  state::StreamController<std::optional<AuthUser>> userPushes_;
  std::optional<base::Duration> lastForcedRefresh_;
};

}  // namespace larkspan
