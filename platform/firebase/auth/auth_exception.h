#pragma once

#include "platform/firebase/app/exception.h"

namespace fb::auth {

// A failure of the authentication service: fb::Exception with plugin "auth". code() is the client's error
// code
// ("email-already-in-use", "wrong-password", "invalid-credential", "network-request-failed" ...); message()
// keeps the server's own message where there was one ("WEAK_PASSWORD : Password should be at least 6
// characters").
class AuthException : public fb::Exception {
 public:
  AuthException(QString code, QString message);

  // The exception for an Identity Toolkit or Secure Token error message such as "EMAIL_EXISTS" or
  // "BLOCKING_FUNCTION_ERROR_RESPONSE : ...", with the whole server message kept.
  static AuthException fromServerMessage(const QString& serverMessage);
};

// The client code for a server error message: the part before " : " (or the whole message) is looked up in
// the service's table; anything unknown is "internal-error".
QString errorCodeForServerMessage(const QString& serverMessage);

// Errors after which the session cannot go on: the account is gone or disabled, or the refresh token is dead.
bool endsSession(const QString& code);

}  // namespace fb::auth
