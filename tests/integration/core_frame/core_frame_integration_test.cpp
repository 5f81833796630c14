// A callable round trip through the functions emulator (the emulator's address form, the caller's ID token,
// a refusal with its reason) and a download address of an object that the storage stand-in holds.

#include "core/desktop/windows_functions.h"
#include "core/firebase/id_token_source.h"
#include "core/firebase/storage_download_url_native.h"
#include "platform/firebase/storage/storage.h"
#include "tests/integration/firebase/fb_integration_support.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>

namespace larkspan::testing {
namespace {

class CoreFrameIntegration : public FbBackendTest {
 protected:
  void SetUp() override {
    FbBackendTest::SetUp();
    if (HasFatalFailure())
      return;
    auth = makeAuth();
    run(auth->restoreSession());
  }

  void TearDown() override {
    if (standIn.state() != QProcess::NotRunning) {
      standIn.terminate();
      if (!standIn.waitForFinished(5000))
        standIn.kill();
      standIn.waitForFinished(5000);
    }
  }

  std::shared_ptr<WindowsFunctions> functions() {
    return WindowsFunctions::create(appIdTokenSource(app), app->options().projectId,
                                    {.app = app, .region = backend.region()});
  }

  // A storage stand-in of this test's own whose rules open each account's folder to that account.
  void startOwnStandIn() {
    const QString node = QStandardPaths::findExecutable("node");
    ASSERT_FALSE(node.isEmpty());
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    ownPort = probe.serverPort();
    probe.close();
    QJsonObject config = backend.config();
    QJsonObject ports = config.value("ports").toObject();
    ports.insert("storage", ownPort);
    config.insert("ports", ports);
    QFile file(folder.path() + "/storage-config.json");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(config).toJson());
    file.close();
    standIn.setProcessChannelMode(QProcess::MergedChannels);
    standIn.start(
        node, {QStringLiteral(LARKSPAN_SOURCE_DIR "/backend/storage/server.mjs"), "--config", file.fileName(),
               "--data", folder.path() + "/storage-data", "--rules",
               QStringLiteral(LARKSPAN_SOURCE_DIR "/tests/integration/firebase/storage_test.rules")});
    ASSERT_TRUE(standIn.waitForStarted(10000));
    const bool up = spinUntil(
        [&] {
          const HttpReply health = run(backend.send(
              {.url = QUrl(QStringLiteral("http://127.0.0.1:%1/emulator/v1/health").arg(ownPort)),
               .timeout = std::chrono::milliseconds(500)}));
          return health.status == 200;
        },
        std::chrono::seconds(20));
    ASSERT_TRUE(up) << standIn.readAll().toStdString();
  }

  std::unique_ptr<fb::auth::Auth> auth;
  QProcess standIn;
  quint16 ownPort = 0;
};

TEST_F(CoreFrameIntegration, ACallableRoundTripCarriesTheCallersIdentity) {
  const WindowsCallable ping = functions()->httpsCallable("ping");
  const QJsonObject signedOut = run(ping.call(QVariantMap{{"echo", "anyone"}})).toObject();
  EXPECT_EQ(signedOut.value("echo").toString(), "anyone");
  EXPECT_TRUE(signedOut.value("uid").isNull());

  run(auth->createUserWithEmailAndPassword("caller@larkspan.test", "correct-horse-7"));
  const QJsonObject result = run(ping.call(QVariantMap{{"echo", "hello"}})).toObject();
  EXPECT_EQ(result.value("echo").toString(), "hello");
  EXPECT_EQ(result.value("uid").toString(), auth->currentUid());
  EXPECT_EQ(result.value("region").toString(), "australia-southeast1");
}

TEST_F(CoreFrameIntegration, ARefusalArrivesWithItsCodeAndReason) {
  try {
    run(functions()->httpsCallable("ping").call(QVariantMap{{"echo", 42}}));
    ADD_FAILURE();
  } catch (const WindowsFunctionsException& error) {
    EXPECT_EQ(error.code(), "invalid-argument");
    EXPECT_EQ(error.reason(), "invalid-echo");
    EXPECT_FALSE(error.message().isEmpty());
  }
  try {
    run(functions()->httpsCallable("noSuchFunction").call());
    ADD_FAILURE();
  } catch (const WindowsFunctionsException& error) {
    EXPECT_EQ(error.code(), "not-found");
  }
}

TEST_F(CoreFrameIntegration, AStoredObjectHasADownloadAddressThatServesIt) {
  startOwnStandIn();
  if (HasFatalFailure())
    return;
  run(auth->createUserWithEmailAndPassword("bo@larkspan.test", "correct-horse"));
  fb::ServiceEndpoints own = endpoints();
  own.storageEmulatorHost = QStringLiteral("127.0.0.1:%1").arg(ownPort);
  auto ownApp = std::make_shared<fb::App>(QStringLiteral("own"), options(), own);
  ownApp->setIdTokenSource(auth.get());
  const auto storage = fb::storage::Storage::create(ownApp, network);
  const fb::storage::Reference ref = storage->ref("users/" + auth->currentUid() + "/avatar/a b.jpg");
  const fb::storage::FullMetadata put = run(ref.putData("jpeg bytes"));
  ASSERT_FALSE(put.downloadTokens.isEmpty());

  const QString url = run(storageDownloadUrl(ref));
  EXPECT_TRUE(url.contains("/o/users%2F" + auth->currentUid() + "%2Favatar%2Fa%20b.jpg?alt=media&token="))
      << url.toStdString();
  EXPECT_TRUE(url.endsWith(put.downloadTokens.first()));
  // The address needs no ID token.
  const HttpReply media = run(backend.send({.url = QUrl(url, QUrl::StrictMode)}));
  EXPECT_EQ(media.status, 200);
  EXPECT_EQ(media.body, "jpeg bytes");

  const auto missing = failureOf<fb::Exception>(storageDownloadUrl(ref.parent()->child("none.jpg")));
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->code(), "object-not-found");
}

}  // namespace
}  // namespace larkspan::testing
