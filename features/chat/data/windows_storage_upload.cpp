/*
 * Uploads one object to the storage service in a resumable session and checks whether an object is
 * there. An upload settles its source and size, opens a session with a POST that describes the
 * object, then posts the content in order to the address the service returned, one chunk per
 * request. The size measured at the beginning bounds the chunks and is compared with the size in
 * the final answer. Requests of both kinds go through one function that adds the token, limits the
 * time and turns a bad status into an error. Progress and completion are separate: a failure
 * reaches the caller through the completion, while the progress stream just closes.
 */
#include "features/chat/data/windows_storage_upload.h"

#include "features/chat/domain/chat_failure.h"

#include <qcoro/qcoronetworkreply.h>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>
#include <QUrlQuery>

namespace larkspan {

namespace {

// Failures of the transport (time limit, I/O, aborted) as the storage code they become.
struct TransportFailure {};

// Asked only for statuses outside 200 to 299. Redirects are not followed, so a 302 arrives here
// and becomes "unknown", as does a 412; a 503 becomes "retry-limit-exceeded", the code a timeout
// also gets.
QString codeForStatus(int status) {
  if (status == 401)
    return QStringLiteral("unauthenticated");
  if (status == 403)
    return QStringLiteral("unauthorized");
  if (status == 404)
    return QStringLiteral("object-not-found");
  if (status == 408 || status == 429 || status >= 500)
    return QStringLiteral("retry-limit-exceeded");
  return QStringLiteral("unknown");
}

// The name must be given in lower case, because request() stores the names that way. A header that
// is absent gives an empty value, which fails the comparisons made with it.
QByteArray header(const WindowsStorageUpload::Response& response, const char* name) {
  return response.headers.value(QByteArray(name));
}

QString bodyText(const WindowsStorageUpload::Response& response) {
  // By the charset of the content type; UTF-8 when it names none.
  QByteArray charset = "utf-8";
  const QByteArray type = header(response, "content-type");
  // The search runs on a lower-case copy, but the value is cut from the original; both have the
  // same length, so the index fits. In "application/json; charset=UTF-8" it is 18, and the text
  // from 26 on is "UTF-8".
  const qsizetype at = type.toLower().indexOf("charset=");
  if (at >= 0)
    charset = type.mid(at + 8).split(';').first().trimmed();
  QStringDecoder decoder(charset.constData());
  if (!decoder.isValid())
    throw StorageUploadError(QStringLiteral("unknown"));
  QString text = decoder.decode(response.body);
  // Asked only after the result has become a QString, since that conversion is what runs the
  // decoder and sets the error.
  if (decoder.hasError())
    throw StorageUploadError(QStringLiteral("unknown"));
  return text;
}

}  // namespace

StorageUploadError::StorageUploadError(const QString& code)
    : fb::Exception(QStringLiteral("storage"), code, QStringLiteral("The upload could not finish.")) {}

WindowsStorageUpload::WindowsStorageUpload(std::shared_ptr<QNetworkAccessManager> network, TokenSource tokens,
                                           QUrl baseAddress, std::chrono::milliseconds timeLimit)
    : network_(std::move(network)),
      tokens_(std::move(tokens)),
      base_(std::move(baseAddress)),
      timeLimit_(timeLimit) {}

// The object name is encoded whole, so its slashes stay inside one path segment: "a/b.png" ends
// the path as "/o/a%2Fb.png". Any path of the base address is replaced.
QUrl WindowsStorageUpload::objectUrl(const QString& bucket, const QString& objectName) const {
  QUrl url = base_;
  const QString path = QStringLiteral("/v0/b/") + QString::fromLatin1(QUrl::toPercentEncoding(bucket)) +
                       QStringLiteral("/o/") + QString::fromLatin1(QUrl::toPercentEncoding(objectName));
  url.setPath(path, QUrl::StrictMode);
  return url;
}

QCoro::Task<WindowsStorageUpload::Response> WindowsStorageUpload::request(QNetworkRequest request,
                                                                          QByteArray verb, QByteArray body) {
  // Keeps the uploader alive across the waits below, even if its owner lets go. The object must
  // already be held by a shared_ptr, or this throws.
  auto self = shared_from_this();
  const std::optional<QString> token = co_await tokens_();
  if (!token || token->isEmpty())
    throw StorageUploadError(QStringLiteral("unauthenticated"));
  request.setRawHeader("Authorization", "Firebase " + token->toUtf8());
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  QNetworkReply* raw = network_->sendCustomRequest(request, verb, body);
  // The coroutine can be resumed from the reply's own signal, where deleting the reply directly is
  // not allowed, so it is left to the event loop.
  std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(raw,
                                                                 [](QNetworkReply* r) { r->deleteLater(); });
  QTimer limit;
  limit.setSingleShot(true);
  bool timedOut = false;
  QObject::connect(&limit, &QTimer::timeout, raw, [&timedOut, raw] {
    // Set before abort(), which finishes the reply and may resume the waiting coroutine at once.
    timedOut = true;
    raw->abort();
  });
  limit.start(timeLimit_);
  // One second longer than the timer, so that normally the timer ends the request, and this wait
  // is only the backstop: 121 s for a limit of 120 s.
  co_await qCoro(raw).waitForFinished(std::chrono::milliseconds(timeLimit_) + std::chrono::seconds(1));
  limit.stop();
  // Without an HTTP answer the attribute is missing and the status is 0, which counts as a
  // transport failure below.
  const int status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (timedOut || !raw->isFinished() || status == 0)
    throw StorageUploadError(QStringLiteral("retry-limit-exceeded"));
  Response response;
  response.status = status;
  for (const auto& [name, value] : raw->rawHeaderPairs())
    response.headers.insert(name.toLower(), value);
  response.body = raw->readAll();
  if (status < 200 || status > 299)
    throw StorageUploadError(codeForStatus(status));
  co_return response;
}

// The session address comes from an answer, and each chunk sent to it carries the token, so it has
// to be on the base address's scheme, host and port. A port left out counts as the default: with
// an https base, no port and 443 match. Path and query are free.
bool WindowsStorageUpload::acceptableSession(const QUrl& session) const {
  return session.isValid() && !session.authority().isEmpty() && session.scheme() == base_.scheme() &&
         session.host() == base_.host() &&
         session.port(base_.scheme() == "https" ? 443 : 80) ==
             base_.port(base_.scheme() == "https" ? 443 : 80) &&
         session.userInfo().isEmpty() && !session.hasFragment();
}

OriginalUpload WindowsStorageUpload::start(QString bucket, std::optional<QByteArray> bytes,
                                           StorageObjectMetadata metadata, QString objectName,
                                           std::optional<QString> localPath,
                                           std::optional<qint64> expectedBytes) {
  auto progress = std::make_shared<state::StreamController<double>>();
  // The coroutine outlives this call, so it gets its own copies and a shared pointer to the
  // uploader. Even an early failure, such as a missing file, lands in the completion instead of
  // being thrown from here.
  auto completion = std::make_shared<QCoro::Task<void>>(
      run(shared_from_this(), std::move(bucket), std::move(bytes), std::move(metadata), std::move(objectName),
          std::move(localPath), expectedBytes, progress));
  return {progress, completion};
}

QCoro::Task<void> WindowsStorageUpload::run(std::shared_ptr<WindowsStorageUpload> self, QString bucket,
                                            std::optional<QByteArray> bytes, StorageObjectMetadata metadata,
                                            QString objectName, std::optional<QString> localPath,
                                            std::optional<qint64> expectedBytes,
                                            std::shared_ptr<state::StreamController<double>> progress) {
  // Declared outside the try block so that the file can be closed after a failure and before the
  // stream. When both sources are given, the bytes win and no file is opened.
  std::unique_ptr<QFile> file;
  std::exception_ptr failure;
  try {
    if (!bytes && !localPath)
      throw ChatFailure::fileMissing();
    qint64 size = 0;
    if (bytes) {
      size = bytes->size();
    } else {
      file = std::make_unique<QFile>(*localPath);
      if (!file->open(QIODevice::ReadOnly))
        throw ChatFailure::fileUnreadable();
      size = file->size();
    }
    // With a size of 0 the chunk loop would not run once, and the session would never be
    // finalized.
    if (size < 1)
      throw ChatFailure::fileEmpty();
    if (expectedBytes && size != *expectedBytes)
      throw ChatFailure::fileChanged();

    // Start the session.
    QUrl startUrl = base_;
    startUrl.setPath(QStringLiteral("/v0/b/") + QString::fromLatin1(QUrl::toPercentEncoding(bucket)) +
                         QStringLiteral("/o"),
                     QUrl::StrictMode);
    QUrlQuery query;
    // Encoded beforehand because QUrlQuery would not protect every separator itself: "a+b&c" goes
    // out as "a%2Bb%26c" and stays one value.
    query.addQueryItem(QStringLiteral("name"), QString::fromLatin1(QUrl::toPercentEncoding(objectName)));
    startUrl.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
    QNetworkRequest startRequest(startUrl);
    startRequest.setRawHeader("Content-Type", "application/json; charset=utf-8");
    startRequest.setRawHeader("X-Goog-Upload-Protocol", "resumable");
    startRequest.setRawHeader("X-Goog-Upload-Command", "start");
    startRequest.setRawHeader("X-Goog-Upload-Header-Content-Length", QByteArray::number(size));
    startRequest.setRawHeader("X-Goog-Upload-Header-Content-Type", metadata.contentType.toUtf8());
    // Members in the order the service documents: name, size (as text), content type, then the optional ones.
    QByteArray startBody =
        "{\"name\":" + QJsonDocument(QJsonObject{{"n", objectName}}).toJson(QJsonDocument::Compact).mid(5);
    // Qt does the JSON escaping: of {"n":"a.png"}, mid(5) drops {"n": and this drops the closing
    // brace, leaving "a.png" with its quotes. The members are joined by hand because QJsonObject
    // would sort them by key.
    startBody.chop(1);
    startBody +=
        ",\"size\":\"" + QByteArray::number(size) + "\",\"contentType\":" +
        QJsonDocument(QJsonObject{{"n", metadata.contentType}}).toJson(QJsonDocument::Compact).mid(5);
    startBody.chop(1);
    if (metadata.contentDisposition) {
      QByteArray disposition = QJsonDocument(QJsonObject{{"n", *metadata.contentDisposition}})
                                   .toJson(QJsonDocument::Compact)
                                   .mid(5);
      disposition.chop(1);
      startBody += ",\"contentDisposition\":" + disposition;
    }
    if (metadata.customMetadata) {
      QJsonObject custom;
      for (auto it = metadata.customMetadata->begin(); it != metadata.customMetadata->end(); ++it)
        custom.insert(it.key(), it.value());
      startBody += ",\"metadata\":" + QJsonDocument(custom).toJson(QJsonDocument::Compact);
    }
    startBody += "}";
    const Response started = co_await request(startRequest, "POST", startBody);
    const QUrl session = QUrl(QString::fromUtf8(header(started, "x-goog-upload-url")), QUrl::StrictMode);
    // A missing address header gives an empty URL, which is refused here as well.
    if (header(started, "x-goog-upload-status") != "active" || !acceptableSession(session))
      throw StorageUploadError(QStringLiteral("unknown"));
    progress->add(0.0);

    QByteArray chunk;
    // For 2,500,000 bytes the offsets are 0, 1,048,576 and 2,097,152, and the last chunk has
    // 402,848 bytes. An exact multiple finalizes with its last full chunk, so no empty request
    // follows.
    for (qint64 offset = 0; offset < size;) {
      const qint64 length = std::min(kChunkBytes, size - offset);
      const qint64 end = offset + length;
      const bool last = end == size;
      if (bytes) {
        // A view without a copy; it stays valid because the bytes live in this coroutine until the
        // upload ends.
        chunk = QByteArray::fromRawData(bytes->constData() + offset, length);
      } else {
        chunk = file->read(length);
        // A short read without a file error means the file shrank after its size was taken. Bytes
        // appended since then are not read.
        if (chunk.size() < length) {
          if (file->error() != QFileDevice::NoError)
            throw ChatFailure::fileUnreadable();
          throw ChatFailure::fileChanged();
        }
      }
      QNetworkRequest put(session);
      put.setRawHeader("Content-Type", "application/octet-stream");
      put.setRawHeader("X-Goog-Upload-Command", last ? "upload, finalize" : "upload");
      put.setRawHeader("X-Goog-Upload-Offset", QByteArray::number(offset));
      const Response answer = co_await request(put, "POST", chunk);
      // Frees the chunk before the next read, which would otherwise allocate its buffer while the
      // old one is still held.
      chunk.clear();
      if (header(answer, "x-goog-upload-status") != (last ? "final" : "active"))
        throw StorageUploadError(QStringLiteral("unknown"));
      if (last) {
        const QJsonDocument document = QJsonDocument::fromJson(bodyText(answer).toUtf8());
        if (!document.isObject())
          throw StorageUploadError(QStringLiteral("unknown"));
        const QJsonObject object = document.object();
        const QJsonValue reported = object.value(QStringLiteral("size"));
        // The size may come as a number or as text; both are compared as text. A missing one
        // becomes empty and fails.
        const QString sizeText =
            reported.isDouble() ? QString::number(reported.toInteger()) : reported.toString();
        if (object.value(QStringLiteral("name")).toString() != objectName ||
            object.value(QStringLiteral("bucket")).toString() != bucket || sizeText != QString::number(size))
          throw StorageUploadError(QStringLiteral("unknown"));
      }
      progress->add(static_cast<double>(end) / static_cast<double>(size));
      offset = end;
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // Closed in this order on every ending: the file, then the progress stream, then the completion.
  file.reset();
  // Closes without an error after a failure too, so a listener must look at the completion to
  // learn how the upload ended.
  progress->close();
  if (failure)
    std::rethrow_exception(failure);
}

// Only a 404 means no. A refused token or a timeout is passed on, so that it is not mistaken for a
// missing object.
QCoro::Task<bool> WindowsStorageUpload::exists(QString bucket, QString objectName) {
  auto self = shared_from_this();
  try {
    co_await request(QNetworkRequest(objectUrl(bucket, objectName)), "GET", QByteArray());
  } catch (const StorageUploadError& error) {
    if (error.code() == QLatin1String("object-not-found"))
      co_return false;
    throw;
  }
  co_return true;
}

QString attachmentDisposition(const QString& fileName) {
  QString fallback;
  // Works on UTF-16 units, so "ß" becomes one underscore and an emoji outside the basic plane two.
  for (QChar c : fileName)
    fallback += (c.unicode() >= 0x20 && c.unicode() < 0x7F && c != '"' && c != '\\') ? c : QChar('_');
  // Both values go into one arg() call: with chained calls, a "%20" in the encoded name or a "%2"
  // in the fallback could be taken for a placeholder.
  return QStringLiteral("attachment; filename=\"%1\"; filename*=UTF-8''%2")
      .arg(fallback, QString::fromLatin1(QUrl::toPercentEncoding(fileName)));
}

}  // namespace larkspan
