// The resumable upload against a loopback server that speaks the exchange: headers and bodies as sent, the
// session address check, chunking and offsets, the final check, redirects, the token, and a 3 GiB sparse file
// streamed in constant memory.
#include "features/chat/data/windows_storage_upload.h"
#include "features/chat/domain/chat_failure.h"
#include "tests/support/task_support.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <functional>

namespace larkspan {
namespace {

using larkspan::testing::run;

// bodyBytes counts everything received while body stops growing, so sizes must be compared through
// bodyBytes. That split is what lets gigabytes pass through the server without being held.
struct HttpRequest {
  QByteArray method;
  QByteArray target;
  QMap<QByteArray, QByteArray> headers;  // lower-case names
  QByteArray body;                       // kept up to 4 KiB
  qint64 bodyBytes = 0;
};

struct HttpReply {
  int status = 200;
  QList<std::pair<QByteArray, QByteArray>> headers;
  QByteArray body;
};

// A minimal HTTP/1.1 server on 127.0.0.1; keeps each request's head and counts its body.
class LoopbackServer {
 public:
  // Has to be set before the first request completes, because read() calls it without a check and
  // an empty std::function throws. Tests replace it between uploads to change the answers.
  std::function<HttpReply(const HttpRequest&)> handler;
  // A request is added once its whole body has arrived and before the handler runs, so the entries
  // stand in order of completion.
  std::vector<HttpRequest> log;

  LoopbackServer() {
    // No port is given, so the system picks a free one; port() and base() have their real values
    // only after this call.
    server_.listen(QHostAddress::LocalHost);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      // One newConnection signal can stand for several waiting sockets, so the queue is drained
      // until it returns null.
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // The readyRead lambda owns this state, so it lives exactly as long as the socket's
        // connection to that lambda and is never shared between sockets.
        auto state = std::make_shared<Connection>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket,
                         [this, socket, state] { read(socket, *state); });
        // The signal comes from inside the socket's own code, so deletion is put off to the event
        // loop.
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }
  quint16 port() const { return server_.serverPort(); }
  QUrl base() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port())); }

 private:
  // What has to survive between two readyRead signals, since a head or a body may arrive in any
  // number of pieces. inBody says which of the two is being read, and left is how many body bytes
  // are still to come.
  struct Connection {
    QByteArray head;
    bool inBody = false;
    qint64 left = 0;
    HttpRequest request;
  };

  // Alternates between collecting a head and counting a body until the socket has nothing left. It
  // relies on the client waiting for each reply before sending the next request on the same
  // connection.
  void read(QTcpSocket* socket, Connection& c) {
    while (socket->bytesAvailable() > 0) {
      if (!c.inBody) {
        c.head += socket->read(4096);
        // The search runs over everything collected so far, so a blank line split between two
        // reads is still found.
        const qsizetype end = c.head.indexOf("\r\n\r\n");
        if (end < 0)
          continue;
        // The read may have gone past the head, so whatever follows the four separator bytes is
        // already body and is handed to consume() below.
        QByteArray rest = c.head.mid(end + 4);
        // Splitting on the line feed alone leaves a carriage return at the end of each line, which
        // the trimmed() calls remove.
        const QList<QByteArray> lines = c.head.left(end).split('\n');
        c.request = {};
        const QList<QByteArray> first = lines[0].trimmed().split(' ');
        c.request.method = first.value(0);
        c.request.target = first.value(1);
        for (int i = 1; i < lines.size(); ++i) {
          const qsizetype colon = lines[i].indexOf(':');
          c.request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                   lines[i].mid(colon + 1).trimmed());
        }
        // A request without the header, such as a GET, counts as having no body and is complete at
        // once.
        c.left = c.request.headers.value("content-length", "0").toLongLong();
        c.inBody = true;
        c.head.clear();
        consume(c, rest);
      } else {
        // Capped at left so the read stops at the end of this body, and at 1 MiB so a large body
        // never sits in memory whole.
        QByteArray data = socket->read(std::min<qint64>(c.left, 1 << 20));
        consume(c, data);
      }
      // Tested after both branches, so a request with no body, or whose body came along with its
      // head, is answered in the same pass.
      if (c.inBody && c.left == 0) {
        c.inBody = false;
        log.push_back(c.request);
        const HttpReply reply = handler(c.request);
        // The length is taken from the body here, so handlers need not supply it; without it a
        // client could not tell where the reply ends on a connection that stays open.
        QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) +
                         " X\r\nContent-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
        for (const auto& [name, value] : reply.headers)
          out += name + ": " + value + "\r\n";
        socket->write(out + "\r\n" + reply.body);
      }
    }
  }
  // Moves up to left bytes from data into the request. bodyBytes plus left stays equal to the
  // announced length throughout.
  void consume(Connection& c, const QByteArray& data) {
    const qint64 take = std::min<qint64>(c.left, data.size());
    // Fills body to exactly 4096 and no further: with 4000 bytes held and 500 taken, 96 are added,
    // while bodyBytes still grows by 500.
    if (c.request.body.size() < 4096)
      c.request.body += data.left(std::min<qint64>(take, 4096 - c.request.body.size()));
    c.request.bodyBytes += take;
    c.left -= take;
  }

  QTcpServer server_;
};

// The resumable exchange as the service answers it, with knobs for the faults.
struct ResumableService {
  QString bucket = "bucket";
  QString sessionUrl;  // empty: this server's own
  // Serves both as the offset the next chunk must name and as the size reported at the end.
  qint64 received = 0;
  // Undefined means "report what was received". Any other JSON value is sent as it stands, which
  // lets a test report a wrong size or a number in place of text.
  QJsonValue reportedSize = QJsonValue::Undefined;  // the size as text
  QString reportedBucket;
  bool objectExists = false;

  // The order of the checks matters: a GET is the existence question, a start carries no offset to
  // compare, and only then is a chunk measured against received.
  HttpReply operator()(const HttpRequest& r, quint16 port) {
    if (r.method == "GET")
      return {objectExists ? 200 : 404, {}, "{}"};
    if (r.headers.value("x-goog-upload-command") == "start") {
      // Starting over here lets one service take several uploads in a row.
      received = 0;
      const QString session =
          sessionUrl.isEmpty() ? QStringLiteral("http://127.0.0.1:%1/session/1").arg(port) : sessionUrl;
      return {200, {{"X-Goog-Upload-Status", "active"}, {"X-Goog-Upload-URL", session.toUtf8()}}, {}};
    }
    // A chunk has to begin where the last one ended: after a first chunk of 1048576 bytes the next
    // must name 1048576. A missing header reads as 0, which passes only while nothing has been
    // received.
    if (r.headers.value("x-goog-upload-offset").toLongLong() != received)
      return {400, {}, "wrong offset"};
    received += r.bodyBytes;
    // An exact match, so "upload, finalize" falls through to the metadata answer below.
    if (r.headers.value("x-goog-upload-command") == "upload")
      return {200, {{"X-Goog-Upload-Status", "active"}}, {}};
    QJsonObject meta{
        {"name", "circles/c1/messages/m/x.bin"},
        {"bucket", reportedBucket.isEmpty() ? bucket : reportedBucket},
        {"size", reportedSize.isUndefined() ? QJsonValue(QString::number(received)) : reportedSize}};
    return {200,
            {{"X-Goog-Upload-Status", "final"}, {"Content-Type", "application/json; charset=utf-8"}},
            QJsonDocument(meta).toJson(QJsonDocument::Compact)};
  }
};

// The token is taken by value, so the coroutine's frame holds its own copy and does not depend on
// the fixture's member while suspended.
QCoro::Task<std::optional<QString>> answer(std::optional<QString> token) {
  co_return token;
}

// Joins the uploader, the loopback server and the scripted service. Tests steer it by changing
// service, token or server.handler between uploads.
class StorageUploadTest : public ::testing::Test {
 protected:
  StorageUploadTest() {
    // The handler looks up service through this at each request, so assigning a new
    // ResumableService takes effect without setting the handler again.
    server.handler = [this](const HttpRequest& r) { return service(r, server.port()); };
  }
  // Each call makes a new uploader over the shared network manager. The token is read when asked
  // for, not when the uploader is built.
  std::shared_ptr<WindowsStorageUpload> uploader() {
    return std::make_shared<WindowsStorageUpload>(
        network,
        [this] {
          ++tokenQuestions;
          return answer(token);
        },
        server.base());
  }
  StorageObjectMetadata metadata() {
    return {"application/octet-stream", attachmentDisposition("notes.txt"),
            QMap<QString, QString>{{"senderId", "u1"}}};
  }
  // Runs an upload to its end; the progress values it emitted.
  std::vector<double> upload(std::optional<QByteArray> bytes, std::optional<QString> path = std::nullopt,
                             std::optional<qint64> expected = std::nullopt) {
    // bytes and path are two ways to name the content; the tests give one and leave the other
    // empty. expected is the size the file had when it was picked.
    OriginalUpload running = uploader()->start("bucket", bytes, metadata(), kName, path, expected);
    std::vector<double> progress;
    // The subscription is declared after progress, so it is destroyed first and its callback
    // cannot reach a vector that is gone.
    auto subscription = running.progress().listen(
        {.onData = [&](double v) { progress.push_back(v); }, .onError = {}, .onDone = {}});
    // A failed upload throws out of here, which failureCode() relies on; the progress values are
    // returned only after success.
    run(std::move(*running.completion), std::chrono::minutes(5));
    return progress;
  }
  // Runs an upload and turns a failure of type E into its code or message. A failure of any other
  // type is not caught and fails the test.
  template <class E>
  QString failureCode(std::optional<QByteArray> bytes, std::optional<QString> path = std::nullopt,
                      std::optional<qint64> expected = std::nullopt) {
    try {
      upload(bytes, path, expected);
    } catch (const E& e) {
      // Decided at compile time, so E needs only the accessor its own branch calls.
      if constexpr (std::is_same_v<E, StorageUploadError>)
        return e.code();
      else
        return e.message();
    }
    return "succeeded";
  }

  const QString kName = "circles/c1/messages/m/x.bin";
  std::shared_ptr<QNetworkAccessManager> network = std::make_shared<QNetworkAccessManager>();
  LoopbackServer server;
  ResumableService service;
  std::optional<QString> token = QStringLiteral("id-token");
  int tokenQuestions = 0;
};

TEST_F(StorageUploadTest, StartsWithTheResumableHeadersAndBody) {
  // A single byte is one chunk, so progress goes straight from 0 to 1.
  EXPECT_EQ(upload(QByteArray("x")), (std::vector<double>{0.0, 1.0}));
  ASSERT_EQ(server.log.size(), 2u);
  const HttpRequest& start = server.log[0];
  // The slashes are encoded because the whole object name travels as one query value.
  EXPECT_EQ(start.target, "/v0/b/bucket/o?name=circles%2Fc1%2Fmessages%2Fm%2Fx.bin");
  EXPECT_EQ(start.headers.value("authorization"), "Firebase id-token");
  EXPECT_EQ(start.headers.value("x-goog-upload-protocol"), "resumable");
  EXPECT_EQ(start.headers.value("x-goog-upload-header-content-length"), "1");
  EXPECT_EQ(start.headers.value("x-goog-upload-header-content-type"), "application/octet-stream");
  // Compared as raw bytes, so the order of the keys, the size as text and the escaped quotes are
  // all part of what is checked.
  EXPECT_EQ(
      start.body,
      QByteArray(
          "{\"name\":\"circles/c1/messages/m/x.bin\",\"size\":\"1\",\"contentType\":"
          "\"application/octet-stream\",\"contentDisposition\":\"attachment; "
          "filename=\\\"notes.txt\\\"; filename*=UTF-8''notes.txt\",\"metadata\":{\"senderId\":\"u1\"}}"));
  EXPECT_EQ(server.log[1].headers.value("x-goog-upload-command"), "upload, finalize");
  EXPECT_EQ(server.log[1].headers.value("x-goog-upload-offset"), "0");
  // Two requests were made, the start and the single chunk, and the token was asked for before
  // each.
  EXPECT_EQ(tokenQuestions, 2);  // a fresh token for every request
}

TEST_F(StorageUploadTest, ChunksOfOneMebibyteAtTheirOffsets) {
  // One byte more than 1 MiB gives three requests: the start, a full chunk, and a last chunk
  // holding the one byte left over.
  const std::vector<double> progress = upload(QByteArray(1'048'577, 'b'));
  ASSERT_EQ(server.log.size(), 3u);
  EXPECT_EQ(server.log[1].headers.value("x-goog-upload-command"), "upload");
  EXPECT_EQ(server.log[1].bodyBytes, 1'048'576);
  EXPECT_EQ(server.log[2].headers.value("x-goog-upload-offset"), "1048576");
  EXPECT_EQ(server.log[2].headers.value("x-goog-upload-command"), "upload, finalize");
  ASSERT_EQ(progress.size(), 3u);
  // 1048576 / 1048577 is about 0.99999905.
  EXPECT_NEAR(progress[1], 0.999999, 1e-6);
  EXPECT_EQ(progress[2], 1.0);
  server.log.clear();
  // Exactly 1 MiB must finalize with its only chunk, so there is no third, empty request.
  upload(QByteArray(1'048'576, 'c'));
  EXPECT_EQ(server.log.size(), 2u);
}

TEST_F(StorageUploadTest, RefusedSessionsAndFinalAnswers) {
  const struct {
    const char* name;
    std::function<void(ResumableService&, quint16)> change;
  } cases[] = {
      {"another host",
       [](ResumableService& s, quint16 p) { s.sessionUrl = QStringLiteral("http://127.0.0.2:%1/s").arg(p); }},
      {"another port", [](ResumableService& s,
                          quint16 p) { s.sessionUrl = QStringLiteral("http://127.0.0.1:%1/s").arg(p + 1); }},
      {"user information",
       [](ResumableService& s, quint16 p) {
         s.sessionUrl = QStringLiteral("http://eve@127.0.0.1:%1/s").arg(p);
       }},
      {"a fragment", [](ResumableService& s,
                        quint16 p) { s.sessionUrl = QStringLiteral("http://127.0.0.1:%1/s#x").arg(p); }},
      {"another bucket reported", [](ResumableService& s, quint16) { s.reportedBucket = "other"; }},
      {"another size reported", [](ResumableService& s, quint16) { s.reportedSize = 4; }},
  };
  for (const auto& c : cases) {
    // A fresh service for each case, so the knob turned by the previous one does not carry over.
    service = ResumableService{};
    c.change(service, server.port());
    server.log.clear();
    EXPECT_EQ(failureCode<StorageUploadError>(QByteArray("12345")), "unknown") << c.name;
  }
  service = ResumableService{};
  service.reportedSize = 5;  // a number is read as its decimal text
  EXPECT_EQ(failureCode<StorageUploadError>(QByteArray("12345")), "succeeded");
}

TEST_F(StorageUploadTest, StatusesRedirectsAndTheSignedOut) {
  const std::pair<int, QString> statuses[] = {
      {302, "unknown"},          {401, "unauthenticated"},      {403, "unauthorized"},
      {404, "object-not-found"}, {429, "retry-limit-exceeded"}, {503, "retry-limit-exceeded"},
      {418, "unknown"}};
  for (const auto& [status, code] : statuses) {
    // The init-capture copies the status into the handler, which stays installed after this turn
    // of the loop has ended.
    server.handler = [status = status](const HttpRequest&) {
      return HttpReply{status, {{"Location", "http://127.0.0.1:1/elsewhere"}}, {}};
    };
    EXPECT_EQ(failureCode<StorageUploadError>(QByteArray("1")), code) << status;
  }
  server.log.clear();
  token = std::nullopt;
  EXPECT_EQ(failureCode<StorageUploadError>(QByteArray("1")), "unauthenticated");
  // Being signed out is found before any request is sent, so the server sees nothing.
  EXPECT_TRUE(server.log.empty());
}

TEST_F(StorageUploadTest, FilesThatAreMissingEmptyOrChanged) {
  QTemporaryDir dir;
  const QString path = dir.filePath("a.bin");
  // Nothing has been created at this path yet.
  EXPECT_EQ(failureCode<ChatFailure>(std::nullopt, path), "That file could not be read. Choose it again.");
  QFile file(path);
  // Opening for writing and closing again leaves a file of zero bytes.
  file.open(QIODevice::WriteOnly);
  file.close();
  EXPECT_EQ(failureCode<ChatFailure>(std::nullopt, path), "That file is empty. Choose another file.");
  file.open(QIODevice::WriteOnly);
  file.write("grown since it was picked");
  file.close();
  server.log.clear();
  // The text written above is 25 bytes long, so an expected size of 5 is refused and the 25 given
  // further down is accepted.
  EXPECT_EQ(failureCode<ChatFailure>(std::nullopt, path, 5),
            "That file changed while sending. Choose it again.");
  EXPECT_TRUE(server.log.empty());  // checked before anything is sent
  EXPECT_EQ(failureCode<ChatFailure>(std::nullopt, path, 25), "succeeded");
}

TEST_F(StorageUploadTest, ExistenceCheck) {
  service.objectExists = true;
  EXPECT_TRUE(run(uploader()->exists("bucket", kName)));
  // Here the encoded name is part of the path, whereas the start of an upload puts it in the
  // query.
  EXPECT_EQ(server.log.back().target, "/v0/b/bucket/o/circles%2Fc1%2Fmessages%2Fm%2Fx.bin");
  service.objectExists = false;
  EXPECT_FALSE(run(uploader()->exists("bucket", kName)));
  // A 403 says neither that the object exists nor that it does not, so it must surface as an error
  // instead of reading as false.
  server.handler = [](const HttpRequest&) { return HttpReply{403, {}, {}}; };
  EXPECT_THROW(run(uploader()->exists("bucket", kName)), StorageUploadError);
}

// Reads the VmRSS line of /proc/self/status, so it works on Linux; without such a line the result
// is 0. From "VmRSS:   5120 kB" the name is cut off, the padding trimmed and 5120 returned.
qint64 residentKiB() {
  QFile status("/proc/self/status");
  status.open(QIODevice::ReadOnly);
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:"))
      return line.mid(6).trimmed().split(' ').first().toLongLong();
  return 0;
}

TEST_F(StorageUploadTest, AThreeGibibyteSparseFileStreamsInConstantMemory) {
  QTemporaryDir dir;
  const QString path = dir.filePath("big.bin");
  // 3221225472 does not fit a 32-bit int, so the product has to be computed in 64 bits from its
  // first factor.
  const qint64 size = 3LL * 1024 * 1024 * 1024;
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // Growing the file by resize writes no data, so on a file system with sparse files it takes up
  // almost no disk space.
  ASSERT_TRUE(file.resize(size));
  file.close();
  const qint64 before = residentKiB();
  qint64 peak = before;
  OriginalUpload running = uploader()->start("bucket", std::nullopt, metadata(), kName, path, size);
  int events = 0;
  auto subscription = running.progress().listen({.onData =
                                                     [&](double) {
                                                       ++events;
                                                       // Memory is sampled at every progress event, so
                                                       // growth during the transfer is seen even if it is
                                                       // released before the end.
                                                       peak = std::max(peak, residentKiB());
                                                     },
                                                 .onError = {},
                                                 .onDone = {}});
  run(std::move(*running.completion), std::chrono::minutes(5));
  EXPECT_EQ(service.received, size);
  // 3 GiB in chunks of 1 MiB is 3072 events, and the initial 0 makes one more.
  EXPECT_EQ(events, 3073);
#ifndef __SANITIZE_ADDRESS__
  // AddressSanitizer keeps freed memory aside (256 MiB by default), so resident memory says nothing there.
  EXPECT_LT(peak - before, 64 * 1024) << "resident memory grew by " << (peak - before) << " KiB";
#endif
}

}  // namespace
}  // namespace larkspan
