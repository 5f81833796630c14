#pragma once

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace fb::http {

// One complete HTTP exchange. status is 0 when no HTTP reply arrived (refused, reset, DNS, time-out).
struct Response {
  int status = 0;
  QByteArray contentType;
  QList<QNetworkReply::RawHeaderPair> headers;
  QByteArray body;
  QNetworkReply::NetworkError networkError = QNetworkReply::NoError;
  bool timedOut = false;
  bool tooLarge = false;  // the announced length or the body went past the cap; no body is kept

  bool transportFailed() const { return status == 0; }
  // A reply header's value, its name matched without regard to case; empty when absent.
  QByteArray header(const QByteArray& name) const;
};

// Sends the request and reads the whole reply, giving up after `timeout`, or as soon as the body announces
// or reaches more than `maxBodyBytes` (no cap when negative). Redirects are never followed. The manager must
// outlive the call. Never logs the request's headers or body.
QCoro::Task<Response> send(QNetworkAccessManager& network, QNetworkRequest request, QByteArray verb,
                           QByteArray body, std::chrono::milliseconds timeout, qint64 maxBodyBytes = -1);

// How a streamed GET ended. status is 0 when no HTTP reply arrived. contentLength is -1 when the reply gave
// none. The body itself went to the chunk callback and is not kept here.
struct StreamResponse {
  int status = 0;
  qint64 contentLength = -1;
  qint64 received = 0;
  QNetworkReply::NetworkError networkError = QNetworkReply::NoError;
  bool stalled = false;   // no data for `idleTimeout`, or less than the minimum rate over a window
  bool tooLarge = false;  // the announced length or the body went past `maxBytes`
  bool stopped = false;   // a callback or the cancel asked to stop
  bool transportFailed() const { return status == 0; }
  // A complete 200 body, every byte handed to the callback.
  bool complete() const {
    return status == 200 && networkError == QNetworkReply::NoError && !stalled && !tooLarge && !stopped &&
           (contentLength < 0 || received == contentLength);
  }
};

struct StreamLimits {
  std::chrono::milliseconds idleTimeout{60'000};  // given up after this long without a byte
  qint64 maxBytes = 512LL * 1024 * 1024;          // refused above this, announced or received
  // Given up when a whole `rateWindow` brings fewer than minimumBytesPerSecond x the window: a server that
  // trickles a byte now and then keeps no exchange alive. No minimum when 0.
  qint64 minimumBytesPerSecond = 0;
  std::chrono::milliseconds rateWindow{30'000};
};

// Ends a running streamed GET at once, from outside it, as stopped; a cancel before the exchange starts
// stops it as soon as it does. One per exchange. UI thread.
class StreamCancel {
 public:
  void cancel();
  bool isCancelled() const { return cancelled_; }
  // For receive: how to end the running exchange; cleared (empty) when it ends.
  void setStop(std::function<void()> stop);

 private:
  bool cancelled_ = false;
  std::function<void()> stop_;
};

// GETs the request and hands the body to `onChunk` as it arrives, holding at most a small read buffer in
// memory. `onHeaders` hears the status and the announced length first; a false from either callback ends the
// exchange. The body of a reply other than 200 is never handed on. Redirects are never followed; the manager
// must outlive the call.
QCoro::Task<StreamResponse> receive(QNetworkAccessManager& network, QNetworkRequest request,
                                    std::function<bool(int status, qint64 contentLength)> onHeaders,
                                    std::function<bool(const QByteArray& chunk)> onChunk, StreamLimits limits,
                                    std::shared_ptr<StreamCancel> cancel = nullptr);

// The reply's text in the charset its Content-Type names: "application/json" without a charset is UTF-8, a
// charset Qt knows is used as named, anything else (no Content-Type included) is ISO-8859-1. Strict: nullopt
// when the bytes are not valid in that charset.
std::optional<QString> decodeText(const QByteArray& contentType, const QByteArray& body);

}  // namespace fb::http
