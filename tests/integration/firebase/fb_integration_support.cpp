/*
 * Prepares a wiped local backend for each test, with an app whose project, bucket and service
 * hosts are that backend's, and reaches the emulator's controls by plain HTTP requests. The base
 * SetUp has to succeed first, because makeAuth depends on the app and key storage it creates; the
 * authentication fixture then adds a client with its session restored. A test that needs its own
 * storage rules calls startOwnStandIn and then ownStandInStorage, which reads the port the first
 * one stored. TearDown stops that process.
 */
#include "tests/integration/firebase/fb_integration_support.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTcpServer>

namespace larkspan::testing {

// Wiping happens before the test and not after it, so leftovers of an aborted run do no harm. A
// failed assertion returns early and leaves `storage` and `app` null.
void FbBackendTest::SetUp() {
  ASSERT_TRUE(backend.valid()) << "LARKSPAN_BACKEND_CONFIG names no readable configuration; run under ctest";
  ASSERT_TRUE(run(backend.wipe())) << "could not wipe the local backend";
  // The key file sits in the fixture's temporary folder: clients made within one test share it,
  // and the next test starts without it.
  storage = std::make_unique<plugins::KeyFileSecureKeyStorage>(folder.path() + "/secrets");
  app = std::make_shared<fb::App>(fb::kDefaultAppName, options(), endpoints());
}

fb::AppOptions FbBackendTest::options() const {
  fb::AppOptions options = fb::builtInOptions();
  options.projectId = backend.projectId();
  options.storageBucket = backend.bucket();
  return options;
}

fb::ServiceEndpoints FbBackendTest::endpoints() const {
  const auto at = [this](const char* name) { return QStringLiteral("127.0.0.1:%1").arg(backend.port(name)); };
  return fb::ServiceEndpoints{.authEmulatorHost = at("auth"),
                              .firestoreEmulatorHost = at("firestore"),
                              .storageEmulatorHost = at("storage"),
                              .functionsEmulatorHost = at("functions")};
}

// Each call gives a new client on the same app and key storage, which is how tests act out a
// restart. The client gets a raw pointer, so `storage` must outlive it; FbAuthTest::auth, a member
// of the derived class, is destroyed first.
std::unique_ptr<fb::auth::Auth> FbBackendTest::makeAuth() {
  return fb::auth::Auth::create(app, network, storage.get());
}

QString FbBackendTest::oobCode(const QString& email, const QString& requestType) {
  const HttpReply reply =
      run(backend.send({.url = backend.authUrl(
                            QStringLiteral("/emulator/v1/projects/%1/oobCodes").arg(backend.projectId()))}));
  QString code;
  for (const QJsonValue& entry : reply.json().value("oobCodes").toArray()) {
    const QJsonObject object = entry.toObject();
    // The loop runs on after a match, so the last matching entry wins: with codes A and B listed
    // for one address and type, B is returned. Addresses are compared without regard to case.
    if (object.value("email").toString().compare(email, Qt::CaseInsensitive) == 0 &&
        object.value("requestType").toString() == requestType) {
      code = object.value("oobCode").toString();
    }
  }
  return code;
}

void FbBackendTest::sendOobCode(const QJsonObject& request) {
  QUrl url = backend.authUrl("/identitytoolkit.googleapis.com/v1/accounts:sendOobCode");
  url.setQuery("key=local");
  const HttpReply reply = run(backend.postJson(url, request));
  ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
}

void FbBackendTest::disableAccount(const QString& uid) {
  // This request and the one in accountCount act on the project's accounts as its owner, not with
  // a user's ID token.
  const HttpReply reply = run(backend.postJson(
      backend.authUrl(QStringLiteral("/identitytoolkit.googleapis.com/v1/projects/%1/accounts:update")
                          .arg(backend.projectId())),
      QJsonObject{{"localId", uid}, {"disableUser", true}}, LocalBackend::owner()));
  ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
}

}  // namespace larkspan::testing

namespace larkspan::testing {

int FbBackendTest::accountCount() {
  const HttpReply reply = run(backend.postJson(
      backend.authUrl(QStringLiteral("/identitytoolkit.googleapis.com/v1/projects/%1/accounts:query")
                          .arg(backend.projectId())),
      QJsonObject{{"returnUserInfo", false}}, LocalBackend::owner()));
  // A non-fatal check, since ASSERT_EQ needs a function that returns void.
  EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
  // The count arrives as a JSON string, so it is read as text first; toInt() on the JSON value
  // itself would give 0.
  return reply.json().value("recordsCount").toString().toInt();
}

void FbBackendTest::TearDown() {
  if (standIn.state() != QProcess::NotRunning) {
    // Asks the process to exit and kills it if it is still running after five seconds. The wait
    // after that lets a killed process be reaped before the QProcess member is destroyed.
    standIn.terminate();
    if (!standIn.waitForFinished(5000))
      standIn.kill();
    standIn.waitForFinished(5000);
  }
}

void FbBackendTest::startOwnStandIn() {
  const QString node = QStandardPaths::findExecutable("node");
  ASSERT_FALSE(node.isEmpty());
  QTcpServer probe;
  // Port 0 makes the system pick a free port. The probe is closed afterwards so that the node
  // process can bind it.
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
  ownPort = probe.serverPort();
  probe.close();
  // The copy differs from the backend's configuration in the storage port alone, so the new
  // process uses the same Auth emulator. QJsonObject is a value type, so the changed ports must be
  // put back into `config`.
  QJsonObject config = backend.config();
  QJsonObject ports = config.value("ports").toObject();
  ports.insert("storage", ownPort);
  config.insert("ports", ports);
  QFile file(folder.path() + "/storage-config.json");
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QJsonDocument(config).toJson());
  file.close();

  standIn.setProcessChannelMode(QProcess::MergedChannels);
  standIn.start(node, {QStringLiteral(LARKSPAN_SOURCE_DIR "/backend/storage/server.mjs"), "--config",
                       file.fileName(), "--data", folder.path() + "/storage-data", "--rules",
                       QStringLiteral(LARKSPAN_SOURCE_DIR "/tests/integration/firebase/storage_test.rules")});
  ASSERT_TRUE(standIn.waitForStarted(10000));
  // A started process may not be listening yet, so its health address is polled for up to 20
  // seconds, with 500 ms allowed for each request.
  const bool up = spinUntil(
      [&] {
        const HttpReply health = run(
            backend.send({.url = QUrl(QStringLiteral("http://127.0.0.1:%1/emulator/v1/health").arg(ownPort)),
                          .timeout = std::chrono::milliseconds(500)}));
        return health.status == 200;
      },
      std::chrono::seconds(20));
  ASSERT_TRUE(up) << standIn.readAll().toStdString();
}

std::unique_ptr<fb::storage::Storage> FbBackendTest::ownStandInStorage(fb::auth::Auth& auth) {
  // Needs startOwnStandIn to have run, as ownPort is 0 until then. A separate app carries the
  // changed host, so the fixture's app keeps pointing at the backend's own storage.
  fb::ServiceEndpoints own = endpoints();
  own.storageEmulatorHost = QStringLiteral("127.0.0.1:%1").arg(ownPort);
  auto ownApp = std::make_shared<fb::App>(QStringLiteral("own"), options(), own);
  ownApp->setIdTokenSource(&auth);
  return fb::storage::Storage::create(ownApp, network);
}

void FbAuthTest::SetUp() {
  FbBackendTest::SetUp();
  // A fatal failure in the base SetUp returns from that function only. Without this check makeAuth
  // would go on with a null app.
  if (HasFatalFailure())
    return;
  auth = makeAuth();
  run(auth->restoreSession());
}

}  // namespace larkspan::testing
