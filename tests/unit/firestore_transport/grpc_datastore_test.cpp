/*
 * Runs GrpcDatastore over loopback sockets against two kinds of peer: a port where nobody listens,
 * and a server that accepts and stays silent. callKinds brings the request calls to one signature
 * that yields just a status, so both datastore tests loop over the same table; the listen stream
 * is driven apart from it and reports to a Listener. The tests wait with QTest::qWaitFor and
 * qWait, which keep Qt's event loop running meanwhile.
 */
#include "platform/firebase/firestore/remote/grpc_datastore.h"
#include "platform/firebase/firestore/api/credentials.h"
#include "platform/firebase/firestore/model/resource_path.h"
#include "platform/firebase/firestore/remote/grpc_channel.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <functional>
#include <optional>

namespace fb::firestore {
namespace {

// A port on 127.0.0.1 where nothing listens: opened and closed again.
quint16 closedPort() {
  QTcpServer server;
  EXPECT_TRUE(server.listen(QHostAddress::LocalHost));
  // Read before close(), since a server that is not listening reports port 0.
  const quint16 port = server.serverPort();
  server.close();
  return port;
}

// Accepts connections and never answers, so that every call stays in flight.
class SilentServer {
 public:
  SilentServer() {
    EXPECT_TRUE(server_.listen(QHostAddress::LocalHost));
    // One signal can stand for several waiting connections, hence the loop. Nothing is ever read
    // from or written to the sockets.
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection())
        socket->setParent(&server_);
    });
  }
  QString address() const { return QStringLiteral("127.0.0.1:%1").arg(server_.serverPort()); }

 private:
  QTcpServer server_;
};

class Listener final : public ListenStreamCallback {
 public:
  void onStreamOpen() override { ++opened; }
  void onStreamResponse(const v1::ListenResponse&) override { ++responses; }
  void onStreamClose(const Status& status) override { closed = status; }
  int opened = 0;
  int responses = 0;
  // Empty until a close is reported, which lets a test tell silence from a close with any status.
  std::optional<Status> closed;
};

// Each kind of call the datastore makes, started on `datastore`; `done` gets its status.
struct CallKind {
  const char* name;
  std::function<void(GrpcDatastore&, std::function<void(const Status&)> done)> start;
};

const std::vector<CallKind>& callKinds() {
  // Built on the first call and shared afterwards. The adapters copy done into the inner callback
  // because the answer comes after start has returned, when its parameters are gone.
  static const std::vector<CallKind> kinds = {
      {"commit",
       [](GrpcDatastore& d, auto done) {
         d.commit(v1::CommitRequest(), [done](const Status& s, const v1::CommitResponse&) { done(s); });
       }},
      {"beginTransaction",
       [](GrpcDatastore& d, auto done) {
         d.beginTransaction(v1::BeginTransactionRequest(),
                            [done](const Status& s, const v1::BeginTransactionResponse&) { done(s); });
       }},
      {"rollback",
       [](GrpcDatastore& d, auto done) {
         // The extra bool is dropped; the status alone is passed on.
         d.rollback(v1::RollbackRequest(), [done](const Status& s, bool) { done(s); });
       }},
      {"runQuery",
       [](GrpcDatastore& d, auto done) {
         d.runQuery(v1::RunQueryRequest(),
                    [done](const Status& s, const std::vector<v1::RunQueryResponse>&) { done(s); });
       }},
      {"batchGetDocuments",
       [](GrpcDatastore& d, auto done) {
         d.batchGetDocuments(
             v1::BatchGetDocumentsRequest(),
             [done](const Status& s, const std::vector<v1::BatchGetDocumentsResponse>&) { done(s); });
       }},
  };
  return kinds;
}

const DatabaseId kDatabase{QStringLiteral("demo-transport")};

TEST(GrpcChannel, TheTransportModuleLoadsOnFirstUse) {
  std::unique_ptr<GrpcChannel> channel;
  // No call is made on this channel: the test asks just that it opens without throwing.
  ASSERT_NO_THROW(channel = openGrpcChannel("127.0.0.1:1", false));
  EXPECT_NE(channel, nullptr);
}

TEST(GrpcDatastore, EveryCallToAServerThatIsNotThereFailsAsUnavailable) {
  EmptyCredentialsProvider credentials;
  GrpcDatastore datastore(kDatabase, QStringLiteral("127.0.0.1:%1").arg(closedPort()), false, credentials);
  for (const CallKind& kind : callKinds()) {
    SCOPED_TRACE(kind.name);
    std::optional<Status> status;
    kind.start(datastore, [&status](const Status& s) { status = s; });
    // Waits for this call before starting the next, as status belongs to one round of the loop and
    // the callback writes to it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return status.has_value(); }, 30'000));
    EXPECT_EQ(status->code(), Code::Unavailable) << status->message().toStdString();
  }

  Listener listener;
  std::unique_ptr<ListenStream> stream = datastore.createListenStream(listener);
  // Written before start, so the request is handed over while there is no connection yet. The
  // stream must still end in an ordinary close.
  stream->write(v1::ListenRequest());
  stream->start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return listener.closed.has_value(); }, 30'000));
  EXPECT_EQ(listener.closed->code(), Code::Unavailable);
  EXPECT_EQ(listener.responses, 0);
}

TEST(GrpcDatastore, GoingAwayWithCallsInFlightEndsThemPromptlyAndReportsNothing) {
  SilentServer server;
  EmptyCredentialsProvider credentials;
  auto datastore = std::make_unique<GrpcDatastore>(kDatabase, server.address(), false, credentials);
  int reported = 0;
  for (const CallKind& kind : callKinds())
    kind.start(*datastore, [&reported](const Status&) { ++reported; });
  Listener listener;
  std::unique_ptr<ListenStream> stream = datastore->createListenStream(listener);
  stream->start();
  QTest::qWait(300);  // the calls reach the server, which keeps them waiting
  // A call that had already ended would make the check after the reset meaningless, so the test
  // stops here if one did.
  ASSERT_EQ(reported, 0);

  // The calls are cancelled and waited for, well within their 60 s deadline; a stream that outlives its
  // datastore stays quiet.
  QElapsedTimer clock;
  clock.start();
  datastore.reset();
  EXPECT_LT(clock.elapsed(), 5'000);
  // Runs the event loop again, so that a callback queued during the reset would be delivered and
  // counted.
  QTest::qWait(300);
  // The stream now has no datastore behind it; writing to it and destroying it must both do no
  // harm and cause no report. The listener is still alive at this point, so a stray callback would
  // be seen.
  stream->write(v1::ListenRequest());
  stream.reset();
  QTest::qWait(100);
  EXPECT_EQ(reported, 0);
  // The open is expected although the server never answers, so it does not depend on an answer.
  // What must be missing is the close.
  EXPECT_EQ(listener.opened, 1);
  EXPECT_FALSE(listener.closed.has_value());
}

}  // namespace
}  // namespace fb::firestore
