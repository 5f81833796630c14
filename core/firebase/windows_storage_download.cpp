/*
 * Looks up an object's metadata over HTTP and builds a download address from the first download
 * token in the reply. A lookup first waits a limited time for the user's ID token, then sends one
 * GET, then checks that the reply describes the object asked for. Refusals and unusable replies
 * end in a StorageException with one fixed message and a code that tells them apart, while an
 * error thrown by the token source passes through unchanged.
 */
#include "core/firebase/windows_storage_download.h"

#include "platform/firebase/app/http.h"
#include "platform/firebase/storage/storage_exception.h"

#include <qcoro/qcorosignal.h>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTimer>

#include <exception>

namespace larkspan {

namespace {

[[noreturn]] void fail(const QString& code, int httpStatus = 0) {
  throw fb::storage::StorageException(code, QStringLiteral("The download link could not be loaded."),
                                      httpStatus);
}

// Statuses that may pass with time (408, 429 and 500 upwards) share one code; others without a
// case of their own, such as 400 or a redirect, become "unknown".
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

// Slashes are encoded too, so the object path a/b.png becomes a%2Fb.png and stays a single segment
// of the address.
QString segment(const QString& text) {
  return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// The token, or nullopt when the source has not answered within the limit. The source runs on; a late
// answer is dropped.
class TokenRace : public QObject {
  Q_OBJECT

 public:
  std::optional<QString> token;
  std::exception_ptr error;
  // Tells a real answer from a time-out: the timer emits the same signal but leaves this false.
  bool settled = false;

  void settle() {
    settled = true;
    emit done();
  }

 signals:
  void done();
};

// Both parameters are copies held in the coroutine frame, so a source that answers after the
// time-out still has a live race to write to. Its exception is stored rather than thrown, because
// nobody awaits this task.
QCoro::Task<void> driveToken(IdTokenFunction tokens, std::shared_ptr<TokenRace> race) {
  try {
    race->token = co_await tokens();
  } catch (...) {
    race->error = std::current_exception();
  }
  race->settle();
}

QCoro::Task<std::optional<QString>> tokenWithin(const IdTokenFunction& tokens,
                                                std::chrono::milliseconds limit) {
  auto race = std::make_shared<TokenRace>();
  driveToken(tokens, race);
  // A source that answers without suspending has already emitted done by now. Waiting for the
  // signal then would miss it and last until the timer fired.
  if (!race->settled) {
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, race.get(), &TokenRace::done);
    timer.start(limit);
    co_await qCoro(race.get(), &TokenRace::done);
  }
  if (!race->settled)
    co_return std::nullopt;
  if (race->error)
    std::rethrow_exception(race->error);
  co_return race->token.value_or(QString());
}

}  // namespace

WindowsStorageDownload::WindowsStorageDownload(IdTokenFunction tokens, QUrl baseUrl,
                                               std::shared_ptr<QNetworkAccessManager> network,
                                               std::chrono::milliseconds timeout)
    : tokens_(std::move(tokens)),
      baseUrl_(std::move(baseUrl)),
      network_(std::move(network)),
      timeout_(timeout) {}

QString WindowsStorageDownload::objectAddress(const QUrl& baseUrl, const QString& bucket,
                                              const QString& fullPath) {
  // Only scheme, host and port of the base survive: a path such as /x is dropped before /v0/b/ is
  // added.
  QUrl base = baseUrl.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
  return base.toString(QUrl::FullyEncoded) + QStringLiteral("/v0/b/") + segment(bucket) +
         QStringLiteral("/o/") + segment(fullPath);
}

QCoro::Task<QString> WindowsStorageDownload::urlOf(QString bucket, QString fullPath) const {
  // Copies, so that the lookup does not depend on this object staying alive.
  const IdTokenFunction tokens = tokens_;
  // The token wait and the request each get this limit in full, so with 10 seconds a lookup may
  // take about 20.
  const std::chrono::milliseconds timeout = timeout_;
  const QString address = objectAddress(baseUrl_, bucket, fullPath);
  std::shared_ptr<QNetworkAccessManager> network =
      network_ ? network_ : std::make_shared<QNetworkAccessManager>();

  // Starts as an empty text, not as nullopt: a missing source then counts as signed out
  // ("unauthenticated"), while nullopt is left to mean that the token wait ran out.
  std::optional<QString> token = QString();
  if (tokens)
    token = co_await tokenWithin(tokens, timeout);
  if (!token)
    fail(QStringLiteral("retry-limit-exceeded"));
  if (token->isEmpty())
    fail(QStringLiteral("unauthenticated"));

  // The address is already percent-encoded. Parsing it as such keeps %2F from being encoded again
  // or read as a path separator.
  QNetworkRequest request(QUrl::fromEncoded(address.toLatin1(), QUrl::StrictMode));
  request.setRawHeader("Authorization", "Firebase " + token->toUtf8());
  const fb::http::Response response = co_await fb::http::send(*network, request, "GET", {}, timeout);
  if (response.transportFailed())
    fail(QStringLiteral("retry-limit-exceeded"));
  if (response.status != 200)
    fail(codeForStatus(response.status), response.status);

  const std::optional<QString> text = fb::http::decodeText(response.contentType, response.body);
  if (!text)
    fail(QStringLiteral("unknown"), response.status);
  QJsonParseError parseError;
  const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8(), &parseError);
  if (parseError.error != QJsonParseError::NoError || !document.isObject())
    fail(QStringLiteral("unknown"), response.status);
  const QJsonObject object = document.object();
  // A 200 reply is accepted only if it names the same bucket and object, so a body about something
  // else does not yield a link.
  const QJsonValue echoedBucket = object.value(QStringLiteral("bucket"));
  const QJsonValue echoedName = object.value(QStringLiteral("name"));
  if (!echoedBucket.isString() || echoedBucket.toString() != bucket || !echoedName.isString() ||
      echoedName.toString() != fullPath) {
    fail(QStringLiteral("unknown"), response.status);
  }

  // The field may list several tokens separated by commas: "a,b" gives "a". A missing, non-text or
  // empty field means the object has no link.
  const QJsonValue tokensValue = object.value(QStringLiteral("downloadTokens"));
  const QString first =
      tokensValue.isString() ? tokensValue.toString().section(QLatin1Char(','), 0, 0) : QString();
  if (first.isEmpty())
    fail(QStringLiteral("no-download-url"), response.status);
  co_return address + QStringLiteral("?alt=media&token=") + segment(first);
}

}  // namespace larkspan

#include "windows_storage_download.moc"
