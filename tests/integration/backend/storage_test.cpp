// The storage stand-in's REST exchange: resumable uploads with checked offsets, metadata with download
// tokens, downloads by token, deletes, and the access check of storage.rules.

#include <QUrlQuery>

#include "tests/integration/backend/backend_test_support.h"

namespace larkspan::testing {
namespace {

// Size of the pieces upload() sends. An object of kChunk + 1 bytes is the smallest that takes two
// commands.
constexpr qsizetype kChunk = 1024 * 1024;

// The i / 251 term keeps the pattern from repeating every 256 bytes, so lost, doubled or swapped
// chunks show up in a comparison. Byte 0 is 0 and byte 256 is (7936 + 1) % 256 = 1; the first byte
// of the second chunk, at 1048576, is 81.
QByteArray patternBytes(qsizetype size) {
  QByteArray bytes(size, Qt::Uninitialized);
  for (qsizetype i = 0; i < size; ++i)
    bytes[i] = static_cast<char>((i * 31 + i / 251) % 256);
  return bytes;
}

// Storage requests carry the ID token under the "Firebase" scheme, where the Firestore tests use
// "Bearer".
Headers bearer(const QString& idToken) {
  return {{"Authorization", "Firebase " + idToken.toUtf8()}};
}

class StorageTest : public BackendTest {
 protected:
  // Starts a resumable upload the way the client does; the reply carries the session address.
  HttpReply start(const QString& name, qsizetype size, const Headers& auth,
                  const QByteArray& contentType = "application/octet-stream") {
    Headers headers = auth;
    headers = headers + Headers{{"Content-Type", "application/json; charset=utf-8"},
                                {"X-Goog-Upload-Protocol", "resumable"},
                                {"X-Goog-Upload-Command", "start"},
                                {"X-Goog-Upload-Header-Content-Length", QByteArray::number(size)},
                                {"X-Goog-Upload-Header-Content-Type", contentType}};
    // The values are put into the JSON text unescaped, so names and content types must be free of
    // quotes, backslashes and %1-style markers. The size travels as a string, and senderId is
    // fixed to "u1", which the metadata test looks for later.
    const QByteArray body =
        QString(R"({"name":"%1","size":"%2","contentType":"%3","metadata":{"senderId":"u1"}})")
            .arg(name)
            .arg(size)
            .arg(QString::fromUtf8(contentType))
            .toUtf8();
    return run(backend.send(
        {.method = "POST", .url = backend.storageUploadUrl(name), .headers = headers, .body = body}));
  }

  // Sends one command to an open session. A negative offset leaves the offset header out, which
  // suits "query" and "cancel", as they carry no bytes; offset 0 is a real position and is sent.
  HttpReply command(const QUrl& session, const QByteArray& command, const Headers& auth,
                    qsizetype offset = -1, const QByteArray& bytes = {}) {
    Headers headers = auth;
    headers =
        headers + Headers{{"Content-Type", "application/octet-stream"}, {"X-Goog-Upload-Command", command}};
    if (offset >= 0)
      headers.push_back({"X-Goog-Upload-Offset", QByteArray::number(offset)});
    return run(backend.send({.method = "POST", .url = session, .headers = headers, .body = bytes}));
  }

  // Uploads in the client's 1 MiB chunks; gives the final reply.
  HttpReply upload(const QString& name, const QByteArray& bytes, const Headers& auth) {
    // The checks in this helper are EXPECT because ASSERT can only be used in functions returning
    // void. A failed start therefore does not stop the upload, and the later commands fail as
    // well.
    const HttpReply started = start(name, bytes.size(), auth);
    EXPECT_EQ(started.status, 200) << started.body.toStdString();
    const QUrl session(QString::fromUtf8(started.header("x-goog-upload-url")));
    HttpReply last;
    // For 1 MiB + 1 byte the loop sends offset 0 with 1048576 bytes as "upload", then offset
    // 1048576 with 1 byte as "upload, finalize". Empty input never enters the loop, so nothing is
    // finalized and a default reply comes back.
    for (qsizetype offset = 0; offset < bytes.size(); offset += kChunk) {
      const qsizetype length = std::min(kChunk, bytes.size() - offset);
      const bool final = offset + length == bytes.size();
      last = command(session, final ? "upload, finalize" : "upload", auth, offset, bytes.mid(offset, length));
      EXPECT_EQ(last.status, 200) << last.body.toStdString();
    }
    return last;
  }

  HttpReply get(const QUrl& url, const Headers& headers = {}) {
    return run(backend.send({.url = url, .headers = headers}));
  }

  QUrl mediaUrl(const QString& name, const QString& token) {
    QUrl url = backend.storageObjectUrl(name);
    // Percent-encoding keeps characters such as "&" in a token from ending the query value early.
    url.setQuery("alt=media&token=" + QString::fromUtf8(QUrl::toPercentEncoding(token)));
    return url;
  }
};

TEST_F(StorageTest, ChunkAtAWrongOffsetIsRefusedNotAppended) {
  const HttpReply started = start("circles/c1/messages/m1/a.bin", 10, LocalBackend::owner());
  ASSERT_EQ(started.status, 200) << started.body.toStdString();
  EXPECT_EQ(started.header("x-goog-upload-status"), "active");
  const QUrl session(QString::fromUtf8(started.header("x-goog-upload-url")));
  // The session address comes from the server's reply, so it is checked before use: it must lead
  // back to the storage port, and send() refuses hosts other than 127.0.0.1.
  ASSERT_EQ(session.port(), backend.port("storage"));
  ASSERT_EQ(session.host(), "127.0.0.1");

  struct Step {
    const char* what;
    qsizetype offset;
    QByteArray bytes;
    int status;
    QByteArray received;
  };
  // The steps share one session and depend on their order, since each starts from the byte count
  // the one before left. Offset 3 is refused while 0 bytes are held; offset 0 is accepted and
  // brings the count to 5; after that, offsets 0 and 4 no longer match. The last step has the
  // right offset, but 5 + 6 = 11 exceeds the declared 10.
  const Step steps[] = {
      {"ahead of the received bytes", 3, "01234", 400, "0"},
      {"the first chunk", 0, "01234", 200, "5"},
      {"the first chunk again", 0, "01234", 400, "5"},
      {"behind the received bytes", 4, "45678", 400, "5"},
      {"past the declared size", 5, "567890", 400, "5"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    const HttpReply reply = command(session, "upload", LocalBackend::owner(), step.offset, step.bytes);
    EXPECT_EQ(reply.status, step.status) << reply.body.toStdString();
    // A refused chunk must not end the session: it stays active and reports the count it really
    // holds, from which a client can resume.
    EXPECT_EQ(reply.header("x-goog-upload-status"), "active");
    EXPECT_EQ(reply.header("x-goog-upload-size-received"), step.received);
  }
  EXPECT_EQ(command(session, "query", LocalBackend::owner()).header("x-goog-upload-size-received"), "5");

  // Five held bytes plus these five make exactly the declared 10, so the session can be finalized
  // even after the refusals.
  const HttpReply finished = command(session, "upload, finalize", LocalBackend::owner(), 5, "56789");
  ASSERT_EQ(finished.status, 200) << finished.body.toStdString();
  EXPECT_EQ(finished.header("x-goog-upload-status"), "final");
  const QJsonObject meta = finished.json();
  EXPECT_EQ(meta.value("size").toString(), "10");
  // downloadTokens is a comma-separated list; the first entry is enough for a download.
  const QString token = meta.value("downloadTokens").toString().section(',', 0, 0);
  // Comparing the content, not just the size, shows that no byte of a refused chunk was kept.
  EXPECT_EQ(get(mediaUrl("circles/c1/messages/m1/a.bin", token)).body, "0123456789");
}

TEST_F(StorageTest, UploadedObjectsMetadataTokenServesTheSameBytes) {
  const QString name = "users/u1/avatar/photo.jpg";
  const QByteArray bytes = patternBytes(kChunk + 1);  // two chunks: 1 MiB, then one byte

  const HttpReply finished = upload(name, bytes, LocalBackend::owner());
  ASSERT_EQ(finished.header("x-goog-upload-status"), "final");
  EXPECT_EQ(finished.json().value("name").toString(), name);
  EXPECT_EQ(finished.json().value("bucket").toString(), backend.bucket());

  const HttpReply meta = get(backend.storageObjectUrl(name), LocalBackend::owner());
  ASSERT_EQ(meta.status, 200) << meta.body.toStdString();
  EXPECT_EQ(meta.json().value("name").toString(), name);
  EXPECT_EQ(meta.json().value("size").toString(), QString::number(bytes.size()));
  // This value was sent in the JSON body of start(), so finding it here shows that custom metadata
  // outlives the upload session.
  EXPECT_EQ(meta.json().value("metadata").toObject().value("senderId").toString(), "u1");
  const QString tokens = meta.json().value("downloadTokens").toString();
  ASSERT_FALSE(tokens.section(',', 0, 0).isEmpty());

  // The download address needs no credentials: the token is the credential.
  const HttpReply media = get(mediaUrl(name, tokens.section(',', 0, 0)));
  ASSERT_EQ(media.status, 200) << media.error.toStdString();
  EXPECT_TRUE(media.body == bytes) << "downloaded bytes differ from the uploaded ones";
  // The content type is the default of start(), declared when the session opened; the "image" name
  // ending does not change it.
  EXPECT_EQ(media.header("content-type"), "application/octet-stream");

  // A wrong token is refused with 403, while a request with neither token nor credentials gets
  // 401.
  EXPECT_EQ(get(mediaUrl(name, "not-the-token")).status, 403);
  EXPECT_EQ(get(backend.storageObjectUrl(name)).status, 401);
}

TEST_F(StorageTest, ClosedPathsRefuseSignedOutAndSignedInCallers) {
  const Account member = run(backend.signUp("member@larkspan.test", "correct-horse-7"));
  ASSERT_FALSE(member.idToken.isEmpty());
  // The object is stored first so that the refused reads and deletes below have a real target.
  upload("users/other/avatar/a.jpg", "abc", LocalBackend::owner());

  struct Case {
    const char* what;
    Headers auth;
    int status;
  };
  // A caller who cannot be identified gets 401, whether the token is absent or belongs to no
  // account; a known member without permission gets 403.
  const Case cases[] = {
      {"signed out", {}, 401},
      {"a member", bearer(member.idToken), 403},
      {"a token of no account", bearer("eyJhbGciOiJub25lIn0.eyJzdWIiOiJ4In0."), 401},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The upload goes to a folder under the member's own uid, so the 403 shows that owning the
    // path does not open it to direct uploads.
    EXPECT_EQ(start(QString("users/%1/avatar/b.jpg").arg(member.uid), 3, c.auth).status, c.status);
    EXPECT_EQ(get(backend.storageObjectUrl("users/other/avatar/a.jpg"), c.auth).status, c.status);
    EXPECT_EQ(run(backend.send({.method = "DELETE",
                                .url = backend.storageObjectUrl("users/other/avatar/a.jpg"),
                                .headers = c.auth}))
                  .status,
              c.status);
  }
  // The object is still there after every case, so none of the refused deletes took effect.
  EXPECT_EQ(get(backend.storageObjectUrl("users/other/avatar/a.jpg"), LocalBackend::owner()).status, 200);
}

TEST_F(StorageTest, SessionServesOnlyWhoeverStartedIt) {
  const Account member = run(backend.signUp("member@larkspan.test", "correct-horse-7"));
  const HttpReply started = start("users/u1/avatar/a.jpg", 3, LocalBackend::owner());
  const QUrl session(QString::fromUtf8(started.header("x-goog-upload-url")));

  // Offset and length are right for the declared 3 bytes, so the caller is the only reason for
  // refusal. The owner's query afterwards must still report 0, which shows that neither attempt
  // left bytes in the session.
  EXPECT_EQ(command(session, "upload, finalize", {}, 0, "abc").status, 401);
  EXPECT_EQ(command(session, "upload, finalize", bearer(member.idToken), 0, "abc").status, 403);
  EXPECT_EQ(command(session, "query", LocalBackend::owner()).header("x-goog-upload-size-received"), "0");
}

TEST_F(StorageTest, FinalizeShortOfTheDeclaredSizeStoresNothing) {
  const HttpReply started = start("users/u1/avatar/a.jpg", 10, LocalBackend::owner());
  const QUrl session(QString::fromUtf8(started.header("x-goog-upload-url")));

  // Only 5 of the 10 declared bytes have arrived, so finalizing is an error, and the owner's read
  // then finds no partial object.
  EXPECT_EQ(command(session, "upload, finalize", LocalBackend::owner(), 0, "01234").status, 400);
  EXPECT_EQ(get(backend.storageObjectUrl("users/u1/avatar/a.jpg"), LocalBackend::owner()).status, 404);
}

TEST_F(StorageTest, CancelledSessionAcceptsNoMoreChunks) {
  const HttpReply started = start("users/u1/avatar/a.jpg", 3, LocalBackend::owner());
  const QUrl session(QString::fromUtf8(started.header("x-goog-upload-url")));

  EXPECT_EQ(command(session, "cancel", LocalBackend::owner()).status, 200);
  // The chunk would have completed the upload, so the 404 is due to the cancel: the session itself
  // is gone.
  EXPECT_EQ(command(session, "upload, finalize", LocalBackend::owner(), 0, "abc").status, 404);
  EXPECT_EQ(get(backend.storageObjectUrl("users/u1/avatar/a.jpg"), LocalBackend::owner()).status, 404);
}

TEST_F(StorageTest, DeleteRemovesTheObjectAndItsDownloadAddress) {
  const HttpReply finished = upload("users/u1/avatar/a.jpg", "abc", LocalBackend::owner());
  // The token has to be taken before the delete, as the object's metadata goes with it.
  const QString token = finished.json().value("downloadTokens").toString();

  const HttpReply removed = run(backend.send({.method = "DELETE",
                                              .url = backend.storageObjectUrl("users/u1/avatar/a.jpg"),
                                              .headers = LocalBackend::owner()}));

  EXPECT_EQ(removed.status, 204);
  EXPECT_EQ(get(backend.storageObjectUrl("users/u1/avatar/a.jpg"), LocalBackend::owner()).status, 404);
  // A token that belonged to the object now gives 404, not the 403 of a wrong token, because there
  // is no object left to check it against.
  EXPECT_EQ(get(mediaUrl("users/u1/avatar/a.jpg", token)).status, 404);
}

}  // namespace
}  // namespace larkspan::testing
