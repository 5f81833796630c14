/*
 * Builds the exceptions that carry a failure of the authentication service, from either a client
 * code or a raw server message. The server message is cut down to its leading name, which a fixed
 * table turns into a client code, while the exception keeps the message whole. A separate
 * predicate works on the resulting client codes and tells whether the session is over.
 */
#include "platform/firebase/auth/auth_exception.h"

#include <QHash>

namespace fb::auth {

AuthException::AuthException(QString code, QString message)
    : fb::Exception(QStringLiteral("auth"), std::move(code), std::move(message)) {}

// "WEAK_PASSWORD : Password should be at least 6 characters" gives the code "weak-password", and
// the text after the colon stays readable in message().
AuthException AuthException::fromServerMessage(const QString& serverMessage) {
  return AuthException(errorCodeForServerMessage(serverMessage), serverMessage);
}

QString errorCodeForServerMessage(const QString& serverMessage) {
  // Built once, on the first call. The keys are bare names without detail, and several may share
  // one client code, so the code cannot be mapped back to a server name.
  static const QHash<QString, QString> kCodes = {
      {QStringLiteral("ADMIN_ONLY_OPERATION"), QStringLiteral("admin-restricted-operation")},
      {QStringLiteral("BLOCKING_FUNCTION_ERROR_RESPONSE"), QStringLiteral("internal-error")},
      {QStringLiteral("CREDENTIAL_MISMATCH"), QStringLiteral("custom-token-mismatch")},
      {QStringLiteral("CREDENTIAL_TOO_OLD_LOGIN_AGAIN"), QStringLiteral("requires-recent-login")},
      {QStringLiteral("EMAIL_EXISTS"), QStringLiteral("email-already-in-use")},
      {QStringLiteral("EMAIL_NOT_FOUND"), QStringLiteral("user-not-found")},
      {QStringLiteral("EXPIRED_OOB_CODE"), QStringLiteral("expired-action-code")},
      {QStringLiteral("FEDERATED_USER_ID_ALREADY_LINKED"), QStringLiteral("credential-already-in-use")},
      {QStringLiteral("INVALID_API_KEY"), QStringLiteral("invalid-api-key")},
      {QStringLiteral("INVALID_CUSTOM_TOKEN"), QStringLiteral("invalid-custom-token")},
      {QStringLiteral("INVALID_EMAIL"), QStringLiteral("invalid-email")},
      {QStringLiteral("INVALID_IDENTIFIER"), QStringLiteral("invalid-email")},
      {QStringLiteral("INVALID_ID_TOKEN"), QStringLiteral("invalid-user-token")},
      {QStringLiteral("INVALID_IDP_RESPONSE"), QStringLiteral("invalid-credential")},
      {QStringLiteral("INVALID_LOGIN_CREDENTIALS"), QStringLiteral("invalid-credential")},
      {QStringLiteral("INVALID_OOB_CODE"), QStringLiteral("invalid-action-code")},
      {QStringLiteral("INVALID_PASSWORD"), QStringLiteral("wrong-password")},
      {QStringLiteral("INVALID_REFRESH_TOKEN"), QStringLiteral("invalid-user-token")},
      {QStringLiteral("MISSING_EMAIL"), QStringLiteral("missing-email")},
      {QStringLiteral("MISSING_OOB_CODE"), QStringLiteral("invalid-action-code")},
      {QStringLiteral("MISSING_PASSWORD"), QStringLiteral("missing-password")},
      {QStringLiteral("MISSING_REFRESH_TOKEN"), QStringLiteral("invalid-user-token")},
      {QStringLiteral("OPERATION_NOT_ALLOWED"), QStringLiteral("operation-not-allowed")},
      {QStringLiteral("PASSWORD_DOES_NOT_MEET_REQUIREMENTS"),
       QStringLiteral("password-does-not-meet-requirements")},
      {QStringLiteral("PASSWORD_LOGIN_DISABLED"), QStringLiteral("operation-not-allowed")},
      {QStringLiteral("QUOTA_EXCEEDED"), QStringLiteral("quota-exceeded")},
      {QStringLiteral("TOKEN_EXPIRED"), QStringLiteral("user-token-expired")},
      {QStringLiteral("TOO_MANY_ATTEMPTS_TRY_LATER"), QStringLiteral("too-many-requests")},
      {QStringLiteral("USER_DISABLED"), QStringLiteral("user-disabled")},
      {QStringLiteral("USER_MISMATCH"), QStringLiteral("user-mismatch")},
      {QStringLiteral("USER_NOT_FOUND"), QStringLiteral("user-not-found")},
      {QStringLiteral("WEAK_PASSWORD"), QStringLiteral("weak-password")},
  };
  // "CODE : detail" or "CODE"; the emulator also sends "CODE: detail".
  QString head = serverMessage;
  // The first colon ends the name, so further colons inside the detail do no harm.
  const qsizetype colon = head.indexOf(QLatin1Char(':'));
  if (colon >= 0)
    head.truncate(colon);
  // Cutting "EMAIL_EXISTS : detail" at the colon leaves "EMAIL_EXISTS " with a trailing space,
  // which would miss the exact lookup below.
  head = head.trimmed();
  // This message is a sentence and not a name, so it is matched by its beginning before the table
  // is asked.
  if (head.startsWith(QLatin1String("API key not valid")))
    return QStringLiteral("invalid-api-key");
  // The match is exact and case-sensitive; an empty message also ends up as "internal-error".
  return kCodes.value(head, QStringLiteral("internal-error"));
}

// Expects client codes: "user-disabled" gives true, the server's "USER_DISABLED" gives false.
// "requires-recent-login" is not among them, so that failure leaves the session alive.
bool endsSession(const QString& code) {
  return code == QLatin1String("user-not-found") || code == QLatin1String("user-disabled") ||
         code == QLatin1String("user-token-expired") || code == QLatin1String("invalid-user-token");
}

}  // namespace fb::auth
