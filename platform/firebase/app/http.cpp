/*
 * Sends HTTP requests as coroutines and reports in a response value how each one ended. send()
 * gathers a whole body under one time limit, while receive() hands the body on piece by piece
 * under size, idle and rate limits. A limit that is hit sets a flag and aborts the reply, which
 * finishes it and lets the waiting coroutine go on to fill in its response. decodeText() turns a
 * body into text by its content type.
 */
#include "platform/firebase/app/http.h"

#include <qcoro/qcoronetworkreply.h>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>

namespace fb::http {

QCoro::Task<Response> send(QNetworkAccessManager& network, QNetworkRequest request, QByteArray verb,
                           QByteArray body, std::chrono::milliseconds timeout, qint64 maxBodyBytes) {
  // A redirect is not followed; the caller gets the 3xx response itself.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  QPointer<QNetworkReply> reply = network.sendCustomRequest(request, verb, body);

  Response response;
  QTimer timer;
  timer.setSingleShot(true);
  timer.setTimerType(Qt::PreciseTimer);  // a time-out never ends early
  QObject::connect(&timer, &QTimer::timeout, reply, [&response, reply] {
    response.timedOut = true;
    reply->abort();
  });
  if (maxBodyBytes >= 0) {
    // With a cap of 1000, an announced length of 1500 stops the exchange at the headers; a missing
    // or too small announcement is caught once more than 1000 bytes wait unread. The tooLarge test
    // keeps a second signal from queueing another abort.
    auto overCap = [&response, reply, maxBodyBytes] {
      bool ok = false;
      const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
      if (!response.tooLarge &&
          ((ok && announced > maxBodyBytes) || reply->bytesAvailable() > maxBodyBytes)) {
        response.tooLarge = true;
        // Deferred: aborting finishes the reply at once, inside the handler that is still running.
        QMetaObject::invokeMethod(reply.data(), &QNetworkReply::abort, Qt::QueuedConnection);
      }
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, overCap);
    QObject::connect(reply, &QIODevice::readyRead, reply, overCap);
  }
  // Arriving data does not restart this timer, so the limit spans the whole exchange.
  timer.start(timeout);
  if (!reply->isFinished())
    co_await qCoro(reply.data()).waitForFinished();
  timer.stop();
  if (!reply) {
    // The manager went away and took the reply with it.
    response.networkError = QNetworkReply::OperationCanceledError;
    co_return response;
  }

  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // After a time-out or an oversize body these fields are left unset even if headers came. A
  // connection lost midway still fills them with what arrived, so networkError has to be read as
  // well; a 404 sets both.
  if (status.isValid() && !response.timedOut && !response.tooLarge) {
    response.status = status.toInt();
    response.contentType = reply->rawHeader("Content-Type");
    response.headers = reply->rawHeaderPairs();
    response.body = reply->readAll();
  }
  response.networkError = reply->error();
  reply->deleteLater();
  co_return response;
}

void StreamCancel::cancel() {
  // The flag stays set, so receive() notices a cancel that came before it had a stop function to
  // offer.
  cancelled_ = true;
  if (stop_) {
    // Moved out first, so the function runs at most once and may safely lead to setStop().
    auto stop = std::move(stop_);
    stop_ = nullptr;
    stop();
  }
}

void StreamCancel::setStop(std::function<void()> stop) {
  stop_ = std::move(stop);
}

QCoro::Task<StreamResponse> receive(QNetworkAccessManager& network, QNetworkRequest request,
                                    std::function<bool(int, qint64)> onHeaders,
                                    std::function<bool(const QByteArray&)> onChunk, StreamLimits limits,
                                    std::shared_ptr<StreamCancel> cancel) {
  constexpr qint64 kReadBuffer = 1 << 20;
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  QPointer<QNetworkReply> reply = network.get(request);
  // Back-pressure: the reply holds no more than this until we read it.
  reply->setReadBufferSize(kReadBuffer);

  StreamResponse response;
  bool headersSeen = false;
  bool ended = false;
  QTimer idle;
  idle.setSingleShot(true);
  QTimer rate;
  qint64 receivedAtWindowStart = 0;
  // Every early end comes through here. The first caller's flag is set and `ended` turns later
  // calls away, so at most one of tooLarge, stopped and stalled is set.
  auto stop = [&](bool& flag) {
    if (ended)
      return;
    flag = true;
    ended = true;
    idle.stop();
    rate.stop();
    // Deferred: aborting finishes the reply at once, which would resume (and end) this coroutine from inside
    // the signal handler that is still running.
    QMetaObject::invokeMethod(reply.data(), &QNetworkReply::abort, Qt::QueuedConnection);
  };
  // Returns false once the exchange is over.
  auto takeHeaders = [&]() -> bool {
    // Both metaDataChanged and drain() lead here, and this test keeps onHeaders to one call.
    if (headersSeen)
      return !ended;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // False here means only that no status has come yet; a later signal tries again.
    if (!status.isValid())
      return false;
    headersSeen = true;
    response.status = status.toInt();
    bool ok = false;
    const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
    // An unknown length becomes -1, which passes a non-negative cap; drain() then enforces the cap
    // on the bytes that really arrive.
    response.contentLength = ok ? length : -1;
    if (response.contentLength > limits.maxBytes) {
      stop(response.tooLarge);
      return false;
    }
    if (!onHeaders(response.status, response.contentLength)) {
      stop(response.stopped);
      return false;
    }
    return true;
  };
  auto drain = [&] {
    if (ended || !takeHeaders())
      return;
    // Only the body of a 200 reaches onChunk; that of another status stays unread.
    if (response.status != 200)
      return;
    while (!ended && reply->bytesAvailable() > 0) {
      const QByteArray chunk = reply->read(kReadBuffer);
      if (chunk.isEmpty())
        break;
      // Counted before the cap is tested, so `received` includes the piece that went over, though
      // onChunk never gets it.
      response.received += chunk.size();
      if (response.received > limits.maxBytes) {
        stop(response.tooLarge);
        return;
      }
      if (!onChunk(chunk)) {
        stop(response.stopped);
        return;
      }
    }
  };
  QObject::connect(&idle, &QTimer::timeout, reply, [&] { stop(response.stalled); });
  if (limits.minimumBytesPerSecond > 0) {
    QObject::connect(&rate, &QTimer::timeout, reply, [&] {
      // At 1000 bytes per second and a window of 5000 ms, each window must bring 5000 bytes.
      // Windows are judged one by one, so a fast start does not make up for a later stall.
      const qint64 needed = limits.minimumBytesPerSecond * limits.rateWindow.count() / 1000;
      if (response.received - receivedAtWindowStart < needed)
        stop(response.stalled);
      receivedAtWindowStart = response.received;
    });
    rate.start(limits.rateWindow);
  }
  if (cancel) {
    // The stop function is set before the flag is read, so a cancel made earlier still ends this
    // exchange.
    cancel->setStop([&] { stop(response.stopped); });
    if (cancel->isCancelled())
      stop(response.stopped);
  }
  QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [&] { takeHeaders(); });
  QObject::connect(reply, &QIODevice::readyRead, reply, [&] {
    // Each arrival restarts the idle limit, but not after the end, when stop() has already halted
    // the timer.
    if (!ended)
      idle.start(limits.idleTimeout);
    drain();
  });
  idle.start(limits.idleTimeout);
  if (!reply->isFinished())
    co_await qCoro(reply.data()).waitForFinished();
  idle.stop();
  rate.stop();
  if (cancel)
    cancel->setStop(nullptr);  // it refers to this frame
  if (!reply) {
    response.networkError = QNetworkReply::OperationCanceledError;
    co_return response;
  }
  // Whatever arrived with the end of the reply.
  drain();
  // No HTTP status arrived, as when the connection fails; 0 marks that, and networkError tells
  // more.
  if (!headersSeen)
    response.status = 0;
  response.networkError = reply->error();
  // The handlers refer to this frame, and deleteLater() leaves the reply alive past the return, so
  // they are cut off first.
  QObject::disconnect(reply, nullptr, nullptr, nullptr);
  reply->deleteLater();
  co_return response;
}

QByteArray Response::header(const QByteArray& name) const {
  for (const auto& [key, value] : headers) {
    // The first match wins when a header is repeated, and an empty result can mean a missing
    // header or an empty value.
    if (key.compare(name, Qt::CaseInsensitive) == 0)
      return value;
  }
  return {};
}

std::optional<QString> decodeText(const QByteArray& contentType, const QByteArray& body) {
  const QList<QByteArray> parts = contentType.split(';');
  const QByteArray mediaType = parts.value(0).trimmed().toLower();
  std::optional<QByteArray> charset;
  for (qsizetype i = 1; i < parts.size(); ++i) {
    const QByteArray param = parts[i].trimmed();
    const qsizetype eq = param.indexOf('=');
    if (eq < 0 || param.left(eq).trimmed().toLower() != "charset")
      continue;
    QByteArray value = param.mid(eq + 1).trimmed();
    // Quotes are optional around the value: charset="utf-8" and charset=utf-8 give the same name.
    if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
      value = value.mid(1, value.size() - 2);
    charset = value;
    break;
  }

  std::optional<QStringConverter::Encoding> encoding;
  if (charset) {
    encoding = QStringConverter::encodingForName(charset->constData());
  } else if (mediaType == "application/json") {
    encoding = QStringConverter::Utf8;
  }
  // JSON without a charset is read as UTF-8; other types without one, and unknown charset names
  // even on JSON, fall back to Latin-1. Stateless makes a sequence cut off at the end of the body
  // an error, so it gives nullopt instead of shortened text.
  QStringDecoder decoder(encoding.value_or(QStringConverter::Latin1), QStringConverter::Flag::Stateless);
  QString text = decoder.decode(body);
  if (decoder.hasError())
    return std::nullopt;
  return text;
}

}  // namespace fb::http
