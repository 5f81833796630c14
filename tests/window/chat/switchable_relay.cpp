/*
 * Carries bytes both ways between local clients and one backend port. A worker object on its own
 * thread owns the listening server and both sockets of each connection. The outer object opens and
 * cuts the relay through blocking queued calls, so the change is complete when the call returns.
 * The first listen picks the port, and later ones reuse it.
 */
#include "tests/window/chat/switchable_relay.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace larkspan::testing {

class SwitchableRelay::Worker final : public QObject {
 public:
  explicit Worker(quint16 targetPort) : target_(targetPort) {}

  quint16 listen(quint16 port) {
    if (!server_) {
      // Made here and not in the constructor, which runs before the worker moves to the relay
      // thread.
      server_ = new QTcpServer(this);
      QObject::connect(server_, &QTcpServer::newConnection, this, [this] { accept(); });
    }
    if (!server_->isListening() && !server_->listen(QHostAddress::LocalHost, port))
      qFatal("relay: cannot listen on %u: %s", port, qPrintable(server_->errorString()));
    return server_->serverPort();
  }

  void cut() {
    server_->close();
    // A socket deletes itself after disconnecting, which clears its QPointer, so connections that
    // ended earlier are skipped.
    for (const QPointer<QTcpSocket>& socket : sockets_)
      if (socket)
        socket->abort();
    sockets_.clear();
  }

 private:
  void accept() {
    while (QTcpSocket* inbound = server_->nextPendingConnection()) {
      auto* outbound = new QTcpSocket(this);
      inbound->setParent(this);
      sockets_ << inbound << outbound;
      const auto pipe = [](QTcpSocket* from, QTcpSocket* to) {
        QObject::connect(from, &QTcpSocket::readyRead, to, [from, to] {
          // Until the backend connection stands, the bytes stay in the inbound socket's buffer for
          // the connected handler below.
          if (to->state() == QAbstractSocket::ConnectedState)
            to->write(from->readAll());
        });
        QObject::connect(from, &QTcpSocket::disconnected, to, [to] { to->disconnectFromHost(); });
        QObject::connect(from, &QTcpSocket::disconnected, from, &QObject::deleteLater);
      };
      pipe(inbound, outbound);
      pipe(outbound, inbound);
      // What the program sent before the backend answered goes once the connection stands.
      QObject::connect(outbound, &QTcpSocket::connected, inbound,
                       [inbound, outbound] { outbound->write(inbound->readAll()); });
      QObject::connect(outbound, &QTcpSocket::errorOccurred, inbound, [inbound] { inbound->abort(); });
      outbound->connectToHost(QHostAddress::LocalHost, target_);
    }
  }

  quint16 target_;
  QTcpServer* server_ = nullptr;
  QList<QPointer<QTcpSocket>> sockets_;
};

SwitchableRelay::SwitchableRelay(quint16 targetPort) : worker_(new Worker(targetPort)) {
  worker_->moveToThread(&thread_);
  QObject::connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
  thread_.start();
  // Port 0 lets the system choose a free port; blocking here means port() is valid once the
  // constructor returns.
  QMetaObject::invokeMethod(
      worker_, [this] { port_ = worker_->listen(0); }, Qt::BlockingQueuedConnection);
}

SwitchableRelay::~SwitchableRelay() {
  thread_.quit();
  thread_.wait();
}

void SwitchableRelay::setOnline(bool online) {
  QMetaObject::invokeMethod(
      worker_,
      [this, online] {
        if (online)
          worker_->listen(port_);
        else
          worker_->cut();
      },
      Qt::BlockingQueuedConnection);
}

}  // namespace larkspan::testing
