/*
 * Turns each storage operation into HTTP requests and the JSON replies into FullMetadata. Requests
 * are built by requestFor(), which adds the credential, and go through the local send(), which
 * lets only 2xx replies pass. Where metadata is expected, bodyOf() then decodes the reply and
 * rest::parseMetadata() checks it field by field. Upload takes two requests, the second to an
 * address named by the reply to the first, while metadata and remove take one each. Failures of
 * transport, status or content all surface as StorageException.
 */
#include "platform/firebase/storage/rest_storage_backend.h"

#include "platform/firebase/app/http.h"
#include "platform/firebase/storage/storage_exception.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QRandomGenerator>

namespace fb::storage {

namespace {

// Shared by the reply checks below: the argument names the field or the reason, and the code is
// "unknown" in each case.
StorageException unreadable(const QString& what) {
  return StorageException(
      QStringLiteral("unknown"),
      QStringLiteral("The storage service sent a reply that cannot be read (%1).").arg(what));
}

// One exchange; a transport failure or a refusal becomes the StorageException it stands for.
QCoro::Task<http::Response> send(QNetworkAccessManager& network, QNetworkRequest request, QByteArray verb,
                                 QByteArray body, std::chrono::milliseconds timeout) {
  http::Response response = co_await http::send(network, request, verb, body, timeout);
  if (response.transportFailed()) {
    // The same code that fromHttpStatus() gives for 408, 429 and 5xx, so a caller can treat an
    // unreachable service and an overloaded one alike.
    throw StorageException(QStringLiteral("retry-limit-exceeded"),
                           response.timedOut ? QStringLiteral("The storage service did not answer in time.")
                                             : QStringLiteral("The storage service cannot be reached."));
  }
  if (response.status < 200 || response.status > 299) {
    const std::optional<QString> text = http::decodeText(response.contentType, response.body);
    // The error text is optional. If the body cannot be decoded, is not JSON or lacks
    // error.message, each lookup yields an empty value, message becomes an empty string, and the
    // exception still carries the status.
    const QJsonDocument document = text ? QJsonDocument::fromJson(text->toUtf8()) : QJsonDocument();
    const QJsonValue message =
        document.object().value(QLatin1String("error")).toObject().value(QLatin1String("message"));
    throw StorageException::fromHttpStatus(response.status, message.toString());
  }
  co_return response;
}

// Decodes by the reply's declared charset before parsing, since QJsonDocument reads UTF-8 only. An
// empty body or a JSON array is rejected here, so callers always get an object.
QJsonObject bodyOf(const http::Response& response) {
  const std::optional<QString> text = http::decodeText(response.contentType, response.body);
  if (!text)
    throw unreadable(QStringLiteral("not valid in its charset"));
  const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8());
  if (!document.isObject())
    throw unreadable(QStringLiteral("not a JSON object"));
  return document.object();
}

QNetworkRequest requestFor(const QUrl& url, const QString& idToken) {
  QNetworkRequest request(url);
  // Without a token the header is left out altogether rather than sent with an empty credential.
  if (!idToken.isEmpty())
    request.setRawHeader("Authorization", "Firebase " + idToken.toUtf8());
  return request;
}

std::optional<QString> optionalString(const QJsonObject& object, const char* key) {
  const QJsonValue value = object.value(QLatin1String(key));
  // Absent and null both mean "not set". Any other type than a string is a malformed reply and
  // throws, naming the key.
  if (value.isUndefined() || value.isNull())
    return std::nullopt;
  if (!value.isString())
    throw unreadable(QLatin1String(key));
  return value.toString();
}

// The service writes 64-bit numbers as decimal strings.
qint64 integer(const QJsonObject& object, const char* key) {
  const QJsonValue value = object.value(QLatin1String(key));
  // An absent number reads as 0. A null is not undefined, so it falls through both type checks
  // with ok still false and throws.
  if (value.isUndefined())
    return 0;
  bool ok = false;
  qint64 number = 0;
  if (value.isString()) {
    number = value.toString().toLongLong(&ok);
  } else if (value.isDouble()) {
    // Plain JSON numbers are accepted too, but they pass through a double: whole numbers are exact
    // up to 2^53, and a fraction is cut off, 12.9 giving 12.
    number = qint64(value.toDouble());
    ok = true;
  }
  if (!ok)
    throw unreadable(QLatin1String(key));
  return number;
}

QDateTime time(const QJsonObject& object, const char* key) {
  const std::optional<QString> text = optionalString(object, key);
  // A missing time gives an invalid QDateTime, while text that is present but does not parse
  // throws.
  if (!text)
    return {};
  const QDateTime parsed = QDateTime::fromString(*text, Qt::ISODateWithMs);
  if (!parsed.isValid())
    throw unreadable(QLatin1String(key));
  return parsed;
}

QJsonObject metadataResource(const QString& path, const SettableMetadata& metadata) {
  // Only fields that hold a value are written, so an unset one is absent from the JSON. A field
  // set to an empty string is still sent.
  QJsonObject resource{{"name", path}};
  const auto put = [&resource](const char* key, const std::optional<QString>& value) {
    if (value)
      resource.insert(QLatin1String(key), *value);
  };
  put("contentType", metadata.contentType);
  put("cacheControl", metadata.cacheControl);
  put("contentDisposition", metadata.contentDisposition);
  put("contentEncoding", metadata.contentEncoding);
  put("contentLanguage", metadata.contentLanguage);
  if (!metadata.customMetadata.isEmpty()) {
    QJsonObject custom;
    for (auto it = metadata.customMetadata.begin(); it != metadata.customMetadata.end(); ++it) {
      custom.insert(it.key(), it.value());
    }
    // Custom entries sit in a nested object called "metadata", the same key that parseMetadata()
    // reads them back from.
    resource.insert(QStringLiteral("metadata"), custom);
  }
  return resource;
}

}  // namespace

namespace rest {

FullMetadata parseMetadata(const QJsonObject& object, const QString& bucket, const QString& path) {
  FullMetadata metadata;
  metadata.bucket = optionalString(object, "bucket").value_or(QString());
  metadata.fullPath = optionalString(object, "name").value_or(QString());
  // A reply about another object must not be passed off as the one asked for. The comparison is
  // exact, and since missing fields were read as empty strings, a reply without bucket or name
  // fails here too unless the caller asked for an empty one.
  if (metadata.bucket != bucket || metadata.fullPath != path) {
    throw unreadable(QStringLiteral("it describes another object"));
  }
  metadata.name = path.section(QLatin1Char('/'), -1);
  metadata.size = integer(object, "size");
  metadata.generation = integer(object, "generation");
  metadata.metageneration = integer(object, "metageneration");
  metadata.timeCreated = time(object, "timeCreated");
  metadata.updated = time(object, "updated");
  metadata.md5Hash = optionalString(object, "md5Hash").value_or(QString());
  metadata.contentType = optionalString(object, "contentType");
  metadata.cacheControl = optionalString(object, "cacheControl");
  metadata.contentDisposition = optionalString(object, "contentDisposition");
  metadata.contentEncoding = optionalString(object, "contentEncoding");
  metadata.contentLanguage = optionalString(object, "contentLanguage");
  const QJsonValue custom = object.value(QLatin1String("metadata"));
  if (custom.isObject()) {
    const QJsonObject entries = custom.toObject();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
      // One entry that is not a string rejects the whole reply, rather than dropping that entry
      // unnoticed.
      if (!it.value().isString())
        throw unreadable(QStringLiteral("metadata"));
      metadata.customMetadata.insert(it.key(), it.value().toString());
    }
  } else if (!custom.isUndefined() && !custom.isNull()) {
    throw unreadable(QStringLiteral("metadata"));
  }
  const std::optional<QString> tokens = optionalString(object, "downloadTokens");
  // The tokens arrive as one comma-separated string: "t1,t2" gives two entries, and an empty
  // string gives none because empty parts are skipped.
  if (tokens)
    metadata.downloadTokens = tokens->split(QLatin1Char(','), Qt::SkipEmptyParts);
  return metadata;
}

}  // namespace rest

RestStorageBackend::RestStorageBackend(QNetworkAccessManager& network, QUrl baseUrl,
                                       std::chrono::milliseconds timeout)
    : network_(network), baseUrl_(std::move(baseUrl)), timeout_(timeout) {}

QUrl RestStorageBackend::objectUrl(const QString& bucket, const QString& path) const {
  QUrl url = baseUrl_;
  // The slashes inside the path must be encoded, or the service would see several segments:
  // "users/u1/a.jpg" becomes "users%2Fu1%2Fa.jpg". StrictMode takes the text as already encoded;
  // setPath()'s default mode would encode the percent signs again and turn "%2F" into "%252F".
  url.setPath(QStringLiteral("/v0/b/") + QString::fromLatin1(QUrl::toPercentEncoding(bucket)) +
                  QStringLiteral("/o/") + QString::fromLatin1(QUrl::toPercentEncoding(path)),
              QUrl::StrictMode);
  return url;
}

QCoro::Task<FullMetadata> RestStorageBackend::upload(QString bucket, QString path, QByteArray data,
                                                     SettableMetadata metadata, QString idToken) {
  QUrl startUrl = baseUrl_;
  startUrl.setPath(
      QStringLiteral("/v0/b/") + QString::fromLatin1(QUrl::toPercentEncoding(bucket)) + QStringLiteral("/o"),
      QUrl::StrictMode);
  // Encoding the name keeps characters such as "&" from starting another query parameter: "a&b" is
  // sent as "a%26b".
  startUrl.setQuery(QStringLiteral("name=") + QString::fromLatin1(QUrl::toPercentEncoding(path)),
                    QUrl::StrictMode);
  // Taken before the first co_await, so the rest of the coroutine does not read members and the
  // backend may be gone when a reply arrives. The network manager is only referenced and must
  // still exist.
  const QUrl base = baseUrl_;
  QNetworkAccessManager& network = network_;
  const auto timeout = timeout_;

  // A resumable session, started with the metadata and finished with the bytes in one chunk.
  const QByteArray contentType =
      metadata.contentType.value_or(QStringLiteral("application/octet-stream")).toUtf8();
  QJsonObject resource = metadataResource(path, metadata);
  // Written as a decimal string, the form in which integer() expects 64-bit numbers from the
  // service.
  resource.insert(QStringLiteral("size"), QString::number(data.size()));
  // Overwrites what metadataResource() put there, or adds the default when no type was given, so
  // the resource and the upload header below name the same type.
  resource.insert(QStringLiteral("contentType"), QString::fromUtf8(contentType));
  QNetworkRequest start = requestFor(startUrl, idToken);
  start.setHeader(QNetworkRequest::ContentTypeHeader, "application/json; charset=utf-8");
  start.setRawHeader("X-Goog-Upload-Protocol", "resumable");
  start.setRawHeader("X-Goog-Upload-Command", "start");
  // Describes the object's bytes that follow in the second request, not the JSON body of this one.
  start.setRawHeader("X-Goog-Upload-Header-Content-Length", QByteArray::number(data.size()));
  start.setRawHeader("X-Goog-Upload-Header-Content-Type", contentType);
  const QByteArray startBody = QJsonDocument(resource).toJson(QJsonDocument::Compact);
  const http::Response started = co_await send(network, start, "POST", startBody, timeout);

  // The session address carries the credential on to wherever it points: only ever to the same service.
  const QUrl session(QString::fromLatin1(started.header("X-Goog-Upload-URL")));
  if (!session.isValid() || session.scheme() != base.scheme() || session.host() != base.host() ||
      session.port(base.scheme() == QLatin1String("https") ? 443 : 80) !=
          base.port(base.scheme() == QLatin1String("https") ? 443 : 80)) {
    throw unreadable(QStringLiteral("no usable upload session address"));
  }
  QNetworkRequest finish = requestFor(session, idToken);
  // The type of this request's body only; the object's own type was already given when the session
  // started.
  finish.setHeader(QNetworkRequest::ContentTypeHeader, "application/octet-stream");
  // Sends the bytes and closes the session in one command, which is why the offset is 0 and data
  // goes out whole. Empty data takes the same path.
  finish.setRawHeader("X-Goog-Upload-Command", "upload, finalize");
  finish.setRawHeader("X-Goog-Upload-Offset", "0");
  const http::Response finished = co_await send(network, finish, "POST", data, timeout);
  co_return rest::parseMetadata(bodyOf(finished), bucket, path);
}

QCoro::Task<FullMetadata> RestStorageBackend::metadata(QString bucket, QString path, QString idToken) {
  // The members are read while the request is being built, before the coroutine suspends; nothing
  // after the reply touches this object.
  const http::Response response =
      co_await send(network_, requestFor(objectUrl(bucket, path), idToken), "GET", QByteArray(), timeout_);
  co_return rest::parseMetadata(bodyOf(response), bucket, path);
}

QCoro::Task<void> RestStorageBackend::remove(QString bucket, QString path, QString idToken) {
  // Any 2xx status counts as done and the reply body is not read. A 404 is thrown by send() as
  // "object-not-found".
  co_await send(network_, requestFor(objectUrl(bucket, path), idToken), "DELETE", QByteArray(), timeout_);
}

}  // namespace fb::storage
