#pragma once

#include <QObject>
#include <QThread>

#include <memory>

class QTcpServer;

namespace larkspan::testing {

// A TCP relay on 127.0.0.1 in front of one port of the local backend, on a thread of its own so that the
// program it serves can block its UI thread without stalling its network. Cut, it drops every connection
// and refuses new ones, which is how a lost network looks to the program behind it; restored, it listens on
// the same port again.
class SwitchableRelay final {
 public:
  explicit SwitchableRelay(quint16 targetPort);
  ~SwitchableRelay();

  quint16 port() const { return port_; }
  void setOnline(bool online);

 private:
  class Worker;
  QThread thread_;
  Worker* worker_;  // lives on thread_, deleted when it finishes
  quint16 port_ = 0;
};

}  // namespace larkspan::testing
