#pragma once

// A scripted HTTP/1.1 server on 127.0.0.1 for tests of REST clients: records every request as it arrived on
// the wire and answers each with the next scripted reply (or the handler's). Runs on the test's event loop.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QUrl>

#include <deque>
#include <functional>
#include <vector>

class QTcpSocket;

namespace larkspan::testing {

struct RecordedRequest {
  QByteArray method;
  QByteArray target;  // path and query exactly as sent, e.g. "/v0/b/b/o/users%2Fu1"
  QList<QPair<QByteArray, QByteArray>> headers;
  QByteArray body;

  QByteArray header(const QByteArray& name) const;  // matched without regard to case; empty when absent
  QByteArray path() const;                          // target without the query
  QByteArray query() const;                         // after "?", still encoded
};

struct ScriptedReply {
  enum class Action {
    respond,  // send status, headers and body
    hangUp,   // close the connection without a reply
    stall,    // never answer
  };

  int status = 200;
  QByteArray contentType = "application/json; charset=UTF-8";
  QByteArray body;
  QList<QPair<QByteArray, QByteArray>> headers;
  Action action = Action::respond;

  static ScriptedReply json(int status, const QByteArray& body) {
    return ScriptedReply{status, "application/json", body};
  }
  static ScriptedReply hangUpReply() { return ScriptedReply{0, {}, {}, {}, Action::hangUp}; }
  static ScriptedReply stallReply() { return ScriptedReply{0, {}, {}, {}, Action::stall}; }
};

class LoopbackHttpServer : public QObject {
  Q_OBJECT

 public:
  LoopbackHttpServer();

  quint16 port() const { return server_.serverPort(); }
  QString hostAndPort() const;
  QUrl url(const QString& pathAndQuery = QString()) const;

  // Replies are taken in order; when none is queued the handler answers, and without a handler 404.
  void enqueue(ScriptedReply reply) { queue_.push_back(std::move(reply)); }
  // Qt sends a request again, once, when a kept-alive connection closes without an answer: a dropped
  // connection is scripted as two hang-ups, and what is left over is cleared before the next case.
  void enqueueDropped() {
    enqueue(ScriptedReply::hangUpReply());
    enqueue(ScriptedReply::hangUpReply());
  }
  void clearQueue() { queue_.clear(); }
  void setHandler(std::function<ScriptedReply(const RecordedRequest&)> handler) {
    handler_ = std::move(handler);
  }
  const std::vector<RecordedRequest>& requests() const { return requests_; }

 private:
  void onConnection();
  void onReadable(QTcpSocket* socket);

  QTcpServer server_;
  std::deque<ScriptedReply> queue_;
  std::function<ScriptedReply(const RecordedRequest&)> handler_;
  std::vector<RecordedRequest> requests_;
};

}  // namespace larkspan::testing
