/*
 * Checks the Firebase-backed circle repository over HTTP against a loopback server, both in what
 * it sends and in how it reads the answer. A test queues a reply, runs one request to its end,
 * then looks at the failure raised or at the request the server recorded. The reply has to be
 * queued first, because the run waits until the request has been answered. The server and the
 * network manager belong to the fixture and so outlive the repository that each test builds.
 */
#include "core/desktop/windows_functions.h"
#include "features/circles/data/firebase_circle_repository.h"
#include "features/circles/domain/circle_failure.h"
#include "tests/support/task_support.h"
#include "tests/unit/firebase/support/loopback_http_server.h"

#include <gtest/gtest.h>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>

namespace larkspan {
namespace {

using testing::LoopbackHttpServer;
using testing::ScriptedReply;

class CircleRequests : public ::testing::Test {
 protected:
  FirebaseCircleRepository repository() {
    IdTokenFunction tokens = []() -> QCoro::Task<QString> { co_return QStringLiteral("token"); };
    // Project and region become the first path segments the tests expect, as in
    // /demo-test/australia-southeast1/createCircle, and the emulator host points the calls at the
    // loopback server.
    return FirebaseCircleRepository(
        nullptr, WindowsFunctions::create(
                     tokens, "demo-test",
                     {.network = network,
                      .region = "australia-southeast1",
                      .host = FunctionsHost{.domain = "unused", .emulatorHost = server.hostAndPort()}}));
  }

  // The "data" of the last request.
  QJsonObject sent() const {
    // Needs an earlier request, since back() on an empty list is undefined. A body without "data"
    // gives an empty object, not an error.
    return QJsonDocument::fromJson(server.requests().back().body).object().value("data").toObject();
  }

  // The failure of a request answered by `reply`, or none when it was accepted.
  std::optional<CircleFailure> outcome(const QByteArray& reply, std::function<QCoro::Task<void>()> request) {
    server.enqueue(ScriptedReply::json(200, reply));
    try {
      // Only a CircleFailure is turned into a result; another exception leaves this helper and
      // fails the test.
      testing::run(request());
    } catch (const CircleFailure& failure) {
      return failure;
    }
    return std::nullopt;
  }

  LoopbackHttpServer server;
  std::shared_ptr<QNetworkAccessManager> network = std::make_shared<QNetworkAccessManager>();
};

TEST_F(CircleRequests, ResultsAreCheckedExactly) {
  auto repo = repository();
  const auto addMembers = [&] { return repo.addMembers("c1", "op", {"u2"}); };
  const auto create = [&] { return repo.create("c1", "Club", {"u2"}, false); };
  struct Case {
    const char* name;
    QByteArray reply;
    std::function<QCoro::Task<void>()> request;
    bool accepted;
  };
  // For addMembers only a JSON true in "ok" is accepted, so the text "true" and the number 1 fail.
  // For create the reply must repeat the id that was sent, so c2 fails against c1.
  const std::vector<Case> cases = {
      {"ok true", R"({"result":{"ok":true}})", addMembers, true},
      {"ok as text", R"({"result":{"ok":"true"}})", addMembers, false},
      {"ok as one", R"({"result":{"ok":1}})", addMembers, false},
      {"a list", R"({"result":[{"ok":true}]})", addMembers, false},
      {"null", R"({"result":null})", addMembers, false},
      {"the circle id sent", R"({"result":{"circleId":"c1"}})", create, true},
      {"another circle id", R"({"result":{"circleId":"c2"}})", create, false},
      {"no circle id", R"({"result":{"ok":true}})", create, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto failure = outcome(c.reply, c.request);
    EXPECT_EQ(!failure, c.accepted);
    if (failure) {
      EXPECT_EQ(*failure, CircleFailure::general());
    }
  }
}

TEST_F(CircleRequests, PayloadsCarryTheIdsNamesAndPhotoAsSent) {
  auto repo = repository();
  const QByteArray ok = R"({"result":{"ok":true}})";
  ASSERT_FALSE(outcome(R"({"result":{"circleId":"c1"}})", [&] {
    return repo.create("c1", "Club", {"a", "b"}, false);
  }));
  EXPECT_EQ(server.requests().back().target, "/demo-test/australia-southeast1/createCircle");
  // Comparing the whole object also proves that "direct" is left out when it is false.
  EXPECT_EQ(sent(),
            (QJsonObject{{"circleId", "c1"}, {"name", "Club"}, {"memberUids", QJsonArray{"a", "b"}}}));
  ASSERT_FALSE(
      outcome(R"({"result":{"circleId":"c1"}})", [&] { return repo.create("c1", "A & B", {"b"}, true); }));
  EXPECT_EQ(sent().value("direct"), QJsonValue(true));

  ASSERT_FALSE(outcome(ok, [&] { return repo.setPhoto("c1", "op1", std::nullopt); }));
  // Removing the photo sends an explicit null; a missing key would make the two objects unequal.
  EXPECT_EQ(sent(), (QJsonObject{{"circleId", "c1"}, {"operationId", "op1"}, {"photo", QJsonValue::Null}}));
  ASSERT_FALSE(outcome(ok, [&] { return repo.setPhoto("c1", "op2", QByteArray("\xff\xd8\xff\x01", 4)); }));
  // The bytes travel as base64: ff d8 ff gives "/9j/" and the remaining 01 gives "AQ==".
  EXPECT_EQ(sent().value("photo"), QJsonValue("/9j/AQ=="));

  ASSERT_FALSE(outcome(ok, [&] { return repo.respondToInvitation("c1", "inv", "op3", false); }));
  EXPECT_EQ(
      sent(),
      (QJsonObject{{"circleId", "c1"}, {"invitationId", "inv"}, {"operationId", "op3"}, {"accept", false}}));
  // The name comes before the operation id here, unlike in setPhoto. Both are strings, so a swap
  // would compile and show up in this comparison.
  ASSERT_FALSE(outcome(ok, [&] { return repo.rename("c1", "New", "op4"); }));
  EXPECT_EQ(sent(), (QJsonObject{{"circleId", "c1"}, {"operationId", "op4"}, {"name", "New"}}));
  ASSERT_FALSE(outcome(ok, [&] { return repo.leave("c1", "op5"); }));
  EXPECT_EQ(server.requests().back().target, "/demo-test/australia-southeast1/leaveCircle");
}

TEST_F(CircleRequests, BackendRefusalsBecomeTheirCircleFailures) {
  auto repo = repository();
  server.enqueue(ScriptedReply::json(
      400,
      R"({"error":{"status":"FAILED_PRECONDITION","message":"full","details":{"reason":"circle-full"}}})"));
  try {
    testing::run(repo.addMembers("c1", "op", {"u2"}));
    FAIL() << "accepted";
  } catch (const CircleFailure& failure) {
    // The failure carries its own text in place of the server's message "full".
    EXPECT_EQ(failure.message(), "This circle has reached 250 people.");
    EXPECT_FALSE(failure.retryable());
  }
}

}  // namespace
}  // namespace larkspan
