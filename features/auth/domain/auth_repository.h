#pragma once

#include "features/auth/domain/auth_user.h"
#include "platform/state/stream.h"

#include <qcoro/qcorotask.h>

#include <optional>

namespace larkspan {

// The session's operations: the one place that talks to the authentication service. Every operation but the
// first two fails only with AuthFailure. A sign-in, link or reload returns the service's record as it is;
// only the auth state stream applies the rule that a password account's e-mail counts as verified once its
// ID token says so. UI thread only.
class AuthRepository {
 public:
  virtual ~AuthRepository() = default;

  // A new stream of the signed-in account or none: its first value always, then every change, in order,
  // each once (an equal value in a row is dropped). Each listen has its own order and de-duplication.
  virtual state::Stream<std::optional<AuthUser>> authStateChanges() = 0;
  virtual std::optional<AuthUser> currentUser() const = 0;

  virtual QCoro::Task<std::optional<AuthUser>> reloadUser() = 0;
  virtual QCoro::Task<AuthUser> signInWithEmail(QString email, QString password) = 0;
  virtual QCoro::Task<AuthUser> signInWithGoogle() = 0;
  // Always fails: there is no Apple sign-in on the desktop.
  virtual QCoro::Task<AuthUser> signInWithApple() = 0;
  virtual QCoro::Task<AuthUser> signInWithCustomToken(QString token) = 0;
  virtual QCoro::Task<void> reauthenticateWithPassword(QString password) = 0;
  virtual QCoro::Task<void> reauthenticateWithGoogle() = 0;
  virtual QCoro::Task<void> reauthenticateWithApple() = 0;
  // Adds an e-mail and password, then asks the backend for the verification mail (best effort).
  virtual QCoro::Task<AuthUser> linkEmailPassword(QString email, QString password) = 0;
  virtual QCoro::Task<AuthUser> linkGoogle() = 0;
  virtual QCoro::Task<AuthUser> linkApple() = 0;
  // Password-reset and verification mails are sent by the backend, not by the authentication service.
  virtual QCoro::Task<void> requestPasswordReset(QString email) = 0;
  virtual QCoro::Task<void> sendVerificationEmail() = 0;
  virtual QCoro::Task<void> signOut() = 0;
};

}  // namespace larkspan
