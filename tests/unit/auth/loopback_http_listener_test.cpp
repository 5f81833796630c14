// The loopback listener that takes the browser's redirect: what reaches the flow from raw bytes on a
// connection, what is refused, and what closing leaves behind.

#include "features/auth/data/loopback_http_listener.h"
#include "tests/unit/firebase/support/fb_test_support.h"

#include <gtest/gtest.h>
#include <QHostAddress>
#include <QTcpSocket>

#include <memory>
#include <vector>

namespace larkspan::testing {
namespace {

// A raw client connection: writes the given pieces in turn and keeps what comes back.
struct RawClient {
  // connectToHost only starts the connection, so the handlers attached after it miss nothing:
  // their signals arrive once the event loop runs. They capture this, so a client has to stay
  // where it was constructed.
  explicit RawClient(quint16 port) {
    socket.connectToHost(QHostAddress::LocalHost, port);
    QObject::connect(&socket, &QTcpSocket::readyRead, [this] { received += socket.readAll(); });
    QObject::connect(&socket, &QTcpSocket::disconnected, [this] { closed = true; });
  }
  // Waits for either end state, so a refused connection ends the wait as well and returns false.
  bool connected() {
    spinUntil([&] {
      return socket.state() == QAbstractSocket::ConnectedState ||
             socket.state() == QAbstractSocket::UnconnectedState;
    });
    return socket.state() == QAbstractSocket::ConnectedState;
  }
  // Flushing and turning the event loop after each write lets the listener read this piece before
  // the next is sent, which is what splits a request in the multi-piece case.
  void send(const QByteArray& bytes) {
    socket.write(bytes);
    socket.flush();
    spinEventLoop();
  }

  QTcpSocket socket;
  QByteArray received;
  bool closed = false;
};

// Both listeners are open at the same time, so a fixed port could not serve the two of them.
TEST(LoopbackHttpListener, BindsToTheIpv4LoopbackAtAPortTheSystemPicks) {
  auto first = LoopbackHttpListener::open();
  auto second = LoopbackHttpListener::open();
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->port(), 0);
  EXPECT_NE(first->port(), second->port());
}

// Each case gets its own listener and client. Accepted requests must yield their target and carry
// a full answer back; refused ones must close the connection without ending the wait in next().
TEST(LoopbackHttpListener, WhatReachesTheFlowFromTheBytesOfARequest) {
  struct Case {
    const char* name;
    std::vector<QByteArray> pieces;
    std::optional<QByteArray> target;  // none: nothing is handed on
    QByteArray answerStart;            // what the client hears when nothing is handed on ("" for nothing)
  };
  const std::vector<Case> cases{
      {"a whole request",
       {"GET /?code=4%2Fa&state=s HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"},
       "/?code=4%2Fa&state=s",
       ""},
      {"a request in three pieces",
       {"GET /?code=a", "&state=s HTTP/1.1\r\nHo", "st: x\r\n\r\n"},
       "/?code=a&state=s",
       ""},
      {"a post whose body is left unread",
       {"POST /cb?error=access_denied HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc"},
       "/cb?error=access_denied",
       ""},
      {"not HTTP", {"HELLO THERE\r\n\r\n"}, std::nullopt, "HTTP/1.1 400 "},
      {"a head that never ends", {"GET /?" + QByteArray(20 * 1024, 'a')}, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto listener = LoopbackHttpListener::open();
    ASSERT_TRUE(listener);
    RawClient client(listener->port());
    ASSERT_TRUE(client.connected());
    for (const QByteArray& piece : c.pieces)
      client.send(piece);
    // Called only after the bytes were sent, so a request that arrives early has to be kept until
    // somebody asks for it.
    auto next = start(listener->next());
    // The result is ignored on purpose: refused cases never finish here and use up the 300 ms, and
    // the branches below check which of the two happened.
    spinUntil([&] { return next->done; }, std::chrono::milliseconds(300));
    if (c.target) {
      ASSERT_TRUE(next->done);
      // There are two layers: the task's value, and inside it the request, which is none when the
      // listener closes.
      ASSERT_TRUE(next->value && *next->value);
      EXPECT_EQ((*next->value)->target, *c.target);
      LoopbackHttpListener::respond(**next->value, 200, "text/html; charset=utf-8", "<p>done</p>");
      ASSERT_TRUE(spinUntil([&] { return client.closed; }));
      EXPECT_TRUE(client.received.startsWith("HTTP/1.1 200 OK\r\n")) << client.received.toStdString();
      EXPECT_TRUE(client.received.contains("Content-Type: text/html; charset=utf-8\r\n"));
      EXPECT_TRUE(client.received.endsWith("\r\n\r\n<p>done</p>"));
    } else {
      // A refused connection is dropped while next() goes on waiting for a usable one. Only
      // close() ends it, with none.
      EXPECT_FALSE(next->done);
      ASSERT_TRUE(spinUntil([&] { return client.closed; }));
      EXPECT_TRUE(client.received.startsWith(c.answerStart)) << client.received.toStdString();
      listener->close();
      ASSERT_TRUE(spinUntil([&] { return next->done; }));
      EXPECT_EQ(*next->value, std::nullopt);
    }
  }
}

// The request was received but nobody took it with next(). Closing discards it, so the later
// next() returns none instead of the old request.
TEST(LoopbackHttpListener, ClosingDropsWaitingConnectionsAndRefusesNewOnes) {
  auto listener = LoopbackHttpListener::open();
  ASSERT_TRUE(listener);
  const quint16 port = listener->port();
  RawClient waiting(port);
  ASSERT_TRUE(waiting.connected());
  waiting.send("GET /favicon.ico HTTP/1.1\r\n\r\n");  // taken, never answered

  listener->close();
  EXPECT_TRUE(listener->isClosed());
  ASSERT_TRUE(spinUntil([&] { return waiting.closed; }));
  // The browser's side sees a plain disconnect, without even an error status.
  EXPECT_TRUE(waiting.received.isEmpty());
  EXPECT_EQ(run(listener->next()), std::nullopt);

  RawClient late(port);
  EXPECT_FALSE(late.connected());
}

// The 64 KB page may still be on its way out when the listener is destroyed. An answered
// connection therefore has to outlive its listener until everything is written, unlike the waiting
// ones above.
TEST(LoopbackHttpListener, AnAnsweredConnectionGetsItsWholeAnswerThoughTheListenerClosesAtOnce) {
  auto listener = LoopbackHttpListener::open();
  ASSERT_TRUE(listener);
  RawClient client(listener->port());
  ASSERT_TRUE(client.connected());
  client.send("GET /?code=c HTTP/1.1\r\n\r\n");
  const auto request = run(listener->next());
  ASSERT_TRUE(request);
  const QByteArray page(64 * 1024, 'p');
  LoopbackHttpListener::respond(*request, 200, "text/html; charset=utf-8", page);
  listener.reset();
  ASSERT_TRUE(spinUntil([&] { return client.closed; }));
  EXPECT_TRUE(client.received.endsWith("\r\n\r\n" + page));
}

}  // namespace
}  // namespace larkspan::testing
