// The app core: the "[DEFAULT]" rule, endpoints, decoding replies by their charset, the HTTP exchange.

#include "platform/firebase/app/app.h"
#include "platform/firebase/app/exception.h"
#include "platform/firebase/app/http.h"
#include "platform/firebase/app_check/app_check.h"
#include "tests/unit/firebase/support/fb_test_support.h"
#include "tests/unit/firebase/support/loopback_http_server.h"

#include <gtest/gtest.h>

#include <QNetworkAccessManager>

namespace larkspan::testing {
namespace {

// Null means that nothing was thrown. An exception of another type is not caught here and fails
// the test that called it.
std::optional<QString> codeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const fb::Exception& error) {
    return error.code();
  }
  return std::nullopt;
}

TEST(FbApp, DefaultAppIsInitialisedOnceAndAgainWithTheSameKeyAndBucket) {
  fb::AppRegistry registry;
  // The comparisons below are between pointers, so they check that the very same app comes back,
  // not an equal one.
  const auto first = registry.initializeApp(testOptions());
  EXPECT_EQ(first->name(), "[DEFAULT]");
  EXPECT_EQ(registry.app(), first);

  // Only the API key and the bucket must agree with the app that exists.
  fb::AppOptions otherAppId = testOptions();
  otherAppId.appId = "1:2:web:2";
  EXPECT_EQ(registry.initializeApp(otherAppId), first);
  // The options passed the second time are dropped, and the app keeps the id it was first given.
  EXPECT_EQ(registry.app()->options().appId, testOptions().appId);
  EXPECT_EQ(registry.apps().size(), 1u);
}

TEST(FbApp, DefaultAppWithAnotherKeyOrBucketIsADuplicate) {
  fb::AppOptions otherKey = testOptions();
  otherKey.apiKey = "another-key";
  fb::AppOptions otherBucket = testOptions();
  otherBucket.storageBucket = "another.appspot.com";
  for (const fb::AppOptions& options : {otherKey, otherBucket}) {
    // A fresh registry for each case, so that each difference is refused on its own, against an
    // app with the original options.
    fb::AppRegistry registry;
    const auto existing = registry.initializeApp(testOptions());
    EXPECT_EQ(codeOf([&] { registry.initializeApp(options); }), "duplicate-app");
    EXPECT_EQ(registry.app()->options(), testOptions()) << "the existing app stays as it was";
  }
}

TEST(FbApp, MissingAppIsNoApp) {
  fb::AppRegistry registry;
  // The two lookups differ on a missing app: `find` returns null and `app` throws.
  EXPECT_EQ(registry.find(), nullptr);
  EXPECT_EQ(codeOf([&] { registry.app(); }), "no-app");
}

TEST(FbApp, EndpointsPointAtTheEmulatorsOrTheHostedServices) {
  const fb::ServiceEndpoints local{.authEmulatorHost = "127.0.0.1:18401",
                                   .firestoreEmulatorHost = "127.0.0.1:18402",
                                   .storageEmulatorHost = "127.0.0.1:18407"};
  // An emulator serves several services from one address, so the hosted service's name becomes the
  // first part of the path and the scheme is plain HTTP. Storage, below, gets no such prefix.
  EXPECT_EQ(local.identityToolkitUrl().toString(),
            "http://127.0.0.1:18401/identitytoolkit.googleapis.com/v1");
  EXPECT_EQ(local.secureTokenUrl().toString(), "http://127.0.0.1:18401/securetoken.googleapis.com/v1");
  EXPECT_EQ(local.storageUrl().toString(), "http://127.0.0.1:18407");
  EXPECT_EQ(local.firestoreHost(), "127.0.0.1:18402");
  EXPECT_FALSE(local.firestoreUsesTls());

  // With no emulator host set, each address is the public service's own, over HTTPS.
  const fb::ServiceEndpoints hosted;
  EXPECT_EQ(hosted.identityToolkitUrl().toString(), "https://identitytoolkit.googleapis.com/v1");
  EXPECT_EQ(hosted.secureTokenUrl().toString(), "https://securetoken.googleapis.com/v1");
  EXPECT_EQ(hosted.storageUrl().toString(), "https://firebasestorage.googleapis.com");
  EXPECT_TRUE(hosted.firestoreUsesTls());
}

TEST(FbApp, BuiltInOptionsNameTheLocalBackend) {
  const fb::AppOptions options = fb::builtInOptions();
  const fb::ServiceEndpoints endpoints = fb::builtInEndpoints();
  // Only the length of the key is checked, and only the presence of the project and the bucket, so
  // their values can change without touching this test.
  EXPECT_EQ(options.apiKey.size(), 39);
  EXPECT_FALSE(options.projectId.isEmpty());
  EXPECT_FALSE(options.storageBucket.isEmpty());
  EXPECT_TRUE(endpoints.authEmulatorHost.startsWith("127.0.0.1:"))
      << endpoints.authEmulatorHost.toStdString();
  EXPECT_TRUE(endpoints.storageEmulatorHost.startsWith("127.0.0.1:"));
}

TEST(FbApp, RepliesAreDecodedByTheirCharset) {
  struct Case {
    const char* contentType;
    QByteArray bytes;
    std::optional<QString> text;
  };
  // Built from its code point, so the expected text does not depend on the encoding of the source
  // file.
  const QString eAcute = QString(QChar(0xE9));
  // The same letter is C3 A9 in UTF-8 and E9 in ISO-8859-1. JSON without a charset counts as
  // UTF-8, while other types without one, and unknown charsets, fall back to ISO-8859-1. The
  // UTF-16 case gives its length because the data contains a zero byte, where a plain C string
  // would end. In the last case one bad byte rejects the whole reply, including the valid "ab"
  // before it.
  const Case cases[] = {
      {"application/json", "\"\xC3\xA9\"", "\"" + eAcute + "\""},
      {"application/json; charset=utf-8", "\xC3\xA9", eAcute},
      {"application/json; charset=\"UTF-8\"", "\xC3\xA9", eAcute},
      {"application/json;charset=ISO-8859-1", "\xE9", eAcute},
      {"text/plain", "\xE9", eAcute},  // no charset and not JSON: ISO-8859-1
      {"", "\xE9", eAcute},            // no Content-Type at all
      {"text/html; charset=x-unknown", "\xE9", eAcute},
      {"application/json; charset=utf-16le", QByteArray("\xE9\x00", 2), eAcute},
      {"application/json", "\xE9", std::nullopt},  // invalid UTF-8 is an error, not a replacement
      {"application/json; charset=utf-8", "ab\xFF", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fb::http::decodeText(c.contentType, c.bytes), c.text) << c.contentType;
  }
}

TEST(FbApp, ExchangeReportsRefusedConnectionsTimeOutsAndDoesNotFollowRedirects) {
  QNetworkAccessManager network;
  LoopbackHttpServer server;

  // A client that followed the redirect would leave this server and could not report 302. The
  // status and the single request together show that it stopped here.
  server.enqueue(ScriptedReply{302, "text/plain", "moved", {{"Location", "http://127.0.0.1:9/elsewhere"}}});
  const fb::http::Response redirect =
      run(fb::http::send(network, QNetworkRequest(server.url("/a")), "GET", {}, std::chrono::seconds(5)));
  EXPECT_EQ(redirect.status, 302);
  EXPECT_EQ(server.requests().size(), 1u);

  // The server accepts the request and never answers, so the 200 millisecond limit ends the
  // exchange. A time-out counts as a transport failure and also sets its own flag.
  server.enqueue(ScriptedReply::stallReply());
  const fb::http::Response stalled = run(
      fb::http::send(network, QNetworkRequest(server.url("/b")), "GET", {}, std::chrono::milliseconds(200)));
  EXPECT_TRUE(stalled.transportFailed());
  EXPECT_TRUE(stalled.timedOut);

  // The connection breaks well before the five seconds are up, so this is a transport failure
  // without the time-out flag.
  server.enqueueDropped();
  const fb::http::Response dropped =
      run(fb::http::send(network, QNetworkRequest(server.url("/c")), "GET", {}, std::chrono::seconds(5)));
  EXPECT_TRUE(dropped.transportFailed());
  EXPECT_FALSE(dropped.timedOut);

  QTcpServer closed;
  // Port 0 lets the system pick a free port. Closing the server again leaves a port number with
  // nobody listening, so the connection is refused.
  closed.listen(QHostAddress::LocalHost, 0);
  const quint16 port = closed.serverPort();
  closed.close();
  const fb::http::Response refused =
      run(fb::http::send(network, QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port))),
                         "GET", {}, std::chrono::seconds(5)));
  EXPECT_TRUE(refused.transportFailed());
}

TEST(FbApp, AppCheckIsNeverActivated) {
  fb::app_check::AppCheck appCheck;
  EXPECT_FALSE(appCheck.isActivated());
  EXPECT_EQ(appCheck.token(), std::nullopt);
  // Activation throws instead of being quietly ignored, and the failed attempt leaves the state
  // unchanged.
  EXPECT_EQ(codeOf([&] { appCheck.activate(); }), "unsupported");
  EXPECT_FALSE(appCheck.isActivated());
}

}  // namespace
}  // namespace larkspan::testing
