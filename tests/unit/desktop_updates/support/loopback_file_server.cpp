/*
 * Serves scripted HTTP replies to download tests, driven entirely by socket signals. Each
 * connection collects bytes until a request head is complete, then looks up the route, writes the
 * reply head and hands the body to a Sender. The Sender's pump runs once directly and again
 * whenever the socket reports written bytes, so the body advances as the client reads. Routes must
 * be set before the request arrives, because each reply works on its own copy.
 */
#include "tests/unit/desktop_updates/support/loopback_file_server.h"

#include <QFile>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace larkspan::testing {

namespace {

constexpr qint64 kChunk = 256 * 1024;

// One reply being written: feeds the socket whenever its buffer runs low.
struct Sender {
  QTcpSocket* socket;
  FileRoute route;
  std::unique_ptr<QFile> file;
  qint64 sent = 0;
  qint64 total = 0;

  void pump() {
    // Refills while under 512 KiB is buffered, so one more chunk keeps the buffer below 768 KiB.
    while (socket->bytesToWrite() < 2 * kChunk && sent < total) {
      if (route.stallAfter >= 0 && sent >= route.stallAfter)
        return;
      qint64 n = std::min(kChunk, total - sent);
      // Cuts the last chunk to stop exactly at the limit: for 300000, a chunk of 262144 is
      // followed by one of 37856.
      if (route.stallAfter >= 0)
        n = std::min(n, route.stallAfter - sent);
      const QByteArray chunk = file ? file->read(n) : route.body.mid(sent, n);
      if (chunk.isEmpty())
        break;
      socket->write(chunk);
      sent += chunk.size();
    }
    // Without a length, closing marks the end of the body, so it waits until the buffer has
    // drained.
    if (sent >= total && socket->bytesToWrite() == 0) {
      if (!route.sendLength)
        socket->disconnectFromHost();
    }
  }
};

}  // namespace

LoopbackFileServer::LoopbackFileServer() : LoopbackFileServer(0) {}

LoopbackFileServer::LoopbackFileServer(quint16 port) {
  server_.listen(QHostAddress::LocalHost, port);
  connect(&server_, &QTcpServer::newConnection, this, &LoopbackFileServer::onConnection);
}

QUrl LoopbackFileServer::url(const QString& path) const {
  return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path));
}

void LoopbackFileServer::onConnection() {
  while (QTcpSocket* socket = server_.nextPendingConnection()) {
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
  }
}

void LoopbackFileServer::onReadable(QTcpSocket* socket) {
  // A head may arrive in pieces; the unfinished part is kept on the socket until the blank line
  // comes.
  QByteArray buffered = socket->property("buffered").toByteArray() + socket->readAll();
  const qsizetype end = buffered.indexOf("\r\n\r\n");
  if (end < 0) {
    socket->setProperty("buffered", buffered);
    return;
  }
  socket->setProperty("buffered", buffered.mid(end + 4));
  const QByteArray head = buffered.left(end);
  const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
  const QString path = QString::fromLatin1(requestLine.value(1));
  counts_[path] += 1;
  headers_[path] = head;

  auto sender = std::make_shared<Sender>();
  sender->socket = socket;
  sender->route = routes_.value(path, FileRoute{404, "text/plain", "not found"});
  if (!sender->route.file.isEmpty()) {
    sender->file = std::make_unique<QFile>(sender->route.file);
    sender->file->open(QIODevice::ReadOnly);
    sender->total = sender->file->size();
  } else {
    sender->total = sender->route.body.size();
  }
  QByteArray reply = "HTTP/1.1 " + QByteArray::number(sender->route.status) + " Status\r\n";
  reply += "Content-Type: " + sender->route.contentType + "\r\n";
  if (sender->route.sendLength) {
    reply += "Content-Length: " + QByteArray::number(sender->route.announcedLength.value_or(sender->total)) +
             "\r\n";
  } else {
    reply += "Connection: close\r\n";
  }
  reply += "\r\n";
  socket->write(reply);
  // The connection's lambda shares ownership of the sender, keeping it alive as long as the
  // socket.
  connect(socket, &QTcpSocket::bytesWritten, socket, [sender] { sender->pump(); });
  sender->pump();
  if (sender->route.trickleEveryMs > 0 && sender->route.stallAfter >= 0) {
    auto* trickle = new QTimer(socket);
    connect(trickle, &QTimer::timeout, socket, [sender] {
      if (sender->sent < sender->total) {
        // This write triggers pump again, which adds nothing once the stall point is reached.
        sender->socket->write(sender->route.body.mid(sender->sent, 1));
        sender->sent += 1;
      }
    });
    trickle->start(sender->route.trickleEveryMs);
  }
}

}  // namespace larkspan::testing
