#include "platform/firebase/app/http.h"

#include <qcoro/qcoronetworkreply.h>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>

namespace fb::http {

QCoro::Task<Response> send(QNetworkAccessManager& network, QNetworkRequest request, QByteArray verb,
                           QByteArray body, std::chrono::milliseconds timeout) {
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  QPointer<QNetworkReply> reply = network.sendCustomRequest(request, verb, body);

  Response response;
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, reply, [&response, reply] {
    response.timedOut = true;
    reply->abort();
  });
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
  if (status.isValid() && !response.timedOut) {
    response.status = status.toInt();
    response.contentType = reply->rawHeader("Content-Type");
    response.headers = reply->rawHeaderPairs();
    response.body = reply->readAll();
  }
  response.networkError = reply->error();
  reply->deleteLater();
  co_return response;
}

QByteArray Response::header(const QByteArray& name) const {
  for (const auto& [key, value] : headers) {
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
  QStringDecoder decoder(encoding.value_or(QStringConverter::Latin1), QStringConverter::Flag::Stateless);
  QString text = decoder.decode(body);
  if (decoder.hasError())
    return std::nullopt;
  return text;
}

}  // namespace fb::http
