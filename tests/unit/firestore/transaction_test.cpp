/*
 * Runs transactions that read, then write, through clients of the fixture and checks what its
 * server ends up holding. A transaction's task goes to track, which notes its end in an Outcome;
 * the test polls that Outcome with waitUntil, and where an attempt may have to be repeated the
 * polled condition also runs the scheduler. Conflicts are expected to be retried, while misuse, an
 * exception from the body and a lost connection are expected to end the transaction without a
 * commit.
 */
#include "firestore_test_support.h"

namespace fb::firestore::testing {
namespace {

class TransactionTest : public ClientFixture {};

struct Outcome {
  bool done = false;
  std::optional<Code> failure;
};
// The task is taken by value, so this coroutine keeps it alive, but out is a bare pointer that
// must outlive it. done is set last, so a poll that sees it also sees the failure.
QCoro::Task<void> track(QCoro::Task<void> task, Outcome* out) {
  try {
    co_await std::move(task);
  } catch (const FirestoreException& e) {
    out->failure = e.firestoreCode();
  }
  out->done = true;
}

// ref is a copy because it is used again after the suspension at get; t must outlive the task. A
// missing document counts as 0, so its first increment stores 1.
QCoro::Task<void> increment(Transaction& t, DocumentReference ref) {
  const DocumentSnapshot snap = co_await t.get(ref);
  const long long n = snap.exists() ? snap.get("n")->toInteger() : 0;
  t.set(ref, {{"n", n + 1}});
}

TEST_F(TransactionTest, ConcurrentIncrementsGiveTheExactCount) {
  server.setDocument("counters/c", {{"n", 0}});
  auto a = makeClient();
  auto b = makeClient();
  // Sized once, since track keeps pointers to the elements and a growing vector would move them.
  std::vector<Outcome> outcomes(6);
  for (size_t i = 0; i < outcomes.size(); ++i) {
    auto& db = i % 2 ? a : b;
    const DocumentReference ref = db->document("counters/c");
    track(db->runTransaction([ref](Transaction& t) { return increment(t, ref); }, 10), &outcomes[i]);
  }
  ASSERT_TRUE(waitUntil([&] {
    scheduler.runAll();
    return std::all_of(outcomes.begin(), outcomes.end(), [](const Outcome& o) { return o.done; });
  }));
  for (const Outcome& o : outcomes)
    EXPECT_FALSE(o.failure);
  // Six increments from 0 give 6; an update lost between the two clients would leave less.
  EXPECT_EQ(server.document("counters/c")->at("n"), Value(6));
}

TEST_F(TransactionTest, GivesUpAfterTheAttemptsWithAborted) {
  server.setDocument("counters/c", {{"n", 0}});
  auto db = makeClient();
  // A sixth commit would succeed and store 1, so the final 0 shows that the default limit stops
  // before it.
  for (int i = 0; i < 5; ++i)
    server.failNext("Commit", Status(Code::Aborted, "contention"));
  Outcome o;
  const DocumentReference ref = db->document("counters/c");
  track(db->runTransaction([ref](Transaction& t) { return increment(t, ref); }), &o);
  ASSERT_TRUE(waitUntil([&] {
    scheduler.runAll();
    return o.done;
  }));
  EXPECT_EQ(o.failure, Code::Aborted);
  EXPECT_EQ(server.document("counters/c")->at("n"), Value(0));
}

TEST_F(TransactionTest, ReadsAfterWritesOfflineAndUserFailuresEndAtOnce) {
  auto db = makeClient();
  const DocumentReference ref = db->document("d/x");
  Outcome late;
  track(db->runTransaction([ref](Transaction& t) -> QCoro::Task<void> {
    t.set(ref, {{"v", 1}});
    co_await t.get(ref);
  }),
        &late);
  // This condition does not run the scheduler: the failure has to arrive without it.
  ASSERT_TRUE(waitUntil([&] { return late.done; }));
  EXPECT_EQ(late.failure, Code::InvalidArgument);

  Outcome thrown;
  track(db->runTransaction([ref](Transaction& t) -> QCoro::Task<void> {
    co_await t.get(ref);
    throw FirestoreException(Code::FailedPrecondition, "not allowed");
  }),
        &thrown);
  ASSERT_TRUE(waitUntil([&] { return thrown.done; }));
  EXPECT_EQ(thrown.failure, Code::FailedPrecondition);

  server.setOnline(false);
  Outcome offline;
  track(db->runTransaction([ref](Transaction& t) { return increment(t, ref); }), &offline);
  ASSERT_TRUE(waitUntil([&] { return offline.done; }));
  EXPECT_EQ(offline.failure, Code::Unavailable);
  // Covers all three transactions above: none got as far as a commit.
  EXPECT_EQ(server.commitCount(), 0);
}

}  // namespace
}  // namespace fb::firestore::testing
