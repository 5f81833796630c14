#pragma once

#include "platform/base/failure.h"

#include <QString>

#include <optional>

namespace larkspan {

// What went wrong in a sign-in action, for the person. Each code has one fixed sentence (none for cancelled:
// the person stopped the action and nothing is shown).
enum class AuthFailureCode {
  invalidCredentials,
  invalidEmail,
  emailInUse,
  weakPassword,
  userDisabled,
  tooManyRequests,
  verificationDailyLimit,
  network,
  cancelled,
  popupBlocked,
  accountExistsWithDifferentCredential,
  requiresRecentLogin,
  credentialInUse,
  inviteOnly,
  userMismatch,
  providerFailed,
  unknown,
};

std::optional<QString> authFailureMessage(AuthFailureCode code);
// The enumerator's name ("invalidCredentials").
QString authFailureCodeName(AuthFailureCode code);

// The code for an error code of the authentication service and its optional message. Tests run in a fixed
// order, exactly and case-sensitively; the invite-only refusal comes first, whatever else the error says.
// Never gives verificationDailyLimit or providerFailed.
AuthFailureCode authFailureCodeFor(const QString& errorCode, const std::optional<QString>& message);

// The failure every session operation throws. debugCode keeps the raw cause for callers and diagnosis (the
// service's error code unchanged, "google-<code>", a mail function's reason, a fixed marker, or the type of
// an unexpected exception); it is never shown.
class AuthFailure : public base::Failure {
 public:
  explicit AuthFailure(AuthFailureCode code, std::optional<QString> debugCode = std::nullopt);

  static AuthFailure fromFirebaseCode(const QString& errorCode, const std::optional<QString>& message);

  AuthFailureCode code() const { return code_; }
  const std::optional<QString>& debugCode() const { return debugCode_; }
  // Hides base::Failure::message(): none for a cancelled action, where nothing is shown. The base keeps
  // the sentence, or the diagnostic line when there is none.
  std::optional<QString> message() const { return authFailureMessage(code_); }

  // "AuthFailure(code: ..., debugCode: ...)"
  QString toString() const;

  friend bool operator==(const AuthFailure& a, const AuthFailure& b) {
    return a.code_ == b.code_ && a.debugCode_ == b.debugCode_;
  }

 private:
  AuthFailureCode code_;
  std::optional<QString> debugCode_;
};

size_t qHash(const AuthFailure& failure, size_t seed = 0);

}  // namespace larkspan
