/*
 * Turns text from outside into the enums of the action-code flow, and those enums into text. A
 * link's mode text is matched against what queryText gives for each mode. A service error code
 * goes through fromFirebaseCode, which has it classified; the constructor then derives both the
 * sentence and the diagnostic line from the resulting code. No function here keeps state, so the
 * calls need no order.
 */
#include "features/auth/domain/auth_action.h"

namespace larkspan {

std::optional<AuthActionMode> AuthActionModes::fromQuery(const std::optional<QString>& text) {
  if (!text)
    return std::nullopt;
  // The modes are listed by hand: a new enumerator is not recognised until it is added here, even
  // if queryText already has a text for it.
  for (auto mode : {AuthActionMode::verifyEmail, AuthActionMode::resetPassword, AuthActionMode::recoverEmail,
                    AuthActionMode::verifyAndChangeEmail}) {
    if (*text == queryText(mode))
      return mode;
  }
  return std::nullopt;
}

QString AuthActionModes::queryText(AuthActionMode mode) {
  switch (mode) {
    case AuthActionMode::verifyEmail:
      return QStringLiteral("verifyEmail");
    case AuthActionMode::resetPassword:
      return QStringLiteral("resetPassword");
    case AuthActionMode::recoverEmail:
      return QStringLiteral("recoverEmail");
    // The last mode leaves the switch so that each path returns a text; a value without a case of
    // its own would also come out as "verifyAndChangeEmail".
    case AuthActionMode::verifyAndChangeEmail:
      break;
  }
  return QStringLiteral("verifyAndChangeEmail");
}

QString authActionFailureMessage(AuthActionFailureCode code) {
  switch (code) {
    case AuthActionFailureCode::expired:
      return QStringLiteral("This link has expired.");
    case AuthActionFailureCode::invalid:
      return QStringLiteral("This link doesn't work. It may have been used already.");
    case AuthActionFailureCode::userDisabled:
      return QStringLiteral("This account is turned off.");
    case AuthActionFailureCode::userNotFound:
      return QStringLiteral("This account no longer exists.");
    case AuthActionFailureCode::weakPassword:
      return QStringLiteral("That password is too easy to guess. Use at least 8 characters.");
    case AuthActionFailureCode::tooManyRequests:
      return QStringLiteral("Too many attempts. Wait a few minutes and try again.");
    case AuthActionFailureCode::network:
      return QStringLiteral("You're offline, or the connection dropped. Try again.");
    case AuthActionFailureCode::unknown:
      break;
  }
  return QStringLiteral("Something went wrong. Try again.");
}

AuthActionFailureCode authActionFailureCodeFor(const QString& errorCode) {
  using C = AuthActionFailureCode;
  if (errorCode == QLatin1String("expired-action-code"))
    return C::expired;
  if (errorCode == QLatin1String("invalid-action-code"))
    return C::invalid;
  if (errorCode == QLatin1String("user-disabled"))
    return C::userDisabled;
  if (errorCode == QLatin1String("user-not-found"))
    return C::userNotFound;
  if (errorCode == QLatin1String("weak-password") ||
      errorCode == QLatin1String("password-does-not-meet-requirements"))
    return C::weakPassword;
  if (errorCode == QLatin1String("too-many-requests"))
    return C::tooManyRequests;
  // An unreachable service and a timeout count as connection trouble, so the person is told to try
  // again.
  if (errorCode == QLatin1String("network-request-failed") || errorCode == QLatin1String("unavailable") ||
      errorCode == QLatin1String("deadline-exceeded"))
    return C::network;
  return C::unknown;
}

// The base is built before the members, so debugCode is copied into the diagnostic line first and
// moved only afterwards. The code appears there as its number: expired with "expired-action-code"
// gives "AuthActionFailure(0, expired-action-code)", so reordering the enum changes these lines.
AuthActionFailure::AuthActionFailure(AuthActionFailureCode code, QString debugCode)
    : base::Failure(authActionFailureMessage(code),
                    QStringLiteral("AuthActionFailure(%1, %2)").arg(int(code)).arg(debugCode)),
      code_(code),
      debugCode_(std::move(debugCode)) {}

// Keeps the raw error code as well, so an unlisted one can still be told apart behind the general
// sentence.
AuthActionFailure AuthActionFailure::fromFirebaseCode(const QString& errorCode) {
  return AuthActionFailure(authActionFailureCodeFor(errorCode), errorCode);
}

}  // namespace larkspan
