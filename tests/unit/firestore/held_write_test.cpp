/*
 * Checks what a caller of the hold-offline writes is told: acknowledged, refused, or held on the
 * client while it is offline. The tests start a write as a coroutine that fills an Outcome, change
 * the state of the server or network, and turn the event loop until the Outcome is settled. Where
 * a write is held, they also check that it still reaches the server later.
 */
#include "firestore_test_support.h"

namespace fb::firestore::testing {
namespace {

class HeldWriteTest : public ClientFixture {
 protected:
  // A client whose Listen stream has answered, so it counts as online.
  std::shared_ptr<Firestore> onlineClient(bool persistence = false) {
    auto db = makeClient(persistence);
    registration = db->collection("c").addSnapshotListener(rec.callback());
    // EXPECT, as ASSERT only compiles in functions that return void.
    EXPECT_TRUE(waitUntil([&] { return db->onlineState() == OnlineState::Online; }));
    return db;
  }

  // Lives in the fixture because callback() captures its address and the listener outlasts
  // onlineClient().
  QueryRecorder rec;
  ListenerRegistration registration;
};

struct Outcome {
  std::optional<WriteOutcome> outcome;
  std::optional<Code> failure;
  bool done() const { return outcome || failure; }
};
// Overloads the support header's track() for tasks that return an outcome. The tests drop the
// returned task and let the coroutine run on, so the Outcome must live until it finishes.
QCoro::Task<void> track(QCoro::Task<WriteOutcome> task, Outcome* out) {
  try {
    out->outcome = co_await std::move(task);
  } catch (const FirestoreException& e) {
    out->failure = e.firestoreCode();
  }
}

TEST_F(HeldWriteTest, OnlineWriteCompletesOnTheServersAcknowledgement) {
  auto db = onlineClient();
  server.hold();
  Outcome w;
  track(db->document("c/x").setOrHoldOffline({{"v", 1}}), &w);
  settle();
  EXPECT_FALSE(w.done());  // online, nothing completes before the server answers
  server.release();
  ASSERT_TRUE(waitUntil([&] { return w.done(); }));
  EXPECT_EQ(w.outcome, WriteOutcome::Acknowledged);
  EXPECT_TRUE(server.document("c/x"));
}

TEST_F(HeldWriteTest, RejectionBeforeGoingOfflineFailsTheWrite) {
  auto db = onlineClient();
  server.denyWrites("c/");
  Outcome w;
  track(db->document("c/x").setOrHoldOffline({{"v", 1}}), &w);
  ASSERT_TRUE(waitUntil([&] { return w.done(); }));
  EXPECT_EQ(w.failure, Code::PermissionDenied);
}

TEST_F(HeldWriteTest, OfflineWriteIsHeldAtOnceSurvivesARestartAndGoesOutWhenBackOnline) {
  {
    auto db = onlineClient(true);
    db->disableNetwork();
    EXPECT_EQ(db->onlineState(), OnlineState::Offline);
    Outcome set, removal;
    track(db->document("c/x").setOrHoldOffline({{"v", 1}}), &set);
    track(db->document("c/gone").removeOrHoldOffline(), &removal);
    ASSERT_TRUE(waitUntil([&] { return set.done() && removal.done(); }));
    EXPECT_EQ(set.outcome, WriteOutcome::HeldLocally);
    EXPECT_EQ(removal.outcome, WriteOutcome::HeldLocally);
    const DocumentSnapshot local = await(db->document("c/x").get(Source::Cache));
    EXPECT_TRUE(local.exists());
    EXPECT_TRUE(local.metadata().hasPendingWrites());
    settle();
    EXPECT_FALSE(server.document("c/x"));
    // The listener and the recorded snapshots have to go before the block ends, so that the client
    // is destroyed and the next one can open the same cache directory.
    registration.remove();
    rec.snapshots.clear();  // snapshots keep their client alive
  }
  // The next start, online: the held write is sent.
  auto db = makeClient(true);
  ASSERT_TRUE(waitUntil([&] {
    // Timed work in the fake scheduler only moves when the test runs it.
    scheduler.runAll();
    return server.document("c/x").has_value();
  }));
}

TEST_F(HeldWriteTest, GoingOfflineWhileWaitingHoldsTheWriteAndItsAnswerStillLands) {
  auto db = onlineClient();
  server.hold();  // the commit is sent but not answered
  Outcome w;
  track(db->document("c/x").setOrHoldOffline({{"v", 1}}), &w);
  settle();
  EXPECT_FALSE(w.done());
  db->disableNetwork();
  ASSERT_TRUE(waitUntil([&] { return w.done(); }));
  EXPECT_EQ(w.outcome, WriteOutcome::HeldLocally);
  server.release();  // the late answer settles nothing twice
  db->enableNetwork();
  ASSERT_TRUE(waitUntil([&] { return server.document("c/x").has_value(); }));
  settle();
}

TEST_F(HeldWriteTest, ServerBecomingUnreachableWhileWaitingHoldsTheWrite) {
  auto db = onlineClient();
  // The client's own network stays enabled; it has to find out through failed connection attempts.
  server.setOnline(false);
  Outcome w;
  track(db->document("c/x").setOrHoldOffline({{"v", 1}}), &w);
  ASSERT_TRUE(waitUntil([&] {
    // Runs the next reconnect attempt on each pass, since one failure may not be enough to count
    // as offline.
    scheduler.runUntil(TimerId::ListenBackoff);
    return w.done();
  }));
  EXPECT_EQ(w.outcome, WriteOutcome::HeldLocally);
  EXPECT_EQ(db->onlineState(), OnlineState::Offline);
  EXPECT_FALSE(server.document("c/x"));
  server.setOnline(true);
  ASSERT_TRUE(waitUntil([&] {
    scheduler.runAll();
    return server.document("c/x").has_value();
  }));
}

}  // namespace
}  // namespace fb::firestore::testing
