/*
 * Exercises the outbox's SQLite store on real files: schema and migration, leases, failure and
 * retry, discarding, key protection and change notices. A claim turns a queued row into a sending
 * one; acknowledge then removes it, while fail or release puts it back or parks it as failed. The
 * tests pass explicit times instead of waiting, which lets them check a lease to the second. A
 * second, raw connection to the same file plants rows or shows what the store really wrote.
 */
#include "features/chat/data/sqlite_statement.h"
#include "features/chat/domain/chat_failure.h"
#include "tests/support/task_support.h"
#include "tests/unit/chat/outbox_fixture.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace larkspan {
namespace {

using namespace testing;

// The same second as the 1700000000 in the raw inserts below, so a planted row's enqueue time can
// be compared with kNow.
const QDateTime kNow = QDateTime::fromSecsSinceEpoch(1'700'000'000);

// GoogleTest builds a new fixture for each test, so each starts with its own empty directory.
class OutboxDatabaseTest : public ::testing::Test {
 protected:
  // The two folders do not exist at first. Tests that do not create them depend on the store doing
  // so.
  QString path() const { return dir_.filePath(QStringLiteral("nested/folder/larkspan_outbox.sqlite")); }
  std::unique_ptr<OutboxDatabase> open() {
    return std::make_unique<OutboxDatabase>(openOutboxConnection(path()), readyProtection());
  }
  // A second, raw look at the file.
  template <class F>
  void inspect(F&& look) {
    // An ASSERT that fails inside `look` returns from that lambda alone, so the close still runs
    // and the test goes on. Statements made in the lambda have ended by then, which the close
    // needs.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path()).constData(), &db), SQLITE_OK);
    look(db);
    sqlite3_close(db);
  }
  // Takes a real lease as well as naming the row, so some tests call it for that effect and ignore
  // the answer. "none" stands for no row being free at `at`.
  QString claimed(OutboxDatabase& db, const QString& owner, QDateTime at = kNow) {
    auto row = run(db.claim(kProject, kUid, owner, at));
    return row ? row->operation.operationId : QStringLiteral("none");
  }

  QTemporaryDir dir_;
};

TEST_F(OutboxDatabaseTest, NewFileHasBothTablesAtVersionTwo) {
  auto db = open();
  // Once a read has completed, the tables are there for the raw look.
  run(db->read(kProject, kUid));
  inspect([](sqlite3* raw) {
    SqliteStatement version(raw, "PRAGMA user_version");
    ASSERT_TRUE(version.step());
    EXPECT_EQ(version.integer(0), 2);
    SqliteStatement columns(raw, "SELECT group_concat(name, ',') FROM pragma_table_info('chat_operations')");
    ASSERT_TRUE(columns.step());
    EXPECT_EQ(columns.text(0),
              QStringLiteral("sequence,project_id,uid,circle_id,message_id,operation_id,payload,"
                             "enqueued_at,status,attempts,retry_at,failure_code,lease_owner,"
                             "lease_until"));
    SqliteStatement bytes(raw, "SELECT group_concat(name, ',') FROM pragma_table_info('upload_bytes')");
    ASSERT_TRUE(bytes.step());
    EXPECT_EQ(bytes.text(0), QStringLiteral("project_id,uid,media_id,bytes"));
  });
}

TEST_F(OutboxDatabaseTest, VersionOneFileGainsUploadBytesAndKeepsItsRows) {
  // SQLite creates a missing file but not its folders, and here the raw connection comes before
  // the store.
  QDir().mkpath(QFileInfo(path()).absolutePath());
  const ChatOperation legacy = textMessage("c1", "L", "from an older version");
  inspect([&](sqlite3* raw) {
    sqliteExecute(
        raw,
        "CREATE TABLE chat_operations (sequence INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, project_id TEXT "
        "NOT NULL, uid TEXT NOT NULL, circle_id TEXT NOT NULL, message_id TEXT NOT NULL, operation_id TEXT "
        "NOT NULL, payload TEXT NOT NULL, enqueued_at INTEGER NOT NULL, status TEXT NOT NULL DEFAULT "
        "'queued', attempts INTEGER NOT NULL DEFAULT 0, retry_at INTEGER NULL, failure_code TEXT NULL, "
        "lease_owner TEXT NULL, lease_until INTEGER NULL, UNIQUE (project_id, uid, operation_id))");
    // The mark of the older schema, which has no upload_bytes table. A file without this line
    // would report version 0, as a new one does.
    sqliteExecute(raw, "PRAGMA user_version=1");
    SqliteStatement insert(
        raw,
        "INSERT INTO chat_operations (project_id, uid, circle_id, message_id, operation_id, "
        "payload, enqueued_at) VALUES (?1, ?2, 'c1', ?3, ?3, ?4, 1700000000)");
    // ?3 fills both the message id and the operation id, as textMessage does. Status and attempts
    // are left to the column defaults, hence the queued row expected below.
    insert.bind(1, kProject)
        .bind(2, kUid)
        .bind(3, legacy.operationId)
        .bind(4, QString::fromUtf8(legacy.toJson()))
        .run();
  });
  auto db = open();
  const OutboxRows rows = run(db->read(kProject, kUid));
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(rows[0].operation, legacy);
  EXPECT_EQ(rows[0].status, OutboxStatus::queued);
  EXPECT_EQ(rows[0].enqueuedAt, kNow);
  // Storing and reading bytes shows that the added table works, beyond the version number having
  // moved.
  run(db->keepBytes(kProject, kUid, id("m"), "bytes"));
  EXPECT_EQ(run(db->readBytes(kProject, kUid, id("m"))), QByteArray("bytes"));
  inspect([](sqlite3* raw) {
    SqliteStatement version(raw, "PRAGMA user_version");
    ASSERT_TRUE(version.step());
    EXPECT_EQ(version.integer(0), 2);
  });
}

TEST_F(OutboxDatabaseTest, EnqueueKeepsOneRowForEqualAndRefusesADifferentOperation) {
  auto db = open();
  const ChatOperation op = textMessage("c1", "a", "hello");
  run(db->enqueue(op, kNow));
  // An equal operation is accepted again without a second row, even at a later time, so a caller
  // may repeat an enqueue. Only differing content under the same id is refused, and the stored row
  // then stays as it was.
  run(db->enqueue(op, kNow.addSecs(5)));
  ChatOperation changed = op;
  changed.text = QStringLiteral("hello again");
  const auto failure = failureOf<ChatFailure>(db->enqueue(changed, kNow));
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->message(), QStringLiteral("This saved request id has already been used."));
  const OutboxRows rows = run(db->read(kProject, kUid));
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(rows[0].operation, op);
  // Another account may use the same id.
  ChatOperation otherUid = op;
  // The id is unique within a project and uid, not across the file.
  otherUid.uid = QStringLiteral("member2");
  run(db->enqueue(otherUid, kNow));
  EXPECT_EQ(run(db->read(kProject, QStringLiteral("member2"))).size(), 1);
}

TEST_F(OutboxDatabaseTest, ClaimTakesEachCircleHeadInOrder) {
  auto db = open();
  run(db->enqueue(textMessage("c1", "A", "a"), kNow));
  run(db->enqueue(textMessage("c1", "B", "b"), kNow));
  run(db->enqueue(textMessage("c2", "C", "c"), kNow));
  // A becomes the leased head of c1, so B has to wait and the next claim goes on to C in c2. The
  // third finds both circles busy. Once A is acknowledged, B is the head and can be claimed.
  EXPECT_EQ(claimed(*db, "w1"), id("A"));
  EXPECT_EQ(claimed(*db, "w1"), id("C"));
  EXPECT_EQ(claimed(*db, "w1"), QStringLiteral("none"));
  const OutboxRows rows = run(db->read(kProject, kUid));
  EXPECT_EQ(rows[0].status, OutboxStatus::sending);
  EXPECT_EQ(rows[0].attempts, 1);
  EXPECT_EQ(rows[0].leaseOwner, QStringLiteral("w1"));
  EXPECT_EQ(rows[0].leaseUntil, kNow.addSecs(45));
  // The owner must match the one that claimed the row, or the acknowledgement changes nothing.
  run(db->acknowledge(rows[0].sequence, "w1"));
  EXPECT_EQ(claimed(*db, "w1"), id("B"));
}

TEST_F(OutboxDatabaseTest, LeaseEndsAfterFortyFiveSecondsAndOnlyTheOwnerActs) {
  auto db = open();
  run(db->enqueue(textMessage("c1", "A", "a"), kNow));
  EXPECT_EQ(claimed(*db, "gone"), id("A"));
  // A lease taken at second 0 still holds at 44 and is over at exactly 45, so its end is not part
  // of it. The second claim counts as another attempt, hence 2.
  EXPECT_EQ(claimed(*db, "next", kNow.addSecs(44)), QStringLiteral("none"));
  const auto row = run(db->claim(kProject, kUid, "next", kNow.addSecs(45)));
  ASSERT_TRUE(row);
  EXPECT_EQ(row->attempts, 2);
  // The vanished owner can neither acknowledge nor fail the row any more.
  run(db->acknowledge(row->sequence, "gone"));
  // Calls from the old owner end without an error and leave the row alone. A sender that lost its
  // lease can therefore report late without undoing the work of the new one.
  run(db->fail(row->sequence, "gone", "network", std::nullopt));
  OutboxRows rows = run(db->read(kProject, kUid));
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(rows[0].leaseOwner, QStringLiteral("next"));
  EXPECT_EQ(rows[0].status, OutboxStatus::sending);
}

TEST_F(OutboxDatabaseTest, FailedHeadHoldsItsCircleAndRetryOrDiscardFreesIt) {
  auto db = open();
  run(db->enqueue(textMessage("c1", "A", "a"), kNow));
  run(db->enqueue(textMessage("c1", "B", "b"), kNow));
  run(db->enqueue(textMessage("c2", "C", "c"), kNow));
  auto head = run(db->claim(kProject, kUid, "w", kNow));
  // No retry time means the failure is final: the row turns failed and stays the head of c1. B is
  // held behind it to keep the circle's order, while C in c2 can still be claimed.
  run(db->fail(head->sequence, "w", "conflict", std::nullopt));
  EXPECT_EQ(claimed(*db, "w"), id("C"));
  EXPECT_EQ(claimed(*db, "w"), QStringLiteral("none"));
  OutboxRows rows = run(db->read(kProject, kUid));
  EXPECT_EQ(rows[0].status, OutboxStatus::failed);
  EXPECT_EQ(rows[0].failureCode, QStringLiteral("conflict"));
  // A retry asked for by hand starts over, with attempts back at 0 and the failure code gone. That
  // differs from a timed retry, which keeps the count.
  run(db->retry(kProject, kUid, head->sequence));
  rows = run(db->read(kProject, kUid));
  EXPECT_EQ(rows[0].status, OutboxStatus::queued);
  EXPECT_EQ(rows[0].attempts, 0);
  EXPECT_EQ(rows[0].failureCode, std::nullopt);
  EXPECT_EQ(claimed(*db, "w"), id("A"));
}

TEST_F(OutboxDatabaseTest, RetryTimeHoldsTheRowAndItsCircle) {
  auto db = open();
  run(db->enqueue(textMessage("c1", "A", "a"), kNow));
  run(db->enqueue(textMessage("c1", "B", "b"), kNow));
  auto head = run(db->claim(kProject, kUid, "w", kNow));
  // With a retry time the row goes back to queued instead of failed. At 1 second neither A nor the
  // untried B behind it can be claimed; at 2 seconds, the exact retry time, A can.
  run(db->fail(head->sequence, "w", "network", kNow.addSecs(2)));
  EXPECT_EQ(claimed(*db, "w", kNow.addSecs(1)), QStringLiteral("none"));
  const OutboxRows rows = run(db->read(kProject, kUid));
  EXPECT_EQ(rows[0].status, OutboxStatus::queued);
  EXPECT_EQ(rows[0].retryAt, kNow.addSecs(2));
  // The count survives the failure, since the growing waits between tries are worked out from it.
  EXPECT_EQ(rows[0].attempts, 1);
  EXPECT_EQ(claimed(*db, "w", kNow.addSecs(2)), id("A"));
}

TEST_F(OutboxDatabaseTest, ReleaseReturnsOnlyTheOwnersRows) {
  auto db = open();
  run(db->enqueue(textMessage("c1", "A", "a"), kNow));
  run(db->enqueue(textMessage("c2", "C", "c"), kNow));
  claimed(*db, "w1");
  claimed(*db, "w2");
  // Returns A without touching the lease of w2. The attempt made by the claim stays counted, so
  // attempts is 1 on a queued row.
  run(db->release("w1"));
  const OutboxRows rows = run(db->read(kProject, kUid));
  EXPECT_EQ(rows[0].status, OutboxStatus::queued);
  EXPECT_EQ(rows[0].leaseOwner, std::nullopt);
  EXPECT_EQ(rows[0].attempts, 1);
  EXPECT_EQ(rows[1].leaseOwner, QStringLiteral("w2"));
}

TEST_F(OutboxDatabaseTest, RenewExtendsOnlyTheOwnersLeasesAndNoReleasedRow) {
  auto db = open();
  run(db->enqueue(textMessage("c1", "A", "a"), kNow));
  run(db->enqueue(textMessage("c2", "C", "c"), kNow));
  run(db->enqueue(textMessage("c3", "D", "d"), kNow));
  // At second 0, w1 holds A and D and w2 holds C. After the release w1 leases A alone again, so
  // the renewal has one row of its own, one of another owner and one free row to tell apart.
  claimed(*db, "w1");
  claimed(*db, "w2");
  claimed(*db, "w1");
  run(db->release("w1"));
  EXPECT_EQ(claimed(*db, "w1"), id("A"));  // A leased again; D stays released
  // The argument is the current time, not the new end: 30 + 45 gives 75 for A. C keeps its 45 and
  // D gets no lease. At 60 seconds A is therefore still held, C has lapsed and D was free all
  // along, so w3 gets C, then D, then nothing.
  run(db->renew("w1", kNow.addSecs(30)));
  const OutboxRows rows = run(db->read(kProject, kUid));
  EXPECT_EQ(rows[0].leaseUntil, kNow.addSecs(75));
  EXPECT_EQ(rows[1].leaseUntil, kNow.addSecs(45));
  EXPECT_EQ(rows[2].leaseUntil, std::nullopt);
  EXPECT_EQ(rows[2].status, OutboxStatus::queued);
  // Past the first lease, only the renewed row is still held.
  EXPECT_EQ(claimed(*db, "w3", kNow.addSecs(60)), id("C"));
  EXPECT_EQ(claimed(*db, "w3", kNow.addSecs(60)), id("D"));
  EXPECT_EQ(claimed(*db, "w3", kNow.addSecs(60)), QStringLiteral("none"));
}

TEST_F(OutboxDatabaseTest, DiscardRemovesAMessagesOperationsAndBytesEvenWhileSending) {
  auto db = open();
  ChatOperation upload;
  upload.projectId = kProject;
  upload.uid = kUid;
  upload.circleId = "c1";
  // The upload and the create below share this message id but have operation ids of their own.
  // Discarding by message must find both.
  upload.messageId = id("m");
  upload.operationId = id("p");
  upload.kind = ChatOperationKind::upload;
  upload.item = PendingMedia{.mediaId = id("p"),
                             .kind = MediaKind::image,
                             .extension = "png",
                             .contentType = "image/png",
                             .bytes = 3,
                             .source = MediaSourceKind::bytes};
  ChatOperation create = textMessage("c1", "m", "x");
  // A message made of a photo alone: no text, and a media id that names the upload before it.
  create.text.reset();
  create.mediaIds = {id("p")};
  run(db->enqueue(upload, kNow));
  run(db->enqueue(create, kNow));
  run(db->enqueue(textMessage("c1", "o", "other"), kNow));
  run(db->keepBytes(kProject, kUid, id("p"), "png"));
  // The claim leases the upload, the head of c1, so the discard meets a row in the sending state.
  claimed(*db, "w");
  run(db->discardMessage(kProject, kUid, "c1", id("m")));
  const OutboxRows rows = run(db->read(kProject, kUid));
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(rows[0].operation.operationId, id("o"));
  // The bytes lie under the media id, so removing the message's rows has to reach them in the
  // other table too.
  EXPECT_EQ(run(db->readBytes(kProject, kUid, id("p"))), std::nullopt);
}

TEST_F(OutboxDatabaseTest, AcknowledgeDropsTheUploadsBytesAndPurgeKeepsOtherScopes) {
  auto db = open();
  run(db->enqueue(textMessage("c1", "A", "a"), kNow));
  // The same tag in three scopes gives three rows with equal operation ids, so a purge or an
  // acknowledgement that ignored project or uid would be caught.
  ChatOperation otherProject = textMessage("c1", "A", "a");
  otherProject.projectId = "other-project";
  run(db->enqueue(otherProject, kNow));
  ChatOperation otherUid = textMessage("c1", "A", "a");
  otherUid.uid = "member2";
  run(db->enqueue(otherUid, kNow));
  // The row is a text message without media, so the acknowledgement can match these bytes only
  // through the id A itself.
  run(db->keepBytes(kProject, kUid, id("A"), "x"));
  run(db->keepBytes(kProject, "member2", id("A"), "y"));
  auto row = run(db->claim(kProject, kUid, "w", kNow));
  run(db->acknowledge(row->sequence, "w"));
  EXPECT_EQ(run(db->readBytes(kProject, kUid, id("A"))), std::nullopt);
  // The acknowledgement has emptied this scope. B gives the purge a row to remove.
  run(db->enqueue(textMessage("c1", "B", "b"), kNow));
  run(db->purgeAccount(kProject, kUid));
  EXPECT_TRUE(run(db->read(kProject, kUid)).isEmpty());
  EXPECT_EQ(run(db->read("other-project", kUid)).size(), 1);
  EXPECT_EQ(run(db->read(kProject, "member2")).size(), 1);
  EXPECT_EQ(run(db->readBytes(kProject, "member2", id("A"))), QByteArray("y"));
}

TEST_F(OutboxDatabaseTest, EncryptedOperationsKeepNeitherKeyNorTextInTheClear) {
  auto db = open();
  const ChatOperation op = textMessage("c1", "s", "a secret plan", true);
  run(db->enqueue(op, kNow));
  inspect([&](sqlite3* raw) {
    // Reads the stored payload past the store, which would give the text back already opened. The
    // operation handed to enqueue holds the text in the clear beside its ciphertext; the stored
    // form must have null there and the key only in its protected form.
    SqliteStatement payload(raw, "SELECT payload FROM chat_operations");
    ASSERT_TRUE(payload.step());
    const QString stored = payload.text(0);
    EXPECT_FALSE(stored.contains("a secret plan"));
    EXPECT_FALSE(stored.contains(*op.encryptionKey));
    EXPECT_TRUE(stored.contains("\"text\":null"));
  });
  const OutboxRows rows = run(db->read(kProject, kUid));
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(rows[0].operation, op);  // text opened again from the ciphertext, key unprotected
}

TEST_F(OutboxDatabaseTest, PlainStoredKeyIsUsedAndAForeignKeyReadsAsAbsent) {
  const ChatOperation op = textMessage("c1", "s", "legacy", true);
  {
    // This store makes the tables and is closed again before the raw insert. The read further down
    // goes through a fresh one.
    auto db = open();
    run(db->read(kProject, kUid));
  }
  inspect([&](sqlite3* raw) {
    SqliteStatement insert(
        raw,
        "INSERT INTO chat_operations (project_id, uid, circle_id, message_id, operation_id, "
        "payload, enqueued_at) VALUES (?1, ?2, 'c1', ?3, ?3, ?4, 1700000000)");
    insert.bind(1, kProject)
        .bind(2, kUid)
        .bind(3, op.operationId)
        .bind(4, QString::fromUtf8(op.toJson()))
        .run();
  });
  EXPECT_EQ(run(open()->read(kProject, kUid))[0].operation, op);

  // A key protected under another wrapping key (another user or machine) cannot be opened here.
  QTemporaryDir other;
  const QString otherPath = other.filePath("o.sqlite");
  ChatOperation foreign = textMessage("c1", "f", "elsewhere", true);
  {
    // Writes with a wrapping key other than the one testProtection gives. `here` then opens the
    // same file with the usual one.
    OutboxDatabase elsewhere(openOutboxConnection(otherPath),
                             readyProtection(std::make_shared<WrappedKeyProtection>(QByteArray(32, '\x11'))));
    run(elsewhere.enqueue(foreign, kNow));
  }
  OutboxDatabase here(openOutboxConnection(otherPath), readyProtection());
  const OutboxRows rows = run(here.read(kProject, kUid));
  ASSERT_EQ(rows.size(), 1);
  // Without its key the ciphertext cannot be opened, so the text is absent too and the operation
  // is not well formed. The row is still listed rather than failing the read, so whoever reads it
  // has to check.
  EXPECT_EQ(rows[0].operation.encryptionKey, std::nullopt);
  EXPECT_EQ(rows[0].operation.text, std::nullopt);
  EXPECT_FALSE(chatOperationWellFormed(rows[0].operation));
}

TEST_F(OutboxDatabaseTest, UnreadableRowFailsReadsAndClaimWithoutLeasingIt) {
  auto db = open();
  run(db->read(kProject, kUid));
  inspect([&](sqlite3* raw) {
    SqliteStatement insert(
        raw,
        "INSERT INTO chat_operations (project_id, uid, circle_id, message_id, operation_id, "
        "payload, enqueued_at) VALUES (?1, ?2, 'c1', 'm', 'o', '{not json', 1)");
    insert.bind(1, kProject).bind(2, kUid).run();
  });
  // One payload that is not JSON fails the read of the whole list, unlike a key that cannot be
  // opened.
  EXPECT_ANY_THROW(run(db->read(kProject, kUid)));
  EXPECT_ANY_THROW(run(db->claim(kProject, kUid, "w", kNow)));
  inspect([](sqlite3* raw) {
    SqliteStatement status(raw, "SELECT status FROM chat_operations");
    ASSERT_TRUE(status.step());
    // The failed claim must leave no trace. A row marked as sending before its payload was read
    // would be held by a lease nobody works under.
    EXPECT_EQ(status.text(0), QStringLiteral("queued"));
  });
}

TEST_F(OutboxDatabaseTest, WatchGivesTheCurrentListThenOneAfterEachCommit) {
  auto db = open();
  std::vector<int> sizes;
  auto subscription = db->watch(kProject, kUid).listen({.onData = [&](const OutboxRows& rows) {
    sizes.push_back(static_cast<int>(rows.size()));
  }});
  // Waits for the first list, that of an empty outbox, before anything is written, so the sizes
  // that follow come from the commits.
  ASSERT_TRUE(pumpUntil([&] { return sizes.size() == 1; }));
  run(db->enqueue(textMessage("c1", "A", "a"), kNow));
  ASSERT_TRUE(pumpUntil([&] { return !sizes.empty() && sizes.back() == 1; }));
  run(db->keepBytes(kProject, kUid, id("x"), "bytes"));  // not a change of the operations
  run(db->enqueue(textMessage("c1", "B", "b"), kNow));
  ASSERT_TRUE(pumpUntil([&] { return sizes.back() == 2; }));
  // After the cancel the purge empties the outbox. The last size staying at 2 shows that no list
  // of 0 rows came through, even with posted events given a turn.
  subscription.cancel();
  run(db->purgeAccount(kProject, kUid));
  QCoreApplication::processEvents();
  EXPECT_EQ(sizes.back(), 2);
}

TEST_F(OutboxDatabaseTest, FolderThatCannotBeMadeFailsTheStatement) {
  // A plain file stands where a folder is needed, so "file/sub" cannot be created. Building the
  // store raises nothing; the error comes out of the first statement.
  QFile blocker(dir_.filePath("file"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  OutboxDatabase db(openOutboxConnection(dir_.filePath("file/sub/outbox.sqlite")), readyProtection());
  EXPECT_TRUE(failureOf<OutboxDatabaseError>(db.read(kProject, kUid)));
}

}  // namespace
}  // namespace larkspan

namespace larkspan {
namespace {

TEST_F(OutboxDatabaseTest, BatchStoresItsUploadsBytesAndCreateTogetherOrNothing) {
  auto db = open();
  auto uploadOf = [](const QString& tag) {
    ChatOperation upload;
    upload.projectId = kProject;
    upload.uid = kUid;
    upload.circleId = "c1";
    upload.messageId = id("m");
    upload.operationId = id(tag);
    upload.kind = ChatOperationKind::upload;
    upload.item = PendingMedia{.mediaId = id(tag),
                               .kind = MediaKind::image,
                               .extension = "png",
                               .contentType = "image/png",
                               .bytes = 3,
                               .source = MediaSourceKind::bytes};
    return upload;
  };
  ChatOperation create = textMessage("c1", "m", "x");
  create.text.reset();
  create.mediaIds = {id("p"), id("q")};
  // A row already holds the second upload's id with other content: the whole batch is refused.
  ChatOperation taken = textMessage("c1", "q", "taken");
  run(db->enqueue(taken, kNow));
  // Keyed by media id, which equals the upload's operation id in these tests.
  const QMap<QString, QByteArray> bytes{{id("p"), "png"}, {id("q"), "pnq"}};
  const auto failure =
      failureOf<ChatFailure>(db->enqueueBatch({uploadOf("p"), uploadOf("q"), create}, bytes, kNow));
  ASSERT_TRUE(failure);
  EXPECT_EQ(run(db->read(kProject, kUid)).size(), 1);
  EXPECT_EQ(run(db->readBytes(kProject, kUid, id("p"))), std::nullopt)
      << "no photo is kept from a failed batch";

  // The row in the way was made with the tag q, so its message id is id("q"), and discarding that
  // message frees the operation id for the batch.
  run(db->discardMessage(kProject, kUid, "c1", id("q")));
  run(db->enqueueBatch({uploadOf("p"), uploadOf("q"), create}, bytes, kNow));
  const OutboxRows rows = run(db->read(kProject, kUid));
  ASSERT_EQ(rows.size(), 3);
  // Rows keep the order of the batch: both uploads, then the message that refers to them. Claims
  // follow this order within a circle.
  EXPECT_EQ(rows[0].operation.operationId, id("p"));
  EXPECT_EQ(rows[2].operation.operationId, id("m"));
  EXPECT_EQ(run(db->readBytes(kProject, kUid, id("q"))), QByteArray("pnq"));
}

}  // namespace
}  // namespace larkspan
