/*
 * Converts between JWT strings and JSON claims. Decoding splits the token, decodes its middle part
 * and copies the well-known claims into typed fields; whatever fails on the way is reported by the
 * same exception. Encoding writes a header, the payload and an empty signature, in a form that the
 * decoder here reads back.
 */
#include "platform/firebase/auth/id_token.h"

#include "platform/firebase/auth/auth_exception.h"

#include <QJsonDocument>
#include <QStringList>

namespace fb::auth {

namespace {

AuthException undecodable() {
  return AuthException(QStringLiteral("internal-error"),
                       QStringLiteral("The ID token could not be decoded."));
}

// A missing or non-numeric claim gives an invalid QDateTime instead of an error; a fraction of a
// second is cut off.
QDateTime secondsToTime(const QJsonValue& value) {
  if (!value.isDouble())
    return {};
  return QDateTime::fromSecsSinceEpoch(qint64(value.toDouble()), Qt::UTC);
}

}  // namespace

IdTokenResult decodeIdToken(const QString& token) {
  const QStringList parts = token.split(QLatin1Char('.'));
  // split() keeps empty parts, so the unsigned "header.payload." still counts as three.
  if (parts.size() != 3 || parts[1].isEmpty())
    throw undecodable();
  // Without the abort flag, Qt would skip characters outside the alphabet and decode a damaged
  // payload to something else.
  const auto payload = QByteArray::fromBase64Encoding(
      parts[1].toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals |
                               QByteArray::AbortOnBase64DecodingErrors);
  if (!payload)
    throw undecodable();
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(*payload, &error);
  if (error.error != QJsonParseError::NoError || !document.isObject())
    throw undecodable();

  IdTokenResult result;
  result.token = token;
  result.claims = document.object();
  result.authTime = secondsToTime(result.claims.value(QLatin1String("auth_time")));
  result.issuedAtTime = secondsToTime(result.claims.value(QLatin1String("iat")));
  result.expirationTime = secondsToTime(result.claims.value(QLatin1String("exp")));
  // A missing level yields an empty object and then an empty string, so a token without this claim
  // still decodes.
  result.signInProvider = result.claims.value(QLatin1String("firebase"))
                              .toObject()
                              .value(QLatin1String("sign_in_provider"))
                              .toString();
  return result;
}

QString unsignedJwt(const QJsonObject& payload) {
  const auto encode = [](const QByteArray& bytes) {
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
  };
  const QByteArray header = QJsonDocument(QJsonObject{{QStringLiteral("alg"), QStringLiteral("none")},
                                                      {QStringLiteral("typ"), QStringLiteral("JWT")}})
                                .toJson(QJsonDocument::Compact);
  // The final dot stands before the empty signature; without it decodeIdToken would count two
  // parts and throw.
  return QString::fromLatin1(encode(header) + '.' +
                             encode(QJsonDocument(payload).toJson(QJsonDocument::Compact)) + '.');
}

}  // namespace fb::auth
