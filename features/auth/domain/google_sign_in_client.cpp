/*
 * Turns Google sign-in failure codes into fixed names and builds the failure's texts from them.
 */
#include "features/auth/domain/google_sign_in_client.h"

namespace larkspan {

QString googleSignInFailureCodeName(GoogleSignInFailureCode code) {
  switch (code) {
    case GoogleSignInFailureCode::canceled:
      return QStringLiteral("canceled");
    case GoogleSignInFailureCode::uiUnavailable:
      return QStringLiteral("uiUnavailable");
    case GoogleSignInFailureCode::unknownError:
      break;
  }
  return QStringLiteral("unknownError");
}

namespace {

QString describe(GoogleSignInFailureCode code, const std::optional<QString>& description) {
  // For canceled with the description "closed" this gives "GoogleSignInFailure(canceled: closed)".
  // Both arguments are filled in one pass, so a "%1" inside the description stays as it is.
  return QStringLiteral("GoogleSignInFailure(%1%2)")
      .arg(googleSignInFailureCodeName(code), description ? QStringLiteral(": ") + *description : QString());
}

}  // namespace

// The base is built first, so description is still whole there.
GoogleSignInFailure::GoogleSignInFailure(GoogleSignInFailureCode code, std::optional<QString> description)
    : base::Failure(description.value_or(describe(code, description)), describe(code, description)),
      code_(code),
      description_(std::move(description)) {}

}  // namespace larkspan
