// Storage download addresses: the REST address with the path as one encoded segment, the first download
// token, and how each refusal or unusable reply becomes a storage code.

#include "core/firebase/windows_storage_download.h"
#include "core/firebase/storage_download_url_native.h"
#include "platform/firebase/storage/in_memory_storage_backend.h"
#include "platform/firebase/storage/storage_exception.h"
#include "tests/unit/firebase/support/fb_test_support.h"
#include "tests/unit/firebase/support/loopback_http_server.h"

#include <gtest/gtest.h>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>
#include <QNetworkAccessManager>
#include <QTimer>

namespace larkspan::testing {
namespace {

using fb::storage::StorageException;

IdTokenFunction fixedToken(QString token) {
  return [token]() -> QCoro::Task<QString> { co_return token; };
}

// Google Test builds a fresh fixture for each test, so queued replies, recorded requests and the
// shared network manager never carry over from one test to the next.
class StorageDownload : public ::testing::Test {
 protected:
  // Leaves the time limit at its default. The tests that must run out of time build the downloader
  // themselves and pass 100 ms.
  WindowsStorageDownload download(QString token = "tok") {
    return WindowsStorageDownload(fixedToken(token), server.url(), network);
  }
  // Returns no value when the task does not end in a StorageException, which compares unequal to
  // any expected code and so fails the caller's check. Message and plugin are checked here because
  // they must be the same whichever code comes back.
  std::optional<QString> codeOf(QCoro::Task<QString>&& task) {
    const auto error = failureOf<StorageException>(std::move(task));
    if (error) {
      EXPECT_EQ(error->message(), "The download link could not be loaded.");
      EXPECT_EQ(error->plugin(), "storage");
    }
    return error ? std::optional(error->code()) : std::nullopt;
  }
  // The tokens argument is spliced in as raw JSON, so the caller brings its own quotes: "t1,t2"
  // with quotes is a string, while a bare 7 or null gives a field of the wrong type.
  static QByteArray object(const QByteArray& tokens) {
    return R"({"bucket":"B","name":"users/u1/avatar/a.jpg","downloadTokens":)" + tokens + "}";
  }

  LoopbackHttpServer server;
  std::shared_ptr<QNetworkAccessManager> network = std::make_shared<QNetworkAccessManager>();
};

TEST_F(StorageDownload, TheAddressOfTheFirstDownloadToken) {
  server.enqueue(ScriptedReply::json(200, object(R"("t1,t2")")));
  const QString url = run(download("tok").urlOf("B", "users/u1/avatar/a.jpg"));
  // Of the comma-separated list "t1,t2" only t1 reaches the address. The slashes of the path
  // become %2F, which keeps the whole path a single segment after /o/.
  EXPECT_EQ(url, server.url().toString() + "/v0/b/B/o/users%2Fu1%2Favatar%2Fa.jpg?alt=media&token=t1");
  ASSERT_EQ(server.requests().size(), 1u);
  const RecordedRequest& request = server.requests()[0];
  EXPECT_EQ(request.method, "GET");
  // The lookup itself goes to the bare object address; alt=media and the token belong only to the
  // address handed back.
  EXPECT_EQ(request.target, "/v0/b/B/o/users%2Fu1%2Favatar%2Fa.jpg");
  EXPECT_EQ(request.header("Authorization"), "Firebase tok");
}

TEST_F(StorageDownload, SegmentsAndTokenAreEncodedOnTheirOwn) {
  // Each of these characters would change the address if left as it is: ? would start the query, #
  // the fragment, and & would cut the token off after "x+y". A plus must become %2B because many
  // query parsers read it as a space.
  server.enqueue(ScriptedReply::json(200, R"({"bucket":"B","name":"a b/c?d#e","downloadTokens":"x+y&z"})"));
  const QString url = run(download().urlOf("B", "a b/c?d#e"));
  EXPECT_TRUE(url.endsWith("/v0/b/B/o/a%20b%2Fc%3Fd%23e?alt=media&token=x%2By%26z")) << url.toStdString();
}

TEST_F(StorageDownload, UnusableTokensAreNoDownloadUrl) {
  // An empty first entry, as in ",t2", counts as no token; the lookup does not move on to t2. An
  // array is refused even though it holds a usable string.
  for (const QByteArray tokens : {R"("")", R"(null)", R"(7)", R"(",t2")", R"(["t1"])"}) {
    server.enqueue(ScriptedReply::json(200, object(tokens)));
    EXPECT_EQ(codeOf(download().urlOf("B", "users/u1/avatar/a.jpg")), "no-download-url")
        << tokens.constData();
  }
  // A reply without the field ends the same way as one with an unusable value.
  server.enqueue(ScriptedReply::json(200, R"({"bucket":"B","name":"users/u1/avatar/a.jpg"})"));
  EXPECT_EQ(codeOf(download().urlOf("B", "users/u1/avatar/a.jpg")), "no-download-url");
}

TEST_F(StorageDownload, RefusalsAndUnreadableRepliesBecomeCodes) {
  struct Case {
    ScriptedReply reply;
    const char* code;
  };
  // The status decides before the body does: 503 with HTML is still retry-limit-exceeded. A 200
  // reply is usable only if it is a JSON object in valid UTF-8 whose bucket and name both equal
  // the requested ones; "users/u1" is refused although it is a prefix of the path.
  const Case cases[] = {
      {ScriptedReply::json(401, "{}"), "unauthenticated"},
      {ScriptedReply::json(403, "{}"), "unauthorized"},
      {ScriptedReply::json(404, "{}"), "object-not-found"},
      {ScriptedReply::json(408, "{}"), "retry-limit-exceeded"},
      {ScriptedReply::json(429, "{}"), "retry-limit-exceeded"},
      {ScriptedReply::json(500, "{}"), "retry-limit-exceeded"},
      {ScriptedReply::json(503, "<html/>"), "retry-limit-exceeded"},
      {ScriptedReply::json(400, "{}"), "unknown"},
      {ScriptedReply{302, "text/plain", "", {{"Location", "http://127.0.0.1:1/x"}}}, "unknown"},
      {ScriptedReply::json(200, "not json"), "unknown"},
      {ScriptedReply::json(200, "[1]"), "unknown"},
      {ScriptedReply{200, "application/json", "{\"bucket\":\"B\xff\"}"}, "unknown"},
      {ScriptedReply::json(200, R"({"bucket":"other","name":"users/u1/avatar/a.jpg","downloadTokens":"t"})"),
       "unknown"},
      {ScriptedReply::json(200, R"({"bucket":"B","name":"users/u1","downloadTokens":"t"})"), "unknown"},
  };
  for (const Case& c : cases) {
    server.enqueue(c.reply);
    EXPECT_EQ(codeOf(download().urlOf("B", "users/u1/avatar/a.jpg")), c.code) << c.reply.status;
  }

  // A connection closed without a reply has no status to judge and shares its code with 408, 429
  // and the 5xx replies.
  server.enqueueDropped();
  EXPECT_EQ(codeOf(download().urlOf("B", "users/u1/avatar/a.jpg")), "retry-limit-exceeded");
  server.clearQueue();
}

// An empty token stands for signed out. It is caught before the network is used, so no reply needs
// to be scripted.
TEST_F(StorageDownload, SignedOutFailsWithoutARequest) {
  EXPECT_EQ(codeOf(download("").urlOf("B", "users/u1/avatar/a.jpg")), "unauthenticated");
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(StorageDownload, SlowTokenOrReplyRunsOutOfTime) {
  using namespace std::chrono_literals;
  // The token comes only when the test lets it, long after the download gave up on it.
  QTimer late;
  late.setSingleShot(true);
  bool answered = false;
  // The coroutine holds references to late and answered and is still suspended after urlOf has
  // failed, so both locals must live until it has finished.
  IdTokenFunction slow = [&late, &answered]() -> QCoro::Task<QString> {
    late.start(10s);
    co_await qCoro(late).waitForTimeout();
    answered = true;
    co_return QString("late");
  };
  // The 100 ms limit covers the wait for the token too, not just the HTTP exchange; the token
  // would take 10 s.
  EXPECT_EQ(codeOf(WindowsStorageDownload(slow, server.url(), network, 100ms).urlOf("B", "p")),
            "retry-limit-exceeded");
  EXPECT_TRUE(server.requests().empty());
  // Restarting the timer replaces the 10 s wait with the next pass of the event loop.
  late.start(0);
  // Waiting for the flag lets the coroutine run to its end before the locals it refers to are
  // destroyed, and gives a late request the chance to show up.
  ASSERT_TRUE(spinUntil([&] { return answered; }));
  EXPECT_TRUE(server.requests().empty()) << "a token that comes too late starts nothing";

  // Here the token comes at once and the reply stalls, so the same limit is met in the second
  // stage.
  server.enqueue(ScriptedReply::stallReply());
  EXPECT_EQ(codeOf(WindowsStorageDownload(fixedToken("t"), server.url(), network, 100ms).urlOf("B", "p")),
            "retry-limit-exceeded");
}

TEST_F(StorageDownload, ATokenSourceFailurePassesUnchanged) {
  IdTokenFunction failing = []() -> QCoro::Task<QString> {
    throw fb::Exception("auth", "user-token-expired", "expired");
    // The co_return is what makes this lambda a coroutine, so the exception travels through the
    // task instead of leaving the call directly.
    co_return QString();
  };
  try {
    run(WindowsStorageDownload(failing, server.url(), network).urlOf("B", "p"));
    ADD_FAILURE();
  } catch (const StorageException&) {
    // This handler comes first so that a wrapped error is told apart from the plain fb::Exception
    // that the token source threw.
    ADD_FAILURE() << "wrapped";
  } catch (const fb::Exception& error) {
    EXPECT_EQ(error.code(), "user-token-expired");
  }
}

TEST_F(StorageDownload, AReferenceIsLookedUpOnItsAppsEndpoint) {
  // Signed out (the app has no authentication instance): no request.
  auto app = testApp(fb::ServiceEndpoints{.storageEmulatorHost = server.hostAndPort()});
  fb::storage::Storage storage(app, std::make_shared<fb::storage::InMemoryStorageBackend>());
  const auto error = failureOf<StorageException>(storageDownloadUrl(storage.ref("users/u1/avatar/a.jpg")));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), "unauthenticated");
  // The app's storage endpoint is the loopback server, so a request sent for this reference would
  // be recorded here.
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace larkspan::testing
