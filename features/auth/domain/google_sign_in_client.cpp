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

GoogleSignInFailure::GoogleSignInFailure(GoogleSignInFailureCode code, std::optional<QString> description)
    : code_(code),
      description_(std::move(description)),
      what_(QStringLiteral("GoogleSignInFailure(%1%2)")
                .arg(googleSignInFailureCodeName(code_),
                     description_ ? QStringLiteral(": ") + *description_ : QString())
                .toUtf8()) {}

}  // namespace larkspan
