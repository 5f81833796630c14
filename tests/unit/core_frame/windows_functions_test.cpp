// The callable-functions adapter: the decoding of every kind of reply, the request on the wire (address
// forms, bearer token, body), and the failures that never reach the backend (time-out, no connection,
// arguments without a JSON form, redirects).

#include "core/desktop/windows_functions.h"
#include "tests/unit/firebase/support/fb_test_support.h"
#include "tests/unit/firebase/support/loopback_http_server.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cmath>
#include <limits>

namespace larkspan::testing {
namespace {

// The adapter is tested from the inside out: first decoding of replies, error codes and arguments
// as plain function calls, then addresses, then whole calls against loopback servers. A call
// checks its arguments, asks the token source, posts the arguments under "data" and decodes the
// reply, and the tests stop it at each of these stages. Thrown failures are copied into this
// struct so that code, message and details can be compared as values. Wire tests queue the reply
// before they call, because `run` returns only when the call has ended.
struct Failure {
  QString code;
  QString message;
  QJsonValue details;
};

// Empty means that the reply decoded as a success. Exceptions of other types are not caught, so
// they surface in the test itself.
std::optional<Failure> decodeFailure(int status, const QString& text) {
  try {
    decodeCallableResponse(status, text);
  } catch (const WindowsFunctionsException& error) {
    return Failure{error.code(), error.message(), error.details()};
  }
  return std::nullopt;
}

TEST(CallableDecoding, RepliesBecomeResultsOrFailures) {
  // An explicit null result is a success, whereas a body without a "result" key is a failure, as
  // the first row of the table below shows.
  EXPECT_EQ(decodeCallableResponse(200, R"({"result":null})"), QJsonValue(QJsonValue::Null));
  EXPECT_EQ(decodeCallableResponse(200, R"({"result":{"a":[1,"x"]}})"),
            QJsonValue(QJsonObject{{"a", QJsonArray{1, "x"}}}));

  struct Case {
    int status;
    QString body;
    QString code;
    QString message;
  };
  // The status text in the body decides the code even under HTTP 200, as the "FAILED_PRECONDITION"
  // row shows. An empty, null or numeric status falls back to the HTTP status, so 503 gives
  // "unavailable". A body that is not an error object gets the stock message, and a "result" under
  // 404 is still a failure.
  const Case cases[] = {
      {200, "{}", "internal", "The call failed."},
      {200, "", "internal", "The call failed."},
      {200, "not json", "internal", "The call failed."},
      {200, R"([1,2])", "internal", "The call failed."},
      {200, R"({"error":{"status":"FAILED_PRECONDITION","message":"Not yet."}})", "failed-precondition",
       "Not yet."},
      {400, R"({"error":{"status":"INVALID_ARGUMENT"}})", "invalid-argument", "The call failed."},
      {500, R"({"error":{"message":"Boom"}})", "internal", "Boom"},
      {503, R"({"error":{"status":"","message":"Down"}})", "unavailable", "Down"},
      {503, R"({"error":{"status":7,"message":"Down"}})", "unavailable", "Down"},
      {404, R"({"error":{"status":null}})", "not-found", "The call failed."},
      {503, "<html><body>Service Unavailable</body></html>", "unavailable", "The call failed."},
      {500, R"({"error":"text, not an object"})", "internal", "The call failed."},
      {404, R"({"result":1})", "not-found", "The call failed."},
      {302, "", "internal", "The call failed."},
  };
  for (const Case& c : cases) {
    const auto failure = decodeFailure(c.status, c.body);
    // Stops here when nothing was thrown, since the next lines dereference the value.
    ASSERT_TRUE(failure) << c.status << " " << c.body.toStdString();
    EXPECT_EQ(failure->code, c.code) << c.body.toStdString();
    EXPECT_EQ(failure->message, c.message) << c.body.toStdString();
    // Undefined marks a reply without details, which differs from details that are null.
    EXPECT_TRUE(failure->details.isUndefined()) << c.body.toStdString();
  }
}

TEST(CallableDecoding, ErrorDetailsTravelWithTheFailure) {
  const auto failure = decodeFailure(
      429,
      R"({"error":{"status":"RESOURCE_EXHAUSTED","message":"Slow down.","details":{"reason":"rate-limited","retryAfter":3}}})");
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->code, "resource-exhausted");
  EXPECT_EQ(failure->message, "Slow down.");
  // The details arrive as the JSON the backend sent, with nested values and number types intact.
  EXPECT_EQ(failure->details, QJsonValue(QJsonObject{{"reason", "rate-limited"}, {"retryAfter", 3}}));
  try {
    decodeCallableResponse(429, R"({"error":{"details":{"reason":"rate-limited"}}})");
    ADD_FAILURE();
  } catch (const WindowsFunctionsException& error) {
    // `reason` is taken from the details object, and it is available even when the reply has
    // neither status nor message.
    EXPECT_EQ(error.reason(), "rate-limited");
    EXPECT_EQ(error.plugin(), "functions");
  }
}

// Only a text or no "message" key is a message; null is a value of the wrong type like any other, whatever
// the status.
TEST(CallableDecoding, AMessageThatIsNeitherTextNorAbsentIsAFormatError) {
  for (const char* message : {"null", "42", "true", "[]", "{}"}) {
    for (int status : {200, 400, 500}) {
      // The placeholder stands outside quotes, so the message goes in as raw JSON: the number 42
      // and not the text "42".
      const QString body =
          QStringLiteral(R"({"error":{"status":"INVALID_ARGUMENT","message":%1}})").arg(message);
      EXPECT_THROW(decodeCallableResponse(status, body), CallableReplyFormatError)
          << status << " " << message;
    }
  }
}

TEST(CallableDecoding, CodesFromStatusTextOrHttpStatus) {
  // The text is lower-cased and its underscores become hyphens. It wins over the HTTP status, here
  // 200, which alone would give "internal".
  EXPECT_EQ(callableCode(QJsonValue("INVALID_ARGUMENT"), 200), "invalid-argument");
  EXPECT_EQ(callableCode(QJsonValue("already_exists"), 500), "already-exists");
  // Used when the reply has no usable status text. Numbers without a code of their own, such as
  // 418 or 0, end as "internal".
  const std::pair<int, const char*> table[] = {
      {400, "invalid-argument"},  {401, "unauthenticated"}, {403, "permission-denied"},
      {404, "not-found"},         {409, "already-exists"},  {429, "resource-exhausted"},
      {499, "cancelled"},         {501, "unimplemented"},   {503, "unavailable"},
      {504, "deadline-exceeded"}, {200, "internal"},        {500, "internal"},
      {418, "internal"},          {0, "internal"},
  };
  for (const auto& [status, code] : table) {
    // An absent status and an empty one must both lead to the table.
    EXPECT_EQ(callableCode(QJsonValue(), status), code) << status;
    EXPECT_EQ(callableCode(QJsonValue(""), status), code) << status;
  }
}

TEST(CallableArguments, OnlyValuesWithAJsonFormAreSent) {
  // An invalid `QVariant`, which is what a call without arguments passes, becomes JSON null and
  // not a refusal.
  EXPECT_EQ(callableArgumentsJson(QVariant()), QJsonValue(QJsonValue::Null));
  // Typed lists are converted element by element, although they are not `QVariantList`; an invalid
  // variant inside a list becomes null in its place.
  EXPECT_EQ(callableArgumentsJson(QVariantMap{{"ids", QVariant::fromValue(QList<int>{1, 2})},
                                              {"w", QVariant::fromValue(QList<double>{0.5})},
                                              {"tags", QStringList{"a"}},
                                              {"n", QVariantList{true, 2.5, "x", QVariant()}}}),
            QJsonValue(QJsonObject{{"ids", QJsonArray{1, 2}},
                                   {"w", QJsonArray{0.5}},
                                   {"tags", QJsonArray{"a"}},
                                   {"n", QJsonArray{true, 2.5, "x", QJsonValue()}}}));
  EXPECT_EQ(callableArgumentsJson(QJsonObject{{"a", 1}}), QJsonValue(QJsonObject{{"a", 1}}));

  // JSON has no number for NaN or infinity, and dates and raw bytes have no JSON type. The largest
  // unsigned 64-bit value fits neither a signed 64-bit integer nor a double exactly. One such
  // value refuses the whole argument, however deep it sits in maps or lists.
  const QVariant noJson[] = {
      QVariant(std::nan("")),
      QVariant(std::numeric_limits<double>::infinity()),
      QVariant(QDateTime::currentDateTimeUtc()),
      QVariant(QByteArray("raw")),
      QVariantMap{{"deep", QVariantList{QVariant(QDateTime::currentDateTimeUtc())}}},
      QVariant::fromValue(QList<double>{1.0, std::nan("")}),
      QVariant(std::numeric_limits<qulonglong>::max()),
  };
  for (const QVariant& value : noJson)
    EXPECT_FALSE(callableArgumentsJson(value)) << value.typeName();
}

TEST(WindowsFunctionsEndpoint, HostedAndEmulatorForms) {
  // The token source can stay empty, because building an address does not ask for a token.
  auto hosted = WindowsFunctions::create(
      {}, "larkspan-h7w2k",
      {.region = "australia-southeast1", .host = FunctionsHost{.domain = "cloudfunctions.net"}});
  EXPECT_EQ(hosted->endpoint("ping").toString(),
            "https://australia-southeast1-larkspan-h7w2k.cloudfunctions.net/ping");

  // Once an emulator host is set, the domain plays no part: the scheme becomes http, and project
  // and region move from the host name into the path.
  auto emulated = WindowsFunctions::create(
      {}, "demo-larkspan",
      {.region = "australia-southeast1",
       .host = FunctionsHost{.domain = "cloudfunctions.net", .emulatorHost = "127.0.0.1:5001"}});
  EXPECT_EQ(emulated->endpoint("ping").toString(),
            "http://127.0.0.1:5001/demo-larkspan/australia-southeast1/ping");

  // The region defaults to us-central1; a delegate takes the app's project id and the app's host.
  EXPECT_EQ(WindowsFunctions::create({}, "p", {.host = FunctionsHost{.domain = "d.example"}})
                ->endpoint("f")
                .toString(),
            "https://us-central1-p.d.example/f");
  fb::AppOptions options = testOptions();
  options.projectId = "larkspan-h7w2k";
  auto app = testApp(fb::ServiceEndpoints{}, options);
  // The delegate takes its region from the argument and shares the network manager of the adapter
  // it came from. It does not inherit that adapter's emulator host, as the hosted name checked
  // below shows.
  auto delegate = emulated->delegateFor(app, "australia-southeast1");
  EXPECT_EQ(delegate->projectId(), "larkspan-h7w2k");
  EXPECT_EQ(delegate->network(), emulated->network());
  EXPECT_EQ(delegate->endpoint("ping").host(),
            "australia-southeast1-larkspan-h7w2k." + delegate->host().domain);

  // Sixty seconds apply unless the callable is given its own time-out.
  EXPECT_EQ(hosted->httpsCallable("f").options().timeout, std::chrono::seconds(60));
  EXPECT_EQ(
      hosted->httpsCallable("f", HttpsCallableOptions{.timeout = std::chrono::seconds(10)}).options().timeout,
      std::chrono::seconds(10));
}

class WindowsFunctionsWire : public ::testing::Test {
 protected:
  // Builds an adapter that talks to the loopback server; the domain is a filler because the
  // emulator host takes precedence. The token is captured by value, since the source is called
  // after this function has returned.
  std::shared_ptr<WindowsFunctions> functions(QString token) {
    IdTokenFunction tokens = [token]() -> QCoro::Task<QString> { co_return token; };
    return WindowsFunctions::create(
        tokens, "demo-test",
        {.network = network,
         .region = "australia-southeast1",
         .host = FunctionsHost{.domain = "unused", .emulatorHost = server.hostAndPort()}});
  }

  // Runs the call to its end and returns its failure, or nothing on success. Exceptions other than
  // `WindowsFunctionsException` pass through, so tests that expect those use `run` directly.
  std::optional<Failure> callFailure(const WindowsCallable& callable, QVariant arguments = {}) {
    try {
      run(callable.call(std::move(arguments)));
    } catch (const WindowsFunctionsException& error) {
      return Failure{error.code(), error.message(), error.details()};
    }
    return std::nullopt;
  }

  LoopbackHttpServer server;
  std::shared_ptr<QNetworkAccessManager> network = std::make_shared<QNetworkAccessManager>();
};

TEST_F(WindowsFunctionsWire, PostsTheArgumentsWithTheBearerToken) {
  server.enqueue(ScriptedReply::json(200, R"({"result":{"echo":"hi"}})"));
  const QJsonValue result = run(functions("tok-1")->httpsCallable("ping").call(QVariantMap{{"echo", "hi"}}));
  EXPECT_EQ(result, QJsonValue(QJsonObject{{"echo", "hi"}}));
  // Exactly one request has to be there before it is indexed, which also rules out a silent retry.
  ASSERT_EQ(server.requests().size(), 1u);
  const RecordedRequest& request = server.requests()[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/demo-test/australia-southeast1/ping");
  EXPECT_EQ(request.header("Authorization"), "Bearer tok-1");
  EXPECT_TRUE(request.header("Content-Type").startsWith("application/json"));
  // The arguments are not the body itself but sit under "data".
  EXPECT_EQ(QJsonDocument::fromJson(request.body).object(),
            (QJsonObject{{"data", QJsonObject{{"echo", "hi"}}}}));
}

TEST_F(WindowsFunctionsWire, SignedOutSendsNoAuthorizationHeader) {
  server.enqueue(ScriptedReply::json(200, R"({"result":1})"));
  // An empty token means signed out: the header is left out altogether, not sent with an empty
  // bearer value.
  EXPECT_EQ(run(functions("")->httpsCallable("ping").call()), QJsonValue(1));
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_TRUE(server.requests()[0].header("Authorization").isEmpty());
  // A call without arguments still sends the "data" key, with null as its value.
  EXPECT_EQ(QJsonDocument::fromJson(server.requests()[0].body).object(),
            (QJsonObject{{"data", QJsonValue()}}));
}

TEST_F(WindowsFunctionsWire, RepliesOnTheWireDecodeByTheirCharset) {
  // Latin-1 by name: "é" is one byte.
  server.enqueue(ScriptedReply{200, "application/json; charset=iso-8859-1", "{\"result\":\"caf\xe9\"}"});
  // The single byte 0xE9 is not valid UTF-8 here, so the right word comes out only if the charset
  // in the content type was followed.
  EXPECT_EQ(run(functions("t")->httpsCallable("f").call()), QJsonValue(QString::fromUtf8("café")));

  server.enqueue(ScriptedReply{503, "text/html", "<html>down</html>"});
  // The body is HTML, so the code comes from the HTTP status, and none of the page text reaches
  // the message.
  auto failure = callFailure(functions("t")->httpsCallable("f"));
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->code, "unavailable");
  EXPECT_EQ(failure->message, "The call failed.");

  // Invalid UTF-8 is not turned into a backend refusal.
  server.enqueue(ScriptedReply{200, "application/json", "{\"result\":\"\xff\xfe\"}"});
  // The bytes 0xFF and 0xFE cannot occur in UTF-8. The reply counts as malformed even though its
  // status is 200.
  EXPECT_THROW(run(functions("t")->httpsCallable("f").call()), CallableReplyFormatError);
}

TEST_F(WindowsFunctionsWire, ArgumentsWithoutAJsonFormAreRefusedBeforeSending) {
  // Records whether the token source was called. It must stay false, because the arguments are
  // checked before a token is fetched or a connection opened.
  bool asked = false;
  IdTokenFunction tokens = [&asked]() -> QCoro::Task<QString> {
    asked = true;
    co_return QString("t");
  };
  auto adapter = WindowsFunctions::create(
      tokens, "demo-test", {.network = network, .host = FunctionsHost{.emulatorHost = server.hostAndPort()}});
  const auto failure =
      callFailure(adapter->httpsCallable("f"), QVariantMap{{"when", QDateTime::currentDateTimeUtc()}});
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->code, "invalid-argument");
  EXPECT_EQ(failure->message, "The call's arguments cannot be sent.");
  EXPECT_TRUE(failure->details.isUndefined());
  EXPECT_TRUE(server.requests().empty());
  EXPECT_FALSE(asked);
}

TEST_F(WindowsFunctionsWire, NoConnectionIsUnavailable) {
  // Listening on port 0 makes the system choose a free port, and closing the server leaves that
  // port without a listener, so the connection is refused.
  QTcpServer closed;
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
  // Read before `close`, since a server that is not listening reports port 0.
  const quint16 port = closed.serverPort();
  closed.close();
  auto adapter = WindowsFunctions::create(
      {}, "p",
      {.network = network, .host = FunctionsHost{.emulatorHost = QString("127.0.0.1:%1").arg(port)}});
  const auto refused = callFailure(adapter->httpsCallable("f"));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->code, "unavailable");
  EXPECT_EQ(refused->message, "Could not reach the server.");

  // A drop scripted in place of a reply ends in the same code as the refused connection.
  server.enqueueDropped();
  const auto dropped = callFailure(functions("t")->httpsCallable("f"));
  ASSERT_TRUE(dropped);
  EXPECT_EQ(dropped->code, "unavailable");
}

TEST_F(WindowsFunctionsWire, ARedirectIsAFailureAndIsNotFollowed) {
  LoopbackHttpServer elsewhere;
  // This reply would become the result if the redirect were followed, so its absence is visible
  // both in the failure and in the empty request list.
  elsewhere.enqueue(ScriptedReply::json(200, R"({"result":"stolen"})"));
  // Status 307 asks for the same method and body at the new address, so following it would repeat
  // the POST there.
  server.enqueue(ScriptedReply{307, "text/plain", "", {{"Location", elsewhere.url("/collect").toEncoded()}}});
  const auto failure = callFailure(functions("secret-token")->httpsCallable("f"));
  ASSERT_TRUE(failure);
  // 307 has no code of its own and therefore falls back to "internal".
  EXPECT_EQ(failure->code, "internal");
  EXPECT_TRUE(elsewhere.requests().empty());
}

// A server that answers every request after a delay, to see the time-out win the race.
class SlowServer : public QObject {
 public:
  explicit SlowServer(std::chrono::milliseconds delay) : delay_(delay) {
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      // One signal may stand for several waiting connections, so the queue is drained in a loop.
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
          socket->readAll();
          // The socket is the timer's context object: if it is destroyed before the delay is over,
          // the answer is not written, and the lambda cannot touch a dead socket.
          QTimer::singleShot(delay_, socket, [socket] {
            // The stated length of 14 has to match the body that follows, or the client would wait
            // for more bytes or cut the text short.
            socket->write(
                "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 14\r\n\r\n"
                "{\"result\":\"x\"}");
          });
        });
      }
    });
  }
  QString hostAndPort() const { return QString("127.0.0.1:%1").arg(server_.serverPort()); }

 private:
  QTcpServer server_;
  std::chrono::milliseconds delay_;
};

TEST_F(WindowsFunctionsWire, ATimeOutEndsTheCallBeforeALateAnswer) {
  // The 10-second time-out against an answer at 11 seconds, scaled down.
  using namespace std::chrono_literals;
  // 400 to 440 keeps the ratio of 10 to 11 seconds.
  SlowServer slow(440ms);
  auto adapter = WindowsFunctions::create(
      {}, "p", {.network = network, .host = FunctionsHost{.emulatorHost = slow.hostAndPort()}});
  QElapsedTimer clock;
  clock.start();
  const auto failure = callFailure(adapter->httpsCallable("f", HttpsCallableOptions{.timeout = 400ms}));
  // Taken straight after the call, so that the time spent on the checks does not count.
  const qint64 elapsed = clock.elapsed();
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->code, "deadline-exceeded");
  EXPECT_EQ(failure->message, "The call took too long.");
  EXPECT_TRUE(failure->details.isUndefined());
  // Qt's coarse timers may fire up to 5 % early or late.
  EXPECT_GE(elapsed, 380);
  // Staying under the server's delay shows that the time-out ended the call and not the late
  // answer.
  EXPECT_LT(elapsed, 440);

  // The same server within the time-out gives the result.
  EXPECT_EQ(run(adapter->httpsCallable("f", HttpsCallableOptions{.timeout = 2s}).call()), QJsonValue("x"));
}

TEST_F(WindowsFunctionsWire, ATokenSourceFailurePassesUnchanged) {
  IdTokenFunction tokens = []() -> QCoro::Task<QString> {
    throw fb::Exception("auth", "network-request-failed", "no network");
    // Not reached, but the `co_return` makes the lambda a coroutine, so the exception is kept in
    // the task and raised where the task is awaited.
    co_return QString();
  };
  auto adapter = WindowsFunctions::create(
      tokens, "p", {.network = network, .host = FunctionsHost{.emulatorHost = server.hostAndPort()}});
  try {
    run(adapter->httpsCallable("f").call());
    ADD_FAILURE();
  } catch (const WindowsFunctionsException&) {
    // This handler stands before the one for `fb::Exception`, so a wrapped failure is reported as
    // such whether or not the two types are related. The token source's own code has to reach the
    // caller.
    ADD_FAILURE() << "wrapped";
  } catch (const fb::Exception& error) {
    EXPECT_EQ(error.code(), "network-request-failed");
  }
  // The token is fetched before the request goes out, so a failing source means that nothing was
  // sent.
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace larkspan::testing
