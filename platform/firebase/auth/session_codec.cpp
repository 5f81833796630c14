/*
 * Stores a signed-in session as compact JSON and reads it back. encodeSession() writes the user,
 * the tokens and the expiry under a version number, leaving out optional fields that have no
 * value. decodeSession() checks the document's shape and version, then reads the fields through
 * one Reader whose flag gathers type errors, and returns either a whole session or nullopt. The
 * key names in the two functions must match, so a change to one needs the same change in the
 * other.
 */
#include "platform/firebase/auth/session_codec.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace fb::auth::detail {

namespace {

// decodeSession() accepts exactly this number, so raising it makes every session stored earlier
// decode to nullopt.
constexpr int kVersion = 1;

// The key is left out rather than written as null, because Reader::optional() takes a missing key
// as nullopt but null as a wrong type. An empty string is stored and comes back as an empty
// string.
void putOptional(QJsonObject& object, const char* key, const std::optional<QString>& value) {
  if (value)
    object.insert(QLatin1String(key), *value);
}

// Written as milliseconds since the epoch, which a double holds exactly for ordinary dates. The
// time zone is not kept: the same instant comes back in UTC.
void putTime(QJsonObject& object, const char* key, const QDateTime& time) {
  if (time.isValid())
    object.insert(QLatin1String(key), double(time.toMSecsSinceEpoch()));
}

// Reading fails as a whole on the first field of the wrong type.
struct Reader {
  // Only ever goes from true to false. After an error the methods still return some default, so
  // decodeSession() can read straight through and test once, but no value may be used until that
  // test passes.
  bool ok = true;

  QString required(const QJsonObject& object, const char* key) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString() || value.toString().isEmpty())
      ok = false;
    return value.toString();
  }
  std::optional<QString> optional(const QJsonObject& object, const char* key) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined())
      return std::nullopt;
    if (!value.isString())
      ok = false;
    return value.toString();
  }
  QDateTime time(const QJsonObject& object, const char* key) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined())
      return {};
    if (!value.isDouble())
      ok = false;
    return QDateTime::fromMSecsSinceEpoch(qint64(value.toDouble()), Qt::UTC);
  }
  // An absent flag is an error here, unlike an absent optional field or time.
  bool boolean(const QJsonObject& object, const char* key) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isBool())
      ok = false;
    return value.toBool();
  }
};

}  // namespace

// Checks nothing: a session with an empty uid, refresh token or providerId is written, but
// decodeSession() will refuse it.
QByteArray encodeSession(const Session& session) {
  const User& user = session.user;
  QJsonArray providers;
  for (const UserInfo& info : user.providerData) {
    QJsonObject entry{{"providerId", info.providerId}, {"uid", info.uid}};
    putOptional(entry, "email", info.email);
    putOptional(entry, "displayName", info.displayName);
    putOptional(entry, "photoUrl", info.photoUrl);
    putOptional(entry, "phoneNumber", info.phoneNumber);
    providers.append(entry);
  }
  QJsonObject record{{"uid", user.uid}, {"emailVerified", user.emailVerified}, {"providerData", providers}};
  putOptional(record, "email", user.email);
  putOptional(record, "displayName", user.displayName);
  putOptional(record, "photoUrl", user.photoUrl);
  putOptional(record, "phoneNumber", user.phoneNumber);
  putTime(record, "creationTime", user.metadata.creationTime);
  putTime(record, "lastSignInTime", user.metadata.lastSignInTime);

  QJsonObject root{{"v", kVersion},
                   {"user", record},
                   {"idToken", session.idToken},
                   {"refreshToken", session.refreshToken}};
  putTime(root, "expiresAt", session.expiresAt);
  return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

std::optional<Session> decodeSession(const QByteArray& bytes) {
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
  if (error.error != QJsonParseError::NoError || !document.isObject())
    return std::nullopt;
  const QJsonObject root = document.object();
  // A missing or non-numeric version reads as -1, which cannot equal kVersion.
  if (root.value(QLatin1String("v")).toInt(-1) != kVersion)
    return std::nullopt;
  const QJsonValue recordValue = root.value(QLatin1String("user"));
  if (!recordValue.isObject())
    return std::nullopt;
  const QJsonObject record = recordValue.toObject();

  Reader read;
  Session session;
  session.refreshToken = read.required(root, "refreshToken");
  // Read without the Reader, so a missing ID token gives an empty string instead of rejecting the
  // session. The refresh token above is required.
  session.idToken = root.value(QLatin1String("idToken")).toString();
  session.expiresAt = read.time(root, "expiresAt");

  User& user = session.user;
  user.uid = read.required(record, "uid");
  user.emailVerified = read.boolean(record, "emailVerified");
  user.email = read.optional(record, "email");
  user.displayName = read.optional(record, "displayName");
  user.photoUrl = read.optional(record, "photoUrl");
  user.phoneNumber = read.optional(record, "phoneNumber");
  user.metadata.creationTime = read.time(record, "creationTime");
  user.metadata.lastSignInTime = read.time(record, "lastSignInTime");
  const QJsonValue providers = record.value(QLatin1String("providerData"));
  // The array may be empty but must be there, as encodeSession() writes it even for a user without
  // providers.
  if (!providers.isArray())
    return std::nullopt;
  for (const QJsonValue& entryValue : providers.toArray()) {
    if (!entryValue.isObject())
      return std::nullopt;
    const QJsonObject entry = entryValue.toObject();
    UserInfo info;
    info.providerId = read.required(entry, "providerId");
    // Allowed to be empty, since parseLookup() leaves a provider's uid empty when the reply names
    // none.
    info.uid = entry.value(QLatin1String("uid")).toString();
    info.email = read.optional(entry, "email");
    info.displayName = read.optional(entry, "displayName");
    info.photoUrl = read.optional(entry, "photoUrl");
    info.phoneNumber = read.optional(entry, "phoneNumber");
    user.providerData.push_back(std::move(info));
  }
  // The one place where errors gathered by the Reader take effect; any field read after it would
  // go unchecked.
  if (!read.ok)
    return std::nullopt;
  return session;
}

}  // namespace fb::auth::detail
