// Storage against the local backend's stand-in: the instance of the fixture with the backend's own rules
// (closed), and a second stand-in of this test's own with rules that open each account's folder, both
// checking identities against the fixture's Auth emulator.

#include "platform/firebase/storage/storage.h"
#include "tests/integration/firebase/fb_integration_support.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>

namespace larkspan::testing {
namespace {

using fb::storage::StorageException;

class FbStorageIntegration : public FbAuthTest {
 protected:
  // Call startOwnStandIn first; it sets the port this relies on.
  std::unique_ptr<fb::storage::Storage> ownStorage() { return ownStandInStorage(*auth); }

  template <typename T>
  std::optional<QString> storageCode(QCoro::Task<T>&& task) {
    // Storage calls fail with StorageException, so this looks for that type where the inherited
    // codeOf looks for fb::Exception.
    const auto error = failureOf<StorageException>(std::move(task));
    return error ? std::optional(error->code()) : std::nullopt;
  }
};

TEST_F(FbStorageIntegration, TheBackendsClosedRulesRefuseSignedOutAndSignedInCallers) {
  // Built on the fixture's app, so the closed rules apply. The local name hides the fixture's key
  // storage.
  auto storage = fb::storage::Storage::create(app, network);
  const fb::storage::Reference ref = storage->ref("users/u1/avatar/a.jpg");
  EXPECT_EQ(storageCode(ref.putData("abc")), "unauthenticated");
  EXPECT_EQ(storageCode(ref.getMetadata()), "unauthenticated");

  run(auth->createUserWithEmailAndPassword("ada@larkspan.test", "correct-horse"));
  // The reference was made before the sign-in, yet the code changes from unauthenticated to
  // unauthorized: identity is looked up when a call is made. The next check shows that even the
  // caller's own folder is closed.
  EXPECT_EQ(storageCode(ref.putData("abc")), "unauthorized");
  EXPECT_EQ(storageCode(storage->ref("users/" + auth->currentUid() + "/avatar/a.jpg").deleteObject()),
            "unauthorized");
}

TEST_F(FbStorageIntegration, PutReadMetadataDeleteAndTheMissingObject) {
  startOwnStandIn();
  // A failed assertion inside startOwnStandIn ends that helper only, so the test has to stop
  // itself.
  if (HasFatalFailure())
    return;
  run(auth->createUserWithEmailAndPassword("bo@larkspan.test", "correct-horse"));
  const auto storage = ownStorage();
  // The space, the plus sign and the capitals in the name show whether the path survives URL
  // encoding unchanged.
  const fb::storage::Reference ref = storage->ref("users/" + auth->currentUid() + "/avatar/Ab Cd+1.png");

  QByteArray bytes(300 * 1024, Qt::Uninitialized);
  // Fills all 307200 bytes with values from 0 to 250, including zeros and bytes that are not text;
  // i = 36 gives 252 % 251 = 1. The pattern repeats every 251 bytes.
  for (qsizetype i = 0; i < bytes.size(); ++i)
    bytes[i] = char((i * 7) % 251);
  fb::storage::SettableMetadata settable;
  settable.contentType = "image/png";
  settable.customMetadata = {{"fileId", "f-1"}};
  const fb::storage::FullMetadata put = run(ref.putData(bytes, settable));
  EXPECT_EQ(put.fullPath, ref.fullPath());
  EXPECT_EQ(put.bucket, backend.bucket());
  EXPECT_EQ(put.size, bytes.size());
  EXPECT_EQ(put.contentType, "image/png");
  EXPECT_EQ(put.customMetadata.value("fileId"), "f-1");
  // The hash is the Base64 form of the 16 raw digest bytes, not the hexadecimal one.
  EXPECT_EQ(put.md5Hash,
            QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toBase64()));
  EXPECT_FALSE(put.downloadTokens.isEmpty());
  EXPECT_TRUE(put.timeCreated.isValid());

  const fb::storage::FullMetadata read = run(ref.getMetadata());
  EXPECT_EQ(read.generation, put.generation);
  EXPECT_EQ(read.customMetadata, put.customMetadata);

  // Overwriting must replace the whole object, leaving 5 bytes and none of the earlier content,
  // and give it a new generation, whereas the read above left the generation alone.
  const fb::storage::FullMetadata replaced = run(ref.putData("short", settable));
  EXPECT_EQ(replaced.size, 5);
  EXPECT_NE(replaced.generation, put.generation);

  run(ref.deleteObject());
  EXPECT_EQ(storageCode(ref.getMetadata()), "object-not-found");
  // Deleting a missing object is an error and not a silent success.
  EXPECT_EQ(storageCode(ref.deleteObject()), "object-not-found");
  // Still signed in here, so another account's folder gives unauthorized; after the sign-out even
  // the test's own path gives unauthenticated.
  EXPECT_EQ(storageCode(storage->ref("users/someone-else/avatar/a.png").putData("x")), "unauthorized");
  run(auth->signOut());
  EXPECT_EQ(storageCode(ref.putData("x")), "unauthenticated");
}

}  // namespace
}  // namespace larkspan::testing
