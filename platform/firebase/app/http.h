#pragma once

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QString>

#include <chrono>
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

  bool transportFailed() const { return status == 0; }
  // A reply header's value, its name matched without regard to case; empty when absent.
  QByteArray header(const QByteArray& name) const;
};

// Sends the request and reads the whole reply, giving up after `timeout`. Redirects are never followed. The
// manager must outlive the call. Never logs the request's headers or body.
QCoro::Task<Response> send(QNetworkAccessManager& network, QNetworkRequest request, QByteArray verb,
                           QByteArray body, std::chrono::milliseconds timeout);

// The reply's text in the charset its Content-Type names: "application/json" without a charset is UTF-8, a
// charset Qt knows is used as named, anything else (no Content-Type included) is ISO-8859-1. Strict: nullopt
// when the bytes are not valid in that charset.
std::optional<QString> decodeText(const QByteArray& contentType, const QByteArray& body);

}  // namespace fb::http
