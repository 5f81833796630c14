#pragma once

#include "platform/firebase/auth/user.h"

#include <qcoro/qcorotask.h>
#include <QString>

#include <optional>

namespace fb::auth {

// Tokens the service issued for one account.
struct TokenGrant {
  QString uid;
  QString idToken;
  QString refreshToken;
  qint64 expiresInSeconds = 0;
};

struct SignInResponse {
  TokenGrant tokens;
  QString providerId;  // the method that signed in: "password", "google.com", "custom"
  bool isNewUser = false;
};

// What accounts:resetPassword tells about an e-mail action code.
struct OobCodeInfo {
  QString requestType;  // "PASSWORD_RESET", "VERIFY_EMAIL", "RECOVER_EMAIL", "VERIFY_AND_CHANGE_EMAIL" ...
  std::optional<QString> email;
  std::optional<QString> newEmail;
};

// The Identity Toolkit v1 and Secure Token exchanges that Auth builds on: RestAuthBackend over HTTP, and
// InMemoryAuthBackend for tests. Every operation fails with AuthException carrying the client's error code
// (the server's message mapped by errorCodeForServerMessage, "network-request-failed" when the service cannot
// be reached, "internal-error" for a reply that cannot be read). UI thread only.
class AuthBackend {
 public:
  virtual ~AuthBackend() = default;

  virtual QCoro::Task<SignInResponse> signUp(QString email, QString password) = 0;
  virtual QCoro::Task<SignInResponse> signInWithPassword(QString email, QString password) = 0;
  virtual QCoro::Task<SignInResponse> signInWithCustomToken(QString token) = 0;
  // Signs in with a federated credential, or links it to the account of linkToIdToken when that is not empty.
  // autoCreate false refuses to make a new account for a credential that no account has yet.
  virtual QCoro::Task<SignInResponse> signInWithIdp(AuthCredential credential, QString linkToIdToken,
                                                    bool autoCreate) = 0;
  // Adds an e-mail and password to the account of idToken.
  virtual QCoro::Task<SignInResponse> linkEmailPassword(QString idToken, QString email, QString password) = 0;
  virtual QCoro::Task<User> lookup(QString idToken) = 0;
  virtual QCoro::Task<TokenGrant> refresh(QString refreshToken) = 0;
  virtual QCoro::Task<void> deleteAccount(QString idToken) = 0;
  // Without a new password: tells what the code does and leaves it unused.
  virtual QCoro::Task<OobCodeInfo> resetPassword(QString oobCode, std::optional<QString> newPassword) = 0;
  virtual QCoro::Task<void> applyOobCode(QString oobCode) = 0;
};

}  // namespace fb::auth
