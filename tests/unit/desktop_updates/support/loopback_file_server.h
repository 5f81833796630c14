#pragma once

// A small HTTP/1.1 server on 127.0.0.1 for download tests: each path answers with a status and a body (bytes
// or a file streamed from disk), with or without a Content-Length, optionally stalling part-way. Writes in
// chunks as the socket drains, so a large body is never held twice. Runs on the caller's event loop.

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QTcpServer>
#include <QUrl>

#include <optional>

class QTcpSocket;

namespace larkspan::testing {

struct FileRoute {
  int status = 200;
  QByteArray contentType = "application/octet-stream";
  QByteArray body;
  QString file;                           // streamed instead of body when set
  bool sendLength = true;                 // else the body ends when the connection closes
  std::optional<qint64> announcedLength;  // a Content-Length other than the true one
  qint64 stallAfter = -1;                 // stop sending (but keep the connection) after this many bytes
  int trickleEveryMs = 0;                 // after stallAfter, one more byte this often instead of nothing
};

class LoopbackFileServer : public QObject {
  Q_OBJECT

 public:
  LoopbackFileServer();
  // Listens on a fixed port (0: any).
  explicit LoopbackFileServer(quint16 port);

  quint16 port() const { return server_.serverPort(); }
  QUrl url(const QString& path) const;
  void route(const QString& path, FileRoute route) { routes_.insert(path, std::move(route)); }
  int requestCount(const QString& path) const { return counts_.value(path); }
  QByteArray lastHeaders(const QString& path) const { return headers_.value(path); }

 private:
  void onConnection();
  void onReadable(QTcpSocket* socket);

  QTcpServer server_;
  QHash<QString, FileRoute> routes_;
  QHash<QString, int> counts_;
  QHash<QString, QByteArray> headers_;
};

}  // namespace larkspan::testing
