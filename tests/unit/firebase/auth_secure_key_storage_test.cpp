// Where the session's secret is kept: the key file storage (AES-256-GCM under an owner-only key file) and the
// secret service client, against a secret service of the test's own on a private bus.

#include "platform/plugins/secure_key_storage_file.h"
#include "platform/plugins/secure_key_storage_secret_service.h"
#include "tests/unit/firebase/support/fb_test_support.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace larkspan::testing {
namespace {

using plugins::SecureKeyStorageError;
using Kind = SecureKeyStorageError::Kind;

// Takes the task of a read; a write returns another type and goes to failureOf directly. A read
// that succeeds, even with nothing found, gives nullopt here.
std::optional<Kind> failureKind(QCoro::Task<std::optional<QByteArray>>&& task) {
  const auto error = failureOf<SecureKeyStorageError>(std::move(task));
  return error ? std::optional(error->kind()) : std::nullopt;
}

// The mask keeps only the permission bits. st_mode also holds the file type, so a regular file
// with mode 0600 would otherwise come back as 0100600.
mode_t modeOf(const QString& path) {
  // Zeroed first, so that a failed stat gives mode 0, which no check expects, rather than whatever
  // was on the stack.
  struct stat info {};
  ::stat(QFile::encodeName(path).constData(), &info);
  return info.st_mode & 0777;
}

class FbSecureKeyStorageFile : public ::testing::Test {
 protected:
  // A subfolder that QTemporaryDir does not create, so its mode is the storage's own doing. It has
  // to stay the same path as the one given to storage below.
  QString folder() const { return dir.path() + "/secrets"; }
  // The filter leaves out storage.key, which lives in the same folder.
  QStringList secretFiles() const { return QDir(folder()).entryList({"*.secret"}, QDir::Files); }

  // Declared before storage, whose initialiser uses its path; the folder and all in it are removed
  // after storage is gone.
  QTemporaryDir dir;
  plugins::KeyFileSecureKeyStorage storage{dir.path() + "/secrets"};
};

TEST_F(FbSecureKeyStorageFile, SecretsRoundTripSealedInOwnerOnlyFiles) {
  // Nothing was written yet: a missing secret is an empty result, not an error.
  EXPECT_EQ(run(storage.read("session")), std::nullopt);
  run(storage.write("session", "refresh-token-value"));
  // A key name made of path steps must work like any other name and still end up as a file inside
  // the folder.
  run(storage.write("../../escape", "other"));
  EXPECT_EQ(run(storage.read("session")), QByteArray("refresh-token-value"));
  EXPECT_EQ(run(storage.read("../../escape")), QByteArray("other"));

  EXPECT_EQ(modeOf(folder()), 0700u);
  EXPECT_EQ(modeOf(folder() + "/storage.key"), 0600u);
  // Two names were written, so exactly two files have to be here.
  ASSERT_EQ(secretFiles().size(), 2) << "key names never become paths";
  for (const QString& name : secretFiles()) {
    EXPECT_EQ(modeOf(folder() + "/" + name), 0600u);
    QFile file(folder() + "/" + name);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("refresh-token-value")) << "never in the clear";
  }
  EXPECT_TRUE(QDir(dir.path()).entryList({"escape*"}).isEmpty());

  run(storage.write("session", "rotated"));
  EXPECT_EQ(run(storage.read("session")), QByteArray("rotated"));
  run(storage.remove("session"));
  run(storage.remove("session"));  // removing nothing succeeds
  EXPECT_EQ(run(storage.read("session")), std::nullopt);
}

TEST_F(FbSecureKeyStorageFile, TamperedOrSwappedSecretsAreCorrupt) {
  // Repeats the storage's naming rule: the SHA-256 of the key name in hex, then ".secret". If that
  // rule changes, this has to follow, or the test touches files the storage does not use.
  const auto fileOf = [this](const QString& key) {
    return folder() + "/" +
           QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex()) +
           ".secret";
  };
  run(storage.write("a", "alpha"));
  run(storage.write("b", "bravo"));

  // A sealed file moved under another key's name does not verify: the name is bound into the seal.
  QFile::remove(fileOf("b"));
  // QFile::copy refuses to overwrite an existing file, which is why b's own file had to go first.
  ASSERT_TRUE(QFile::copy(fileOf("a"), fileOf("b")));
  EXPECT_EQ(failureKind(storage.read("b")), Kind::corrupt);

  QFile file(fileOf("a"));
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  QByteArray bytes = file.readAll();
  // Flips one bit of the third byte from the end. The length stays the same, so only the
  // verification of the contents can notice it.
  bytes[bytes.size() - 3] = char(bytes[bytes.size() - 3] ^ 0x01);
  // readAll left the position at the end; without going back, the write would append a second copy
  // and leave the original bytes as they were.
  file.seek(0);
  file.write(bytes);
  // Closing flushes the buffered bytes, so the read below sees the changed file.
  file.close();
  EXPECT_EQ(failureKind(storage.read("a")), Kind::corrupt);
}

TEST_F(FbSecureKeyStorageFile, AKeyFileOthersCouldReadIsNeverUsed) {
  run(storage.write("session", "secret"));
  const QByteArray keyPath = QFile::encodeName(folder() + "/storage.key");
  // 0644 lets the group and all others read the key. Its bytes are unchanged, so the mode alone is
  // what makes the read below fail.
  ASSERT_EQ(::chmod(keyPath.constData(), 0644), 0);
  EXPECT_EQ(failureKind(storage.read("session")), Kind::corrupt);

  // The next write makes a new private key; the old secret stays unreadable.
  run(storage.write("other", "fresh"));
  EXPECT_EQ(modeOf(folder() + "/storage.key"), 0600u);
  EXPECT_EQ(run(storage.read("other")), QByteArray("fresh"));
  EXPECT_EQ(failureKind(storage.read("session")), Kind::corrupt);

  // A key file that is a link to somewhere else is not followed.
  QFile::remove(folder() + "/storage.key");
  // Nothing creates elsewhere.key, so the link points at a missing file. The old key file is
  // removed first because a link cannot be made under a name that is taken.
  QFile::link(dir.path() + "/elsewhere.key", folder() + "/storage.key");
  EXPECT_EQ(failureKind(storage.read("other")), Kind::corrupt);
}

TEST(FbSecureKeyStorageSeal, OpensOnlyWhatItSealedWithTheSameKeyAndPurpose) {
  // 32 bytes are the 256 bits that AES-256 needs.
  const QByteArray key(32, 'k');
  const QByteArray sealed = plugins::sealSecret(key, "purpose", "plain");
  EXPECT_EQ(plugins::openSealed(key, "purpose", sealed), QByteArray("plain"));
  EXPECT_NE(plugins::sealSecret(key, "purpose", "plain"), sealed) << "a fresh nonce every time";
  EXPECT_EQ(plugins::openSealed(QByteArray(32, 'x'), "purpose", sealed), std::nullopt);
  EXPECT_EQ(plugins::openSealed(key, "other purpose", sealed), std::nullopt);
  // One byte short is already enough for the seal not to open.
  EXPECT_EQ(plugins::openSealed(key, "purpose", sealed.left(sealed.size() - 1)), std::nullopt);
  EXPECT_EQ(plugins::openSealed(key, "purpose", QByteArray()), std::nullopt);
  // An empty secret can be sealed and comes back as an empty value. That is different from
  // nullopt, which stands for a seal that does not open, as with the empty input above.
  EXPECT_EQ(plugins::openSealed(key, "purpose", plugins::sealSecret(key, "purpose", QByteArray())),
            QByteArray());
}

// --- the secret service ---

namespace ss = plugins::secret_service;
using PathList = QList<QDBusObjectPath>;

// A secret service with one collection, answering on a private bus: items with attributes, a lock that needs
// a prompt to open, and a record of what the client asked for.
class FakeSecretService : public QDBusVirtualObject {
 public:
  static constexpr char kCollection[] = "/org/freedesktop/secrets/collection/login";

  struct Item {
    ss::StringMap attributes;
    QByteArray secret;
    QString label;
  };

  // While set, searches list their matches as locked and GetSecrets hands out nothing. A prompt
  // that is not dismissed clears it.
  bool locked = false;
  bool dismissPrompt = false;
  // Gets one entry for each OpenSession call, for the tests to look at afterwards.
  QStringList algorithms;
  // Keyed by the item's object path, the same path the client uses to delete it.
  std::map<QString, Item> items;

  QString introspect(const QString&) const override { return {}; }

  // Dispatches on the method name alone, whichever object or interface was addressed. It returns
  // true even for an unknown method, because the error reply has been sent by then and Qt must not
  // answer a second time.
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    QDBusConnection bus = connection;
    const QString member = message.member();
    const QVariantList args = message.arguments();
    const auto reply = [&](const QVariantList& values) { bus.send(message.createReply(values)); };

    if (member == "OpenSession") {
      algorithms.append(args.value(0).toString());
      reply({QVariant::fromValue(QDBusVariant(QString())),
             QVariant::fromValue(
                 QDBusObjectPath("/org/freedesktop/secrets/session/" + QString::number(++serial_)))});
    } else if (member == "Close") {
      reply({});
    } else if (member == "ReadAlias") {
      // The alias asked for is ignored: every alias leads to the one collection.
      reply({QVariant::fromValue(QDBusObjectPath(kCollection))});
    } else if (member == "SearchItems") {
      // Container types arrive still marshalled as a QDBusArgument, so they need qdbus_cast; a
      // plain value() of the target type would not unpack them.
      const auto wanted = qdbus_cast<ss::StringMap>(args.value(0).value<QDBusArgument>());
      PathList found;
      for (const auto& [path, item] : items) {
        // An item matches when it has every wanted attribute with the same value. Further
        // attributes do not matter, so an empty request matches every item.
        bool all = true;
        for (auto it = wanted.begin(); it != wanted.end(); ++it)
          all = all && item.attributes.value(it.key()) == it.value();
        if (all)
          found.append(QDBusObjectPath(path));
      }
      // The reply has two lists, unlocked matches first and locked ones second. There is a single
      // lock, so all matches land in one list and the other is empty.
      reply({QVariant::fromValue(locked ? PathList() : found),
             QVariant::fromValue(locked ? found : PathList())});
    } else if (member == "Unlock") {
      const auto objects = qdbus_cast<PathList>(args.value(0).value<QDBusArgument>());
      if (!locked) {
        // The path "/" is the protocol's way of saying that no prompt is needed.
        reply({QVariant::fromValue(objects), QVariant::fromValue(QDBusObjectPath("/"))});
      } else {
        // Nothing is unlocked yet. The paths are kept until the prompt completes, and the prompt's
        // path in the reply tells the client what to call next.
        pendingUnlock_ = objects;
        reply({QVariant::fromValue(PathList()),
               QVariant::fromValue(QDBusObjectPath("/org/freedesktop/secrets/prompt/1"))});
      }
    } else if (member == "Prompt") {
      // The call is answered before the signal goes out; the outcome travels only in Completed.
      reply({});
      if (!dismissPrompt)
        locked = false;
      // Sent from the path the call was made on, the prompt's own. The arguments are whether it
      // was dismissed and, wrapped in a variant, the paths that were unlocked, which is an empty
      // list after a dismissal.
      QDBusMessage completed = QDBusMessage::createSignal(message.path(), ss::kPromptInterface, "Completed");
      completed.setArguments({dismissPrompt, QVariant::fromValue(QDBusVariant(QVariant::fromValue(
                                                 dismissPrompt ? PathList() : pendingUnlock_)))});
      bus.send(completed);
    } else if (member == "GetSecrets") {
      const auto wanted = qdbus_cast<PathList>(args.value(0).value<QDBusArgument>());
      const auto session = args.value(1).value<QDBusObjectPath>();
      ss::SecretMap secrets;
      for (const QDBusObjectPath& path : wanted) {
        // The count is tested before the lookup because operator[] on the map would create an
        // empty item for an unknown path. Such paths are simply left out of the reply.
        if (items.count(path.path()) && !locked) {
          secrets.insert(path,
                         ss::Secret{session, {}, items[path.path()].secret, "application/octet-stream"});
        }
      }
      reply({QVariant::fromValue(secrets)});
    } else if (member == "CreateItem") {
      const auto properties = qdbus_cast<QVariantMap>(args.value(0).value<QDBusArgument>());
      const auto secret = qdbus_cast<ss::Secret>(args.value(1).value<QDBusArgument>());
      const auto attributes = qdbus_cast<ss::StringMap>(
          properties.value("org.freedesktop.Secret.Item.Attributes").value<QDBusArgument>());
      QString path;
      // Replacing needs the flag in the third argument and exactly equal attributes, which is
      // stricter than the match in SearchItems.
      for (const auto& [existing, item] : items) {
        if (item.attributes == attributes && args.value(2).toBool())
          path = existing;
      }
      // The counter is shared with the sessions: if the first session took 1, the first item
      // becomes ".../login/2".
      if (path.isEmpty())
        path = QString(kCollection) + "/" + QString::number(++serial_);
      items[path] =
          Item{attributes, secret.value, properties.value("org.freedesktop.Secret.Item.Label").toString()};
      reply({QVariant::fromValue(QDBusObjectPath(path)), QVariant::fromValue(QDBusObjectPath("/"))});
    } else if (member == "Delete") {
      // Delete is called on the item itself, so the message's path is the key. Erasing an unknown
      // path does nothing and is still answered as a success.
      items.erase(message.path());
      reply({QVariant::fromValue(QDBusObjectPath("/"))});
    } else {
      bus.send(message.createErrorReply(QDBusError::UnknownMethod, member));
    }
    return true;
  }

 private:
  int serial_ = 0;
  PathList pendingUnlock_;
};

class FbSecureKeyStorageSecretService : public ::testing::Test {
 protected:
  void SetUp() override {
    const QString daemon = QStandardPaths::findExecutable("dbus-daemon");
    if (daemon.isEmpty())
      GTEST_SKIP() << "dbus-daemon is not installed";
    QFile config(dir.path() + "/bus.conf");
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    // With unix:dir the daemon picks a socket name inside the temporary folder, so the address is
    // known only once the daemon prints it. The policy allows every name and every message, as a
    // bus with its own configuration starts without such rules.
    config.write(QString("<busconfig><type>session</type><listen>unix:dir=%1</listen><auth>EXTERNAL</auth>"
                         "<policy context=\"default\"><allow send_destination=\"*\"/><allow own=\"*\"/>"
                         "<allow receive_sender=\"*\"/></policy></busconfig>")
                     .arg(dir.path())
                     .toUtf8());
    config.close();
    // With --nofork the daemon stays the child of this QProcess, so TearDown can end it;
    // --print-address=1 sends the address to its standard output, which is read below.
    busDaemon.start(daemon, {"--nofork", "--print-address=1", "--config-file=" + config.fileName()});
    ASSERT_TRUE(busDaemon.waitForStarted(5000));
    ASSERT_TRUE(busDaemon.waitForReadyRead(5000));
    address = QString::fromUtf8(busDaemon.readLine()).trimmed();
    // The client and the service each get a connection of their own, so calls between them really
    // cross the bus. TearDown closes them by these names.
    client = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, "client"));
    serviceBus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, "service"));
    ASSERT_TRUE(client->isConnected());
    ASSERT_TRUE(serviceBus->isConnected());
    // The custom types have to be known to Qt before the first message that carries them is sent
    // or read.
    ss::registerTypes();
  }

  // GoogleTest also runs this after SetUp skipped or failed halfway, so each connection and the
  // daemon may be missing.
  void TearDown() override {
    if (client)
      QDBusConnection::disconnectFromBus("client");
    if (serviceBus)
      QDBusConnection::disconnectFromBus("service");
    if (busDaemon.state() != QProcess::NotRunning) {
      busDaemon.kill();
      busDaemon.waitForFinished(5000);
    }
  }

  void startService() {
    // SubPath lets the one object answer for everything below the service path too: sessions, the
    // collection, items and the prompt. It is registered before the name, so a client that sees
    // the name finds the object in place.
    ASSERT_TRUE(serviceBus->registerVirtualObject(ss::kServicePath, &service, QDBusConnection::SubPath));
    ASSERT_TRUE(serviceBus->registerService(ss::kService));
  }

  QTemporaryDir dir;
  QProcess busDaemon;
  QString address;
  std::unique_ptr<QDBusConnection> client;
  std::unique_ptr<QDBusConnection> serviceBus;
  FakeSecretService service;
};

TEST_F(FbSecureKeyStorageSecretService, SecretsRoundTripThroughTheService) {
  EXPECT_FALSE(ss::available(*client)) << "no service on this bus yet";
  startService();
  EXPECT_TRUE(ss::available(*client));

  plugins::SecretServiceKeyStorage storage(*client, "com.example.app");
  EXPECT_EQ(run(storage.read("session")), std::nullopt);
  // The length is given because the text has a zero byte inside: 6 + 1 + 5 = 12 bytes. Without it
  // the value would end at "secret".
  run(storage.write("session", QByteArray("secret\0bytes", 12)));
  run(storage.write("session", "replaced"));
  ASSERT_EQ(service.items.size(), 1u) << "writing again replaces the item";
  // This refers into the map, so it must not be used after the remove below erases the item.
  const FakeSecretService::Item& item = service.items.begin()->second;
  EXPECT_EQ(item.attributes.value("application"), "com.example.app");
  EXPECT_EQ(item.attributes.value("name"), "session");
  EXPECT_EQ(run(storage.read("session")), QByteArray("replaced"));
  EXPECT_TRUE(service.algorithms.contains("plain"));

  run(storage.remove("session"));
  EXPECT_TRUE(service.items.empty());
  EXPECT_EQ(run(storage.read("session")), std::nullopt);
}

TEST_F(FbSecureKeyStorageSecretService, ALockedCollectionIsOpenedThroughItsPrompt) {
  startService();
  plugins::SecretServiceKeyStorage storage(*client, "com.example.app", std::chrono::seconds(5));
  run(storage.write("session", "secret"));

  service.locked = true;
  // The read takes the whole detour: the search lists the item as locked, Unlock answers with a
  // prompt, the prompt clears the lock and signals Completed, and only then can the secret be
  // fetched.
  EXPECT_EQ(run(storage.read("session")), QByteArray("secret"));
  EXPECT_FALSE(service.locked);

  service.locked = true;
  // The lock now stays shut, and the read has to report that as a failure, not as a secret that
  // does not exist.
  service.dismissPrompt = true;
  EXPECT_EQ(failureKind(storage.read("session")), Kind::unavailable);
}

TEST_F(FbSecureKeyStorageSecretService, AServiceThatGoesAwayIsUnavailable) {
  startService();
  plugins::SecretServiceKeyStorage storage(*client, "com.example.app");
  // The name goes away after the storage was built, so its calls no longer find an owner on a bus
  // that is itself still running.
  serviceBus->unregisterService(ss::kService);
  EXPECT_EQ(failureKind(storage.read("session")), Kind::unavailable);
  EXPECT_TRUE(failureOf<SecureKeyStorageError>(storage.write("session", "x")));
}

}  // namespace
}  // namespace larkspan::testing
