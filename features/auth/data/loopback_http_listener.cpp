/*
 * Accepts browser connections on a local port, collects each one's request head and queues the
 * parsed request until a caller takes it with next and answers it with respond. Per-connection
 * progress lives in two dynamic properties of the socket, "head" and "taken". The changed signal
 * wakes a waiting next, both for a new request and for close.
 */
#include "features/auth/data/loopback_http_listener.h"

#include <qcoro/qcorosignal.h>
#include <QHostAddress>
#include <QTcpSocket>

namespace larkspan {

namespace {

// A redirect's request line and headers are small; anything larger is not a browser coming back.
constexpr qsizetype kMaxHeadBytes = 16 * 1024;

QByteArray reasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    default:
      return "Status";
  }
}

// Aborts without sending pending data. Deletion is deferred because this can run inside one of the
// socket's own signals.
void dropConnection(QTcpSocket* socket) {
  socket->abort();
  socket->deleteLater();
}

}  // namespace

LoopbackHttpListener::LoopbackHttpListener() {
  connect(&server_, &QTcpServer::newConnection, this, &LoopbackHttpListener::onConnection);
  connect(&server_, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) { close(); });
}

LoopbackHttpListener::~LoopbackHttpListener() {
  close();
}

std::unique_ptr<LoopbackHttpListener> LoopbackHttpListener::open() {
  std::unique_ptr<LoopbackHttpListener> listener(new LoopbackHttpListener());
  if (!listener->server_.listen(QHostAddress(QHostAddress::LocalHost), 0))
    return nullptr;
  listener->port_ = listener->server_.serverPort();
  return listener;
}

// Loops because changed also fires on close, and because another waiter may have taken the request
// first.
QCoro::Task<std::optional<LoopbackHttpRequest>> LoopbackHttpListener::next() {
  while (ready_.empty()) {
    if (closed_)
      co_return std::nullopt;
    co_await qCoro(this, &LoopbackHttpListener::changed);
  }
  LoopbackHttpRequest request = std::move(ready_.front());
  ready_.pop_front();
  co_return request;
}

void LoopbackHttpListener::respond(const LoopbackHttpRequest& request, int status,
                                   const QByteArray& contentType, const QByteArray& body) {
  QTcpSocket* socket = request.connection.data();
  if (!socket || socket->state() != QAbstractSocket::ConnectedState)
    return;
  QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
  if (!contentType.isEmpty())
    head += "Content-Type: " + contentType + "\r\n";
  // The exact byte count lets the browser tell where the body ends.
  head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
  head += "Cache-Control: no-store\r\nConnection: close\r\n\r\n";
  socket->write(head + body);
  socket->flush();
  // An answered connection finishes on its own: it closes once its bytes have gone out, even when the
  // listener is closed or gone by then.
  socket->setParent(nullptr);
  socket->disconnectFromHost();
  if (socket->state() == QAbstractSocket::UnconnectedState)
    socket->deleteLater();
}

// Raises the flag first, so slots running during the teardown see a closed listener, and signals
// last, so a woken next finds the queue empty and returns none.
void LoopbackHttpListener::close() {
  if (closed_)
    return;
  closed_ = true;
  server_.close();
  // Finds just the sockets still parented here. Answered ones were detached by respond and finish
  // sending.
  for (QTcpSocket* socket : findChildren<QTcpSocket*>(QString(), Qt::FindDirectChildrenOnly))
    dropConnection(socket);
  ready_.clear();
  emit changed();
}

void LoopbackHttpListener::onConnection() {
  while (QTcpSocket* socket = server_.nextPendingConnection()) {
    if (closed_) {
      dropConnection(socket);
      continue;
    }
    // The server owns new sockets by default; as a direct child of the listener, close can find
    // them.
    socket->setParent(this);
    socket->setProperty("head", QByteArray());
    connect(socket, &QTcpSocket::readyRead, this, [this, socket]() { onReadable(socket); });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
  }
}

void LoopbackHttpListener::onReadable(QTcpSocket* socket) {
  if (closed_ || socket->property("taken").toBool()) {
    socket->readAll();  // one request per connection; a body or a pipelined request is ignored
    return;
  }
  // A head may arrive in pieces, even split inside the blank line, so the search covers everything
  // received so far.
  QByteArray head = socket->property("head").toByteArray() + socket->readAll();
  const qsizetype end = head.indexOf("\r\n\r\n");
  if (end < 0) {
    if (head.size() > kMaxHeadBytes)
      dropConnection(socket);
    else
      socket->setProperty("head", head);
    return;
  }
  socket->setProperty("taken", true);
  socket->setProperty("head", QByteArray());
  // "GET /x HTTP/1.1" splits into three parts and is queued; "GET /x" gives two and is answered
  // with 400 without reaching next.
  const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
  if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) {
    respond({QByteArray(), QByteArray(), socket}, 400, QByteArray(), QByteArray());
    return;
  }
  ready_.push_back({requestLine[0], requestLine[1], socket});
  emit changed();
}

}  // namespace larkspan
