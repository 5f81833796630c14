// Storage: references, put / metadata / delete with the signed-in user's token, the REST v0 exchange on the
// wire and how every refusal or malformed reply becomes a storage code.

#include "platform/firebase/storage/storage.h"
#include "platform/firebase/auth/auth.h"
#include "platform/firebase/auth/in_memory_auth_backend.h"
#include "platform/firebase/storage/in_memory_storage_backend.h"
#include "platform/firebase/storage/rest_storage_backend.h"
#include "tests/unit/firebase/support/fb_test_support.h"
#include "tests/unit/firebase/support/loopback_http_server.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QNetworkAccessManager>

namespace larkspan::testing {
namespace {

using fb::storage::StorageException;
using fb::storage::StorageOperation;

// Gives the code of the StorageException the task failed with, or an empty optional, which matches
// no code string, when it succeeded.
template <typename T>
std::optional<QString> storageCode(QCoro::Task<T>&& task) {
  const auto error = failureOf<StorageException>(std::move(task));
  return error ? std::optional(error->code()) : std::nullopt;
}

TEST(FbStorageReference, PathsAreNormalisedAndWalkUpToTheRoot) {
  fb::storage::Storage storage(testApp(), std::make_shared<fb::storage::InMemoryStorageBackend>());
  EXPECT_EQ(storage.bucket(), "demo-test.appspot.com");

  // Leading, doubled and trailing slashes are dropped, so differently written paths lead to the
  // same object. child() applies the same rule further down.
  const fb::storage::Reference ref = storage.ref("/users//u1/avatar/");
  EXPECT_EQ(ref.fullPath(), "users/u1/avatar");
  EXPECT_EQ(ref.name(), "avatar");
  const fb::storage::Reference photo = ref.child("a.jpg");
  EXPECT_EQ(photo.fullPath(), "users/u1/avatar/a.jpg");
  EXPECT_EQ(photo.toString(), "gs://demo-test.appspot.com/users/u1/avatar/a.jpg");
  EXPECT_EQ(storage.ref().child("x//y/").fullPath(), "x/y");

  QStringList walk;
  // parent() of the root is empty and ends the loop. Four path segments therefore give five
  // entries, the last being the root with its empty path.
  for (std::optional<fb::storage::Reference> at = photo; at; at = at->parent())
    walk.append(at->fullPath());
  EXPECT_EQ(walk, QStringList({"users/u1/avatar/a.jpg", "users/u1/avatar", "users/u1", "users", ""}));
  EXPECT_EQ(photo.root(), storage.ref());
  EXPECT_EQ(photo.app(), storage.app());
  EXPECT_EQ(storage.ref().name(), "");

  // The bucket is taken from the URL, so a reference may point outside the bucket of its Storage.
  const fb::storage::Reference other = storage.refFromUrl("gs://other-bucket/a/b.txt");
  EXPECT_EQ(other.bucket(), "other-bucket");
  EXPECT_EQ(other.fullPath(), "a/b.txt");
  // Refused in turn: a different scheme, no bucket at all, and a path with an empty bucket in
  // front of it.
  for (const char* bad : {"https://x/y", "gs://", "gs:///path"}) {
    try {
      storage.refFromUrl(bad);
      // Reached only when refFromUrl() did not throw.
      ADD_FAILURE() << bad;
    } catch (const StorageException& error) {
      EXPECT_EQ(error.code(), "invalid-url");
    }
  }
}

// Auth and Storage are connected only through the app they share: Storage is never handed the Auth
// object, yet its calls carry the token of whoever is signed in there.
class FbStorage : public ::testing::Test {
 protected:
  FbStorage() { service->addPasswordAccount("ada@x.test", "correct-horse"); }

  ManualClock clock;
  std::shared_ptr<fb::App> app = testApp();
  std::shared_ptr<fb::auth::InMemoryAuthBackend> service =
      std::make_shared<fb::auth::InMemoryAuthBackend>(&clock);
  // No key storage is given, so the session lives in memory only. The members this one uses are
  // declared above it and are destroyed after it.
  fb::auth::Auth auth{app, service, nullptr, &clock};
  std::shared_ptr<fb::storage::InMemoryStorageBackend> objects =
      std::make_shared<fb::storage::InMemoryStorageBackend>(&clock);
  fb::storage::Storage storage{app, objects};
};

TEST_F(FbStorage, PutReadMetadataAndDeleteWithTheUsersToken) {
  run(auth.signInWithEmailAndPassword("ada@x.test", "correct-horse"));
  objects->requireSignIn();
  const fb::storage::Reference ref = storage.ref("users/u1/avatar/a.png");
  fb::storage::SettableMetadata settable;
  settable.contentType = "image/png";
  settable.customMetadata = {{"fileId", "f1"}};
  // The escape ends before the P, which is no hex digit, so the data is four bytes: 0x89, P, N, G.
  // That is the size expected below.
  const fb::storage::FullMetadata put = run(ref.putData("\x89PNG", settable));
  EXPECT_EQ(put.fullPath, "users/u1/avatar/a.png");
  EXPECT_EQ(put.name, "a.png");
  EXPECT_EQ(put.size, 4);
  EXPECT_EQ(put.contentType, "image/png");

  const fb::storage::FullMetadata read = run(ref.getMetadata());
  EXPECT_EQ(read.bucket, storage.bucket());
  EXPECT_EQ(read.customMetadata.value("fileId"), "f1");
  // An equal generation shows that the read describes the very version that was uploaded.
  EXPECT_EQ(read.generation, put.generation);

  run(ref.deleteObject());
  EXPECT_EQ(objects->objectCount(), 0);
  // Once the object is gone, reading and deleting it again fail the same way; a second delete is
  // not treated as success.
  EXPECT_EQ(storageCode(ref.getMetadata()), "object-not-found");
  EXPECT_EQ(storageCode(ref.deleteObject()), "object-not-found");
  // The failed calls are in this list too, so refusals are also checked to have carried the token.
  for (const auto& call : objects->calls())
    EXPECT_TRUE(call.hadToken);
}

TEST_F(FbStorage, SignedOutCallsCarryNoTokenAndRefusalsKeepTheirCodes) {
  objects->requireSignIn();
  const fb::storage::Reference ref = storage.ref("users/u1/avatar/a.png");
  EXPECT_EQ(storageCode(ref.putData("x")), "unauthenticated");
  // The call did reach the backend, without a token: being signed out is not refused on the
  // client, the service's rules decide.
  ASSERT_EQ(objects->calls().size(), 1u);
  EXPECT_FALSE(objects->calls()[0].hadToken);

  // Status 403 means signed in but not allowed and becomes "unauthorized", as opposed to
  // "unauthenticated" above. The scripted error serves one upload, the next one.
  objects->failNext(StorageOperation::upload, StorageException::fromHttpStatus(403, "Permission denied."));
  run(auth.signInWithEmailAndPassword("ada@x.test", "correct-horse"));
  EXPECT_EQ(storageCode(ref.putData("x")), "unauthorized");
  // The root has no object name, so it can be neither written nor deleted.
  EXPECT_EQ(storageCode(storage.ref().putData("x")), "invalid-root-operation");
  EXPECT_EQ(storageCode(storage.ref().deleteObject()), "invalid-root-operation");
}

TEST_F(FbStorage, ATokenThatCannotBeHadReachesTheCallerUnchanged) {
  run(auth.signInWithEmailAndPassword("ada@x.test", "correct-horse"));
  // The token has now expired and has to be refreshed, which cannot work while the service is
  // offline.
  clock.advance(3600);
  service->setOffline(true);
  // The common base type is needed here, because the error stays an auth error and is not wrapped
  // in a StorageException.
  const auto error = failureOf<fb::Exception>(storage.ref("a").getMetadata());
  ASSERT_TRUE(error);
  EXPECT_EQ(error->plugin(), "auth");
  EXPECT_EQ(error->code(), "network-request-failed");
  // When the token cannot be had, the request is not sent at all, rather than being sent as if
  // nobody were signed in.
  EXPECT_TRUE(objects->calls().empty());
}

// An object resource as the REST service returns it, with generation and size as strings, not
// numbers. Name and bucket are parameters so that a test can also answer with an object nobody
// asked for.
QByteArray objectJson(const QString& bucket, const QString& name) {
  return QJsonDocument(QJsonObject{{"name", name},
                                   {"bucket", bucket},
                                   {"generation", "1718000000000123"},
                                   {"metageneration", "1"},
                                   {"contentType", "image/jpeg"},
                                   {"timeCreated", "2025-06-15T10:00:00.123Z"},
                                   {"updated", "2025-06-15T10:00:00.123Z"},
                                   {"size", "3"},
                                   {"md5Hash", "kAFQmDzST7DWlj99KOF/cg=="},
                                   {"downloadTokens", "t1,t2"},
                                   {"metadata", QJsonObject{{"fileId", "f1"}}}})
      .toJson();
}

// Runs the real REST backend against a server on the local machine, so the tests see the actual
// bytes of each request. The 500 ms limit keeps the case of a server that never answers short.
class FbStorageRest : public ::testing::Test {
 protected:
  LoopbackHttpServer server;
  QNetworkAccessManager network;
  fb::storage::RestStorageBackend backend{network, server.url(), std::chrono::milliseconds(500)};
  const QString bucket = "demo-test.appspot.com";
  // The slashes, the space and the plus each need escaping in a URL, so a missed or doubled
  // encoding shows at once.
  const QString path = "users/u1/avatar/a b+c.jpg";
};

TEST_F(FbStorageRest, PutIsAResumableUploadFinishedInOneChunk) {
  const QByteArray session = server.url("/v0/b/demo-test.appspot.com/o?name=x&upload_id=s1").toEncoded();
  // The upload takes two exchanges: the first reply names the session address in a header, the
  // second returns the finished object. Replies are queued in the order they will be needed.
  server.enqueue(
      ScriptedReply{200, "", "", {{"X-Goog-Upload-Status", "active"}, {"X-Goog-Upload-URL", session}}});
  server.enqueue(ScriptedReply::json(200, objectJson(bucket, path)));
  fb::storage::SettableMetadata settable;
  settable.contentType = "image/jpeg";
  settable.customMetadata = {{"fileId", "f1"}};
  const fb::storage::FullMetadata metadata = run(backend.upload(bucket, path, "abc", settable, "id-token-1"));

  ASSERT_EQ(server.requests().size(), 2u);
  const RecordedRequest& start = server.requests()[0];
  EXPECT_EQ(start.method, "POST");
  EXPECT_EQ(start.path(), "/v0/b/demo-test.appspot.com/o");
  // The slash becomes %2F, the space %20 and the plus %2B; a bare plus in a query could be read as
  // a space.
  EXPECT_EQ(start.query(), "name=users%2Fu1%2Favatar%2Fa%20b%2Bc.jpg");
  EXPECT_EQ(start.header("Authorization"), "Firebase id-token-1");
  EXPECT_EQ(start.header("X-Goog-Upload-Protocol"), "resumable");
  EXPECT_EQ(start.header("X-Goog-Upload-Command"), "start");
  EXPECT_EQ(start.header("X-Goog-Upload-Header-Content-Length"), "3");
  EXPECT_EQ(start.header("X-Goog-Upload-Header-Content-Type"), "image/jpeg");
  const QJsonObject resource = QJsonDocument::fromJson(start.body).object();
  EXPECT_EQ(resource.value("name").toString(), path);
  EXPECT_EQ(resource.value("contentType").toString(), "image/jpeg");
  EXPECT_EQ(resource.value("size").toString(), "3");
  EXPECT_EQ(resource.value("metadata").toObject().value("fileId").toString(), "f1");

  const RecordedRequest& finish = server.requests()[1];
  // The session address is used exactly as the server gave it, with its own query, and is not
  // rebuilt from bucket and path.
  EXPECT_EQ(finish.target, "/v0/b/demo-test.appspot.com/o?name=x&upload_id=s1");
  EXPECT_EQ(finish.header("X-Goog-Upload-Command"), "upload, finalize");
  // All data goes out in one request: it begins at offset 0 and the same command also closes the
  // upload.
  EXPECT_EQ(finish.header("X-Goog-Upload-Offset"), "0");
  EXPECT_EQ(finish.header("Authorization"), "Firebase id-token-1");
  EXPECT_EQ(finish.body, "abc");

  EXPECT_EQ(metadata.fullPath, path);
  EXPECT_EQ(metadata.name, "a b+c.jpg");
  EXPECT_EQ(metadata.size, 3);
  // The value came as a string and is far beyond 32 bits, so it has to be read as a 64-bit
  // integer.
  EXPECT_EQ(metadata.generation, 1718000000000123);
  EXPECT_EQ(metadata.timeCreated.toMSecsSinceEpoch(),
            QDateTime::fromString("2025-06-15T10:00:00.123Z", Qt::ISODateWithMs).toMSecsSinceEpoch());
  EXPECT_EQ(metadata.customMetadata.value("fileId"), "f1");
  // The reply holds the tokens as one comma-separated string, "t1,t2", which is split into a list.
  EXPECT_EQ(metadata.downloadTokens, QStringList({"t1", "t2"}));
}

TEST_F(FbStorageRest, TheTokenNeverGoesToASessionAddressElsewhere) {
  // The session address comes from the reply and the next request would carry the user's token, so
  // it must match the configured server. Tried here: another host, the same host with another
  // scheme, an empty address and another port.
  for (const QByteArray& elsewhere : {QByteArray("http://198.51.100.7/v0/b/x/o?upload_id=s"),
                                      server.url().toEncoded().replace("http:", "https:"), QByteArray(""),
                                      QByteArray("http://127.0.0.1:1/v0/b/x/o?upload_id=s")}) {
    server.enqueue(ScriptedReply{200, "", "", {{"X-Goog-Upload-URL", elsewhere}}});
    EXPECT_EQ(storageCode(backend.upload(bucket, path, "abc", {}, "id-token-1")), "unknown")
        << elsewhere.data();
  }
  // Four rounds with one start each. Had any round gone on to this server with its second request,
  // there would be more than four.
  EXPECT_EQ(server.requests().size(), 4u) << "only the starts were sent";
}

TEST_F(FbStorageRest, MetadataAndDeleteAddressTheObjectAsOneSegment) {
  server.enqueue(ScriptedReply::json(200, objectJson(bucket, path)));
  // An empty token stands for a signed-out caller and must leave the Authorization header out
  // entirely.
  run(backend.metadata(bucket, path, QString()));
  // A delete is answered with 204 and no body, so the backend must not expect JSON here.
  server.enqueue(ScriptedReply{204, "", ""});
  run(backend.remove(bucket, path, "id-token-1"));
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(server.requests()[0].method, "GET");
  // The slashes inside the object name are escaped, so the whole name is a single segment of the
  // URL path.
  EXPECT_EQ(server.requests()[0].target, "/v0/b/demo-test.appspot.com/o/users%2Fu1%2Favatar%2Fa%20b%2Bc.jpg");
  EXPECT_EQ(server.requests()[0].header("Authorization"), "") << "signed out: no credential";
  EXPECT_EQ(server.requests()[1].method, "DELETE");
  EXPECT_EQ(server.requests()[1].target, server.requests()[0].target);
  EXPECT_EQ(server.requests()[1].header("Authorization"), "Firebase id-token-1");
}

TEST_F(FbStorageRest, RefusalsAndMalformedRepliesBecomeStorageCodes) {
  struct Case {
    const char* what;
    ScriptedReply reply;
    const char* code;
  };
  // Status codes are mapped even when the body is empty or HTML. A 200 is not enough either: a
  // body that cannot be parsed, a size that is no number or an object with another name than the
  // one requested becomes "unknown".
  const Case cases[] = {
      {"401", ScriptedReply::json(401, R"({"error":{"code":401,"message":"Sign in first."}})"),
       "unauthenticated"},
      {"403", ScriptedReply::json(403, R"({"error":{"code":403,"message":"Permission denied."}})"),
       "unauthorized"},
      {"404", ScriptedReply::json(404, R"({"error":{"code":404,"message":"Object not found."}})"),
       "object-not-found"},
      {"408", ScriptedReply{408, "text/plain", ""}, "retry-limit-exceeded"},
      {"429", ScriptedReply{429, "text/plain", ""}, "retry-limit-exceeded"},
      {"503 HTML", ScriptedReply{503, "text/html", "<h1>down</h1>"}, "retry-limit-exceeded"},
      {"400", ScriptedReply::json(400, R"({"error":{"code":400,"message":"Bad."}})"), "unknown"},
      {"not JSON", ScriptedReply::json(200, "{oops"), "unknown"},
      {"invalid UTF-8", ScriptedReply::json(200, "{\"name\":\"\xFF\"}"), "unknown"},
      {"another object", ScriptedReply::json(200, objectJson(bucket, "users/u2/avatar/x.jpg")), "unknown"},
      {"size not a number",
       ScriptedReply::json(200, QByteArray(objectJson(bucket, path)).replace("\"3\"", "\"three\"")),
       "unknown"},
      {"connection dropped", ScriptedReply::hangUpReply(), "retry-limit-exceeded"},
      {"no answer in time", ScriptedReply::stallReply(), "retry-limit-exceeded"},
  };
  for (const Case& c : cases) {
    // A reply left over from the previous case would otherwise answer this one.
    server.clearQueue();
    // A dropped connection has no reply to send and is queued through its own call.
    if (c.reply.action == ScriptedReply::Action::hangUp) {
      server.enqueueDropped();
    } else {
      server.enqueue(c.reply);
    }
    const auto error = failureOf<StorageException>(backend.metadata(bucket, path, "t"));
    ASSERT_TRUE(error) << c.what;
    EXPECT_EQ(error->code(), c.code) << c.what;
  }
  server.clearQueue();
  // The same 404 through remove(), to show that deletes translate errors as reads do, and keep the
  // HTTP status and the server's text.
  server.enqueue(ScriptedReply::json(404, R"({"error":{"code":404,"message":"Object not found."}})"));
  const auto missing = failureOf<StorageException>(backend.remove(bucket, path, "t"));
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->code(), "object-not-found");
  EXPECT_EQ(missing->httpStatus(), 404);
  EXPECT_TRUE(missing->message().contains("Object not found.")) << "the server's message is kept";
}

}  // namespace
}  // namespace larkspan::testing
