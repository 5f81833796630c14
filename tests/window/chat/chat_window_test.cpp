// Two members of one circle chatting in two real programs against the local backend, driven as people
// drive them: Ann sends a text, a photo and a file; Bo sees them live, replies and reacts (when the build
// offers reactions); Ann edits and deletes; Ann loses the backend, writes three messages, quits, starts
// again and comes back online, and Bo receives the three once each, in order. On the way it prints a sent
// message's time from Ann's send control to the first frame that paints it in Bo's program, against a raw
// document write's time to another client's listener of the same backend. Needs the local backend (fixed
// ports), which the window_backend fixture starts for it:
//
//   flock /tmp/larkspan-backend.lock ctest --preset default -R chat_window
//
// The two programs are two processes: Ann's runs in this test, Bo's is this same executable started again
// as "ChatPeer.Serve" on a private X server of its own (each program needs the X input focus for the keys
// typed into it, which one server gives to one window only), and does what this test asks over a local
// socket, one command a line, answering "ok ..." or "fail ...". Ann reaches sign-in, the document database
// and the functions through relays that this test can cut, so her loss of the network is real to her
// program while Bo's stays online.

#include "features/chat/presentation/media/file_attachment.h"
#include "features/chat/presentation/media/media_image.h"
#include "features/chat/presentation/screen/reaction_picker.h"
#include "platform/firebase/firestore/api/firestore.h"
#include "platform/firebase/firestore/api/references.h"
#include "platform/firebase/firestore/api/snapshots.h"
#include "platform/plugins/secure_key_storage_memory.h"
#include "tests/integration/connections/connections_backend_support.h"
#include "tests/window/chat/chat_window_driver.h"
#include "tests/window/chat/switchable_relay.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace larkspan {
namespace {

using testing::chatView;
using testing::click;
using testing::entryWithText;
using testing::newestEntry;
using testing::openActions;
using testing::sendText;

const bool kConfigured = [] {
  if (qEnvironmentVariable("LARKSPAN_BACKEND_CONFIG").isEmpty())
    qputenv("LARKSPAN_BACKEND_CONFIG", QByteArray(LARKSPAN_SOURCE_DIR) + "/backend/config/local.json");
  return true;
}();

// CLOCK_MONOTONIC on Linux: one clock for both processes.
qint64 nowMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// When each message was first painted: the time a paint event reached its row or anything in it, which the
// frame's flush follows at once.
class FirstPaints final : public QObject {
 public:
  QHash<QString, qint64> at;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Paint)
      return false;
    for (auto* widget = qobject_cast<QWidget*>(watched); widget; widget = widget->parentWidget())
      if (auto* row = qobject_cast<MessageView*>(widget)) {
        if (!row->entry().id.isEmpty() && !at.contains(row->entry().id))
          at.insert(row->entry().id, nowMicros());
        break;
      }
    return false;
  }
};

QString statusOf(bool ok, const QString& detail = {}) {
  return (ok && !::testing::Test::HasFailure() ? QStringLiteral("ok ") : QStringLiteral("fail ")) + detail;
}

// ---- Bo's program -------------------------------------------------------------------------------------

QString serve(testing::RunningApp& app, FirstPaints& paints, const QStringList& command) {
  const QString& verb = command.value(0);
  CircleChatView* view = chatView(app);
  if (verb == "signin") {
    const bool ok = testing::signInAndOpenChat(app, qEnvironmentVariable("LARKSPAN_PEER_EMAIL"),
                                               testing::ConnectionsBackend::kPassword,
                                               qEnvironmentVariable("LARKSPAN_PEER_CIRCLE"));
    return statusOf(ok);
  }
  if (view == nullptr)
    return QStringLiteral("fail no chat");
  if (verb == "see") {
    std::optional<ChatEntry> entry;
    const bool ok = QTest::qWaitFor(
        [&] { return (entry = entryWithText(view, command.value(1))) && paints.at.contains(entry->id); },
        30000);
    if (!ok)
      return QStringLiteral("fail %1: %2")
          .arg(command.value(1), entry ? "listed, never painted" : "not listed");
    return statusOf(ok, QString::number(paints.at.value(entry->id)));
  }
  if (verb == "seeMedia") {
    // The photo shown from its download, and the file's box under its name.
    const bool ok = QTest::qWaitFor(
        [&] {
          bool picture = false, file = false;
          for (auto* image : view->list()->findChildren<MediaImage*>())
            picture = picture || (image->isVisible() && image->hasPicture());
          for (auto* box : view->list()->findChildren<FileAttachment*>())
            file = file || (box->isVisible() && box->fileName() == command.value(1));
          return picture && file;
        },
        60000);
    return statusOf(ok);
  }
  if (verb == "reply" || verb == "react") {
    const auto target = entryWithText(view, command.value(1));
    if (!target)
      return QStringLiteral("fail no message ") + command.value(1);
    MessageActionsSheet* sheet = openActions(view, target->id);
    if (sheet == nullptr)
      return QStringLiteral("fail no actions");
    if (verb == "reply") {
      testing::choose(sheet, QStringLiteral("Reply"));
      const bool replying =
          QTest::qWaitFor([&] { return view->replyTo() && view->replyTo()->id == target->id; }, 5000);
      sendText(view, command.value(2));
      testing::scrollToEnd(view);
      return statusOf(replying);
    }
    if (sheet->picker() == nullptr) {
      // This build has no reaction service: the sheet offers none. Closed as a person closes it.
      testing::pressKey(QStringLiteral("Escape"));
      const bool closed =
          QTest::qWaitFor([] { return !testing::shownTopLevel<MessageActionsSheet>(); }, 5000);
      testing::scrollToEnd(view);
      return statusOf(closed, QStringLiteral("unavailable"));
    }
    click(sheet->picker()->button(ReactionKind::heart));
    const bool ok = QTest::qWaitFor(
        [&] {
          MessageView* row = view->messageView(target->id);
          return row && !row->reactions()->pills().isEmpty();
        },
        20000);
    testing::scrollToEnd(view);
    return statusOf(ok);
  }
  if (verb == "seeEdited" || verb == "seeDeleted") {
    // The change reaches the list, then the message is looked at where it stands, as a person scrolls to it.
    const auto changed = [&](const ChatEntry& e) {
      return verb == "seeEdited" ? e.text == command.value(1) && e.edited
                                 : e.id == command.value(1) && e.deleted;
    };
    std::optional<ChatEntry> entry;
    bool ok = QTest::qWaitFor([&] { return (entry = newestEntry(view, changed)).has_value(); }, 30000);
    MessageView* row = ok ? testing::scrollTo(view, entry->id) : nullptr;
    ok = row != nullptr && (verb == "seeEdited" ? row->metaLine()->text().contains("Edited")
                                                : row->text()->text() == "Message deleted" &&
                                                      !row->actionsButton()->isVisible());
    testing::scrollToEnd(view);
    return statusOf(ok, !entry ? QStringLiteral("not listed")
                        : !row ? QStringLiteral("not in view")
                               : row->text()->text() + " / " + row->metaLine()->text());
  }
  if (verb == "order") {
    // Every one listed, then a moment for a late copy to show, then each exactly once and in order.
    const QStringList expected = command.mid(1);
    const auto listed = [&] {
      QStringList texts;
      for (const ChatRow& row : view->rows()->rows())
        if (row.kind == ChatRow::Kind::message && row.entry.text && expected.contains(*row.entry.text))
          texts << *row.entry.text;
      return texts;
    };
    const bool arrived = QTest::qWaitFor(
        [&] {
          const QStringList texts = listed();
          return std::all_of(expected.begin(), expected.end(),
                             [&](const QString& t) { return texts.contains(t); });
        },
        150000);
    QTest::qWait(3000);
    const QStringList texts = listed();
    return statusOf(arrived && texts == expected, texts.join(" | "));
  }
  if (verb == "shoot") {
    testing::shootNarrowAndWide(app.window(), command.value(1));
    return statusOf(true);
  }
  return QStringLiteral("fail unknown command ") + verb;
}

TEST(ChatPeer, Serve) {
  const QString channel = qEnvironmentVariable("LARKSPAN_CHAT_PEER");
  if (channel.isEmpty())
    GTEST_SKIP() << "the second program of ChatWindow, started by it";
  QLocalSocket socket;
  socket.connectToServer(channel);
  ASSERT_TRUE(socket.waitForConnected(10000));
  FirstPaints paints;
  qApp->installEventFilter(&paints);
  testing::RunningApp app({});
  ASSERT_TRUE(app.started(QSize(1280, 820)));
  for (;;) {
    if (!QTest::qWaitFor(
            [&] { return socket.canReadLine() || socket.state() != QLocalSocket::ConnectedState; }, 600000) ||
        !socket.canReadLine())
      break;
    const QStringList command = QString::fromUtf8(socket.readLine()).remove('\n').split('\t');
    if (command.value(0) == "quit") {
      socket.write("ok\n");
      socket.flush();
      break;
    }
    const QString answer = serve(app, paints, command);
    socket.write((answer.simplified() + "\n").toUtf8());
    socket.flush();
  }
  qApp->removeEventFilter(&paints);
}

// ---- Ann's program and the scenario -------------------------------------------------------------------

struct Spread {
  double median = 0, worst = 0;
};

Spread spreadOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  if (values.empty())
    return {};
  const size_t n = values.size();
  return {n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2, values.back()};
}

class ChatWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (qEnvironmentVariable("LARKSPAN_WINDOW_BACKEND") != QStringLiteral("1") ||
        !qEnvironmentVariable("LARKSPAN_CHAT_PEER").isEmpty())
      GTEST_SKIP() << "needs the local backend: see the top of this file";
    const QString run = QString::number(QRandomGenerator::global()->generate() % 1000000);
    ann = people.member("ann-" + run + "@larkspan.test", "Ann Lee");
    bo = people.member("bo-" + run + "@larkspan.test", "Bo Chen");
    circleId = "chatwin" + run;
    makeCircle();

    // Each program keeps its document cache and outbox under a data folder of its own.
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath("ann")));
    for (const char* service : {"auth", "firestore", "functions"})
      relays.push_back(std::make_unique<testing::SwitchableRelay>(people.backend.port(service)));
    startAnn();
    ASSERT_TRUE(
        testing::signInAndOpenChat(*annApp, ann.email, testing::ConnectionsBackend::kPassword, circleId));
    startBo();
  }

  void TearDown() override {
    if (peer && peer->state() == QLocalSocket::ConnectedState)
      ask("quit", 5000);
    if (bosProgram.state() != QProcess::NotRunning && !bosProgram.waitForFinished(20000))
      bosProgram.kill();
    annApp.reset();
  }

  void makeCircle() {
    using B = testing::ConnectionsBackend;
    const QJsonObject null{{"nullValue", QJsonValue::Null}};
    const auto integer = [](int v) { return QJsonObject{{"integerValue", QString::number(v)}}; };
    const QJsonObject no{{"booleanValue", false}};
    people.writeDocument("circles/" + circleId, {{"name", B::text("Lunch club")},
                                                 {"photoPath", null},
                                                 {"createdBy", B::text(ann.uid)},
                                                 {"isDirect", no},
                                                 {"memberCount", integer(2)},
                                                 {"mediaCount", integer(0)},
                                                 {"photoCount", integer(0)},
                                                 {"videoCount", integer(0)},
                                                 {"createdAt", B::now()}});
    for (const testing::Member* m : {&ann, &bo}) {
      people.writeDocument(QString("circles/%1/members/%2").arg(circleId, m->uid),
                           {{"uid", B::text(m->uid)},
                            {"role", B::text(m == &ann ? "owner" : "member")},
                            {"addedBy", m == &ann ? null : B::text(ann.uid)},
                            {"joinedAt", B::now()}});
      people.writeDocument(QString("users/%1/circles/%2").arg(m->uid, circleId),
                           {{"name", B::text("Lunch club")},
                            {"lastMessagePreview", null},
                            {"updatedAt", B::now()},
                            {"unreadCount", integer(0)},
                            {"muted", no},
                            {"archivedAt", null},
                            {"eventEndsAt", null},
                            {"hidden", no},
                            {"directPartnerUid", null}});
    }
  }

  // Ann's program, reaching the backend through the relays; started again with the same session.
  // Storage is reached directly: its upload sessions name the storage host itself, and the upload client
  // rightly sends nothing to another address than the one it asked. Only texts are written offline.
  void startAnn() {
    const QString storageHost = QStringLiteral("127.0.0.1:%1").arg(people.backend.port("storage"));
    const auto host = [this](int i) { return QStringLiteral("127.0.0.1:%1").arg(relays[i]->port()); };
    const fb::ServiceEndpoints endpoints{.authEmulatorHost = host(0),
                                         .firestoreEmulatorHost = host(1),
                                         .storageEmulatorHost = storageHost,
                                         .functionsEmulatorHost = host(2)};
    annApp = std::make_unique<testing::RunningApp>(
        std::vector<state::Override>{},
        [endpoints](fb::AppRegistry& apps) { apps.initializeApp(fb::builtInOptions(), endpoints); }, session);
    ASSERT_TRUE(annApp->started(QSize(1280, 820)));
  }

  void startBo() {
    ASSERT_TRUE(channel.listen("larkspan-chat-peer-" + QString::number(QCoreApplication::applicationPid())));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LARKSPAN_CHAT_PEER", channel.fullServerName());
    env.insert("XDG_DATA_HOME", home.filePath("bo"));
    env.insert("XDG_CACHE_HOME", home.filePath("bo-cache"));
    env.insert("LARKSPAN_PEER_EMAIL", bo.email);
    env.insert("LARKSPAN_PEER_CIRCLE", circleId);
    bosProgram.setProcessEnvironment(env);
    bosProgram.setProcessChannelMode(QProcess::ForwardedChannels);
    bosProgram.start(QStringLiteral(LARKSPAN_SOURCE_DIR "/tests/support/with_xvfb.sh"),
                     {QCoreApplication::applicationFilePath(), "--gtest_filter=ChatPeer.Serve"});
    ASSERT_TRUE(bosProgram.waitForStarted(5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return channel.hasPendingConnections(); }, 20000))
        << "Bo did not start";
    peer = channel.nextPendingConnection();
    const QString signedIn = ask("signin", 90000);
    ASSERT_TRUE(signedIn.startsWith("ok")) << signedIn.toStdString();
  }

  // Asks Bo's program; Ann's program goes on meanwhile.
  QString ask(const QStringList& command, int ms = 30000) {
    peer->write((command.join('\t') + "\n").toUtf8());
    peer->flush();
    if (!QTest::qWaitFor([&] { return peer->canReadLine(); }, ms))
      return "fail no answer to " + command.join(' ');
    return QString::fromUtf8(peer->readLine()).trimmed();
  }
  QString ask(const QString& command, int ms = 30000) { return ask(QStringList{command}, ms); }

  void expectOk(const QStringList& command, int ms = 30000) {
    const QString answer = ask(command, ms);
    EXPECT_TRUE(answer.startsWith("ok")) << command.join(' ').toStdString() << ": " << answer.toStdString();
  }

  CircleChatView* view() { return chatView(*annApp); }

  std::optional<ChatEntry> delivered(const QString& text, int ms = 30000) {
    std::optional<ChatEntry> entry;
    const bool arrived = QTest::qWaitFor(
        [&] {
          entry = entryWithText(view(), text);
          return entry && entry->onServer && entry->status == ChatEntryStatus::delivered;
        },
        ms);
    EXPECT_TRUE(arrived) << text.toStdString() << " is not delivered";
    return entry;
  }

  // The raw path: one client's server-stamped document write until another client's listener has it.
  std::vector<double> rawRoundTrips(int count) {
    using namespace fb::firestore;
    const QString path = QString("circles/%1/members/%2").arg(circleId, ann.uid);
    int seen = 0;
    ListenerRegistration listening = bo.db->document(path).addSnapshotListener(
        [&](const DocumentSnapshot& snapshot, const FirestoreException* error) {
          if (error == nullptr && snapshot.exists() && !snapshot.metadata().hasPendingWrites())
            ++seen;
        });
    EXPECT_TRUE(QTest::qWaitFor([&] { return seen > 0; }, 20000));
    std::vector<double> ms;
    for (int i = 0; i < count; ++i) {
      const int before = seen;
      const qint64 start = nowMicros();
      auto write = ann.db->document(path).update(MapValue{{"lastReadAt", FieldValue::serverTimestamp()}});
      if (!QTest::qWaitFor([&] { return seen > before; }, 20000))
        break;
      ms.push_back((nowMicros() - start) / 1000.0);
      EXPECT_TRUE(QTest::qWaitFor([&] { return write.isReady(); }, 5000));
    }
    listening.remove();
    return ms;
  }

  testing::ConnectionsBackend people;
  testing::Member ann, bo;
  QString circleId;
  QTemporaryDir home;
  std::vector<std::unique_ptr<testing::SwitchableRelay>> relays;
  std::shared_ptr<plugins::SecureKeyStorage> session = std::make_shared<plugins::MemorySecureKeyStorage>();
  std::unique_ptr<testing::RunningApp> annApp;
  QLocalServer channel;
  QLocalSocket* peer = nullptr;
  QProcess bosProgram;
};

TEST_F(ChatWindow, TwoMembersTalkLiveAndWritesMadeOfflineArriveOnceInOrder) {
  // A text, a photo and a file from Ann, seen live by Bo.
  sendText(view(), "Hello from Ann");
  const auto hello = delivered("Hello from Ann");
  ASSERT_TRUE(hello);
  expectOk({"see", "Hello from Ann"});
  QImage photo(320, 240, QImage::Format_RGB32);
  for (int y = 0; y < photo.height(); ++y)
    for (int x = 0; x < photo.width(); ++x)
      photo.setPixel(x, y, qRgb(x * 255 / 320, y * 255 / 240, 160));
  ASSERT_TRUE(photo.save(home.filePath("lake.png")));
  QFile notes(home.filePath("notes.txt"));
  ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
  notes.write("Bring a coat.\n");
  notes.close();
  testing::attachThrough(view(), "Photos and videos", home.filePath("lake.png"));
  testing::attachThrough(view(), "Files and documents", home.filePath("notes.txt"));
  expectOk({"seeMedia", "notes.txt"}, 90000);

  // Bo replies to the text and reacts to it; Ann sees both.
  expectOk({"reply", "Hello from Ann", "Hi Ann, got them"});
  const QString reacted = ask({"react", "Hello from Ann"});
  EXPECT_TRUE(reacted.startsWith("ok")) << reacted.toStdString();
  const bool reactionsOffered = !reacted.contains("unavailable");
  if (!reactionsOffered)
    std::printf("reactions: not offered in this build (no reaction service), so none was sent\n");
  const auto reply = delivered("Hi Ann, got them");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->replyToId, hello->id);
  EXPECT_FALSE(reply->mine);
  if (reactionsOffered) {
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          MessageView* row = testing::scrollTo(view(), hello->id);
          return row && !row->reactions()->pills().isEmpty() &&
                 row->reactions()->pills().first()->text().endsWith(" 1");
        },
        20000));
  }
  testing::shootNarrowAndWide(annApp->window(), "chat-ann-live");
  expectOk({"shoot", "chat-bo-live"});

  // Ann edits her text and deletes another; Bo sees both.
  testing::choose(openActions(view(), hello->id), "Edit message");
  ASSERT_TRUE(QTest::qWaitFor([&] { return view()->editing().has_value(); }, 5000));
  EXPECT_EQ(view()->composer()->text(), "Hello from Ann");
  testing::shootNarrowAndWide(annApp->window(), "chat-ann-editing");
  sendText(view(), "Hello from Ann, edited");
  expectOk({"seeEdited", "Hello from Ann, edited"});
  sendText(view(), "This one goes");
  const auto doomed = delivered("This one goes");
  ASSERT_TRUE(doomed);
  testing::choose(openActions(view(), doomed->id), "Delete message");
  auto* confirm = testing::waitForTopLevel<DeleteConfirmation>();
  ASSERT_NE(confirm, nullptr);
  click(confirm->deleteButton());
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        const auto now = newestEntry(view(), [&](const ChatEntry& e) { return e.id == doomed->id; });
        return now && now->deleted && now->status == ChatEntryStatus::delivered;
      },
      20000))
      << "the deletion did not go out; error line: " << view()->errorText().value_or("none").toStdString();
  expectOk({"seeDeleted", doomed->id});
  testing::scrollToEnd(view());

  // The figure: Ann's send control to the first frame painting the message in Bo's program.
  // Split at the moment Ann's own list shows the server's copy (checked every 2 ms): the outbox's write,
  // then the way to the other program.
  std::vector<double> sendToFrame, sendToServerCopy, sendToSending, sendToDelivered;
  for (int i = 1; i <= 20; ++i) {
    const QString text = QStringLiteral("ping %1").arg(i);
    qint64 pressed = 0, sending = 0, delivered = 0, serverCopy = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      const auto entry = entryWithText(view(), text);
      if (!entry)
        return;
      const qint64 now = nowMicros();
      if (sending == 0 && entry->status != ChatEntryStatus::queued)
        sending = now;
      if (delivered == 0 && entry->status == ChatEntryStatus::delivered)
        delivered = now;
      if (serverCopy == 0 && entry->onServer)
        serverCopy = now;
    });
    poll.start(2);
    sendText(view(), text, [&] { pressed = nowMicros(); });
    const QString seen = ask({"see", text}, 40000);
    ASSERT_TRUE(seen.startsWith("ok"))
        << seen.toStdString() << "; on Ann's side: "
        << (entryWithText(view(), text) ? entryWithText(view(), text)->toString() : QString("not listed"))
               .toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return serverCopy != 0; }, 20000));
    sendToFrame.push_back((seen.section(' ', 1).toLongLong() - pressed) / 1000.0);
    sendToServerCopy.push_back((serverCopy - pressed) / 1000.0);
    sendToSending.push_back((sending - pressed) / 1000.0);
    sendToDelivered.push_back((delivered - pressed) / 1000.0);
  }
  const Spread figure = spreadOf(sendToFrame);
  const Spread own = spreadOf(sendToServerCopy);
  const Spread raw = spreadOf(rawRoundTrips(20));
  // A callable function's round trip, which every sent text's key storage makes once.
  std::vector<double> calls;
  for (int i = 0; i < 10; ++i) {
    const qint64 start = nowMicros();
    const testing::HttpReply reply =
        testing::run(people.backend.call("syncAccount", QJsonObject(), ann.idToken));
    EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
    calls.push_back((nowMicros() - start) / 1000.0);
  }
  const Spread call = spreadOf(calls);
  std::printf(
      "send to frame on the other program: median %.1f ms, worst %.1f ms (%zu sends); of it, send to the "
      "server's copy in the sender's own list: median %.1f ms, worst %.1f ms; raw document write to another "
      "client's listener: median %.1f ms, worst %.1f ms; ratio of medians %.2f; a callable function's round "
      "trip: median %.1f ms, worst %.1f ms\n",
      figure.median, figure.worst, sendToFrame.size(), own.median, own.worst, raw.median, raw.worst,
      raw.median > 0 ? figure.median / raw.median : 0.0, call.median, call.worst);
  std::printf("the sender's row, medians from the send control: sending %.1f ms, delivered %.1f ms\n",
              spreadOf(sendToSending).median, spreadOf(sendToDelivered).median);
  std::fflush(stdout);

  // Ann loses the backend, writes three messages, quits and starts again; back online, they reach Bo.
  for (auto& relay : relays)
    relay->setOnline(false);
  const QStringList offline{"Written offline one", "Written offline two", "Written offline three"};
  for (const QString& text : offline)
    sendText(view(), text);
  for (const QString& text : offline) {
    const auto entry = entryWithText(view(), text);
    ASSERT_TRUE(entry) << text.toStdString();
    EXPECT_NE(entry->status, ChatEntryStatus::delivered) << text.toStdString();
  }
  testing::shootNarrowAndWide(annApp->window(), "chat-ann-offline");
  annApp.reset();
  startAnn();
  ASSERT_TRUE(testing::openChat(*annApp, circleId));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return std::all_of(offline.begin(), offline.end(),
                           [&](const QString& t) { return entryWithText(view(), t).has_value(); });
      },
      20000))
      << "the three offline messages are not listed after the restart";
  testing::shootNarrowAndWide(annApp->window(), "chat-ann-restarted-offline");
  for (auto& relay : relays)
    relay->setOnline(true);
  expectOk(QStringList{"order"} + offline, 160000);
  for (const QString& text : offline)
    delivered(text, 60000);
  testing::shootNarrowAndWide(annApp->window(), "chat-ann-back-online");
  expectOk({"shoot", "chat-bo-received"});
}

}  // namespace
}  // namespace larkspan
