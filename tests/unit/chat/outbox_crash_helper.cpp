// A program that queues chat writes and delivers them to a backend kept in a file, killing itself with
// SIGKILL at a chosen step of a delivery. The crash test runs it again and again on the same folder.
//
//   outbox_crash_helper enqueue <dir> [after-enqueue]
//   outbox_crash_helper deliver <dir> <step|none> <clock offset in seconds>
//
// Steps: after-claim (the row is leased), after-key (the key is stored), in-transaction (the backend's
// write is made but not committed), after-commit (committed, not acknowledged), mid-upload (one chunk of an
// object written).

#include "features/chat/data/outbox_worker.h"
#include "features/chat/data/sqlite_statement.h"
#include "features/chat/domain/chat_failure.h"
#include "platform/base/qt_scheduler.h"
#include "tests/support/task_support.h"
#include "tests/support/write_only_chat_repository.h"
#include "tests/unit/chat/outbox_fixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <sqlite3.h>
#include <csignal>
#include <cstdio>

namespace larkspan {
namespace {

using namespace testing;

// Either queues a fixed set of operations in an outbox or runs an OutboxWorker that delivers them
// to a backend of SQLite tables and plain files. Both commands work on one folder, so whatever a
// killed run left behind is the next run's starting point. The maybeCrash() calls stand between
// the durable steps and compare their name with this variable, which main() sets before starting
// either command. A delivery exits with 0 when the queue is empty, 3 when time runs out and 4 when
// a row has failed.
QString crashStep;

// SIGKILL cannot be caught, so no destructor runs, no buffer is flushed and no database is closed.
// The first point reached with the chosen name ends the process; a name that matches no point,
// such as "none", lets the run go through.
void maybeCrash(const char* step) {
  if (crashStep == QLatin1String(step))
    std::raise(SIGKILL);
}

// Shifts the date alone; elapsed() and the delays stay real. A run with a larger offset thus sees
// dates stored by a killed run as long past, without having to wait.
class OffsetScheduler final : public base::Scheduler {
 public:
  explicit OffsetScheduler(qint64 offsetSeconds) : offset_(offsetSeconds) {}
  base::Duration elapsed() const override { return inner_.elapsed(); }
  QDateTime now() const override { return inner_.now().addSecs(offset_); }
  base::ScheduledTask schedule(const QString& name, base::Duration delay,
                               std::function<void()> task) override {
    return inner_.schedule(name, delay, std::move(task));
  }
  void post(const QString& name, std::function<void()> task) override { inner_.post(name, std::move(task)); }

 private:
  base::QtScheduler inner_;
  qint64 offset_;
};

// The backend as a file: keys, operation records and the applied writes in order, objects as files. Its
// writes are transactions, so a killed process leaves either all or nothing of one.
class FileBackend final : public WriteOnlyChatRepository {
 public:
  explicit FileBackend(const QString& dir) : dir_(dir) {
    sqlite3_open(QFile::encodeName(dir + "/backend.sqlite").constData(), &db_);
    sqliteExecute(db_, "PRAGMA journal_mode=WAL");
    sqliteExecute(db_, "PRAGMA synchronous=FULL");
    sqliteExecute(db_, "CREATE TABLE IF NOT EXISTS keys (operation_id TEXT PRIMARY KEY, key TEXT NOT NULL)");
    sqliteExecute(db_,
                  "CREATE TABLE IF NOT EXISTS records (operation_id TEXT PRIMARY KEY, hash TEXT NOT NULL)");
    // The growing position records the order in which writes were applied.
    sqliteExecute(
        db_,
        "CREATE TABLE IF NOT EXISTS applied (position INTEGER PRIMARY KEY AUTOINCREMENT, circle_id TEXT, "
        "message_id TEXT, operation_id TEXT, kind TEXT)");
    QDir().mkpath(dir + "/objects");
  }
  ~FileBackend() override { sqlite3_close(db_); }

  // An operation is recognised by its id: a repeat with the same hash returns without writing, and
  // one with a different hash is refused. Edits and messages with media are refused until what
  // they depend on has arrived, so a delivery out of order shows as a failure.
  QCoro::Task<void> apply(ChatOperation op) override {
    maybeCrash("after-claim");
    if (!chatOperationWellFormed(op))
      throw ChatFailure::messageCannotBeSent();
    if (op.encryptionKey) {
      SqliteStatement find(db_, "SELECT key FROM keys WHERE operation_id = ?1");
      find.bind(1, op.operationId);
      if (find.step() && find.text(0) != *op.encryptionKey)
        throw ChatFailure::requestIdUsed();
      // Runs before the transaction opens, so the key stays stored even if the write never
      // commits. The next attempt then finds its own key: an equal one is accepted and ignored
      // here, a different one was refused above.
      SqliteStatement store(db_, "INSERT OR IGNORE INTO keys (operation_id, key) VALUES (?1, ?2)");
      store.bind(1, op.operationId).bind(2, *op.encryptionKey).run();
      maybeCrash("after-key");
    }
    SqliteTransaction transaction(db_);
    SqliteStatement record(db_, "SELECT hash FROM records WHERE operation_id = ?1");
    record.bind(1, op.operationId);
    if (record.step()) {
      if (record.text(0) != op.requestHash())
        throw ChatFailure::requestIdUsed();
      co_return;  // applied before
    }
    if (op.kind != ChatOperationKind::create) {
      SqliteStatement created(db_, "SELECT 1 FROM applied WHERE message_id = ?1 AND kind = 'create'");
      created.bind(1, op.messageId);
      if (!created.step())
        throw ChatFailure::changedElsewhere();  // an edit that overtook its message
    }
    for (const QString& media : op.mediaIds)
      if (!QFile::exists(dir_ + "/objects/" + media))
        throw ChatFailure::couldNotSendYet();  // a message that overtook its media
    SqliteStatement write(
        db_, "INSERT INTO applied (circle_id, message_id, operation_id, kind) VALUES (?1, ?2, ?3, ?4)");
    write.bind(1, op.circleId)
        .bind(2, op.messageId)
        .bind(3, op.operationId)
        .bind(4, chatOperationKindName(op.kind))
        .run();
    // Belongs to the same transaction as the row in `applied`. Committed apart, a kill between the
    // two could leave a write without its record, and the repeat would apply it twice.
    SqliteStatement mark(db_, "INSERT INTO records (operation_id, hash) VALUES (?1, ?2)");
    mark.bind(1, op.operationId).bind(2, op.requestHash()).run();
    // A kill here loses both rows, so the next attempt starts the write afresh.
    maybeCrash("in-transaction");
    transaction.commit();
    // A kill here leaves the row in the outbox although the write is made. The next attempt finds
    // the record with an equal hash and returns early.
    maybeCrash("after-commit");
  }

  // The object is built under a ".part" name and renamed once complete, so a file under the final
  // name is a whole one. A partial file left by a killed run is truncated and written again from
  // the start.
  QCoro::Task<void> upload(ChatOperation op, std::optional<QByteArray> bytes) override {
    maybeCrash("after-claim");
    const QString target = dir_ + "/objects/" + op.operationId;
    if (QFile::exists(target))
      co_return;  // stored by an attempt whose answer was lost
    if (!bytes)
      throw ChatFailure::fileMissing();
    QFile part(target + ".part");
    part.open(QIODevice::WriteOnly | QIODevice::Truncate);
    // Chunks of four bytes split the 12 queued bytes into three, so a kill after the first leaves
    // a real partial file. The flush hands each chunk to the system; otherwise it would sit in
    // QFile's buffer and vanish with the process.
    for (qsizetype offset = 0; offset < bytes->size(); offset += 4) {
      part.write(bytes->mid(offset, 4));
      part.flush();
      maybeCrash("mid-upload");
    }
    part.close();
    QFile::rename(target + ".part", target);
    SqliteStatement write(
        db_, "INSERT INTO applied (circle_id, message_id, operation_id, kind) VALUES (?1, ?2, ?3, 'upload')");
    write.bind(1, op.circleId).bind(2, op.messageId).bind(3, op.operationId).run();
  }

  state::Stream<UploadProgress> uploadProgress() override { return state::Stream<UploadProgress>::never(); }

 private:
  QString dir_;
  sqlite3* db_ = nullptr;
};

std::shared_ptr<OutboxDatabase> openStore(const QString& dir) {
  return std::make_shared<OutboxDatabase>(openOutboxConnection(dir + "/outbox.sqlite"), readyProtection());
}

QCoro::Task<int> enqueueAll(QString dir) {
  auto store = openStore(dir);
  const QDateTime now = QDateTime::currentDateTime();
  ChatOperation upload;
  upload.projectId = kProject;
  upload.uid = kUid;
  upload.circleId = "c1";
  upload.messageId = id("m");
  // The operation's id equals the media id on purpose: the backend names the stored object by the
  // operation and looks it up by the message's media ids.
  upload.operationId = id("p");
  upload.kind = ChatOperationKind::upload;
  upload.item = PendingMedia{.mediaId = id("p"),
                             .kind = MediaKind::image,
                             .extension = "png",
                             .contentType = "image/png",
                             .bytes = 12,
                             .source = MediaSourceKind::bytes};
  // Kept before the upload is queued, so a queued upload has its bytes. Their number matches the
  // 12 declared above.
  co_await store->keepBytes(kProject, kUid, id("p"), QByteArray("abcdefghijkl"));
  ChatOperation media = textMessage("c1", "m", "x");
  media.text.reset();
  media.mediaIds = {id("p")};
  ChatOperation edit = textMessage("c1", "a", "first, edited", true);
  edit.kind = ChatOperationKind::edit;
  // An id of its own, because the backend takes an equal id for a repeat of the same operation.
  edit.operationId = id("e");
  const EncryptedChatText sealed = ChatTextCrypto::encrypt("c1", id("a"), kProject, 1, kUid, "first, edited");
  edit.encryptedText = sealed.encryptedText;
  edit.encryptionNonce = sealed.encryptionNonce;
  edit.encryptionMac = sealed.encryptionMac;
  edit.encryptionKey = sealed.key;
  // Order matters within a circle: the upload precedes the message that shows it, and "first"
  // precedes its edit. The two circles are interleaved, so operations of one stand between those
  // of the other.
  const ChatOperation all[] = {upload,
                               media,
                               textMessage("c1", "a", "first", true),
                               textMessage("c2", "x", "other circle", true),
                               edit,
                               textMessage("c2", "y", "other circle again")};
  for (const ChatOperation& op : all)
    co_await store->enqueue(op, now);
  // Each enqueue has been awaited by now, so a kill here leaves a full queue.
  maybeCrash("after-enqueue");
  co_return 0;
}

int deliver(const QString& dir, qint64 offsetSeconds) {
  OffsetScheduler scheduler(offsetSeconds);
  auto store = openStore(dir);
  auto backend = std::make_shared<FileBackend>(dir);
  auto worker =
      std::make_shared<OutboxWorker>(OutboxWorker::Setup{.store = store,
                                                         .repository = backend,
                                                         .projectId = kProject,
                                                         .uid = kUid,
                                                         .owner = "run-" + QString::number(offsetSeconds),
                                                         .isCurrent = [] { return true; },
                                                         .scheduler = &scheduler});
  worker->start();
  int exitCode = 3;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    // The store is passed as a parameter because a coroutine copies its parameters into its frame,
    // while captures would be gone with this temporary lambda after the first suspension. The exit
    // code is a reference, so deliver() must not return while a read is still running.
    [](std::shared_ptr<OutboxDatabase> s, int& code) -> QCoro::Task<void> {
      const OutboxRows rows = co_await s->read(kProject, kUid);
      for (const PendingChatOperation& row : rows) {
        if (row.status == OutboxStatus::failed) {
          std::fprintf(stderr, "failed row: %s\n", qPrintable(row.toString()));
          code = 4;
          QCoreApplication::exit(code);
          co_return;
        }
      }
      // An empty outbox means that all deliveries were acknowledged, not merely made.
      if (rows.isEmpty()) {
        code = 0;
        QCoreApplication::exit(0);
      }
    }(store, exitCode);
  });
  poll.start(20);
  // Bounds a run that neither empties the queue nor fails a row, for example while a row keeps
  // being retried.
  QTimer::singleShot(20'000, [] { QCoreApplication::exit(3); });
  const int code = QCoreApplication::exec();
  // End as the program does when it quits: release the lease, then let the reads and the drain in flight
  // finish (a drain holds its worker).
  poll.stop();
  auto closing = testing::start(worker->close());
  QDeadlineTimer limit(5000);
  // The five-second limit keeps a close or a drain that never ends from hanging the process.
  while ((!closing->done || worker.use_count() > 1) && !limit.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  // The loop above does not track the reads begun by `poll`, so they get a few more turns before
  // the locals they refer to go away.
  for (int turn = 0; turn < 10; ++turn)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return code;
}

}  // namespace
}  // namespace larkspan

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() < 3)
    return 2;
  const QString dir = args[2];
  if (args[1] == QLatin1String("enqueue")) {
    larkspan::crashStep = args.value(3);
    int code = 1;
    // Here too the folder travels as a parameter, so that the coroutine owns its copy. The result
    // goes to `code` by reference, which stays valid while main() waits in exec().
    auto task = [](QString d, int& out) -> QCoro::Task<void> {
      out = co_await larkspan::enqueueAll(d);
      QCoreApplication::exit(out);
    };
    task(dir, code);
    return app.exec();
  }
  // Any command other than "enqueue" is taken as a delivery. A missing step gives an empty name,
  // which matches no crash point, and a missing or unreadable offset counts as 0.
  larkspan::crashStep = args.value(3);
  return larkspan::deliver(dir, args.value(4).toLongLong());
}
