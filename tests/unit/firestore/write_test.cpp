/*
 * Follows writes from a client to the fixture's server and checks both ends: the snapshots a
 * listener gets and the documents the server then holds. A test either starts a write with track,
 * which records its end in a PendingWrite, or uses await and expectFailure when just the result
 * matters. To look at a write between sending and answer, server.hold() keeps the answer back
 * until release(). settle() comes before checks that something did not happen, so that late work
 * has had its chance to show.
 */
#include "firestore_test_support.h"

namespace fb::firestore::testing {
namespace {

class WriteTest : public ClientFixture {};

TEST_F(WriteTest, LocalWriteShowsAtOnceWithPendingServerTimestampThenConfirmed) {
  auto db = makeClient();
  QueryRecorder rec;
  auto reg = db->collection("msgs").addSnapshotListener(MetadataChanges::Include, rec.callback());
  // The first snapshot has to be in before the write starts, so that the second one is the write's
  // own.
  ASSERT_TRUE(waitUntil([&] { return !rec.snapshots.empty(); }));
  server.hold();  // the write stays unacknowledged until release
  PendingWrite w;
  track(db->document("msgs/m1").set({{"text", "hi"}, {"at", FieldValue::serverTimestamp()}}), &w);
  ASSERT_TRUE(waitUntil([&] { return rec.snapshots.size() == 2; }));
  const DocumentSnapshot local = rec.last().documents().at(0);
  EXPECT_TRUE(local.metadata().hasPendingWrites());
  EXPECT_TRUE(rec.last().metadata().hasPendingWrites());
  // The field is present and null, not missing: an empty optional would not equal Value().
  EXPECT_EQ(local.get("at"), Value());
  // The same pending field yields a timestamp when an estimate is asked for.
  EXPECT_EQ(local.get("at", ServerTimestampBehavior::Estimate)->type(), Value::Type::Timestamp);
  EXPECT_FALSE(w.done);

  server.release();
  // The task's end and the confirmed snapshot are separate events, so both are waited for.
  ASSERT_TRUE(waitUntil([&] { return w.done && !rec.last().metadata().hasPendingWrites(); }));
  EXPECT_FALSE(w.failure);
  const DocumentSnapshot confirmed = rec.last().documents().at(0);
  EXPECT_EQ(confirmed.get("at")->type(), Value::Type::Timestamp);
  EXPECT_EQ(server.document("msgs/m1")->at("text"), Value("hi"));
}

// Whichever comes first, the commit's answer or the listen's copy of the written document, the document stays
// in a live collection result throughout, and the snapshot only stops being pending once it shows the
// server's timestamp.
TEST_F(WriteTest, WrittenDocumentStaysInTheResultWhetherAckOrListenComesFirst) {
  for (const bool listenFirst : {false, true}) {
    SCOPED_TRACE(listenFirst ? "listen first" : "commit answer first");
    server.answerCommitsAfterListen(listenFirst);
    // Each round has its own collection, so the second does not start with the first one's
    // documents. The existing document gives the result a member that must stay beside the new
    // one.
    server.setDocument(listenFirst ? "race1/one" : "race2/one", {{"order", 1}});
    const QString collection = listenFirst ? "race1" : "race2";
    auto db = makeClient();
    QueryRecorder rec;
    auto reg = db->collection(collection)
                   .orderBy("order")
                   .addSnapshotListener(MetadataChanges::Include, rec.callback());
    // Waits for a result that is not from the cache, so the initial load is over before snapshots
    // are counted.
    ASSERT_TRUE(waitUntil([&] { return !rec.snapshots.empty() && !rec.last().metadata().isFromCache(); }));
    // The number of snapshots so far is also the index of the first one the write causes.
    const size_t before = rec.snapshots.size();
    PendingWrite w;
    track(db->document(collection + "/two").set({{"order", 2}, {"at", FieldValue::serverTimestamp()}}), &w);
    ASSERT_TRUE(waitUntil([&] { return w.done && !rec.last().metadata().hasPendingWrites(); }));
    // Lets snapshots that come after the confirmed one arrive, so the loop below checks them too.
    settle();
    EXPECT_FALSE(w.failure);
    ASSERT_GT(rec.snapshots.size(), before);
    EXPECT_TRUE(rec.snapshots[before].metadata().hasPendingWrites());
    for (size_t i = before; i < rec.snapshots.size(); ++i) {
      // Stops the test on a mismatch, which also makes index 1 below certain to exist and to be
      // "two".
      ASSERT_EQ(rec.ids(i), QStringList({"one", "two"})) << "snapshot " << i;
      const std::optional<Value> at = rec.snapshots[i].documents()[1].get("at");
      // While the write is pending the field may be null, but it must be there; its type is
      // checked just for snapshots no longer pending.
      ASSERT_TRUE(at.has_value()) << "snapshot " << i;
      if (!rec.snapshots[i].metadata().hasPendingWrites()) {
        EXPECT_EQ(at->type(), Value::Type::Timestamp) << "snapshot " << i;
      }
    }
    EXPECT_FALSE(rec.last().metadata().hasPendingWrites());
  }
}

TEST_F(WriteTest, RejectedWriteRollsBackAndFailsWithTheServersCode) {
  server.setDocument("notes/n", {{"v", 1}});
  server.denyWrites("notes/");
  auto db = makeClient();
  DocumentRecorder rec;
  auto reg = db->document("notes/n").addSnapshotListener(rec.callback());
  // Makes snapshots[0] the stored value 1, so that the local change lands at index 1.
  ASSERT_TRUE(waitUntil([&] { return !rec.snapshots.empty(); }));
  PendingWrite w;
  track(db->document("notes/n").update({{"v", 2}}), &w);
  ASSERT_TRUE(waitUntil([&] { return w.done; }));
  EXPECT_EQ(w.failure, Code::PermissionDenied);
  // Original, local change and rollback make three; further snapshots are allowed, which is why
  // the rollback is read from the last one.
  ASSERT_GE(rec.snapshots.size(), 3u);
  EXPECT_EQ(rec.snapshots[1].get("v"), Value(2));  // shown at once
  EXPECT_EQ(rec.last().get("v"), Value(1));        // and reverted
  EXPECT_FALSE(rec.last().metadata().hasPendingWrites());
}

TEST_F(WriteTest, UpdateOfAMissingDocumentFailsNotFound) {
  auto db = makeClient();
  expectFailure(db->document("a/missing").update({{"x", 1}}), Code::NotFound);
  // The failed update must not have created the document.
  EXPECT_FALSE(server.document("a/missing"));
}

TEST_F(WriteTest, SetMergeUpdateAndFieldValues) {
  server.setDocument(
      "d/x", {{"keep", 1}, {"n", 5}, {"tags", Value::array({"a"})}, {"m", MapValue{{"p", 1}, {"q", 2}}}});
  auto db = makeClient();
  // Traced per field: n is 5 + 2 = 7; the union adds "b" and skips "a", which is already there; in
  // m, q becomes 3 while p, not named, stays 1; keep is untouched.
  await(db->document("d/x").set({{"n", FieldValue::increment(2LL)},
                                 {"tags", FieldValue::arrayUnion({"b", "a"})},
                                 {"m", MapValue{{"q", 3}}}},
                                SetOptions::mergeAll()));
  EXPECT_EQ(
      Value(*server.document("d/x")),
      Value(MapValue{
          {"keep", 1}, {"n", 7}, {"tags", Value::array({"a", "b"})}, {"m", MapValue{{"p", 1}, {"q", 3}}}}));
  // The dotted key is a path, so p is deleted inside m and q survives.
  await(db->document("d/x").update(
      {{"m.p", FieldValue::deleteField()}, {"tags", FieldValue::arrayRemove({"a"})}}));
  EXPECT_EQ(Value(*server.document("d/x")),
            Value(MapValue{{"keep", 1}, {"n", 7}, {"tags", Value::array({"b"})}, {"m", MapValue{{"q", 3}}}}));
  // Without merge options a set replaces the whole document, so n, tags, m and keep all go.
  await(db->document("d/x").set({{"only", true}}));
  EXPECT_EQ(Value(*server.document("d/x")), Value(MapValue{{"only", true}}));
  await(db->document("d/x").remove());
  EXPECT_FALSE(server.document("d/x"));
}

// A write made only of transforms changes the named fields and nothing else, whether it goes out at once or
// after a restart from the cache's write queue.
TEST_F(WriteTest, TransformOnlyWritesLeaveTheOtherFieldsAlone) {
  // Runs on across both loops, so every combination writes to a document of its own.
  int i = 0;
  for (const TransformOnlyWrite& c : transformOnlyWrites()) {
    for (const bool restart : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (restart ? ", sent after a restart" : ", sent at once"));
      const QString path = QStringLiteral("t/d%1").arg(i++);
      server.setDocument(path, kTransformBase);
      if (restart) {
        // Offline before the client exists, so the write can't reach the server from this client
        // and has to wait in the queue.
        server.setOnline(false);
        // Declared outside the inner scope because track holds a pointer to it, and its task ends
        // while the client is going away.
        PendingWrite abandoned;  // cancelled when its client goes; the write stays in the cache's queue
        {
          auto db = makeClient(true);
          track(c.write(db->document(path)), &abandoned);
          // Gives the write time to reach the queue before the client is destroyed.
          settle();
        }
        settle();
        server.setOnline(true);
        auto db = makeClient(true);
        // The task that started the write is gone, so its delivery is seen from the new client's
        // queue running empty.
        ASSERT_TRUE(waitUntil([&] {
          scheduler.runAll();
          return db->syncEngine().localStore().pendingBatches().empty();
        }));
      } else {
        auto db = makeClient();
        await(c.write(db->document(path)));
      }
      const MapValue stored = withoutServerTime(*server.document(path));
      EXPECT_EQ(Value(stored).debugString().toStdString(), Value(c.expected).debugString().toStdString());
    }
  }
}

// A commit already sent is not sent again while its answer can still come: taking the network down (and up
// again) or a refreshed token must not make an increment count twice.
TEST_F(WriteTest, CommitInFlightIsNeverResentBeforeItsAnswer) {
  enum class Event { NetworkOffAndOn, NetworkOffUntilAnswered, NewToken };
  int i = 0;
  for (const Event event : {Event::NetworkOffAndOn, Event::NetworkOffUntilAnswered, Event::NewToken}) {
    SCOPED_TRACE(i);
    const QString path = QStringLiteral("counters/c%1").arg(i++);
    server.setDocument(path, {{"n", 0}});
    auto credentials =
        std::make_unique<StaticCredentialsProvider>(QStringLiteral("alice"), QStringLiteral("token-a"));
    // Moving the unique_ptr does not move the provider, so this reference stays good for as long
    // as the client keeps it.
    StaticCredentialsProvider& tokens = *credentials;
    auto db = makeClient(false, std::move(credentials));
    // The server's count runs on through the rounds, so each round compares with its own start.
    const int commitsBefore = server.commitCount();
    server.hold();  // the commit is sent; its answer waits
    PendingWrite w;
    track(db->document(path).update({{"n", FieldValue::increment(1LL)}}), &w);
    // The commit has to be out before the event; otherwise the event would meet a write that was
    // still queued.
    settle();
    switch (event) {
      case Event::NetworkOffAndOn:
        db->disableNetwork();
        db->enableNetwork();
        break;
      case Event::NetworkOffUntilAnswered:
        // The network stays off until after the wait below, so the answer has to be taken in while
        // it is disabled.
        db->disableNetwork();
        break;
      case Event::NewToken:
        // Same user, new token: this is a refresh, not a change of user.
        tokens.setUser(QStringLiteral("alice"), QStringLiteral("token-a2"));
        break;
    }
    settle();
    server.release();
    ASSERT_TRUE(waitUntil([&] { return w.done; }));
    EXPECT_FALSE(w.failure);
    // Brings the network back where it was left off, then runs scheduled and loose work, so that a
    // second send would show in the counts below.
    db->enableNetwork();
    scheduler.runAll();
    settle();
    EXPECT_EQ(server.commitCount() - commitsBefore, 1);
    // The increment is what makes a resend visible in the data: applied twice it would leave 2.
    EXPECT_EQ(server.document(path)->at("n").toInteger(), 1);
  }
}

TEST_F(WriteTest, BatchIsAllOrNothing) {
  server.setDocument("b/exists", {{"v", 1}});
  auto db = makeClient();
  WriteBatch ok = db->batch();
  // Removing a document that does not exist is no error, so it does not stop the batch.
  ok.set(db->document("b/one"), {{"v", 1}})
      .update(db->document("b/exists"), {{"v", 2}})
      .remove(db->document("b/none"));
  await(ok.commit());
  EXPECT_TRUE(server.document("b/one"));
  WriteBatch bad = db->batch();
  // The set would succeed by itself; the update of a missing document must take it down too.
  bad.set(db->document("b/two"), {{"v", 1}}).update(db->document("b/missing"), {{"v", 1}});
  expectFailure(bad.commit(), Code::NotFound);
  EXPECT_FALSE(server.document("b/two"));
}

TEST_F(WriteTest, BadInputFailsAtOnceWithInvalidArgument) {
  auto db = makeClient();
  // The paths fail on segment count or an empty segment: "a/b" has two and names a document, "a"
  // has one and names a collection. The queries fail on a transform used as a filter value, a
  // document id containing a slash, and a first ordering on a field other than the one with the
  // inequality.
  const std::vector<std::function<void()>> cases = {
      [&] { db->collection("a/b"); },
      [&] { db->document("a"); },
      [&] { db->document("a//b"); },
      [&] {
        db->collection("a").document("x").set({{"arr", Value::array({Value::array({1})})}});
      },
      [&] {
        db->document("a/b").set({{"arr", Value::array({FieldValue::serverTimestamp()})}});
      },
      [&] {
        // update accepts deleteField, as SetMergeUpdateAndFieldValues shows; a set without merge
        // must refuse it.
        db->document("a/b").set({{"gone", FieldValue::deleteField()}});
      },
      [&] {
        db->document("a/b").set({{"", 1}});
      },
      [&] {
        db->document("a/b").update({{"x..y", 1}});
      },
      [&] { db->collection("a").where("x", Query::Op::Equal, FieldValue::serverTimestamp()); },
      [&] { db->collection("a").where(FieldPath::documentId(), Query::Op::Equal, "x/y"); },
      [&] { db->collection("a").where("x", Query::Op::GreaterThan, 1).orderBy("y"); },
      [&] {
        // The reference names a database other than the client's.
        db->document("a/b").set(
            {{"r", Value::reference({"other", "(default)"}, DocumentKey::fromPathString("a/b"))}});
      },
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    // An exception inside a coroutine would be stored in its task, and these tasks are dropped
    // unawaited. The input therefore has to be checked in the call itself for the exception to
    // arrive here.
    try {
      cases[i]();
      ADD_FAILURE() << "case " << i << " was accepted";
    } catch (const FirestoreException& e) {
      EXPECT_EQ(e.firestoreCode(), Code::InvalidArgument) << "case " << i;
    }
  }
  // Lets a commit that was wrongly started reach the server before the count is read.
  settle();
  EXPECT_EQ(server.commitCount(), 0);
}

TEST_F(WriteTest, AddMakesAnIdAndWaitsForTheServer) {
  auto db = makeClient();
  const DocumentReference ref = await(db->collection("posts").add({{"v", 1}}));
  EXPECT_EQ(ref.id().size(), 20);
  EXPECT_EQ(server.document(ref.path())->at("v"), Value(1));
  const DocumentSnapshot snap = await(ref.get(Source::Server));
  EXPECT_TRUE(snap.exists());
  EXPECT_FALSE(snap.metadata().isFromCache());
}

// A write's task owns what it needs: made on a temporary reference or batch, it finishes after that is gone;
// after the client itself is gone, it fails with cancelled instead of reaching into freed memory.
TEST_F(WriteTest, WritesOnTemporariesFinishAfterTheirReferenceIsGone) {
  // update needs an existing document, and remove should have something to delete; the other
  // writes create theirs.
  server.setDocument("t/u", {{"n", 1}});
  server.setDocument("t/r", {{"n", 1}});
  auto db = makeClient();
  std::vector<std::pair<const char*, std::function<QCoro::Task<void>()>>> writes = {
      {"set",
       [&] {
         return db->document("t/s").set({{"n", 2}});
       }},
      {"update",
       [&] {
         return db->document("t/u").update({{"n", FieldValue::increment(1LL)}});
       }},
      {"remove", [&] { return db->document("t/r").remove(); }},
      {"batch",
       [&] {
         return db->batch().set(db->document("t/b"), {{"n", 3}}).commit();
       }},
      {"add",
       [&] {
         // Drops the returned reference, so that add fits the same Task<void> signature as the
         // others.
         return db->collection("t").add({{"n", 4}}).then([](DocumentReference) {});
       }},
  };
  // Full size from the start, because track keeps pointers to the elements.
  std::vector<PendingWrite> outcomes(writes.size());
  for (size_t i = 0; i < writes.size(); ++i) {
    QCoro::Task<void> task = writes[i].second();  // every reference and batch of the call is gone here
    track(std::move(task), &outcomes[i]);
  }
  ASSERT_TRUE(waitUntil([&] {
    return std::all_of(outcomes.begin(), outcomes.end(), [](const PendingWrite& w) { return w.done; });
  }));
  for (size_t i = 0; i < writes.size(); ++i)
    EXPECT_EQ(outcomes[i].failure, std::nullopt) << writes[i].first;
  EXPECT_EQ(server.document("t/s"), (MapValue{{"n", 2}}));
  EXPECT_EQ(server.document("t/u"), (MapValue{{"n", 2}}));
  EXPECT_EQ(server.document("t/r"), std::nullopt);
  EXPECT_EQ(server.document("t/b"), (MapValue{{"n", 3}}));

  // Keeps the update unanswered, so it is still open when the client goes.
  server.hold();
  PendingWrite orphan;
  track(db->document("t/late").update({{"n", 5}}), &orphan);
  db.reset();  // the temporary reference held the last other owner
  ASSERT_TRUE(waitUntil([&] { return orphan.done; }));
  EXPECT_EQ(orphan.failure, Code::Cancelled);
}

}  // namespace
}  // namespace fb::firestore::testing
