#pragma once

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTcpServer>

#include <deque>
#include <memory>
#include <optional>

class QTcpSocket;

namespace larkspan {

// One request that reached the listener: its method and target (path and query as sent), and the connection
// that waits for the answer. The body, if any, is not read.
struct LoopbackHttpRequest {
  QByteArray method;
  QByteArray target;
  QPointer<QTcpSocket> connection;
};

// An HTTP/1.1 listener on the IPv4 loopback address at a port the system picks, for a browser's redirect.
// Requests are handed on one at a time in arrival order; each is answered once and its connection closed.
// UI thread; requests arrive as events of its loop.
//
//   open ──> listening ──close()──> closed (no request taken, open connections dropped)
class LoopbackHttpListener final : public QObject {
  Q_OBJECT

 public:
  // Bound to 127.0.0.1 with port 0; none when the system refuses.
  static std::unique_ptr<LoopbackHttpListener> open();
  ~LoopbackHttpListener() override;

  quint16 port() const { return port_; }
  bool isClosed() const { return closed_; }

  // The next complete request; none once the listener is closed and no request is left.
  QCoro::Task<std::optional<LoopbackHttpRequest>> next();

  // Sends the answer and closes the request's connection; nothing when that connection is gone already.
  static void respond(const LoopbackHttpRequest& request, int status, const QByteArray& contentType,
                      const QByteArray& body);

  // Takes no further request and drops every open connection, answered or not. Idempotent.
  void close();

 signals:
  void changed();

 private:
  LoopbackHttpListener();
  void onConnection();
  void onReadable(QTcpSocket* socket);

  QTcpServer server_;
  quint16 port_ = 0;
  bool closed_ = false;
  std::deque<LoopbackHttpRequest> ready_;
};

}  // namespace larkspan
