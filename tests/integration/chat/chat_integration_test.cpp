// The outbox against the local backend: an encrypted text sent, edited and deleted through the worker with
// its keys stored, a message written offline for an hour and delivered after reconnecting, a 200 MB original
// uploaded in chunks with its media document, the rules refusing a non-member, and photos sent through the
// outbox read back as media documents with thumbnails, paged in the gallery and discarded.
#include "core/desktop/windows_functions.h"
#include "core/firebase/id_token_source.h"
#include "core/firebase/storage_download_url_native.h"
#include "features/chat/data/chat_text_crypto.h"
#include "features/chat/data/firebase_chat_repository.h"
#include "features/chat/data/firebase_media_repository.h"
#include "features/chat/data/outbox_database.h"
#include "features/chat/data/outbox_worker.h"
#include "platform/base/qt_scheduler.h"
#include "platform/firebase/firestore/api/firestore.h"
#include "platform/firebase/storage/storage.h"
#include "tests/integration/firebase/fb_integration_support.h"
#include "tests/support/write_only_chat_repository.h"
#include "tests/unit/chat/outbox_fixture.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QThread>

namespace larkspan::testing {
namespace {

// The system clock moved on by a chosen amount: "an hour later" without waiting for it.
class ShiftedScheduler final : public base::Scheduler {
 public:
  // Elapsed time and the delays of scheduled tasks stay real. A shift therefore does not make a
  // timer that is already running fire sooner, and a test that moves the clock has to wake the
  // worker itself.
  base::Duration elapsed() const override { return inner.elapsed(); }
  QDateTime now() const override { return inner.now().addSecs(shift); }
  base::ScheduledTask schedule(const QString& name, base::Duration delay,
                               std::function<void()> task) override {
    return inner.schedule(name, delay, std::move(task));
  }
  void post(const QString& name, std::function<void()> task) override { inner.post(name, std::move(task)); }

  base::QtScheduler inner;
  // Seconds added to the wall clock; 3600 makes now() read one hour later.
  qint64 shift = 0;
};

// The real repository behind a switch that stands for the network: while off, every write fails as the
// client fails without a connection (the document database client's own offline switch does not hold back
// transactions).
class Connectivity final : public WriteOnlyChatRepository {
 public:
  explicit Connectivity(std::shared_ptr<ChatRepository> inner) : inner_(std::move(inner)) {}
  bool online = true;
  // The switch is read once, at the start, so an operation already passed to the inner repository
  // is not stopped when it turns off. The exception is thrown inside the coroutine and reaches the
  // caller when the task is awaited.
  QCoro::Task<void> apply(ChatOperation operation) override {
    if (!online)
      throw ChatFailure::waitingForConnection();
    co_await inner_->apply(std::move(operation));
  }
  QCoro::Task<void> upload(ChatOperation operation, std::optional<QByteArray> bytes) override {
    co_await inner_->upload(std::move(operation), std::move(bytes));
  }
  state::Stream<UploadProgress> uploadProgress() override { return inner_->uploadProgress(); }

 private:
  std::shared_ptr<ChatRepository> inner_;
};

// Signs alice in as a member of circle c1 and sets up the whole sending path: operations go into a
// SQLite outbox, the worker takes them from there, and Connectivity passes them to the real
// repository. Tests that call `repository` directly skip both the outbox and the offline switch.
class ChatIntegration : public FbAuthTest {
 protected:
  void SetUp() override {
    FbAuthTest::SetUp();
    // A fatal assertion in the base SetUp only leaves that function, so it has to be checked here
    // before `auth` and `app` are used.
    if (HasFatalFailure())
      return;
    run(auth->createUserWithEmailAndPassword("alice@larkspan.test", "correct-horse-7"));
    uid = auth->currentUid();
    // The membership is keyed by the uid, so the account has to exist first. Only c1 gets one;
    // alice stays a stranger to any other circle.
    member("c1", uid);
    firestore = fb::firestore::Firestore::create(app);
    // The fixture owns `network`, so this pointer has a deleter that does nothing. Without it the
    // last holder would delete an object that was never its own. Whatever keeps the pointer must
    // not be used after the fixture is gone.
    auto shared = std::shared_ptr<QNetworkAccessManager>(&network, [](QNetworkAccessManager*) {});
    auto tokens = appIdTokenSource(app);
    const QUrl base = app->endpoints().storageUrl();
    repository = std::make_shared<FirebaseChatRepository>(FirebaseChatRepository::Setup{
        .firestore = firestore,
        .functions =
            WindowsFunctions::create(tokens, backend.projectId(), {.app = app, .region = backend.region()}),
        .projectId = backend.projectId(),
        .bucket = backend.bucket(),
        .signedInUid = [this]() -> std::optional<QString> {
          // Asked again on each call, so the answer follows the current sign-in; an empty uid
          // means signed out and becomes nullopt.
          const QString current = auth->currentUid();
          return current.isEmpty() ? std::nullopt : std::optional<QString>(current);
        },
        .uploader =
            [shared, tokens, base](std::optional<QString>) {
              // Each call makes a new upload object on the shared network and the configured
              // storage address, whatever argument it is given.
              return std::make_shared<WindowsStorageUpload>(
                  shared, [tokens] { return tokenOf(tokens); }, base);
            }});
    store = std::make_shared<OutboxDatabase>(openOutboxConnection(folder.filePath("outbox.sqlite")),
                                             readyProtection());
    network_ = std::make_shared<Connectivity>(repository);
    // The worker gets `network_`, not `repository`, or the offline switch would have no effect on
    // it. It also gets the shifted clock by plain pointer, which is why the scheduler has to
    // outlive it.
    worker = std::make_shared<OutboxWorker>(OutboxWorker::Setup{.store = store,
                                                                .repository = network_,
                                                                .projectId = backend.projectId(),
                                                                .uid = uid,
                                                                .owner = "it",
                                                                .isCurrent = [] { return true; },
                                                                .scheduler = &scheduler});
  }
  void TearDown() override {
    // The worker is null when SetUp stopped early. It is closed before the base TearDown, while
    // the account and the network it uses still exist.
    if (worker)
      run(worker->close());
    FbAuthTest::TearDown();
  }

  // The function is taken by value so that the coroutine keeps its own copy across the suspension;
  // a reference could dangle by then. An empty token turns into nullopt, which means no token at
  // all.
  static QCoro::Task<std::optional<QString>> tokenOf(IdTokenFunction tokens) {
    const QString token = co_await tokens();
    co_return token.isEmpty() ? std::nullopt : std::optional<QString>(token);
  }
  // Writes the membership as the owner, so the rules do not stand in the way, and PATCH creates
  // the document when it is not there yet. The assertion leaves only this helper: a caller goes on
  // after a failure.
  void member(const QString& circle, const QString& who) {
    const HttpReply reply = run(
        backend.send({.method = "PATCH",
                      .url = backend.documentUrl(QStringLiteral("circles/%1/members/%2").arg(circle, who)),
                      .headers = LocalBackend::owner(),
                      .body = R"({"fields":{"role":{"stringValue":"member"}}})"}));
    ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
  }
  // Reads as the owner, so a member's rights play no part in the answer. Any status other than 200
  // gives an empty object, which the tests take as "no such document". The fields keep their REST
  // form, for example {"revision": {"integerValue": "2"}}.
  QJsonObject document(const QString& path) {
    const HttpReply reply =
        run(backend.send({.url = backend.documentUrl(path), .headers = LocalBackend::owner()}));
    return reply.status == 200 ? reply.json().value("fields").toObject() : QJsonObject();
  }
  // Makes a text operation for c1 that is ready for the outbox. The message id comes from `tag`;
  // `opTag` gives an edit or a delete its own operation id, so that several operations can target
  // one message.
  ChatOperation sealed(const QString& tag, const QString& text,
                       ChatOperationKind kind = ChatOperationKind::create, qint64 revision = 0,
                       const QString& opTag = {}) {
    ChatOperation op = textMessage("c1", tag, text);
    op.projectId = backend.projectId();
    op.uid = uid;
    op.kind = kind;
    op.expectedRevision = revision;
    if (!opTag.isEmpty())
      op.operationId = id(opTag);
    // A delete carries neither text nor key, so it returns before the encryption.
    if (kind == ChatOperationKind::delete_) {
      op.text.reset();
      return op;
    }
    // Encryption takes the message id, the project, the new revision and the uid as inputs, so the
    // fields above have to be final by now. Changing one of them, or the circle, afterwards means
    // encrypting again, as the non-member test does.
    const EncryptedChatText e =
        ChatTextCrypto::encrypt("c1", op.messageId, op.projectId, op.newRevision(), uid, text);
    op.encryptedText = e.encryptedText;
    op.encryptionNonce = e.encryptionNonce;
    op.encryptionMac = e.encryptionMac;
    op.encryptionKey = e.key;
    return op;
  }
  // Uses the shifted clock, the same one the worker reads, so that queue times and retry times can
  // be compared.
  void enqueue(const ChatOperation& op) { run(store->enqueue(op, scheduler.now())); }
  // Reads the rows until `done` accepts them and returns false once the limit has passed; the rows
  // are checked at least once, even with a limit of zero. Handling events between the reads is
  // what lets the worker make progress, so a plain sleep here would stall it.
  bool rowsUntil(const std::function<bool(const OutboxRows&)>& done, std::chrono::seconds limit) {
    QDeadlineTimer deadline(limit);
    while (!done(run(store->read(backend.projectId(), uid)))) {
      if (deadline.hasExpired())
        return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
  }
  // An operation that waits or has failed keeps its row, as the offline test shows, so an empty
  // outbox means that the worker is through with everything.
  bool eventuallyEmpty(std::chrono::seconds limit) {
    return rowsUntil([](const OutboxRows& rows) { return rows.isEmpty(); }, limit);
  }

  QString uid;
  std::shared_ptr<fb::firestore::Firestore> firestore;
  std::shared_ptr<FirebaseChatRepository> repository;
  std::shared_ptr<Connectivity> network_;
  std::shared_ptr<OutboxDatabase> store;
  // Declared before the worker because members are destroyed in reverse order: the worker, which
  // holds a plain pointer to this clock, goes first.
  ShiftedScheduler scheduler;
  std::shared_ptr<OutboxWorker> worker;
};

TEST_F(ChatIntegration, SendEditAndDeleteThroughTheOutbox) {
  // All three operations are queued before the worker starts, so it has to send them in order. The
  // create makes revision 0, the edit expects 0 and makes 1, the delete expects 1 and makes 2.
  enqueue(sealed("a", "first words"));
  enqueue(sealed("a", "second thoughts", ChatOperationKind::edit, 0, "e"));
  enqueue(sealed("a", {}, ChatOperationKind::delete_, 1, "d"));
  worker->start();
  ASSERT_TRUE(eventuallyEmpty(std::chrono::seconds(60)));
  const QJsonObject doc = document("circles/c1/messages/" + id("a"));
  // The REST form carries 64-bit integers as strings, hence the comparison with "2".
  EXPECT_EQ(doc.value("revision").toObject().value("integerValue").toString(), "2");
  EXPECT_TRUE(doc.value("deleted").toObject().value("booleanValue").toBool());
  EXPECT_EQ(doc.value("lastOperationId").toObject().value("stringValue").toString(), id("d"));
  // Each operation that carried text stored its key under its own operation id, and both keys are
  // still there after the delete.
  for (const QString& op : {id("a"), id("e")})
    EXPECT_FALSE(document("circles/c1/messages/" + id("a") + "/keys/" + op).isEmpty()) << qPrintable(op);
  EXPECT_FALSE(document("circles/c1/messages/" + id("a") + "/operations/" + id("d")).isEmpty());
}

TEST_F(ChatIntegration, AMessageWrittenOfflineForAnHourIsDeliveredAfterReconnecting) {
  // Switched off before the worker starts, so that the very first attempt already fails.
  network_->online = false;
  enqueue(sealed("o", "written on a train"));
  worker->start();
  // Offline, the write fails as a network failure (at the latest after the 20 s send limit) and waits.
  ASSERT_TRUE(rowsUntil(
      [](const OutboxRows& rows) {
        // The row has to be kept with a retry time, not dropped: the failure counts as temporary.
        return rows.size() == 1 && rows[0].failureCode == QStringLiteral("network") && rows[0].retryAt;
      },
      std::chrono::seconds(45)))
      << [&] {
           // Evaluated only when the assertion fails; it then lists the rows as they stood.
           QString all;
           for (const auto& row : run(store->read(backend.projectId(), uid)))
             all += row.toString() + "\n";
           return all.toStdString();
         }();
  // Nothing may have reached the backend yet, or the delivery below would prove nothing.
  EXPECT_TRUE(document("circles/c1/messages/" + id("o")).isEmpty());
  // The shift takes now() past the stored retry time, but the worker's timer still runs on real
  // time. So the clock and the connection are set first and wake() comes last; woken earlier, the
  // worker would find the row not yet due or fail once more.
  scheduler.shift = 3600;  // an hour later the connection is back
  network_->online = true;
  worker->wake();
  ASSERT_TRUE(eventuallyEmpty(std::chrono::seconds(60)));
  const QJsonObject doc = document("circles/c1/messages/" + id("o"));
  // The plain text field is present but null, and the document names its key by the id of the
  // operation that wrote it.
  EXPECT_TRUE(doc.value("text").toObject().contains("nullValue"));
  EXPECT_EQ(doc.value("encryptionKeyId").toObject().value("stringValue").toString(), id("o"));
}

TEST_F(ChatIntegration, TwoHundredMegabytesUploadInChunks) {
  const QString path = folder.filePath("clip.mp4");
  const qint64 size = 200LL * 1000 * 1000;
  {
    // The inner scope closes the file, which writes out its buffer, before the upload reads it.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The length is given because the text begins with zero bytes, where a constructor without it
    // would stop. The literal is split because the "f" of "ftypisom" is a hex digit and would
    // otherwise be read as part of the \x18 escape.
    QByteArray head(
        "\0\0\0\x18"
        "ftypisom",
        12);
    file.write(head);
    // Extends the file to 200,000,000 bytes without holding them in memory, which would distort
    // the peak printed below.
    ASSERT_TRUE(file.resize(size));
  }
  ChatOperation upload;
  upload.projectId = backend.projectId();
  upload.uid = uid;
  upload.circleId = "c1";
  upload.messageId = id("v");
  upload.operationId = id("u");
  upload.kind = ChatOperationKind::upload;
  upload.item = PendingMedia{.mediaId = id("u"),
                             .kind = MediaKind::video,
                             .extension = "mp4",
                             .contentType = "video/mp4",
                             .bytes = size,
                             .source = MediaSourceKind::file,
                             .path = path};
  // The text given here is only a filler and is removed below: this message consists of its media
  // alone. It belongs to the upload through the shared message id and through `mediaIds`.
  ChatOperation message = textMessage("c1", "v", "x");
  message.projectId = backend.projectId();
  message.uid = uid;
  message.text.reset();
  message.mediaIds = {id("u")};
  enqueue(upload);
  enqueue(message);
  std::vector<double> fractions;
  // Listening starts before the worker does, so that no early progress is missed. A value of -1
  // marks a report that does not mention this upload.
  auto subscription = repository->uploadProgress().listen(
      {.onData = [&](const UploadProgress& p) { fractions.push_back(p.value(id("u"), -1)); },
       .onError = {},
       .onDone = {}});
  QElapsedTimer clock;
  clock.start();
  worker->start();
  ASSERT_TRUE(eventuallyEmpty(std::chrono::seconds(240)));
  const double seconds = clock.elapsed() / 1000.0;
  // Exists on Linux only; elsewhere the peak stays empty and is printed that way. VmHWM is the
  // highest resident size of the whole test process, and no assertion depends on it.
  QFile status("/proc/self/status");
  status.open(QIODevice::ReadOnly);
  QByteArray peak;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmHWM:"))
      peak = line.mid(6).trimmed();
  std::printf("200 MB original through the outbox: %.1f s, %.1f MB/s, peak resident %s\n", seconds,
              200.0 / seconds, peak.constData());
  const HttpReply meta = run(backend.send(
      {.url = backend.storageObjectUrl("circles/c1/messages/" + id("v") + "/" + id("u") + ".mp4"),
       .headers = LocalBackend::owner()}));
  ASSERT_EQ(meta.status, 200) << meta.body.toStdString();
  EXPECT_EQ(meta.json().value("size").toString(), QString::number(size));
  EXPECT_EQ(meta.json().value("metadata").toObject().value("senderId").toString(), uid);
  // More than two reports show that progress came in steps. At one every 200 ms, even the full 240
  // s allowed above would give about 1200, well under the upper bound.
  EXPECT_GT(fractions.size(), 2u);
  EXPECT_LT(fractions.size(), 3000u);  // thinned to at most one every 200 ms
  EXPECT_FALSE(document("circles/c1/messages/" + id("v")).isEmpty());
  // The trigger reads the whole original; zeros after an ISO media head are no video.
  QJsonObject made;
  // The trigger runs in the backend, not in this thread, so a plain sleep between the reads is
  // enough here. On a timeout `made` stays empty and the expectations below fail.
  QDeadlineTimer deadline(std::chrono::seconds(120));
  while ((made = document("circles/c1/media/" + id("u"))).isEmpty() && !deadline.hasExpired())
    QThread::msleep(250);
  EXPECT_EQ(made.value("kind").toObject().value("stringValue").toString(), "video");
  EXPECT_EQ(made.value("status").toObject().value("stringValue").toString(), "failed");
  EXPECT_EQ(made.value("bytes").toObject().value("integerValue").toString(), QString::number(size));
}

TEST_F(ChatIntegration, ANonMembersMessageIsRefused) {
  // sealed() encrypts for c1, so after the change of circle the text is encrypted again for c2.
  // Otherwise the operation would not be a well-formed one that lacks nothing but the membership.
  ChatOperation elsewhere = sealed("n", "not my circle");
  elsewhere.circleId = "c2";
  const EncryptedChatText e =
      ChatTextCrypto::encrypt("c2", elsewhere.messageId, elsewhere.projectId, 0, uid, "not my circle");
  elsewhere.encryptedText = e.encryptedText;
  elsewhere.encryptionNonce = e.encryptionNonce;
  elsewhere.encryptionMac = e.encryptionMac;
  elsewhere.encryptionKey = e.key;
  try {
    // Applied directly, not through the outbox, so that the refusal arrives here as an exception
    // instead of as a failure code in a row.
    run(repository->apply(elsewhere));
    ADD_FAILURE() << "a non-member wrote";
  } catch (const ChatFailure& failure) {
    EXPECT_EQ(failure.kind(), ChatFailureKind::noAccess);
  }
  EXPECT_TRUE(document("circles/c2/messages/" + id("n")).isEmpty());
}

// Two members: what alice sends reaches bob's live newest page, decrypted with the key the backend keeps,
// and bob pages back through the rest of the history in order.
TEST_F(ChatIntegration, AnotherMemberSeesMessagesLiveAndPagesThroughTheHistory) {
  // Bob gets an app, an auth object and a key file of his own, so that his session does not
  // replace alice's; only the network is shared.
  auto bobApp = std::make_shared<fb::App>(QStringLiteral("bob"), options(), endpoints());
  plugins::KeyFileSecureKeyStorage bobSecrets(folder.path() + "/bob-secrets");
  auto bobAuth = fb::auth::Auth::create(bobApp, network, &bobSecrets);
  run(bobAuth->restoreSession());
  run(bobAuth->createUserWithEmailAndPassword("bob@larkspan.test", "correct-horse-7"));
  const QString bob = bobAuth->currentUid();
  // Has to come before he starts listening, since the rules admit members only.
  member("c1", bob);
  auto bobFirestore = fb::firestore::Firestore::create(bobApp);
  // Bob only reads and sets his read mark, so he needs neither callable functions nor an uploader.
  FirebaseChatRepository bobChat(
      FirebaseChatRepository::Setup{.firestore = bobFirestore,
                                    .functions = nullptr,
                                    .projectId = backend.projectId(),
                                    .bucket = backend.bucket(),
                                    .signedInUid = [bob]() -> std::optional<QString> { return bob; },
                                    .uploader = {}});

  // 54 plain messages first, so the history is longer than one page.
  for (int i = 0; i < 54; ++i) {
    // The number is padded to two digits, so 7 gives "h07"; the expected list at the end builds
    // the same tags again. Each write is awaited before the next, which fixes the order of the
    // history.
    ChatOperation op =
        textMessage("c1", QStringLiteral("h%1").arg(i, 2, 10, QChar('0')), QStringLiteral("old %1").arg(i));
    op.projectId = backend.projectId();
    op.uid = uid;
    run(repository->apply(op));
  }
  QList<QList<ChatMessage>> lists;
  auto subscription = bobChat.watchLatest("c1").listen({.onData = [&](QList<ChatMessage> l) { lists << l; }});
  // Earlier snapshots may be shorter, so this waits for a full page. It can only succeed while
  // kChatPageSize is no larger than the 54 messages written above.
  ASSERT_TRUE(pumpUntil([&] { return !lists.isEmpty() && lists.last().size() == kChatPageSize; }));

  enqueue(sealed("s", "sealed for members"));
  worker->start();
  // The list runs from newest to oldest, so the new message has to turn up at its head.
  ASSERT_TRUE(pumpUntil([&] { return !lists.isEmpty() && lists.last().first().id == id("s"); }));
  const QList<ChatMessage> live = lists.last();
  EXPECT_EQ(live.first().text, "sealed for members");
  EXPECT_EQ(live.first().senderId, uid);
  // The live page keeps its size: the new message pushes the oldest one out, and that one has to
  // come back with the next page.
  ASSERT_EQ(live.size(), kChatPageSize);

  QStringList seen;
  for (const ChatMessage& m : live)
    seen << m.id;
  // The cursor is that of the oldest live message, and the page starts just after it, without
  // repeating it.
  QList<ChatMessage> older = run(bobChat.loadBefore("c1", live.last().cursor()));
  for (const ChatMessage& m : older)
    seen << m.id;
  // 54 plain messages and the sealed one make 55, so this page has to hold all that the live page
  // does not.
  EXPECT_EQ(older.size(), 55 - kChatPageSize);
  // Asking for what lies before the very oldest message gives an empty list, which marks the end
  // of the history.
  EXPECT_TRUE(run(bobChat.loadBefore("c1", older.last().cursor())).isEmpty());
  // Newest first: the sealed message, then h53 down to h00. Comparing the whole list also catches
  // a message lost or repeated where the two pages meet.
  QStringList expected{id("s")};
  for (int i = 53; i >= 0; --i)
    expected << id(QStringLiteral("h%1").arg(i, 2, 10, QChar('0')));
  EXPECT_EQ(seen, expected);

  // Bob's read mark lands on his own member document at the server's time.
  run(bobChat.markRead("c1"));
  EXPECT_TRUE(document(QStringLiteral("circles/c1/members/%1").arg(bob)).contains("lastReadAt"));
  subscription.cancel();
}

// Photos sent through the outbox come back as media documents with the trigger's thumbnails; the two photos
// of one message share their time, and a gallery page after the first holds the second; media of a message
// that is never sent are discarded.
TEST_F(ChatIntegration, PhotosThroughTheOutboxAreMadeIntoMediaPagedAndDiscarded) {
  auto photo = [&](const QString& name, QColor colour) {
    QImage image(640, 360, QImage::Format_RGB32);
    image.fill(colour);
    const QString path = folder.filePath(name);
    // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void and this
    // lambda returns the path.
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
  };
  // The media id doubles as the operation id. The size is read from the file, so the photo has to
  // be on disk already; it is, because photo() runs as an argument of the call.
  auto uploadOf = [&](const QString& messageTag, const QString& mediaTag, const QString& path) {
    ChatOperation op;
    op.projectId = backend.projectId();
    op.uid = uid;
    op.circleId = "c1";
    op.messageId = id(messageTag);
    op.operationId = id(mediaTag);
    op.kind = ChatOperationKind::upload;
    op.item = PendingMedia{.mediaId = id(mediaTag),
                           .kind = MediaKind::image,
                           .extension = "png",
                           .contentType = "image/png",
                           .bytes = QFileInfo(path).size(),
                           .source = MediaSourceKind::file,
                           .path = path};
    return op;
  };
  enqueue(uploadOf("p", "a", photo("a.png", Qt::red)));
  enqueue(uploadOf("p", "b", photo("b.png", Qt::blue)));
  ChatOperation message = textMessage("c1", "p", "x");
  message.projectId = backend.projectId();
  message.uid = uid;
  message.text.reset();
  message.mediaIds = {id("a"), id("b")};
  enqueue(message);
  enqueue(uploadOf("q", "c", photo("c.png", Qt::green)));  // its message is never sent
  worker->start();
  ASSERT_TRUE(eventuallyEmpty(std::chrono::seconds(60)));

  auto storage = std::shared_ptr<fb::storage::Storage>(fb::storage::Storage::create(app, network));
  // A second reader built on alice's app, separate from the outbox's repository: it shows what the
  // backend stored, not what the sender remembers.
  FirebaseMediaRepository media(FirebaseMediaRepository::Setup{
      .firestore = firestore,
      .functions = WindowsFunctions::create(appIdTokenSource(app), backend.projectId(),
                                            {.app = app, .region = backend.region()}),
      .lookUp = [storage](QString path) { return storageDownloadUrl(storage->ref(path)); },
      .skipped = {}});
  MessageMedia items;
  auto subscription =
      media.watchMessageMedia("c1", id("p"))
          .listen({.onData = [&](MessageMedia m) { items = std::move(m); }, .onError = {}, .onDone = {}});
  // One deadline for both waits: the gallery loop further down gets only what this one leaves of
  // the 60 seconds.
  QDeadlineTimer deadline(std::chrono::seconds(60));
  while (items.size() < 2 && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  ASSERT_EQ(items.keys(), QStringList({id("a"), id("b")}));
  const MediaItem first = items[id("a")];
  EXPECT_EQ(first.status, MediaStatus::ready);
  EXPECT_EQ(first.senderId, uid);
  EXPECT_EQ(first.width, 640);
  EXPECT_EQ(first.height, 360);
  EXPECT_EQ(first.createdAt, items[id("b")].createdAt);
  ASSERT_TRUE(first.thumbPath);
  const QString address = run(media.urlOf(*first.thumbPath));
  // Sent without the owner header, so the address from urlOf has to work on its own.
  const HttpReply thumb = run(backend.send({.url = QUrl(address)}));
  ASSERT_EQ(thumb.status, 200);
  QImage decoded;
  ASSERT_TRUE(decoded.loadFromData(thumb.body, "JPEG"));
  // 640 x 360 scaled by 0.75 gives 480 x 270, the same 16:9 shape. The thumbnail is a JPEG
  // although the original is a PNG.
  EXPECT_EQ(decoded.size(), QSize(480, 270));

  // The gallery as its pages read it: the live newest page first, then a page after its first item.
  std::vector<MediaItem> newest;
  auto gallery = media.watchGallery("c1").listen(
      {.onData = [&](std::vector<MediaItem> list) { newest = std::move(list); },
       .onError = {},
       .onDone = {}});
  while (newest.size() < 2 && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  // Three photos were uploaded but only two are listed: the one for "q" has no message and so does
  // not show up in the gallery.
  ASSERT_EQ(newest.size(), 2u);
  EXPECT_EQ(newest[0].id, id("b"));  // one time: ids descending
  // With equal times the order goes by id, so after "b" only "a" is left.
  const auto page = run(media.loadGallery("c1", GalleryCursor::after(newest[0])));
  ASSERT_EQ(page.size(), 1u);
  EXPECT_EQ(page[0].id, id("a"));

  const QUrl original = backend.storageObjectUrl("circles/c1/messages/" + id("q") + "/" + id("c") + ".png");
  // The file has to be there first; otherwise the 404 below would not show that discard() removed
  // it.
  ASSERT_EQ(run(backend.send({.url = original, .headers = LocalBackend::owner()})).status, 200);
  run(media.discard("c1", id("q"), {id("c")}));
  EXPECT_EQ(run(backend.send({.url = original, .headers = LocalBackend::owner()})).status, 404);
}

}  // namespace
}  // namespace larkspan::testing
