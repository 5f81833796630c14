#pragma once

#include "platform/base/failure.h"

#include <qcoro/qcorotask.h>
#include <QString>
#include <QStringList>

#include <optional>

namespace larkspan {

// The session core names a Google failure "google-" followed by the code's name, so the names are fixed.
enum class GoogleSignInFailureCode { canceled, uiUnavailable, unknownError };

QString googleSignInFailureCodeName(GoogleSignInFailureCode code);

// What a Google browser sign-in fails with. The description is a fixed sentence for diagnosis; it never
// carries a code, a token or the client secret.
class GoogleSignInFailure : public base::Failure {
 public:
  explicit GoogleSignInFailure(GoogleSignInFailureCode code,
                               std::optional<QString> description = std::nullopt);

  GoogleSignInFailureCode code() const { return code_; }
  const std::optional<QString>& description() const { return description_; }

  friend bool operator==(const GoogleSignInFailure& a, const GoogleSignInFailure& b) {
    return a.code_ == b.code_ && a.description_ == b.description_;
  }

 private:
  GoogleSignInFailureCode code_;
  std::optional<QString> description_;
};

// Google sign-in in the system browser. Keeps no session: every call runs the whole browser flow again.
// UI thread only.
class GoogleSignInClient {
 public:
  virtual ~GoogleSignInClient() = default;

  // A Google ID token for "openid email profile", or none when the answer had none.
  virtual QCoro::Task<std::optional<QString>> authenticate() = 0;
  // An access token for the scopes; GoogleSignInFailure unknownError when the answer has no non-empty one.
  virtual QCoro::Task<QString> authorizeGoogleApi(QStringList scopes) = 0;
  // Ends whatever session the client keeps.
  virtual QCoro::Task<void> signOut() = 0;
};

}  // namespace larkspan
