#pragma once

#include "platform/base/failure.h"

#include <qcoro/qcorotask.h>
#include <QString>

#include <optional>

namespace larkspan {

// What an e-mail action link says it is for; each value is selected by the query text equal to its name.
enum class AuthActionMode { verifyEmail, resetPassword, recoverEmail, verifyAndChangeEmail };

struct AuthActionModes {
  // Exact and case-sensitive, no trimming; none for none or any other text.
  static std::optional<AuthActionMode> fromQuery(const std::optional<QString>& text);
  static QString queryText(AuthActionMode mode);
};

// What an action code really does, as the authentication service reports it.
enum class AuthActionOperation { verifyEmail, passwordReset, recoverEmail, verifyAndChangeEmail, other };

struct AuthActionInfo {
  AuthActionOperation operation = AuthActionOperation::other;
  std::optional<QString> email;
  std::optional<QString> previousEmail;

  friend bool operator==(const AuthActionInfo&, const AuthActionInfo&) = default;
};

enum class AuthActionFailureCode {
  expired,
  invalid,
  userDisabled,
  userNotFound,
  weakPassword,
  tooManyRequests,
  network,
  unknown,
};

QString authActionFailureMessage(AuthActionFailureCode code);
// Exact comparison, first match wins; anything unlisted is unknown.
AuthActionFailureCode authActionFailureCodeFor(const QString& errorCode);

// What every action-code operation throws; debugCode is the service's error code or the type of an
// unexpected exception.
class AuthActionFailure : public base::Failure {
 public:
  AuthActionFailure(AuthActionFailureCode code, QString debugCode);
  static AuthActionFailure fromFirebaseCode(const QString& errorCode);

  AuthActionFailureCode code() const { return code_; }
  const QString& debugCode() const { return debugCode_; }
  QString message() const { return authActionFailureMessage(code_); }

  friend bool operator==(const AuthActionFailure& a, const AuthActionFailure& b) {
    return a.code_ == b.code_ && a.debugCode_ == b.debugCode_;
  }

 private:
  AuthActionFailureCode code_;
  QString debugCode_;
};

// The action codes of the authentication service. Every operation fails only with AuthActionFailure (or a
// programming error). Records nothing.
class AuthActionRepository {
 public:
  virtual ~AuthActionRepository() = default;

  // What the code does, without using it up.
  virtual QCoro::Task<AuthActionInfo> checkActionCode(QString code) = 0;
  virtual QCoro::Task<void> applyActionCode(QString code) = 0;
  // The account's address for a password-reset code, without using it up.
  virtual QCoro::Task<QString> verifyPasswordResetCode(QString code) = 0;
  virtual QCoro::Task<void> confirmPasswordReset(QString code, QString newPassword) = 0;
};

}  // namespace larkspan
