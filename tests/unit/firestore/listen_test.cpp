/*
 * Checks listeners against the in-memory server: the snapshots they receive, the index changes in
 * them, how cache and server results follow each other, and how streams are shared, refused,
 * dropped and resumed. A test changes the server or writes through a client, turns the event loop
 * until a recorder has the expected snapshot, and then compares. Reconnects and the turns of a
 * large result wait in the fake scheduler, so they happen when a test runs the matching timer.
 */
#include "firestore_test_support.h"

#include <random>
#include <tuple>

namespace fb::firestore::testing {
namespace {

using Type = DocumentChange::Type;

class ListenTest : public ClientFixture {};

TEST_F(ListenTest, QueryListenerSeesServerResultThenChangesWithIndices) {
  server.setDocument("rooms/b", {{"rank", 2}});
  server.setDocument("rooms/a", {{"rank", 1}});
  server.setDocument("rooms/c", {{"rank", 3}});
  auto db = makeClient();
  QueryRecorder rec;
  auto reg = db->collection("rooms").orderBy("rank").addSnapshotListener(rec.callback());
  ASSERT_TRUE(waitUntil([&] { return rec.snapshots.size() == 1; }));
  EXPECT_EQ(rec.ids(0), QStringList({"a", "b", "c"}));
  EXPECT_FALSE(rec.last().metadata().isFromCache());
  const auto first = rec.last().docChanges();
  ASSERT_EQ(first.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(first[static_cast<size_t>(i)].type(), Type::Added);
    EXPECT_EQ(first[static_cast<size_t>(i)].newIndex(), i);
  }

  server.setDocument("rooms/a", {{"rank", 4}});  // a moves to the end
  ASSERT_TRUE(waitUntil([&] { return rec.snapshots.size() == 2; }));
  EXPECT_EQ(rec.ids(1), QStringList({"b", "c", "a"}));
  // Ranks are now b 2, c 3, a 4, so a leaves index 0 and enters at 2, counted after its removal.
  // The documents that slid up by one get no change of their own.
  auto changes = rec.last().docChanges();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].type(), Type::Modified);
  EXPECT_EQ(changes[0].oldIndex(), 0);
  EXPECT_EQ(changes[0].newIndex(), 2);

  server.deleteDocument("rooms/c");
  ASSERT_TRUE(waitUntil([&] { return rec.snapshots.size() == 3; }));
  changes = rec.last().docChanges();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].type(), Type::Removed);
  // The result was b, c, a, so c stood at 1; -1 says it has no place in the new result.
  EXPECT_EQ(changes[0].oldIndex(), 1);
  EXPECT_EQ(changes[0].newIndex(), -1);
  EXPECT_TRUE(rec.errors.empty());
}

// A large result changed a few documents at a time is kept up to date change by change: after every step
// of a scripted mix of server changes and local writes, the listener shows what a fresh read of the cache
// shows, and its changes replayed on the previous result give the new one.
TEST_F(ListenTest, LargeResultFollowsEveryChangeAsAFreshReadWould) {
  // The fixed seed repeats the same run, so a failing step shown by SCOPED_TRACE can be reached
  // again.
  std::mt19937 random(14);
  // Ids run to 89 but only 0 to 79 are stored at first, so writes may create documents and
  // removals may hit missing ones.
  auto id = [&] { return QStringLiteral("items/i%1").arg(random() % 90); };
  auto rank = [&] { return static_cast<int>(random() % 100); };
  for (int i = 0; i < 80; ++i)
    server.setDocument(QStringLiteral("items/i%1").arg(i), {{"rank", rank()}, {"v", 0}});
  auto db = makeClient(true);
  // Ranks run from 0 to 99, so a new rank can carry a document across the limit of 70, into or out
  // of the result, as well as to another place inside it.
  const Query query = db->collection("items").where("rank", Query::Op::LessThan, 70).orderBy("rank");
  QueryRecorder rec;
  auto reg = query.addSnapshotListener(MetadataChanges::Include, rec.callback());
  ASSERT_TRUE(waitUntil([&] { return !rec.snapshots.empty() && !rec.last().metadata().isFromCache(); }));
  // Order counts as well as content, and the pending flag is included so that a missed
  // acknowledgement shows up as a difference.
  auto shown = [](const QuerySnapshot& s) {
    std::vector<std::tuple<QString, MapValue, bool>> out;
    for (const auto& d : s.documents())
      out.emplace_back(d.id(), d.data(), d.metadata().hasPendingWrites());
    return out;
  };
  // Sized once and never grown, because the running track() coroutines hold pointers to its
  // elements.
  std::vector<PendingWrite> writes(60);
  for (int step = 0; step < 60; ++step) {
    SCOPED_TRACE(step);
    const size_t before = rec.snapshots.size();
    QStringList previous = rec.ids(before - 1);
    switch (random() % 5) {
      case 0:
        server.setDocument(id(), {{"rank", rank()}, {"v", step}});
        break;
      case 1:
        server.deleteDocument(id());
        break;
      case 2:
        track(db->document(id()).set({{"rank", rank()}, {"v", -step}}), &writes[step]);
        break;
      case 3:
        track(db->document(id()).set({{"rank", rank()}}, SetOptions::mergeAll()), &writes[step]);
        break;
      case 4:
        track(db->document(id()).remove(), &writes[step]);
        break;
    }
    settle();
    const QuerySnapshot fresh = await(query.get(Source::Cache));
    ASSERT_EQ(shown(rec.last()), shown(fresh));
    // A step may raise no snapshot, one, or several, such as a local write followed by its
    // acknowledgement; each is replayed on the one before.
    for (size_t i = before; i < rec.snapshots.size(); ++i) {
      for (const auto& c : rec.snapshots[i].docChanges()) {
        // Indices refer to the list as the earlier changes of the same snapshot left it. From a,
        // b, c, a change from 0 to 2 removes a, giving b, c, then inserts it at 2, giving b, c, a.
        // A negative index skips its half.
        if (c.oldIndex() >= 0) {
          ASSERT_EQ(previous.value(c.oldIndex()), c.document().id());
          previous.removeAt(c.oldIndex());
        }
        if (c.newIndex() >= 0)
          previous.insert(c.newIndex(), c.document().id());
      }
      ASSERT_EQ(previous, rec.ids(i));
    }
  }
  EXPECT_TRUE(rec.errors.empty());
}

// A first result larger than one turn's share is stored over several turns. Whatever happens meanwhile (a
// local write, a second listener, the server changing and deleting documents of it), no listener ever sees
// part of it: the first server snapshot holds the whole result, and the end state is what a fresh read shows.
TEST_F(ListenTest, LargeFirstResultIsAppliedOverSeveralTurnsAndRaisedOnlyWhole) {
  constexpr int kCount = 2500;
  // More than two shares means at least three turns, which the changes made in turn 2 and the
  // later count rely on.
  static_assert(kCount > 2 * SyncEngine::kDocumentsPerTurn);
  // Each kind of cache gets its own collection, because the server is shared by both passes and
  // keeps the first one's documents.
  for (const bool persistence : {false, true}) {
    SCOPED_TRACE(persistence ? "LevelDB cache" : "memory cache");
    const QString collection = persistence ? QStringLiteral("bulkLeveldb") : QStringLiteral("bulk");
    // Four padded digits make name order equal number order: path(7) ends in d0007, so document 7
    // is also at index 7.
    auto path = [&](int i) { return collection + QStringLiteral("/d%1").arg(i, 4, 10, QChar('0')); };
    for (int i = 0; i < kCount; ++i)
      server.setDocument(path(i), {{"i", i}});
    auto db = makeClient(persistence);
    QueryRecorder first;
    QueryRecorder second;
    std::optional<ListenerRegistration> secondReg;
    auto reg = db->collection(collection).addSnapshotListener(first.callback());
    // The pending timer shows that the first result has arrived and is waiting to be stored; the
    // loop below then runs it share by share.
    ASSERT_TRUE(waitUntil([&] { return scheduler.has(TimerId::RemoteEventApply); }));
    PendingWrite write;
    int turns = 0;
    while (scheduler.runUntil(TimerId::RemoteEventApply)) {
      ++turns;
      if (turns == 2) {
        track(db->document(path(7)).set({{"i", -7}}), &write);
        secondReg = db->collection(collection).addSnapshotListener(second.callback());
        server.setDocument(path(8), {{"i", -8}});
        server.deleteDocument(path(9));
      }
      for (const QueryRecorder* rec : {&first, &second}) {
        // Whole means at least 2499, as document 9 is deleted on the way. An empty snapshot is
        // allowed because a listener may first be told of an empty cache.
        for (const QuerySnapshot& s : rec->snapshots)
          ASSERT_TRUE(s.empty() || s.size() >= kCount - 1) << "a partial result of " << s.size();
      }
    }
    EXPECT_GE(turns, 3);
    settle();
    while (scheduler.runUntil(TimerId::RemoteEventApply))
      settle();
    for (const QueryRecorder* rec : {&first, &second}) {
      ASSERT_FALSE(rec->snapshots.empty());
      const QuerySnapshot& last = rec->last();
      EXPECT_FALSE(last.metadata().isFromCache());
      const QuerySnapshot fresh = await(db->collection(collection).get(Source::Cache));
      ASSERT_EQ(last.size(), fresh.size());
      EXPECT_EQ(last.size(), kCount - 1);
      const auto docs = last.documents();
      const auto freshDocs = fresh.documents();
      for (size_t i = 0; i < docs.size(); ++i)
        ASSERT_EQ(docs[i].data(), freshDocs[i].data()) << docs[i].id().toStdString();
      EXPECT_EQ(docs[7].data(), (MapValue{{"i", -7}}));
      EXPECT_EQ(docs[8].data(), (MapValue{{"i", -8}}));
      EXPECT_EQ(docs[9].id(), QStringLiteral("d0010"));
    }
    // The first listener's first server snapshot already held the whole result.
    for (const QuerySnapshot& s : first.snapshots) {
      if (!s.metadata().isFromCache()) {
        EXPECT_GE(s.size(), kCount - 1);
        break;
      }
    }
    EXPECT_TRUE(first.errors.empty());
    EXPECT_TRUE(second.errors.empty());
  }
}

TEST_F(ListenTest, ListenersShareOneStreamAndTargetsComeAndGo) {
  auto db = makeClient();
  QueryRecorder a1, a2, b;
  auto r1 = db->collection("a").addSnapshotListener(a1.callback());
  auto r2 = db->collection("a").addSnapshotListener(a2.callback());
  auto r3 = db->collection("b").where("x", Query::Op::Equal, 1).addSnapshotListener(b.callback());
  ASSERT_TRUE(
      waitUntil([&] { return !a1.snapshots.empty() && !a2.snapshots.empty() && !b.snapshots.empty(); }));
  EXPECT_EQ(server.openStreams(), 1);
  // Three listeners but two distinct queries, and equal queries share a target.
  EXPECT_EQ(server.activeTargets(), 2);
  r1.remove();
  settle();
  EXPECT_EQ(server.activeTargets(), 2);  // the other listener of "a" keeps it
  r2.remove();
  settle();
  EXPECT_EQ(server.activeTargets(), 1);
  r3.remove();
  settle();
  EXPECT_EQ(server.openStreams(), 0);
}

TEST_F(ListenTest, RemovedListenerHearsNothingMoreEvenIfAlreadyQueued) {
  auto db = makeClient();
  QueryRecorder rec;
  auto reg = db->collection("a").addSnapshotListener(rec.callback());
  // Removed before the event loop has turned once, so a first snapshot already on its way must be
  // dropped as well.
  reg.remove();
  settle();
  server.setDocument("a/x", {{"v", 1}});
  settle();
  EXPECT_TRUE(rec.snapshots.empty());
}

TEST_F(ListenTest, RefusedListenReachesTheListenerAsPermissionDenied) {
  server.denyPath("secret");
  auto db = makeClient();
  QueryRecorder rec;
  DocumentRecorder docRec;
  auto reg = db->collection("secret").addSnapshotListener(rec.callback());
  auto docReg = db->document("secret/x").addSnapshotListener(docRec.callback());
  ASSERT_TRUE(waitUntil([&] { return !rec.errors.empty() && !docRec.errors.empty(); }));
  EXPECT_EQ(rec.errors[0], Code::PermissionDenied);
  EXPECT_EQ(docRec.errors[0], Code::PermissionDenied);
  EXPECT_TRUE(rec.snapshots.empty());
  EXPECT_EQ(server.queryLog().filter("listen").size(), 2);
  // Gives a retry the chance to appear; the count must stay at one listen per target.
  settle();
  EXPECT_EQ(server.queryLog().filter("listen").size(), 2);  // refused targets are not retried
}

TEST_F(ListenTest, MetadataListenerSeesCacheThenServerWhileOtherSeesOnlyDataChanges) {
  server.setDocument("users/u", {{"name", "Ann"}});
  {
    // Fills the cache on disk. The block ends this client before the next one opens the same
    // directory.
    auto warm = makeClient(true);
    DocumentRecorder rec;
    auto reg = warm->document("users/u").addSnapshotListener(rec.callback());
    ASSERT_TRUE(waitUntil([&] { return !rec.snapshots.empty(); }));
  }
  // With answers held back, the first snapshots can only come from the cache.
  server.hold();
  auto db = makeClient(true);
  DocumentRecorder meta, plain;
  auto r1 = db->document("users/u").addSnapshotListener(MetadataChanges::Include, meta.callback());
  auto r2 = db->document("users/u").addSnapshotListener(plain.callback());
  ASSERT_TRUE(waitUntil([&] { return !meta.snapshots.empty() && !plain.snapshots.empty(); }));
  EXPECT_TRUE(meta.last().metadata().isFromCache());
  EXPECT_TRUE(meta.last().exists());
  EXPECT_EQ(meta.last().get("name"), Value("Ann"));
  server.release();
  ASSERT_TRUE(waitUntil([&] { return meta.snapshots.size() == 2; }));
  EXPECT_FALSE(meta.last().metadata().isFromCache());
  settle();
  // Only the from-cache flag changed, which this listener did not ask to hear about.
  EXPECT_EQ(plain.snapshots.size(), 1u);
  server.setDocument("users/u", {{"name", "Bea"}});
  ASSERT_TRUE(waitUntil([&] { return plain.snapshots.size() == 2; }));
  EXPECT_EQ(plain.last().get("name"), Value("Bea"));
}

TEST_F(ListenTest, ExistenceFilterMismatchRelistensAndDropsWhatTheServerNoLongerHas) {
  server.setDocument("c/keep", {{"v", 1}});
  server.setDocument("c/stale", {{"v", 1}});
  {
    auto first = makeClient(true);
    QueryRecorder rec;
    auto reg = first->collection("c").addSnapshotListener(rec.callback());
    ASSERT_TRUE(waitUntil([&] { return !rec.snapshots.empty() && rec.last().size() == 2; }));
  }
  server.deleteDocument("c/stale");  // deleted while nobody listened: the resumed target only gets a count
  server.clearLog();
  auto db = makeClient(true);
  QueryRecorder rec;
  auto reg = db->collection("c").addSnapshotListener(MetadataChanges::Include, rec.callback());
  // The cached result still holds both documents, so the test waits for one confirmed by the
  // server.
  ASSERT_TRUE(waitUntil([&] { return !rec.snapshots.empty() && !rec.last().metadata().isFromCache(); }));
  EXPECT_EQ(rec.ids(rec.snapshots.size() - 1), QStringList({"keep"}));
  EXPECT_EQ(server.queryLog().filter("listen").size(), 2);  // resumed, then listened afresh
}

TEST_F(ListenTest, DroppedOrCorruptStreamReconnectsWithBackoffAndResumes) {
  auto db = makeClient();
  QueryRecorder rec;
  auto reg = db->collection("c").addSnapshotListener(rec.callback());
  ASSERT_TRUE(waitUntil([&] { return !rec.snapshots.empty(); }));
  server.sendMalformedMessage();
  settle();
  EXPECT_EQ(server.openStreams(), 0);
  // The reconnect waits for this timer, so without running it the stream would stay closed. The
  // ASSERT also shows that a backoff was set.
  ASSERT_TRUE(scheduler.runUntil(TimerId::ListenBackoff));
  ASSERT_TRUE(waitUntil([&] { return server.openStreams() == 1; }));
  server.dropStreams();
  settle();
  ASSERT_TRUE(scheduler.runUntil(TimerId::ListenBackoff));
  ASSERT_TRUE(waitUntil([&] { return server.openStreams() == 1; }));
  server.setDocument("c/new", {{"v", 1}});
  ASSERT_TRUE(waitUntil([&] { return rec.last().size() == 1; }));
  EXPECT_TRUE(rec.errors.empty());
}

TEST_F(ListenTest, TokenChangeReopensTheStreamAndUnauthenticatedForcesARefresh) {
  auto credentials =
      std::make_unique<StaticCredentialsProvider>(QStringLiteral("alice"), QStringLiteral("t1"));
  // Taken before the move, which leaves credentials null. It is valid only while the client keeps
  // the provider.
  auto* creds = credentials.get();
  auto db = makeClient(false, std::move(credentials));
  QueryRecorder rec;
  auto reg = db->collection("c").addSnapshotListener(rec.callback());
  ASSERT_TRUE(waitUntil([&] { return !rec.snapshots.empty(); }));
  EXPECT_EQ(server.streamsStarted(), 1);
  const int invalidations = lastConnection->invalidations();
  creds->setUser(QStringLiteral("alice"), QStringLiteral("t2"));  // a refreshed token, same user
  ASSERT_TRUE(waitUntil([&] { return server.streamsStarted() == 2 && server.openStreams() == 1; }));
  // The new token is used as it is: forcing another refresh would change the token again, and so on.
  EXPECT_EQ(lastConnection->invalidations(), invalidations);
  // Unlike a token change, this refusal means the current token was not accepted, so the count of
  // invalidations has to rise before the reconnect.
  server.dropStreams(Status(Code::Unauthenticated, QStringLiteral("token expired")));
  settle();
  EXPECT_GT(lastConnection->invalidations(), invalidations);
  ASSERT_TRUE(scheduler.runUntil(TimerId::ListenBackoff));
  ASSERT_TRUE(waitUntil([&] { return server.openStreams() == 1; }));
  server.setDocument("c/x", {{"v", 1}});
  ASSERT_TRUE(waitUntil([&] { return rec.last().size() == 1; }));
  EXPECT_EQ(rec.snapshots.size(), 2u);  // the reconnects added no snapshot of their own
}

}  // namespace
}  // namespace fb::firestore::testing
