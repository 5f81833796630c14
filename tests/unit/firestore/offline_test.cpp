/*
 * Drives whole clients against a test server that can be switched off or made to hold back its
 * answers, and checks what listeners and reads report meanwhile. Writes go through track, which
 * records their outcome, while recorders collect snapshots. Timers belong to a scheduler and fire
 * when the test runs them, so reconnecting takes two steps: bring the server back, then run the
 * backoff timer. Tests about restarts destroy one client and build another on the same cache.
 */
#include "firestore_test_support.h"

namespace fb::firestore::testing {
namespace {

class OfflineTest : public ClientFixture {};

// Outcome of a tracked task. The coroutine writes through a plain pointer, so this must outlive
// it.
struct Completion {
  bool done = false;
  std::optional<Code> failure;
};
// Lets a test start a write without waiting for it, as an offline write would not finish. The task
// is taken by value so that it lives in the coroutine's own frame after the caller has moved on.
QCoro::Task<void> track(QCoro::Task<void> task, Completion* out) {
  try {
    co_await std::move(task);
  } catch (const FirestoreException& e) {
    out->failure = e.firestoreCode();
  }
  // Set last and on both paths, so whoever sees done can already read the failure.
  out->done = true;
}

TEST_F(OfflineTest, WriteMadeOfflineStaysPendingAndIsDeliveredAfterReconnecting) {
  auto db = makeClient();
  QueryRecorder rec;
  // Metadata changes are included because the last step, from pending to confirmed, may alter
  // nothing but metadata.
  auto reg = db->collection("c").addSnapshotListener(MetadataChanges::Include, rec.callback());
  ASSERT_TRUE(waitUntil([&] { return !rec.snapshots.empty(); }));
  server.setOnline(false);
  settle();
  Completion w;
  track(db->document("c/x").set({{"v", 1}}), &w);
  // The listener shows the write at once, long before the server has it.
  ASSERT_TRUE(waitUntil([&] { return !rec.snapshots.empty() && rec.last().size() == 1; }));
  EXPECT_TRUE(rec.last().metadata().hasPendingWrites());
  settle();
  // The task finishes on the server's acknowledgement, not on the local write.
  EXPECT_FALSE(w.done);
  EXPECT_TRUE(scheduler.has(TimerId::WriteBackoff));
  server.setOnline(true);
  scheduler.runUntil(TimerId::WriteBackoff);
  ASSERT_TRUE(waitUntil([&] { return w.done; }));
  EXPECT_FALSE(w.failure);
  EXPECT_TRUE(server.document("c/x"));
  // The listen stream waits on a backoff of its own. The write is acknowledged by now, but a
  // snapshot counts as current only once this stream is back.
  scheduler.runUntil(TimerId::ListenBackoff);
  ASSERT_TRUE(waitUntil(
      [&] { return !rec.last().metadata().hasPendingWrites() && !rec.last().metadata().isFromCache(); }));
}

TEST_F(OfflineTest, PendingWritesAndCachedResultsSurviveARestart) {
  server.setDocument("c/known", {{"v", 1}});
  // Declared outside the block so that it is still there while the first client is torn down.
  Completion firstRun;  // never acknowledged in that run
  {
    auto db = makeClient(true);
    QueryRecorder rec;
    auto reg = db->collection("c").addSnapshotListener(rec.callback());
    ASSERT_TRUE(waitUntil([&] { return !rec.snapshots.empty() && rec.last().size() == 1; }));
    server.setOnline(false);
    settle();
    track(db->document("c/offline").set({{"v", 2}}), &firstRun);
    settle();
  }
  EXPECT_FALSE(server.document("c/offline"));
  // Restart while still offline: the cache answers at once.
  auto db = makeClient(true);
  QueryRecorder rec;
  auto reg = db->collection("c").addSnapshotListener(MetadataChanges::Include, rec.callback());
  ASSERT_TRUE(waitUntil([&] { return !rec.snapshots.empty(); }));
  EXPECT_TRUE(rec.last().metadata().isFromCache());
  // One id comes from cached server data, the other from the queued write, so both were kept on
  // disk.
  EXPECT_EQ(rec.ids(rec.snapshots.size() - 1), QStringList({"known", "offline"}));
  const QuerySnapshot cached = await(db->collection("c").get(Source::Cache));
  EXPECT_EQ(cached.size(), 2);
  EXPECT_TRUE(cached.metadata().isFromCache());
  // Back online, the write left from the last run goes out.
  server.setOnline(true);
  scheduler.runAll();
  ASSERT_TRUE(waitUntil([&] {
    // Run again on each check, since a retry may set a further timer while the test is waiting.
    scheduler.runAll();
    return server.document("c/offline").has_value();
  }));
}

TEST_F(OfflineTest, KnownDocumentServedFromCacheMissingOneWaitsForTheServer) {
  server.setDocument("users/known", {{"name", "K"}});
  {
    auto db = makeClient(true);
    await(db->document("users/known").get());  // puts it into the cache
  }
  // Held before the second client exists, so whatever it reports until the release can only come
  // from the cache.
  server.hold();
  auto db = makeClient(true);
  DocumentRecorder known, missing;
  auto r1 = db->document("users/known").addSnapshotListener(MetadataChanges::Include, known.callback());
  auto r2 = db->document("users/new").addSnapshotListener(MetadataChanges::Include, missing.callback());
  ASSERT_TRUE(waitUntil([&] { return !known.snapshots.empty(); }));
  EXPECT_TRUE(known.last().exists());
  EXPECT_TRUE(known.last().metadata().isFromCache());
  // Gives a premature "does not exist" time to arrive before its absence is checked.
  settle();
  EXPECT_TRUE(missing.snapshots.empty());  // nothing cached: no snapshot before the server answers
  server.release();
  ASSERT_TRUE(waitUntil([&] { return !missing.snapshots.empty(); }));
  EXPECT_FALSE(missing.last().exists());
  EXPECT_FALSE(missing.last().metadata().isFromCache());
}

TEST_F(OfflineTest, OfflineStateRaisesCachedMissAndGetsFallBackToTheCache) {
  auto db = makeClient(true);
  // Switched off before the first listen, so the client never hears from the server about this
  // document.
  server.setOnline(false);
  DocumentRecorder missing;
  auto reg = db->document("users/none").addSnapshotListener(missing.callback());
  ASSERT_TRUE(
      waitUntil([&] { return !missing.snapshots.empty(); }));  // offline: the miss is reported as cached
  EXPECT_FALSE(missing.last().exists());
  EXPECT_TRUE(missing.last().metadata().isFromCache());
  // A single document with nothing cached gives an error, whereas the query below returns its
  // empty result, marked as cached.
  expectFailure(db->document("users/none").get(), Code::Unavailable);
  expectFailure(db->document("users/none").get(Source::Server), Code::Unavailable);
  const QuerySnapshot q = await(db->collection("users").get());
  EXPECT_TRUE(q.metadata().isFromCache());
}

TEST_F(OfflineTest, CacheIsScopedByUser) {
  auto credentials =
      std::make_unique<StaticCredentialsProvider>(QStringLiteral("alice"), QStringLiteral("ta"));
  // Ownership moves into the client on the next line; this pointer is kept to switch users and is
  // valid as long as the client lives.
  auto* creds = credentials.get();
  auto db = makeClient(true, std::move(credentials));
  server.setOnline(false);
  Completion alicesWrite;
  track(db->document("notes/private").set({{"owner", "alice"}}), &alicesWrite);
  settle();
  const QString aliceFolder = db->cacheFolder();
  EXPECT_FALSE(aliceFolder.contains("alice"));  // the uid never shapes the path
  QueryRecorder rec;
  auto reg = db->collection("notes").addSnapshotListener(rec.callback());
  ASSERT_TRUE(waitUntil([&] { return !rec.snapshots.empty() && rec.last().size() == 1; }));

  creds->setUser(QStringLiteral("bob"), QStringLiteral("tb"));
  ASSERT_TRUE(waitUntil([&] { return alicesWrite.done; }));
  // The waiting task ends with the switch, but only the wait is cancelled: the write stays in her
  // queue, as the end of the test shows.
  EXPECT_EQ(alicesWrite.failure, Code::Cancelled);
  EXPECT_NE(db->cacheFolder(), aliceFolder);
  const QuerySnapshot bobs = await(db->collection("notes").get(Source::Cache));
  EXPECT_EQ(bobs.size(), 0);
  // A listener opened under the earlier user stays registered and must drop her documents.
  ASSERT_TRUE(waitUntil([&] { return rec.last().size() == 0; }));

  creds->setUser(QStringLiteral("alice"), QStringLiteral("ta"));
  const QuerySnapshot alices = await(db->collection("notes").get(Source::Cache));
  EXPECT_EQ(alices.size(), 1);  // her pending write is still hers
}

}  // namespace
}  // namespace fb::firestore::testing
