/*
 * Calls HTTPS callable functions: arguments become a JSON body, the body is posted with an
 * optional bearer token, and the reply is decoded into a value or an exception. WindowsFunctions
 * holds the token source, project, region, host and network and builds the address; the
 * WindowsCallable it hands out shares ownership of it and runs the request. Refused arguments,
 * transport failures and error replies throw WindowsFunctionsException. A reply with undecodable
 * text or an error message that is not text throws CallableReplyFormatError instead.
 */
#include "core/desktop/windows_functions.h"

#include "core/config/app_domains.h"
#include "platform/firebase/app/http.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkRequest>

#include <cmath>
#include <limits>

namespace larkspan {

namespace {

const QString kCallFailed = QStringLiteral("The call failed.");
const QString kUnavailable = QStringLiteral("unavailable");
const QString kUnreachable = QStringLiteral("Could not reach the server.");

// Being noreturn lets decodeCallableResponse() end in a call to it without a return value. Omitted
// details are a JSON null, which the exception's constructor turns into undefined.
[[noreturn]] void fail(const QString& code, const QString& message, QJsonValue details = {}) {
  throw WindowsFunctionsException(code, message, std::move(details));
}

// JSON has no form for NaN or infinity, and Qt would write them as null. Returning none refuses
// the call rather than sending a changed value.
std::optional<QJsonValue> jsonNumber(double value) {
  if (!std::isfinite(value))
    return std::nullopt;
  return QJsonValue(value);
}

// One number that cannot be sent refuses the whole list; nothing is skipped or replaced.
template <class T>
std::optional<QJsonValue> numericList(const QVariant& value) {
  QJsonArray array;
  for (const T item : value.value<QList<T>>()) {
    const auto json = jsonNumber(static_cast<double>(item));
    if (!json)
      return std::nullopt;
    array.append(*json);
  }
  return array;
}

// None means "cannot be sent" and travels up through every level, so one bad item refuses the
// whole argument. It differs from a JSON null, which is a valid result. The outermost value has
// depth 0, so items down to depth 64 are converted and one at 65 is refused.
std::optional<QJsonValue> toJson(const QVariant& value, int depth) {
  // Deeper than any argument a feature sends; guards the recursion against a self-made cycle of QVariants.
  if (depth > 64)
    return std::nullopt;
  const int type = value.metaType().id();
  switch (type) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
      return QJsonValue(QJsonValue::Null);
    case QMetaType::Bool:
      return QJsonValue(value.toBool());
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::SChar:
      return QJsonValue(value.toInt());
    // These go through 64 bits because an unsigned int such as 4294967295 does not fit an int.
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::LongLong:
      return QJsonValue(value.toLongLong());
    case QMetaType::ULongLong: {
      const qulonglong number = value.toULongLong();
      // The JSON integer is a signed 64-bit one: 9223372036854775807 passes, and one more is
      // refused instead of turning negative.
      if (number > static_cast<qulonglong>(std::numeric_limits<qint64>::max()))
        return std::nullopt;
      return QJsonValue(static_cast<qint64>(number));
    }
    case QMetaType::Double:
    case QMetaType::Float:
      return jsonNumber(value.toDouble());
    case QMetaType::QString:
      return QJsonValue(value.toString());
    case QMetaType::QStringList:
      return QJsonValue(QJsonArray::fromStringList(value.toStringList()));
    case QMetaType::QVariantList: {
      QJsonArray array;
      for (const QVariant& item : value.toList()) {
        auto json = toJson(item, depth + 1);
        if (!json)
          return std::nullopt;
        array.append(*json);
      }
      return array;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
      QJsonObject object;
      const QVariantMap map = type == QMetaType::QVariantMap ? value.toMap() : QVariantMap();
      // Shared by the map and hash loops below; false at the first item that cannot be sent ends
      // the loop and the conversion.
      const auto add = [&](const QString& key, const QVariant& item) {
        auto json = toJson(item, depth + 1);
        if (!json)
          return false;
        object.insert(key, *json);
        return true;
      };
      if (type == QMetaType::QVariantMap) {
        for (auto it = map.begin(); it != map.end(); ++it) {
          if (!add(it.key(), it.value()))
            return std::nullopt;
        }
      } else {
        const QVariantHash hash = value.toHash();
        for (auto it = hash.begin(); it != hash.end(); ++it) {
          if (!add(it.key(), it.value()))
            return std::nullopt;
        }
      }
      return object;
    }
    case QMetaType::QJsonValue: {
      const QJsonValue json = value.toJsonValue();
      // Undefined is not a JSON value: inserted into an object it would silently remove its key.
      if (json.isUndefined())
        return std::nullopt;
      return json;
    }
    case QMetaType::QJsonObject:
      return QJsonValue(value.toJsonObject());
    case QMetaType::QJsonArray:
      return QJsonValue(value.toJsonArray());
    case QMetaType::QJsonDocument: {
      const QJsonDocument document = value.toJsonDocument();
      if (document.isObject())
        return QJsonValue(document.object());
      if (document.isArray())
        return QJsonValue(document.array());
      // A document that is neither object nor array holds nothing, so it is sent as null.
      return QJsonValue(QJsonValue::Null);
    }
    // The list types below get their type ids at run time, so they cannot be case labels and are
    // compared one by one.
    default:
      break;
  }
  // Typed numeric arrays travel as plain lists.
  if (value.metaType() == QMetaType::fromType<QList<int>>())
    return numericList<int>(value);
  if (value.metaType() == QMetaType::fromType<QList<qint64>>())
    return numericList<qint64>(value);
  if (value.metaType() == QMetaType::fromType<QList<double>>())
    return numericList<double>(value);
  if (value.metaType() == QMetaType::fromType<QList<float>>())
    return numericList<float>(value);
  if (value.metaType() == QMetaType::fromType<QList<quint8>>())
    return numericList<quint8>(value);
  // Any other type, a QByteArray or QDateTime for instance, is refused rather than turned into
  // text by a guess.
  return std::nullopt;
}

}  // namespace

// Null details become undefined, so a reply with "details": null and one without the key look the
// same to callers.
WindowsFunctionsException::WindowsFunctionsException(QString code, QString message, QJsonValue details)
    : fb::Exception(QStringLiteral("functions"), std::move(code), std::move(message)),
      details_(details.isNull() ? QJsonValue(QJsonValue::Undefined) : std::move(details)) {}

// Empty when the details are not an object or their "reason" is not text, since Qt's conversions
// then give empty values.
QString WindowsFunctionsException::reason() const {
  return details_.toObject().value(QStringLiteral("reason")).toString();
}

FunctionsHost FunctionsHost::forEndpoints(const fb::ServiceEndpoints& endpoints) {
  return FunctionsHost{.domain = AppDomains::functionsDomain(),
                       .emulatorHost = endpoints.functionsEmulatorHost};
}

// httpsCallable() uses shared_from_this(), which needs the object to be owned by a shared_ptr, as
// it is here.
std::shared_ptr<WindowsFunctions> WindowsFunctions::create(IdTokenFunction tokens, QString projectId,
                                                           Options options) {
  return std::make_shared<WindowsFunctions>(Private{}, std::move(tokens), std::move(projectId),
                                            std::move(options));
}

// host_ reads app_ because options.app has been moved from by then, so app_ must be declared
// before host_ in the class. An explicit host wins over the app's endpoints, and the built-in
// endpoints serve when there is neither.
WindowsFunctions::WindowsFunctions(Private, IdTokenFunction tokens, QString projectId, Options options)
    : tokens_(std::move(tokens)),
      projectId_(std::move(projectId)),
      app_(std::move(options.app)),
      network_(options.network ? std::move(options.network) : std::make_shared<QNetworkAccessManager>()),
      region_(options.region.isEmpty() ? QStringLiteral("us-central1") : std::move(options.region)),
      host_(options.host ? *options.host
                         : FunctionsHost::forEndpoints(app_ ? app_->endpoints() : fb::builtInEndpoints())) {}

// Shares this object's token source and network. With an app, the project comes from it and the
// host stays unset, so the constructor takes the app's endpoints; without one, this object's
// project and host carry over. An empty region gives the constructor's default, not this object's
// region.
std::shared_ptr<WindowsFunctions> WindowsFunctions::delegateFor(std::shared_ptr<fb::App> app,
                                                                QString region) const {
  QString projectId = app ? app->options().projectId : projectId_;
  std::optional<FunctionsHost> host;
  if (!app)
    host = host_;
  return create(
      tokens_, std::move(projectId),
      Options{.app = std::move(app), .network = network_, .region = std::move(region), .host = host});
}

WindowsCallable WindowsFunctions::httpsCallable(QString name,
                                                std::optional<HttpsCallableOptions> options) const {
  return WindowsCallable(shared_from_this(), std::move(name), options.value_or(HttpsCallableOptions{}));
}

// The name is percent-encoded to stay a single path segment: "a/b" becomes "a%2Fb".
QUrl WindowsFunctions::endpoint(const QString& name) const {
  const QString segment = QString::fromLatin1(QUrl::toPercentEncoding(name));
  if (!host_.emulatorHost.isEmpty()) {
    // All four values go into one arg() call, which replaces the markers in a single pass. Chained
    // calls could take the "%2" of an encoded "%2F" for a marker.
    return QUrl(QStringLiteral("http://%1/%2/%3/%4")
                    .arg(host_.emulatorHost, QString::fromLatin1(QUrl::toPercentEncoding(projectId_)),
                         QString::fromLatin1(QUrl::toPercentEncoding(region_)), segment),
                QUrl::StrictMode);
  }
  QUrl url;
  url.setScheme(QStringLiteral("https"));
  url.setHost(region_ + QLatin1Char('-') + projectId_ + QLatin1Char('.') + host_.domain);
  // Strict mode takes the segment as already encoded; the default mode would encode its percent
  // sign again, turning "%2F" into "%252F".
  url.setPath(QLatin1Char('/') + segment, QUrl::StrictMode);
  return url;
}

WindowsCallable::WindowsCallable(std::shared_ptr<const WindowsFunctions> functions, QString name,
                                 HttpsCallableOptions options)
    : functions_(std::move(functions)), name_(std::move(name)), options_(options) {}

QCoro::Task<QJsonValue> WindowsCallable::call(QVariant arguments) const {
  // Copies: the callable may be a temporary that is gone when the coroutine resumes.
  const std::shared_ptr<const WindowsFunctions> functions = functions_;
  const HttpsCallableOptions options = options_;
  const QUrl url = functions->endpoint(name_);

  // Converted before the token is fetched, so arguments that cannot be sent fail without any
  // waiting.
  const std::optional<QJsonValue> data = callableArgumentsJson(arguments);
  if (!data) {
    // A call that can never be sent is the caller's fault, not the network's: retrying it would not help.
    fail(QStringLiteral("invalid-argument"), QStringLiteral("The call's arguments cannot be sent."));
  }
  const QByteArray body =
      QJsonDocument(QJsonObject{{QStringLiteral("data"), *data}}).toJson(QJsonDocument::Compact);

  // The token is asked for anew on each call. With no token source, or an empty token, the request
  // goes out without an Authorization header.
  QString token;
  if (functions->tokens())
    token = co_await functions->tokens()();

  QNetworkRequest request(url);
  request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json; charset=utf-8"));
  if (!token.isEmpty())
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());

  const fb::http::Response response =
      co_await fb::http::send(*functions->network(), request, "POST", body, options.timeout);
  // Tested before the transport failure, so a response marked as both is reported as a time-out.
  if (response.timedOut)
    fail(QStringLiteral("deadline-exceeded"), QStringLiteral("The call took too long."));
  if (response.transportFailed())
    fail(kUnavailable, kUnreachable);

  // Decoded for every HTTP status, because error replies carry their code and message in the body
  // too.
  const std::optional<QString> text = fb::http::decodeText(response.contentType, response.body);
  if (!text)
    throw CallableReplyFormatError("The reply is not valid in the charset it names.");
  co_return decodeCallableResponse(response.status, *text);
}

// An invalid QVariant converts to null, so a call without arguments still sends a "data" key.
std::optional<QJsonValue> callableArgumentsJson(const QVariant& arguments) {
  return toJson(arguments, 0);
}

// An "error" object wins over everything, even with status 200: {"error":{"status":"NOT_FOUND"}}
// throws "not-found" with the general message. Otherwise a result needs status 200 and the
// "result" key. Whatever is left, including a body that is not JSON, fails with a code taken from
// the HTTP status.
QJsonValue decodeCallableResponse(int httpStatus, const QString& text) {
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
  const bool isObject = error.error == QJsonParseError::NoError && document.isObject();
  const QJsonObject body = isObject ? document.object() : QJsonObject();

  if (isObject && body.value(QStringLiteral("error")).isObject()) {
    const QJsonObject failure = body.value(QStringLiteral("error")).toObject();
    const QJsonValue message = failure.value(QStringLiteral("message"));
    // Null is a value, not an absent message: only text or no key at all is read.
    if (!message.isString() && !message.isUndefined())
      throw CallableReplyFormatError("The error's message is not text.");
    fail(callableCode(failure.value(QStringLiteral("status")), httpStatus),
         message.isString() ? message.toString() : kCallFailed, failure.value(QStringLiteral("details")));
  }
  // Tests for the key, not its value, so {"result":null} is a success that returns null.
  if (httpStatus == 200 && isObject && body.contains(QStringLiteral("result")))
    return body.value(QStringLiteral("result"));
  fail(callableCode(QJsonValue::Undefined, httpStatus), kCallFailed);
}

QString callableCode(const QJsonValue& status, int httpStatus) {
  // The body's status is preferred as the more exact one: "RESOURCE_EXHAUSTED" becomes
  // "resource-exhausted". It is not checked against a list, so an unfamiliar status passes through
  // in the same form.
  if (status.isString() && !status.toString().isEmpty())
    return status.toString().toLower().replace(QLatin1Char('_'), QLatin1Char('-'));
  switch (httpStatus) {
    case 400:
      return QStringLiteral("invalid-argument");
    case 401:
      return QStringLiteral("unauthenticated");
    case 403:
      return QStringLiteral("permission-denied");
    case 404:
      return QStringLiteral("not-found");
    case 409:
      return QStringLiteral("already-exists");
    case 429:
      return QStringLiteral("resource-exhausted");
    case 499:
      return QStringLiteral("cancelled");
    case 501:
      return QStringLiteral("unimplemented");
    case 503:
      return QStringLiteral("unavailable");
    case 504:
      return QStringLiteral("deadline-exceeded");
    // Also reached with 200, when a reply had neither an error object nor a result.
    default:
      return QStringLiteral("internal");
  }
}

}  // namespace larkspan
