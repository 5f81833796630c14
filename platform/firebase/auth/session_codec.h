#pragma once

#include "platform/firebase/auth/user.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace fb::auth::detail {

// A signed-in session: the account's record and its tokens. The whole of it is kept as one secret.
struct Session {
  User user;
  QString idToken;
  QString refreshToken;
  QDateTime expiresAt;
};

QByteArray encodeSession(const Session& session);
// nullopt for anything that is not a session this client wrote (wrong version, missing or mistyped fields).
std::optional<Session> decodeSession(const QByteArray& bytes);

}  // namespace fb::auth::detail
