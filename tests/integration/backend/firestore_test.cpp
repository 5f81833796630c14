// The document database behind its rules, and its triggers reaching the functions.

#include <QJsonDocument>

#include "tests/integration/backend/backend_test_support.h"

namespace larkspan::testing {
namespace {

// The two helpers differ in who is asking: writes go in with the owner token, so a test can set up
// documents whatever the rules say, while reads take the caller's headers, so one path can be
// tried as several callers.
class FirestoreTest : public BackendTest {
 protected:
  // Only the outer "fields" object is added here, so each value must already be in Firestore's
  // typed form, such as {"booleanValue": true}.
  HttpReply writeAsOwner(const QString& path, const QJsonObject& fields) {
    return run(
        backend.send({.method = "PATCH",
                      .url = backend.documentUrl(path),
                      .headers = {{"Authorization", "Bearer owner"}, {"Content-Type", "application/json"}},
                      .body = QJsonDocument(QJsonObject{{"fields", fields}}).toJson()}));
  }

  HttpReply read(const QString& path, const Headers& headers) {
    return run(backend.send({.url = backend.documentUrl(path), .headers = headers}));
  }
};

TEST_F(FirestoreTest, ClosedDocumentsRefuseReadsBySignedOutAndSignedInCallers) {
  const QString path = "users/someone/private/account";
  ASSERT_EQ(writeAsOwner(path, {{"isAdmin", QJsonObject{{"booleanValue", true}}}}).status, 200);
  const Account stranger = run(backend.signUp("closed-documents-stranger@larkspan.test", "correct-horse-7"));

  const HttpReply signedOut = read(path, {});
  const HttpReply signedIn = read(path, {{"Authorization", "Bearer " + stranger.idToken.toUtf8()}});

  EXPECT_EQ(signedOut.status, 403) << signedOut.body.toStdString();
  EXPECT_EQ(signedOut.json().value("error").toObject().value("status").toString(), "PERMISSION_DENIED");
  EXPECT_EQ(signedIn.status, 403) << signedIn.body.toStdString();
  // The refusals came from the rules: the document is there.
  EXPECT_EQ(read(path, LocalBackend::owner()).status, 200);
}

TEST_F(FirestoreTest, UnauthenticatedWriteIsRefusedAndWritesNothing) {
  const HttpReply write =
      run(backend.send({.method = "PATCH",
                        .url = backend.documentUrl("users/someone"),
                        .headers = {{"Content-Type", "application/json"}},
                        .body = R"({"fields":{"displayName":{"stringValue":"Mallory"}}})"}));

  EXPECT_EQ(write.status, 403) << write.body.toStdString();
  // The owner's read tells a missing document (404) from a hidden one (403). A document at
  // users/someone/private/account would not upset this, as Firestore does not create parents for
  // nested documents.
  EXPECT_EQ(read("users/someone", LocalBackend::owner()).status, 404);
}

TEST_F(FirestoreTest, DocumentTriggerRunsInTheFunctions) {
  ASSERT_EQ(writeAsOwner("backendProbes/first", {{"sentAt", QJsonObject{{"stringValue", "now"}}}}).status,
            200);

  // Firestore triggers run after the write has been answered, so the document has to be read
  // repeatedly. The test wrote only sentAt, so handledAt can come only from the trigger.
  const bool handled = eventually([&] {
    const HttpReply reply = read("backendProbes/first", LocalBackend::owner());
    return reply.json().value("fields").toObject().contains("handledAt");
  });

  EXPECT_TRUE(handled) << "the trigger never stamped the probe document";
}

}  // namespace
}  // namespace larkspan::testing
