/*
 * Classifies the authentication service's errors and words them for the person and for diagnosis.
 * An error code and its optional message go through authFailureCodeFor, and the resulting code
 * selects the sentence and the name used in the diagnostic line. The constructor hands both texts
 * to the base class and keeps the code and the raw cause as members, which equality and the hash
 * are built on. The only shared data are constant tables, so the calls need no order.
 */
#include "features/auth/domain/auth_failure.h"

#include <QHash>

namespace larkspan {

// None comes back for cancelled alone, so callers must handle a missing sentence; unknown leaves
// the switch and gets the general one.
std::optional<QString> authFailureMessage(AuthFailureCode code) {
  switch (code) {
    case AuthFailureCode::invalidCredentials:
      return QStringLiteral("That email and password don't match. Try again, or reset your password.");
    case AuthFailureCode::invalidEmail:
      return QStringLiteral("Enter a valid email address.");
    case AuthFailureCode::emailInUse:
      return QStringLiteral("That email already has an account. Sign in, or reset your password.");
    case AuthFailureCode::weakPassword:
      return QStringLiteral("That password is too easy to guess. Use at least 8 characters.");
    case AuthFailureCode::userDisabled:
      return QStringLiteral("This account is turned off.");
    case AuthFailureCode::tooManyRequests:
      return QStringLiteral("Too many attempts. Wait a few minutes and try again.");
    // The 10 is plain wording: nothing here counts the links, so a changed limit needs this
    // sentence changed too.
    case AuthFailureCode::verificationDailyLimit:
      return QStringLiteral(
          "You've asked for 10 links today. Try again tomorrow, or open the last link we sent.");
    case AuthFailureCode::network:
      return QStringLiteral("You're offline, or the connection dropped. Try again.");
    case AuthFailureCode::cancelled:
      return std::nullopt;
    case AuthFailureCode::popupBlocked:
      return QStringLiteral(
          "Your browser blocked the sign-in window. Allow pop-ups for this site, then try again.");
    case AuthFailureCode::accountExistsWithDifferentCredential:
      return QStringLiteral("This email already signs in another way. Use that method instead.");
    case AuthFailureCode::requiresRecentLogin:
      return QStringLiteral("For your security, sign in again to continue.");
    case AuthFailureCode::credentialInUse:
      return QStringLiteral("That account is already on Larkspan. Sign in with it instead.");
    case AuthFailureCode::inviteOnly:
      return QStringLiteral(
          "Larkspan is invite-only. To join, open an invite link from someone who's already a member.");
    case AuthFailureCode::userMismatch:
      return QStringLiteral("That's a different account. Use the one you signed in with.");
    case AuthFailureCode::providerFailed:
      return QStringLiteral("Sign-in didn't finish. Try again.");
    case AuthFailureCode::unknown:
      break;
  }
  return QStringLiteral("Something went wrong. Try again.");
}

QString authFailureCodeName(AuthFailureCode code) {
  // Indexed by the enumerator's value, so the names must stand in the order of the enum: network
  // is 7 and reads kNames[7]. An enumerator inserted in only one of the two places shifts the
  // names after it, and one added at the end of the enum alone makes the lookup read past the
  // array.
  static const char* const kNames[] = {"invalidCredentials",
                                       "invalidEmail",
                                       "emailInUse",
                                       "weakPassword",
                                       "userDisabled",
                                       "tooManyRequests",
                                       "verificationDailyLimit",
                                       "network",
                                       "cancelled",
                                       "popupBlocked",
                                       "accountExistsWithDifferentCredential",
                                       "requiresRecentLogin",
                                       "credentialInUse",
                                       "inviteOnly",
                                       "userMismatch",
                                       "providerFailed",
                                       "unknown"};
  return QString::fromLatin1(kNames[static_cast<int>(code)]);
}

// Two invite-only tests run before the table, and the second looks at the message instead of the
// code. So "network-request-failed" with a message containing "larkspan/invite-only" gives
// inviteOnly, not network; moving the table up would lose that refusal behind the code that
// carries it.
AuthFailureCode authFailureCodeFor(const QString& errorCode, const std::optional<QString>& message) {
  // A plain aggregate on purpose of lifetime: the rows are initialised in place, which keeps the
  // arrays behind the lists alive as long as kRows. A constructor taking the list would leave it
  // dangling.
  struct Row {
    std::initializer_list<const char*> codes;
    AuthFailureCode result;
  };
  if (errorCode == QLatin1String("admin-restricted-operation"))
    return AuthFailureCode::inviteOnly;
  // The backend's refusal of an account that came through no invitation, whatever code carries it.
  if (message && message->contains(QLatin1String("larkspan/invite-only")))
    return AuthFailureCode::inviteOnly;
  // A wrong password and an unknown account share one row, so the sentence does not tell which of
  // the two was wrong. Codes that differ only in spelling are listed separately because the
  // comparison is exact.
  static const Row kRows[] = {
      {{"invalid-credential", "invalid-login-credentials", "INVALID_LOGIN_CREDENTIALS", "wrong-password",
        "user-not-found"},
       AuthFailureCode::invalidCredentials},
      {{"invalid-email", "missing-email"}, AuthFailureCode::invalidEmail},
      {{"email-already-in-use"}, AuthFailureCode::emailInUse},
      {{"credential-already-in-use"}, AuthFailureCode::credentialInUse},
      {{"weak-password", "password-does-not-meet-requirements"}, AuthFailureCode::weakPassword},
      {{"user-disabled"}, AuthFailureCode::userDisabled},
      {{"too-many-requests", "quota-exceeded"}, AuthFailureCode::tooManyRequests},
      {{"network-request-failed", "unavailable", "deadline-exceeded"}, AuthFailureCode::network},
      {{"popup-closed-by-user", "cancelled-popup-request", "web-context-canceled", "web-context-cancelled",
        "canceled", "cancelled", "user-cancelled"},
       AuthFailureCode::cancelled},
      {{"popup-blocked"}, AuthFailureCode::popupBlocked},
      {{"account-exists-with-different-credential"}, AuthFailureCode::accountExistsWithDifferentCredential},
      {{"requires-recent-login", "user-token-expired"}, AuthFailureCode::requiresRecentLogin},
      {{"user-mismatch"}, AuthFailureCode::userMismatch},
  };
  // The first matching row wins, so a code entered in two rows takes the upper one.
  // "quota-exceeded" fails all codes of the first six rows, then matches the second code of the
  // seventh and gives tooManyRequests.
  for (const Row& row : kRows) {
    for (const char* code : row.codes) {
      if (errorCode == QLatin1String(code))
        return row.result;
    }
  }
  return AuthFailureCode::unknown;
}

namespace {

// Both values go in with a single arg call, so a "%1" or "%2" inside debugCode stays as it is. A
// missing debugCode prints as null, the same as the text "null".
QString describe(AuthFailureCode code, const std::optional<QString>& debugCode) {
  return QStringLiteral("AuthFailure(code: %1, debugCode: %2)")
      .arg(authFailureCodeName(code), debugCode.value_or(QStringLiteral("null")));
}

}  // namespace

// The base needs a text even for cancelled, which has no sentence, so the diagnostic line stands
// in: "AuthFailure(code: cancelled, debugCode: popup-blocked)" would be the form. debugCode is
// read by describe before the member takes it by move; the base is initialised first, which keeps
// that order.
AuthFailure::AuthFailure(AuthFailureCode code, std::optional<QString> debugCode)
    : base::Failure(authFailureMessage(code).value_or(describe(code, debugCode)), describe(code, debugCode)),
      code_(code),
      debugCode_(std::move(debugCode)) {}

// The message only helps to choose the code and is then dropped; debugCode receives the error code
// alone.
AuthFailure AuthFailure::fromFirebaseCode(const QString& errorCode, const std::optional<QString>& message) {
  return AuthFailure(authFailureCodeFor(errorCode, message), errorCode);
}

QString AuthFailure::toString() const {
  return describe(code_, debugCode_);
}

// Built from the same fields as operator==, so equal failures hash alike. The has_value flag
// separates a missing debugCode from an empty one, which value_or turns into the same text.
size_t qHash(const AuthFailure& failure, size_t seed) {
  return qHashMulti(seed, static_cast<int>(failure.code()), failure.debugCode().value_or(QString()),
                    failure.debugCode().has_value());
}

}  // namespace larkspan
