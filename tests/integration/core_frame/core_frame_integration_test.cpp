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

class CoreFrameIntegration : public FbAuthTest {
 protected:
  std::shared_ptr<WindowsFunctions> functions() {
    return WindowsFunctions::create(appIdTokenSource(app), app->options().projectId,
                                    {.app = app, .region = backend.region()});
  }
};

TEST_F(CoreFrameIntegration, ACallableRoundTripCarriesTheCallersIdentity) {
  const WindowsCallable ping = functions()->httpsCallable("ping");
  const QJsonObject signedOut = run(ping.call(QVariantMap{{"echo", "anyone"}})).toObject();
  EXPECT_EQ(signedOut.value("echo").toString(), "anyone");
  // The field has to be there with a null value; a missing field would be undefined, for which
  // isNull() is false.
  EXPECT_TRUE(signedOut.value("uid").isNull());

  run(auth->createUserWithEmailAndPassword("caller@larkspan.test", "correct-horse-7"));
  // The same `ping` object as before the sign-up. That it now reports a uid shows that the token
  // is asked for at call time and not fixed when the callable is made.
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
    // An unknown function arrives as the same exception type, so a caller can handle both refusals
    // in one place.
    EXPECT_EQ(error.code(), "not-found");
  }
}

TEST_F(CoreFrameIntegration, AStoredObjectHasADownloadAddressThatServesIt) {
  startOwnStandIn();
  // A fatal failure inside a helper only ends that helper, so the test has to stop itself.
  if (HasFatalFailure())
    return;
  run(auth->createUserWithEmailAndPassword("bo@larkspan.test", "correct-horse"));
  const auto storage = ownStandInStorage(*auth);
  // The space and slashes test the encoding: they have to become %20 and %2F, which keeps the
  // whole path in one segment after /o/.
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

  // A sibling name that was never stored: asking for the address already fails, before any
  // download.
  const auto missing = failureOf<fb::Exception>(storageDownloadUrl(ref.parent()->child("none.jpg")));
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->code(), "object-not-found");
}

}  // namespace
}  // namespace larkspan::testing
