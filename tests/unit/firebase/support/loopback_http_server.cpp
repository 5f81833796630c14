/*
 * Accepts connections, cuts the bytes received on each into complete requests, records them and
 * acts on a scripted reply. Bytes of an unfinished request wait on their own socket, so
 * connections do not mix, while the reply queue and the record are shared by the connections in
 * order of arrival. A reply must therefore be queued before the request it answers is read.
 */
#include "tests/unit/firebase/support/loopback_http_server.h"

#include <QTcpSocket>

namespace larkspan::testing {

QByteArray RecordedRequest::header(const QByteArray& name) const {
  for (const auto& [key, value] : headers) {
    if (key.compare(name, Qt::CaseInsensitive) == 0)
      return value;
  }
  return {};
}

QByteArray RecordedRequest::path() const {
  const qsizetype q = target.indexOf('?');
  return q < 0 ? target : target.left(q);
}

QByteArray RecordedRequest::query() const {
  const qsizetype q = target.indexOf('?');
  return q < 0 ? QByteArray() : target.mid(q + 1);
}

LoopbackHttpServer::LoopbackHttpServer() {
  connect(&server_, &QTcpServer::newConnection, this, &LoopbackHttpServer::onConnection);
  // Port 0 lets the system pick a free one, which port() then reports, so servers in parallel
  // tests do not collide.
  server_.listen(QHostAddress::LocalHost, 0);
}

QString LoopbackHttpServer::hostAndPort() const {
  return QStringLiteral("127.0.0.1:%1").arg(port());
}

QUrl LoopbackHttpServer::url(const QString& pathAndQuery) const {
  return QUrl(QStringLiteral("http://") + hostAndPort() + pathAndQuery);
}

void LoopbackHttpServer::onConnection() {
  while (QTcpSocket* socket = server_.nextPendingConnection()) {
    socket->setParent(this);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
    // deleteLater rather than delete, since the socket may still be inside its own signal.
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
  }
}

void LoopbackHttpServer::onReadable(QTcpSocket* socket) {
  // One readyRead may bring half a request or several, so what an earlier call left over goes in
  // front of the new bytes.
  QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
  for (;;) {
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
      break;
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    RecordedRequest request;
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.target = first.value(1);
    qsizetype length = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
      const QByteArray line = lines[i].trimmed();
      const qsizetype colon = line.indexOf(':');
      if (colon <= 0)
        continue;
      const QByteArray name = line.left(colon).trimmed();
      const QByteArray value = line.mid(colon + 1).trimmed();
      request.headers.append({name, value});
      if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
        length = value.toLongLong();
    }
    // The 4 is the blank line's CR LF CR LF: with end at 60 and a length of 10, the buffer needs
    // 74 bytes before the body is whole.
    if (buffer.size() < end + 4 + length)
      break;
    request.body = buffer.mid(end + 4, length);
    buffer.remove(0, end + 4 + length);
    requests_.push_back(request);

    ScriptedReply reply;
    if (!queue_.empty()) {
      reply = queue_.front();
      queue_.pop_front();
    } else if (handler_) {
      reply = handler_(request);
    } else {
      reply = ScriptedReply::json(404, R"({"error":{"code":404,"message":"Not Found."}})");
    }
    if (reply.action == ScriptedReply::Action::hangUp) {
      socket->disconnectFromHost();
      return;
    }
    // The connection stays open, and later requests on it are still parsed and take their own
    // replies.
    if (reply.action == ScriptedReply::Action::stall)
      continue;
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " Scripted\r\n";
    if (!reply.contentType.isEmpty())
      out += "Content-Type: " + reply.contentType + "\r\n";
    for (const auto& [name, value] : reply.headers)
      out += name + ": " + value + "\r\n";
    out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\nConnection: keep-alive\r\n\r\n";
    out += reply.body;
    socket->write(out);
  }
  socket->setProperty("buffer", buffer);
}

}  // namespace larkspan::testing
