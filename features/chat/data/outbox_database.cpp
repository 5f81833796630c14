/*
 * Keeps a persistent queue of chat operations, and the bytes of their uploads, in SQLite,
 * separated by project and user. Work is packed into functions that own copies of their arguments
 * and run on the connection's worker thread; changes to the queue then make the watchers read
 * again. A row starts as queued, becomes sending under a lease when claimed, and is then deleted
 * on success or set back to queued or failed. Message keys are protected before a payload is
 * stored and restored when it is read, so the protection is loaded before such work is sent.
 */
#include "features/chat/data/outbox_database.h"

#include "features/chat/data/chat_text_crypto.h"
#include "features/chat/data/sqlite_statement.h"
#include "features/chat/domain/chat_failure.h"
#include "features/chat/domain/chat_json_error.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <sqlite3.h>

#include <algorithm>
#include <set>

namespace larkspan {

namespace {

// Must agree with the number prepareSchema writes to user_version. If only this one were raised,
// the schema steps would run again at each opening.
constexpr int kSchemaVersion = 2;
// The length also serves as a mark: a stored key of exactly this size is taken as unprotected.
constexpr qsizetype kPlainKeyBytes = 32;

// AUTOINCREMENT does not give a deleted row's sequence to a later row, so a late acknowledge or
// fail cannot hit a newer operation. The unique constraint backs the lookup that enqueueBatch
// makes before inserting.
const char* const kCreateOperations =
    "CREATE TABLE IF NOT EXISTS chat_operations ("
    " sequence INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,"
    " project_id TEXT NOT NULL,"
    " uid TEXT NOT NULL,"
    " circle_id TEXT NOT NULL,"
    " message_id TEXT NOT NULL,"
    " operation_id TEXT NOT NULL,"
    " payload TEXT NOT NULL,"
    " enqueued_at INTEGER NOT NULL,"
    " status TEXT NOT NULL DEFAULT 'queued',"
    " attempts INTEGER NOT NULL DEFAULT 0,"
    " retry_at INTEGER NULL,"
    " failure_code TEXT NULL,"
    " lease_owner TEXT NULL,"
    " lease_until INTEGER NULL,"
    " UNIQUE (project_id, uid, operation_id))";

const char* const kCreateUploadBytes =
    "CREATE TABLE IF NOT EXISTS upload_bytes ("
    " project_id TEXT NOT NULL,"
    " uid TEXT NOT NULL,"
    " media_id TEXT NOT NULL,"
    " bytes BLOB NOT NULL,"
    " PRIMARY KEY (project_id, uid, media_id))";

// The column order is a contract with entry, which reads the columns by index 0 to 8. Callers
// append their own WHERE clause.
const char* const kRowColumns =
    "SELECT sequence, payload, enqueued_at, status, attempts, retry_at, failure_code, lease_owner, "
    "lease_until"
    " FROM chat_operations";

// Saving the same media again replaces its bytes instead of failing on the primary key, so a
// repeated enqueue can pass through here.
void keepBytesIn(sqlite3* db, const QString& projectId, const QString& uid, const QString& mediaId,
                 const QByteArray& bytes) {
  SqliteStatement upsert(db,
                         "INSERT INTO upload_bytes (project_id, uid, media_id, bytes) VALUES (?1, ?2, ?3, ?4)"
                         " ON CONFLICT (project_id, uid, media_id) DO UPDATE SET bytes = excluded.bytes");
  upsert.bind(1, projectId).bind(2, uid).bind(3, mediaId).bind(4, bytes).run();
}

void prepareSchema(sqlite3* db) {
  // WAL with full syncs: a committed row survives a killed process and a power cut alike.
  sqliteExecute(db, "PRAGMA journal_mode=WAL");
  // Set before the version check because this setting belongs to the connection and not to the
  // file: a file that is already up to date needs it too.
  sqliteExecute(db, "PRAGMA synchronous=FULL");
  SqliteStatement version(db, "PRAGMA user_version");
  const qint64 current = version.step() ? version.integer(0) : 0;
  // A new file reports 0 and gets both tables; a version 1 file gains only upload_bytes. A file
  // with a higher number is left as it is.
  if (current >= kSchemaVersion)
    return;
  // Tables and version number are committed together, so an interrupted upgrade leaves the old
  // number and is done again at the next opening.
  SqliteTransaction transaction(db);
  sqliteExecute(db, kCreateOperations);  // a version 1 file has it already
  sqliteExecute(db, kCreateUploadBytes);
  sqliteExecute(db, "PRAGMA user_version=2");
  transaction.commit();
}

// Times are stored in whole seconds, so milliseconds are lost: 1700000000900 ms becomes
// 1700000000.
qint64 seconds(const QDateTime& time) {
  return time.toSecsSinceEpoch();
}

QDateTime timeOf(qint64 secondsSinceEpoch) {
  return QDateTime::fromSecsSinceEpoch(secondsSinceEpoch);
}

std::optional<QDateTime> optionalTime(const std::optional<qint64>& value) {
  return value ? std::optional<QDateTime>(timeOf(*value)) : std::nullopt;
}

std::optional<qint64> optionalSeconds(const std::optional<QDateTime>& time) {
  return time ? std::optional<qint64>(seconds(*time)) : std::nullopt;
}

// The payload as stored: the key protected, the plain text of an encrypted operation left out.
QString storedPayload(ChatOperation operation, const MessageKeyProtection& protection) {
  if (operation.encryptionKey) {
    // The operation carries its key as Base64, so the raw bytes are protected and then encoded
    // again for the JSON. With the AES-GCM protection 32 bytes become 60, which is 80 characters
    // instead of 44.
    const QByteArray key = QByteArray::fromBase64(operation.encryptionKey->toLatin1());
    operation.encryptionKey = QString::fromLatin1(protection.protect(key).toBase64());
  }
  // The text can be left out because operationFromPayload recovers it from the ciphertext and the
  // key.
  if (operation.encryptedText)
    operation.text.reset();
  return QString::fromUtf8(operation.toJson());
}

// Reverses storedPayload: the key is restored inside the JSON first, the operation is parsed from
// it, and the text is decrypted last because it needs that key. Throws ChatJsonError when the
// payload is not a JSON object.
ChatOperation operationFromPayload(const QString& payload, const MessageKeyProtection& protection) {
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(payload.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !document.isObject())
    throw ChatJsonError(QStringLiteral("The stored operation is not a JSON object."));
  QJsonObject object = document.object();
  const QJsonValue stored = object.value(QStringLiteral("encryptionKey"));
  if (stored.isString()) {
    // The length decides the path: 32 bytes are used as they are, while 60 bytes, for example, go
    // through unprotect.
    const QByteArray bytes = QByteArray::fromBase64(stored.toString().toLatin1());
    std::optional<QByteArray> key =
        bytes.size() == kPlainKeyBytes ? std::optional<QByteArray>(bytes) : protection.unprotect(bytes);
    // A key that cannot be restored becomes null instead of an error, so the row can still be
    // listed and discarded. The text then stays missing too, since decrypting needs the key.
    if (key && key->size() == kPlainKeyBytes)
      object.insert(QStringLiteral("encryptionKey"), QString::fromLatin1(key->toBase64()));
    else
      object.insert(QStringLiteral("encryptionKey"), QJsonValue::Null);
  }
  ChatOperation operation = ChatOperation::fromJsonObject(object);
  if (operation.encryptedText && !operation.text && operation.encryptionKey && operation.encryptionNonce &&
      operation.encryptionMac) {
    try {
      operation.text = ChatTextCrypto::decrypt(operation.circleId,
                                               {*operation.encryptedText, *operation.encryptionNonce,
                                                *operation.encryptionMac, *operation.encryptionKey},
                                               operation.messageId, operation.projectId,
                                               operation.newRevision(), operation.uid);
    } catch (const ChatTextCryptoError&) {
      // Left without text: the operation then breaks the rules and its delivery fails as invalid.
    }
  }
  return operation;
}

// A row read with kRowColumns.
PendingChatOperation entry(const SqliteStatement& row, const MessageKeyProtection& protection) {
  PendingChatOperation result;
  result.sequence = row.integer(0);
  result.operation = operationFromPayload(row.text(1), protection);
  result.enqueuedAt = timeOf(row.integer(2));
  // An unknown status throws, and since scope reads its rows in one pass, a single such row fails
  // the whole read for that user.
  const auto status = outboxStatusFromName(row.text(3));
  if (!status)
    throw ChatJsonError(QStringLiteral("An outbox row has an unknown status."));
  result.status = *status;
  result.attempts = static_cast<int>(row.integer(4));
  result.retryAt = optionalTime(row.optionalInteger(5));
  result.failureCode = row.optionalText(6);
  result.leaseOwner = row.optionalText(7);
  result.leaseUntil = optionalTime(row.optionalInteger(8));
  return result;
}

// Sequence order is the order of enqueueing, which is also the order in which claim looks at the
// rows.
OutboxRows scope(sqlite3* db, const QString& projectId, const QString& uid,
                 const MessageKeyProtection& protection) {
  static const QByteArray sql =
      QByteArray(kRowColumns) + " WHERE project_id = ?1 AND uid = ?2 ORDER BY sequence";
  SqliteStatement statement(db, sql.constData());
  statement.bind(1, projectId).bind(2, uid);
  OutboxRows rows;
  while (statement.step())
    rows.append(entry(statement, protection));
  return rows;
}

std::optional<PendingChatOperation> rowBySequence(sqlite3* db, qint64 sequence,
                                                  const MessageKeyProtection& protection) {
  static const QByteArray sql = QByteArray(kRowColumns) + " WHERE sequence = ?1";
  SqliteStatement statement(db, sql.constData());
  statement.bind(1, sequence);
  if (!statement.step())
    return std::nullopt;
  return entry(statement, protection);
}

void deleteBytes(sqlite3* db, const QString& projectId, const QString& uid, const QString& mediaId) {
  SqliteStatement statement(db,
                            "DELETE FROM upload_bytes WHERE project_id = ?1 AND uid = ?2 AND media_id = ?3");
  statement.bind(1, projectId).bind(2, uid).bind(3, mediaId).run();
}

}  // namespace

// The folder need not exist yet; the connection creates it when it opens the file.
QString outboxDatabasePath() {
  return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
         QStringLiteral("/larkspan_outbox.sqlite");
}

// No file is touched here. prepareSchema runs on the worker with the first job, so its errors
// reach the caller of that job.
std::shared_ptr<OutboxConnection> openOutboxConnection(const QString& path) {
  return std::make_shared<OutboxConnection>(path, prepareSchema);
}

// One subscription's state. It is shared by the list, the subscription and a running refresh, so
// cancelling in the middle of a read does not destroy it under that coroutine.
struct OutboxDatabase::Watcher {
  QString projectId;
  QString uid;
  state::StreamObserver<OutboxRows> observer;
  // Cleared by cancelling and by the database's destructor, and checked after each read before the
  // observer is called.
  bool active = true;
  bool reading = false;  // a read for it is under way
  bool stale = false;    // a change came during that read: read once more after it
};

OutboxDatabase::OutboxDatabase(std::shared_ptr<OutboxConnection> connection, ProtectionSource protection)
    : connection_(std::move(connection)), protectionSource_(std::move(protection)) {}

// A refresh that is still waiting holds its own share of the watcher. Seeing it inactive, it
// neither calls the observer nor starts another read.
OutboxDatabase::~OutboxDatabase() {
  for (const auto& watcher : watchers_)
    watcher->active = false;
}

QCoro::Task<std::shared_ptr<const MessageKeyProtection>> OutboxDatabase::protection() {
  if (!protection_) {
    auto loaded = co_await protectionSource_();
    // Several callers may have started loading before the first one finished. The first result is
    // kept and the later ones are dropped, so that they all work with the same protection. When
    // loading throws, nothing is kept and the next call tries again.
    if (!protection_)
      protection_ = std::move(loaded);
  }
  co_return protection_;
}

state::Stream<OutboxRows> OutboxDatabase::watch(QString projectId, QString uid) {
  auto live = lifetime_.liveness();
  return state::Stream<OutboxRows>([this, live, projectId, uid](state::StreamObserver<OutboxRows> observer) {
    // The stream may be subscribed to after the database is gone; it then gives an empty
    // subscription and does not touch this.
    if (!live)
      return state::StreamSubscription();
    auto watcher = std::make_shared<Watcher>(Watcher{projectId, uid, std::move(observer)});
    // Listed before the first read starts, so a change that comes during that read already reaches
    // this watcher.
    watchers_.push_back(watcher);
    refresh(watcher);
    return state::StreamSubscription([this, live, watcher] {
      // Deactivated first and regardless of the database's life, so a read under way delivers
      // nothing after the cancel.
      watcher->active = false;
      if (live)
        std::erase(watchers_, watcher);
    });
  });
}

// Changes that come while a read is under way are folded into one more read, so a burst of writes costs
// each watcher two reads, not one per write.
QCoro::Task<void> OutboxDatabase::refresh(std::shared_ptr<Watcher> watcher) {
  // The coroutine already in the loop does the extra read. Three changes during one read set the
  // flag three times but cause one more read.
  if (watcher->reading) {
    watcher->stale = true;
    co_return;
  }
  watcher->reading = true;
  do {
    // Must be cleared before the read: clearing it afterwards would lose a change that came while
    // the read was waiting.
    watcher->stale = false;
    try {
      OutboxRows rows = co_await read(watcher->projectId, watcher->uid);
      if (watcher->active && watcher->observer.onData)
        watcher->observer.onData(std::move(rows));
    } catch (...) {
      // An error goes to the observer but does not remove the watcher, so the next change makes it
      // read again.
      if (watcher->active && watcher->observer.onError)
        watcher->observer.onError(std::current_exception());
    }
  } while (watcher->stale && watcher->active);
  watcher->reading = false;
}

void OutboxDatabase::changed() {
  // Walks a copy, because an observer that subscribes or cancels during the loop would change
  // watchers_ under the iteration.
  for (const auto& watcher : std::vector(watchers_))
    refresh(watcher);
}

// Runs a job and then tells the watchers. They read again even if the job matched no row, but not
// if it threw. The liveness is taken before the await, since the database may be destroyed while
// the job runs.
QCoro::Task<void> OutboxDatabase::write(std::function<void(sqlite3*)> work) {
  auto live = lifetime_.liveness();
  co_await connection_->run<void>(std::move(work));
  if (live)
    changed();
}

QCoro::Task<OutboxRows> OutboxDatabase::read(QString projectId, QString uid) {
  auto keys = co_await protection();
  // The job shares ownership of the keys and copies the ids, so on the worker thread it does not
  // touch this object.
  std::function<OutboxRows(sqlite3*)> work = [projectId, uid, keys](sqlite3* db) {
    return scope(db, projectId, uid, *keys);
  };
  co_return co_await connection_->run<OutboxRows>(std::move(work));
}

// A batch of one without bytes, so the same rules for repeated operation ids hold.
QCoro::Task<void> OutboxDatabase::enqueue(ChatOperation operation, QDateTime now) {
  QList<ChatOperation> one{std::move(operation)};
  QMap<QString, QByteArray> noBytes;
  co_await enqueueBatch(std::move(one), std::move(noBytes), std::move(now));
}

// Adds all operations or none: an exception leaves the job before the commit. Repeating a batch
// that is already stored succeeds without adding rows.
QCoro::Task<void> OutboxDatabase::enqueueBatch(QList<ChatOperation> operations,
                                               QMap<QString, QByteArray> bytes, QDateTime now) {
  auto keys = co_await protection();
  QStringList payloads;
  // Payloads are built before the job is sent and stay parallel to operations: payloads[i] belongs
  // to operations[i].
  for (const ChatOperation& operation : operations)
    payloads.append(storedPayload(operation, *keys));
  std::function<void(sqlite3*)> work = [operations, payloads, bytes, at = seconds(now), keys](sqlite3* db) {
    SqliteTransaction transaction(db);
    for (qsizetype i = 0; i < operations.size(); ++i) {
      const ChatOperation& operation = operations[i];
      // Written in the same transaction as the row, so a queued upload is not left without the
      // bytes that were given for it.
      if (operation.item && bytes.contains(operation.item->mediaId))
        keepBytesIn(db, operation.projectId, operation.uid, operation.item->mediaId,
                    bytes.value(operation.item->mediaId));
      SqliteStatement find(
          db, "SELECT payload FROM chat_operations WHERE project_id = ?1 AND uid = ?2 AND operation_id = ?3");
      find.bind(1, operation.projectId).bind(2, operation.uid).bind(3, operation.operationId);
      if (find.step()) {
        // Compares restored operations and not payload texts: protecting one key twice gives
        // different bytes, because the nonce is new each time. An equal operation counts as
        // already queued, and a different one under the same id fails the batch.
        if (operationFromPayload(find.text(0), *keys) == operation)
          continue;
        throw ChatFailure::savedRequestIdUsed();
      }
      // Status and attempts are left to the column defaults, so a new row is queued with 0
      // attempts and can be claimed at once.
      SqliteStatement insert(
          db,
          "INSERT INTO chat_operations (project_id, uid, circle_id, message_id, operation_id, payload,"
          " enqueued_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
      insert.bind(1, operation.projectId)
          .bind(2, operation.uid)
          .bind(3, operation.circleId)
          .bind(4, operation.messageId)
          .bind(5, operation.operationId)
          .bind(6, payloads[i])
          .bind(7, at)
          .run();
    }
    transaction.commit();
  };
  co_await write(std::move(work));
}

// Leases the oldest row that may be sent now, at most one per circle at a time. Say row 1 of
// circle A is leased, row 2 is also of A, and row 3 is of B: row 1 is passed over for its lease,
// row 2 because it is not A's first, and row 3 is chosen.
QCoro::Task<std::optional<PendingChatOperation>> OutboxDatabase::claim(QString projectId, QString uid,
                                                                       QString owner, QDateTime now) {
  auto keys = co_await protection();
  auto live = lifetime_.liveness();
  std::function<std::optional<PendingChatOperation>(sqlite3*)> work =
      [projectId, uid, owner, now, keys](sqlite3* db) -> std::optional<PendingChatOperation> {
    SqliteTransaction transaction(db);
    SqliteStatement heads(db,
                          "SELECT sequence, circle_id, status, lease_until, retry_at FROM chat_operations"
                          " WHERE project_id = ?1 AND uid = ?2 ORDER BY sequence");
    heads.bind(1, projectId).bind(2, uid);
    const qint64 at = seconds(now);
    std::set<QString> circles;
    std::optional<qint64> chosen;
    while (!chosen && heads.step()) {
      // The circle is noted before the row is checked, so a first row that must wait holds back
      // the rest of its circle and messages keep their order.
      if (!circles.insert(heads.text(1)).second)
        continue;  // only each circle's first row is a candidate
      // A failed first row blocks its circle until it is retried or removed.
      if (heads.text(2) == QLatin1String("failed"))
        continue;
      const auto leaseUntil = heads.optionalInteger(3);
      const auto retryAt = heads.optionalInteger(4);
      // Both limits are exclusive: with a lease until 130, the row is passed over at 129 and free
      // at 130. A sending row whose worker vanished thus becomes available again once its lease
      // has run out.
      if ((leaseUntil && at < *leaseUntil) || (retryAt && at < *retryAt))
        continue;
      chosen = heads.integer(0);
    }
    if (!chosen)
      return std::nullopt;
    const QDateTime until = now.addSecs(kLeaseSeconds);
    // The attempt is counted at the claim and not at the failure, so a delivery cut off by the end
    // of the process counts as well.
    SqliteStatement lease(db,
                          "UPDATE chat_operations SET status = 'sending', attempts = attempts + 1,"
                          " retry_at = NULL, failure_code = NULL, lease_owner = ?1, lease_until = ?2"
                          " WHERE sequence = ?3");
    lease.bind(1, owner).bind(2, seconds(until)).bind(3, *chosen).run();
    // Read before committing: a row that cannot be read is not left leased.
    std::optional<PendingChatOperation> row = rowBySequence(db, *chosen, *keys);
    transaction.commit();
    // The stored expiry has whole seconds only; the caller gets the exact time.
    row->leaseUntil = until;
    return row;
  };
  auto claimed = co_await connection_->run<std::optional<PendingChatOperation>>(std::move(work));
  if (claimed && live)
    changed();
  co_return claimed;
}

// Removes a delivered row together with its bytes, but only while the caller still holds the
// lease.
QCoro::Task<void> OutboxDatabase::acknowledge(qint64 sequence, QString owner) {
  std::function<void(sqlite3*)> work = [sequence, owner](sqlite3* db) {
    SqliteTransaction transaction(db);
    SqliteStatement find(
        db,
        "SELECT project_id, uid, operation_id FROM chat_operations WHERE sequence = ?1 AND lease_owner = ?2");
    find.bind(1, sequence).bind(2, owner);
    if (!find.step())
      return;  // the lease was lost: the row is another worker's now
    // The operation id serves as the media id here, so bytes are removed only where they were kept
    // under that same id.
    deleteBytes(db, find.text(0), find.text(1), find.text(2));
    SqliteStatement remove(db, "DELETE FROM chat_operations WHERE sequence = ?1 AND lease_owner = ?2");
    remove.bind(1, sequence).bind(2, owner).run();
    transaction.commit();
  };
  co_await write(std::move(work));
}

// A retry time puts the row back in the queue, not to be claimed before then; without one the row
// becomes failed and waits for retry. Either way the lease ends. If the owner has lost the lease,
// no row matches and nothing changes.
QCoro::Task<void> OutboxDatabase::fail(qint64 sequence, QString owner, QString failureCode,
                                       std::optional<QDateTime> retryAt) {
  std::function<void(sqlite3*)> work = [sequence, owner, failureCode,
                                        retryAt = optionalSeconds(retryAt)](sqlite3* db) {
    SqliteStatement update(
        db,
        "UPDATE chat_operations SET status = ?1, retry_at = ?2, failure_code = ?3,"
        " lease_owner = NULL, lease_until = NULL WHERE sequence = ?4 AND lease_owner = ?5");
    update.bind(1, retryAt ? QStringLiteral("queued") : QStringLiteral("failed"))
        .bind(2, retryAt)
        .bind(3, failureCode)
        .bind(4, sequence)
        .bind(5, owner)
        .run();
  };
  co_await write(std::move(work));
}

// Extends every lease the owner still holds, even one that has run out but was not taken over.
// Watchers are not told, so the leaseUntil they last received may be behind the file.
QCoro::Task<void> OutboxDatabase::renew(QString owner, QDateTime now) {
  std::function<void(sqlite3*)> work = [owner, until = seconds(now.addSecs(kLeaseSeconds))](sqlite3* db) {
    SqliteStatement update(db,
                           "UPDATE chat_operations SET lease_until = ?1"
                           " WHERE lease_owner = ?2 AND status = 'sending'");
    update.bind(1, until).bind(2, owner).run();
  };
  co_await connection_->run<void>(std::move(work));
}

// Gives the owner's rows back at once instead of letting the leases run out. The claim cleared
// retry_at, so they can be claimed immediately, but the attempt it counted stays counted.
QCoro::Task<void> OutboxDatabase::release(QString owner) {
  std::function<void(sqlite3*)> work = [owner](sqlite3* db) {
    SqliteStatement update(
        db,
        "UPDATE chat_operations SET status = 'queued', lease_owner = NULL, lease_until = NULL"
        " WHERE lease_owner = ?1");
    update.bind(1, owner).run();
  };
  co_await write(std::move(work));
}

// Acts on failed rows only, so a row being sent is not disturbed. The sequence stays the same, and
// with it the row's place in its circle.
QCoro::Task<void> OutboxDatabase::retry(QString projectId, QString uid, qint64 sequence) {
  std::function<void(sqlite3*)> work = [projectId, uid, sequence](sqlite3* db) {
    SqliteStatement update(db,
                           "UPDATE chat_operations SET status = 'queued', attempts = 0, retry_at = NULL,"
                           " failure_code = NULL WHERE project_id = ?1 AND uid = ?2 AND sequence = ?3"
                           " AND status = 'failed'");
    update.bind(1, projectId).bind(2, uid).bind(3, sequence).run();
  };
  co_await write(std::move(work));
}

// Removes the message's rows whatever their status or lease. A worker still sending one of them
// finds no row when it reports back, and its report changes nothing.
QCoro::Task<void> OutboxDatabase::discardMessage(QString projectId, QString uid, QString circleId,
                                                 QString messageId) {
  std::function<void(sqlite3*)> work = [projectId, uid, circleId, messageId](sqlite3* db) {
    SqliteTransaction transaction(db);
    SqliteStatement find(db,
                         "SELECT operation_id FROM chat_operations WHERE project_id = ?1 AND uid = ?2"
                         " AND circle_id = ?3 AND message_id = ?4");
    find.bind(1, projectId).bind(2, uid).bind(3, circleId).bind(4, messageId);
    // The bytes go first, because their ids are read from the rows that are deleted next.
    while (find.step())
      deleteBytes(db, projectId, uid, find.text(0));
    SqliteStatement remove(db,
                           "DELETE FROM chat_operations WHERE project_id = ?1 AND uid = ?2 AND circle_id = ?3"
                           " AND message_id = ?4");
    remove.bind(1, projectId).bind(2, uid).bind(3, circleId).bind(4, messageId).run();
    transaction.commit();
  };
  co_await write(std::move(work));
}

QCoro::Task<void> OutboxDatabase::keepBytes(QString projectId, QString uid, QString mediaId,
                                            QByteArray bytes) {
  std::function<void(sqlite3*)> work = [projectId, uid, mediaId, bytes](sqlite3* db) {
    keepBytesIn(db, projectId, uid, mediaId, bytes);
  };
  // Bypasses write: watched rows do not contain upload bytes, so there is nothing for the watchers
  // to read again.
  co_await connection_->run<void>(std::move(work));
}

QCoro::Task<std::optional<QByteArray>> OutboxDatabase::readBytes(QString projectId, QString uid,
                                                                 QString mediaId) {
  std::function<std::optional<QByteArray>(sqlite3*)> work =
      [projectId, uid, mediaId](sqlite3* db) -> std::optional<QByteArray> {
    SqliteStatement find(
        db, "SELECT bytes FROM upload_bytes WHERE project_id = ?1 AND uid = ?2 AND media_id = ?3");
    find.bind(1, projectId).bind(2, uid).bind(3, mediaId);
    if (!find.step())
      return std::nullopt;
    return find.blob(0);
  };
  co_return co_await connection_->run<std::optional<QByteArray>>(std::move(work));
}

QCoro::Task<void> OutboxDatabase::dropBytes(QString projectId, QString uid, QString mediaId) {
  std::function<void(sqlite3*)> work = [projectId, uid, mediaId](sqlite3* db) {
    deleteBytes(db, projectId, uid, mediaId);
  };
  co_await connection_->run<void>(std::move(work));
}

// Clears both tables in one transaction, so no bytes remain without their rows if it is
// interrupted. Leases are not considered here either.
QCoro::Task<void> OutboxDatabase::purgeAccount(QString projectId, QString uid) {
  std::function<void(sqlite3*)> work = [projectId, uid](sqlite3* db) {
    SqliteTransaction transaction(db);
    SqliteStatement rows(db, "DELETE FROM chat_operations WHERE project_id = ?1 AND uid = ?2");
    rows.bind(1, projectId).bind(2, uid).run();
    SqliteStatement bytes(db, "DELETE FROM upload_bytes WHERE project_id = ?1 AND uid = ?2");
    bytes.bind(1, projectId).bind(2, uid).run();
    transaction.commit();
  };
  co_await write(std::move(work));
}

}  // namespace larkspan
