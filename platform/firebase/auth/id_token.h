#pragma once

#include "platform/firebase/auth/user.h"

#include <QJsonObject>
#include <QString>

namespace fb::auth {

// Reads the claims of an ID token (a JWT: header, payload and signature in base64url). The signature is not
// checked: the token came from the service over its own connection, and the backend checks it on every use.
// Throws AuthException "internal-error" when the token is not a JWT whose payload is a JSON object.
IdTokenResult decodeIdToken(const QString& token);

// An unsigned JWT ("alg": "none") with this payload: what the emulator accepts as a custom token or a Google
// ID token, and what the in-memory service issues as ID tokens.
QString unsignedJwt(const QJsonObject& payload);

}  // namespace fb::auth
