/*
 * Turns authentication calls into POST requests to two REST APIs and their replies into plain
 * values. An operation builds its body, exchange() sends it and sorts failures into AuthException
 * codes, and the functions in the rest namespace check and copy the fields of a successful reply.
 * Account operations go through callAccounts() as JSON, while refresh() calls exchange() directly
 * because it uses another endpoint and a form body. Tokens are handed back to the caller and not
 * kept here, so one call leaves nothing behind that a later one depends on.
 */
#include "platform/firebase/auth/rest_auth_backend.h"

#include "platform/firebase/app/http.h"
#include "platform/firebase/auth/auth_exception.h"
#include "platform/firebase/auth/id_token.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>

namespace fb::auth {

namespace {

// Returns the exception instead of throwing it, so a caller's own throw visibly ends its path. The
// argument is a field name or a short fixed phrase, which keeps reply contents, tokens among them,
// out of the message.
AuthException malformed(const QString& what) {
  return AuthException(
      QStringLiteral("internal-error"),
      QStringLiteral("The authentication service sent a reply that cannot be read (%1).").arg(what));
}

// The path is appended, so a prefix in the endpoint survives: "/v1" plus "/accounts:lookup" gives
// "/v1/accounts:lookup". A query already in the URL is replaced. The key is escaped first, since a
// raw "&" in it would start a second parameter; StrictMode then takes the text as already encoded.
QUrl withKey(QUrl url, const QString& path, const QString& apiKey) {
  url.setPath(url.path() + path);
  url.setQuery(QStringLiteral("key=") + QString::fromLatin1(QUrl::toPercentEncoding(apiKey)),
               QUrl::StrictMode);
  return url;
}

// One exchange with either API: the reply's JSON object, or the AuthException its error names.
QCoro::Task<QJsonObject> exchange(QNetworkAccessManager& network, QUrl url, QByteArray contentType,
                                  QByteArray body, std::chrono::milliseconds timeout) {
  QNetworkRequest request(url);
  request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
  const http::Response response = co_await http::send(network, request, "POST", body, timeout);

  // No HTTP reply arrived, so there is no status or body to examine. A timeout and an unreachable
  // host share one code and differ only in the message.
  if (response.transportFailed()) {
    throw AuthException(QStringLiteral("network-request-failed"),
                        response.timedOut
                            ? QStringLiteral("The authentication service did not answer in time.")
                            : QStringLiteral("The authentication service cannot be reached."));
  }
  // The body is parsed before the status is examined because error replies carry their reason in
  // the same JSON. A body that cannot be read is not an error yet: it leaves object empty, so a
  // 503 with an HTML page is still reported by its status.
  const std::optional<QString> text = http::decodeText(response.contentType, response.body);
  QJsonObject object;
  bool isObject = false;
  if (text) {
    const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8());
    isObject = document.isObject();
    object = document.object();
  }

  // Anything but 200 is a failure, other 2xx codes included. The service's own message wins over
  // the status, as it is more specific: a 400 whose error.message is EMAIL_EXISTS goes to
  // fromServerMessage(). Missing levels of the nested lookup yield undefined values, so they need
  // no checks of their own.
  if (response.status != 200) {
    const QJsonValue message =
        object.value(QLatin1String("error")).toObject().value(QLatin1String("message"));
    if (message.isString() && !message.toString().isEmpty())
      throw AuthException::fromServerMessage(message.toString());
    if (response.status == 429) {
      throw AuthException(QStringLiteral("too-many-requests"),
                          QStringLiteral("HTTP 429 from the authentication service."));
    }
    // Gateway and availability errors get the same code as a failed connection, so callers can
    // treat them as an outage. A plain 500 is not among them and ends as "internal-error".
    if (response.status == 502 || response.status == 503 || response.status == 504) {
      throw AuthException(QStringLiteral("network-request-failed"),
                          QStringLiteral("HTTP %1 from the authentication service.").arg(response.status));
    }
    throw AuthException(QStringLiteral("internal-error"),
                        QStringLiteral("HTTP %1 from the authentication service.").arg(response.status));
  }
  // Only a 200 reply gets this far, and from here on an unreadable body is an error in itself.
  if (!text)
    throw malformed(QStringLiteral("not valid in its charset"));
  if (!isObject)
    throw malformed(QStringLiteral("not a JSON object"));
  // signInWithIdp reports some refusals inside a 200 reply.
  const QJsonValue inlineError = object.value(QLatin1String("errorMessage"));
  if (inlineError.isString() && !inlineError.toString().isEmpty()) {
    throw AuthException::fromServerMessage(inlineError.toString());
  }
  co_return object;
}

// A missing key reads as undefined, which is not a string, so absent, null, wrongly typed and
// empty values all fail the same way.
QString requiredString(const QJsonObject& object, const char* key) {
  const QJsonValue value = object.value(QLatin1String(key));
  if (!value.isString() || value.toString().isEmpty())
    throw malformed(QLatin1String(key));
  return value.toString();
}

// Absent, null and empty all become nullopt, so callers need not tell "no e-mail" from an empty
// one. Another type still throws, because it means the reply is not in the expected form.
std::optional<QString> optionalString(const QJsonObject& object, const char* key) {
  const QJsonValue value = object.value(QLatin1String(key));
  if (value.isUndefined() || value.isNull())
    return std::nullopt;
  if (!value.isString())
    throw malformed(QLatin1String(key));
  if (value.toString().isEmpty())
    return std::nullopt;
  return value.toString();
}

// Durations and counts travel as decimal strings ("3600"); accept plain numbers too.
qint64 requiredInteger(const QJsonObject& object, const char* key) {
  const QJsonValue value = object.value(QLatin1String(key));
  bool ok = false;
  qint64 number = 0;
  // toLongLong() clears ok for an empty string, for trailing text such as "3600s" and for a value
  // beyond 64 bits. A plain number is cut to its whole part.
  if (value.isString()) {
    number = value.toString().toLongLong(&ok);
  } else if (value.isDouble()) {
    number = qint64(value.toDouble());
    ok = true;
  }
  // Zero is accepted; only unreadable and negative values are refused.
  if (!ok || number < 0)
    throw malformed(QLatin1String(key));
  return number;
}

// Does not throw, unlike the readers above: a missing or unreadable time gives an invalid
// QDateTime, and the rest of the record stays usable. The string "1700000000000" becomes
// 2023-11-14 22:13:20 UTC. For a value that is neither string nor number, millis is 0 but ok stays
// false, so the epoch is not returned by mistake.
QDateTime optionalMillis(const QJsonObject& object, const char* key) {
  const QJsonValue value = object.value(QLatin1String(key));
  bool ok = false;
  const qint64 millis = value.isString() ? value.toString().toLongLong(&ok) : qint64(value.toDouble());
  if (value.isDouble())
    ok = true;
  return ok ? QDateTime::fromMSecsSinceEpoch(millis, Qt::UTC) : QDateTime();
}

}  // namespace

namespace rest {

// providerId is the fallback for a reply that names no provider; callers pass the provider they
// signed in with.
SignInResponse parseSignIn(const QJsonObject& reply, const QString& providerId) {
  SignInResponse response;
  response.tokens.idToken = requiredString(reply, "idToken");
  // signInWithCustomToken names no localId: the account is the token's subject.
  const QJsonValue localId = reply.value(QLatin1String("localId"));
  if (localId.isString() && !localId.toString().isEmpty()) {
    response.tokens.uid = localId.toString();
  } else {
    // A token that cannot be decoded is swallowed here so that it ends in the same "localId" error
    // below as a token without a subject.
    try {
      response.tokens.uid =
          decodeIdToken(response.tokens.idToken).claims.value(QLatin1String("sub")).toString();
    } catch (const AuthException&) {
    }
    if (response.tokens.uid.isEmpty())
      throw malformed(QStringLiteral("localId"));
  }
  response.tokens.refreshToken = requiredString(reply, "refreshToken");
  response.tokens.expiresInSeconds = requiredInteger(reply, "expiresIn");
  response.providerId = reply.value(QLatin1String("providerId")).toString(providerId);
  response.isNewUser = reply.value(QLatin1String("isNewUser")).toBool(false);
  if (reply.value(QLatin1String("needConfirmation")).toBool(false)) {
    throw AuthException(QStringLiteral("account-exists-with-different-credential"),
                        QStringLiteral("An account already exists with the same e-mail address."));
  }
  return response;
}

// This API spells its fields in snake case, unlike the account replies. The grant carries the
// refresh token from the reply, which need not equal the one that was sent.
TokenGrant parseRefresh(const QJsonObject& reply) {
  TokenGrant grant;
  grant.uid = requiredString(reply, "user_id");
  grant.idToken = requiredString(reply, "id_token");
  grant.refreshToken = requiredString(reply, "refresh_token");
  grant.expiresInSeconds = requiredInteger(reply, "expires_in");
  return grant;
}

// Only the first entry of "users" is read. A missing or empty list means the account does not
// exist ("user-not-found"), while a list of the wrong type, or one whose first entry is not an
// object, is a malformed reply ("internal-error").
User parseLookup(const QJsonObject& reply) {
  const QJsonValue users = reply.value(QLatin1String("users"));
  if (!users.isArray() || users.toArray().isEmpty() || !users.toArray().first().isObject()) {
    // The account of a valid token is gone.
    if (users.isUndefined() || (users.isArray() && users.toArray().isEmpty())) {
      throw AuthException(QStringLiteral("user-not-found"), QStringLiteral("USER_NOT_FOUND"));
    }
    throw malformed(QStringLiteral("users"));
  }
  const QJsonObject record = users.toArray().first().toObject();
  User user;
  user.uid = requiredString(record, "localId");
  user.email = optionalString(record, "email");
  user.emailVerified = record.value(QLatin1String("emailVerified")).toBool(false);
  user.displayName = optionalString(record, "displayName");
  user.photoUrl = optionalString(record, "photoUrl");
  user.phoneNumber = optionalString(record, "phoneNumber");
  user.metadata.creationTime = optionalMillis(record, "createdAt");
  user.metadata.lastSignInTime = optionalMillis(record, "lastLoginAt");
  const QJsonValue providers = record.value(QLatin1String("providerUserInfo"));
  if (!providers.isUndefined() && !providers.isArray())
    throw malformed(QStringLiteral("providerUserInfo"));
  // An absent list converts to an empty array, so the user simply has no providers. One bad entry
  // rejects the whole reply rather than being skipped.
  for (const QJsonValue& entry : providers.toArray()) {
    if (!entry.isObject())
      throw malformed(QStringLiteral("providerUserInfo"));
    const QJsonObject info = entry.toObject();
    UserInfo provider;
    provider.providerId = requiredString(info, "providerId");
    // rawId is preferred, then federatedId, then an empty string. Both are read in any case, since
    // value_or() evaluates its argument first, so a federatedId of the wrong type throws even when
    // rawId is present.
    provider.uid =
        optionalString(info, "rawId").value_or(optionalString(info, "federatedId").value_or(QString()));
    provider.email = optionalString(info, "email");
    provider.displayName = optionalString(info, "displayName");
    provider.photoUrl = optionalString(info, "photoUrl");
    provider.phoneNumber = optionalString(info, "phoneNumber");
    user.providerData.push_back(std::move(provider));
  }
  return user;
}

}  // namespace rest

RestAuthBackend::RestAuthBackend(QNetworkAccessManager& network, std::shared_ptr<const App> app,
                                 std::chrono::milliseconds timeout)
    : network_(network), app_(std::move(app)), timeout_(timeout) {}

// Parameters are taken by value because a coroutine keeps them in its frame; a reference to a
// caller's temporary could dangle after the first suspension. The URL is built anew on each call
// from the app's endpoints and key.
QCoro::Task<QJsonObject> RestAuthBackend::callAccounts(QString method, QJsonObject body) {
  const QUrl url = withKey(app_->endpoints().identityToolkitUrl(), QStringLiteral("/accounts:") + method,
                           app_->options().apiKey);
  co_return co_await exchange(network_, url, "application/json",
                              QJsonDocument(body).toJson(QJsonDocument::Compact), timeout_);
}

QCoro::Task<SignInResponse> RestAuthBackend::signUp(QString email, QString password) {
  const QJsonObject request{{"email", email}, {"password", password}, {"returnSecureToken", true}};
  const QJsonObject reply = co_await callAccounts(QStringLiteral("signUp"), request);
  SignInResponse response = rest::parseSignIn(reply, EmailAuthProvider::kProviderId);
  // parseSignIn() reports false when the reply has no isNewUser field, but a successful sign-up
  // has always made an account.
  response.isNewUser = true;
  co_return response;
}

QCoro::Task<SignInResponse> RestAuthBackend::signInWithPassword(QString email, QString password) {
  // returnSecureToken asks the service for the tokens and lifetime that parseSignIn() requires;
  // without it the reply would be rejected as malformed.
  const QJsonObject request{{"email", email}, {"password", password}, {"returnSecureToken", true}};
  const QJsonObject reply = co_await callAccounts(QStringLiteral("signInWithPassword"), request);
  co_return rest::parseSignIn(reply, EmailAuthProvider::kProviderId);
}

QCoro::Task<SignInResponse> RestAuthBackend::signInWithCustomToken(QString token) {
  const QJsonObject request{{"token", token}, {"returnSecureToken", true}};
  const QJsonObject reply = co_await callAccounts(QStringLiteral("signInWithCustomToken"), request);
  co_return rest::parseSignIn(reply, QStringLiteral("custom"));
}

QCoro::Task<SignInResponse> RestAuthBackend::signInWithIdp(AuthCredential credential, QString linkToIdToken,
                                                           bool autoCreate) {
  // The credential travels as a form-encoded string inside the JSON body. An ID token "a+b" for
  // google.com gives "id_token=a%2Bb&providerId=google.com". The optional parts bring their own
  // "&" and providerId comes last, so no separator is left over. Escaped text is pure ASCII, which
  // makes the Latin-1 conversion below lossless.
  QByteArray postBody;
  if (!credential.idToken().isEmpty())
    postBody += "id_token=" + QUrl::toPercentEncoding(credential.idToken()) + '&';
  if (!credential.accessToken().isEmpty()) {
    postBody += "access_token=" + QUrl::toPercentEncoding(credential.accessToken()) + '&';
  }
  postBody += "providerId=" + QUrl::toPercentEncoding(credential.providerId());
  QJsonObject body{{"postBody", QString::fromLatin1(postBody)},
                   {"requestUri", QStringLiteral("http://localhost")},
                   {"returnSecureToken", true},
                   {"returnIdpCredential", true}};
  // An ID token here asks the service to link the credential to that token's account instead of
  // making a plain sign-in.
  if (!linkToIdToken.isEmpty())
    body.insert(QStringLiteral("idToken"), linkToIdToken);
  // Sent only to turn account creation off; otherwise the service's default applies.
  if (!autoCreate)
    body.insert(QStringLiteral("autoCreate"), false);
  const QJsonObject reply = co_await callAccounts(QStringLiteral("signInWithIdp"), body);
  co_return rest::parseSignIn(reply, credential.providerId());
}

QCoro::Task<SignInResponse> RestAuthBackend::linkEmailPassword(QString idToken, QString email,
                                                               QString password) {
  // The "update" method also serves applyOobCode(); the fields in the body decide what it does.
  // The reply must bring new tokens, as parseSignIn() insists on them.
  const QJsonObject request{
      {"idToken", idToken}, {"email", email}, {"password", password}, {"returnSecureToken", true}};
  const QJsonObject reply = co_await callAccounts(QStringLiteral("update"), request);
  co_return rest::parseSignIn(reply, EmailAuthProvider::kProviderId);
}

QCoro::Task<User> RestAuthBackend::lookup(QString idToken) {
  const QJsonObject request{{"idToken", idToken}};
  const QJsonObject reply = co_await callAccounts(QStringLiteral("lookup"), request);
  co_return rest::parseLookup(reply);
}

QCoro::Task<TokenGrant> RestAuthBackend::refresh(QString refreshToken) {
  const QUrl url =
      withKey(app_->endpoints().secureTokenUrl(), QStringLiteral("/token"), app_->options().apiKey);
  // In a form body an unescaped "+" would be read as a space and "&" would end the value, so the
  // token is percent-encoded.
  const QByteArray body = "grant_type=refresh_token&refresh_token=" + QUrl::toPercentEncoding(refreshToken);
  const QJsonObject reply =
      co_await exchange(network_, url, "application/x-www-form-urlencoded", body, timeout_);
  co_return rest::parseRefresh(reply);
}

QCoro::Task<void> RestAuthBackend::deleteAccount(QString idToken) {
  const QJsonObject request{{"idToken", idToken}};
  // The reply's content is ignored, but exchange() still throws on a refusal or an unreadable
  // reply, so returning normally means the service accepted the request.
  co_await callAccounts(QStringLiteral("delete"), request);
}

// Without newPassword the code is only checked and described; with it the password is changed. An
// empty but present newPassword is still sent, leaving its refusal to the service.
QCoro::Task<OobCodeInfo> RestAuthBackend::resetPassword(QString oobCode, std::optional<QString> newPassword) {
  QJsonObject body{{"oobCode", oobCode}};
  if (newPassword)
    body.insert(QStringLiteral("newPassword"), *newPassword);
  const QJsonObject reply = co_await callAccounts(QStringLiteral("resetPassword"), body);
  OobCodeInfo info;
  // A missing requestType is tolerated and becomes an empty string, whereas an e-mail field of the
  // wrong type throws.
  info.requestType = reply.value(QLatin1String("requestType")).toString();
  info.email = optionalString(reply, "email");
  info.newEmail = optionalString(reply, "newEmail");
  co_return info;
}

QCoro::Task<void> RestAuthBackend::applyOobCode(QString oobCode) {
  const QJsonObject request{{"oobCode", oobCode}};
  co_await callAccounts(QStringLiteral("update"), request);
}

}  // namespace fb::auth
