/*
 * Runs the outbox worker against a real store, a scripted backend and a fake clock, and checks
 * when it sends, waits, gives up and hands over. Operations are enqueued in the store, the worker
 * claims them and calls the backend, and the outcome shows in the rows and in the backend's lists.
 * Database answers arrive in real time while retries, time limits and leases follow the fake
 * clock. Tests therefore pump events until a state is reached and only then move the clock.
 */
#include "features/chat/data/outbox_worker.h"
#include "features/chat/data/outbox_policy.h"
#include "features/chat/domain/chat_failure.h"
#include "platform/base/fake_scheduler.h"
#include "tests/support/latch.h"
#include "tests/support/task_support.h"
#include "tests/support/write_only_chat_repository.h"
#include "tests/unit/chat/outbox_fixture.h"

#include <gtest/gtest.h>

#include <deque>

namespace larkspan {
namespace {

using namespace testing;
using namespace std::chrono_literals;

// A backend that answers each apply with the next scripted outcome (success when none is left).
class ScriptedRepository final : public WriteOnlyChatRepository {
 public:
  // The two failures without a fixed cause differ in the worker: network keeps being retried,
  // while unknown ends as failed after five tries. A conflict fails at the first.
  enum class Outcome { ok, network, unknown, conflict, hang };

  std::deque<Outcome> script;
  QStringList applied;  // operation ids that reached the backend
  // Counts failed and hanging calls too, while `applied` grows only on success.
  int calls = 0;
  Latch hangs;    // held: a hanging apply answers only when the test opens it
  Latch uploads;  // open unless the test holds it: then every upload runs until it opens
  QStringList uploadsStarted;
  ScriptedRepository() { hangs.hold(); }

  QCoro::Task<void> apply(ChatOperation operation) override {
    ++calls;
    // The outcome is taken off the script before it plays out, so the try after a failure or a
    // hang meets the next entry.
    const Outcome outcome = script.empty() ? Outcome::ok : script.front();
    if (!script.empty())
      script.pop_front();
    switch (outcome) {
      case Outcome::ok:
        applied << operation.operationId;
        co_return;
      case Outcome::network:
        throw ChatFailure::waitingForConnection();
      case Outcome::unknown:
        throw ChatFailure::couldNotSendYet();
      case Outcome::conflict:
        throw ChatFailure::changedElsewhere();
      case Outcome::hang:
        // The late answer does not add to `applied`, so an id found there came from another,
        // successful call.
        co_await hangs.wait();
        co_return;
    }
  }
  QCoro::Task<void> upload(ChatOperation operation, std::optional<QByteArray>) override {
    // Noted before the wait, so a test can see an upload that has begun and not ended.
    uploadsStarted << operation.operationId;
    co_await uploads.wait();
    applied << operation.operationId;
  }
  state::Stream<UploadProgress> uploadProgress() override { return state::Stream<UploadProgress>::never(); }
};

class OutboxWorkerTest : public ::testing::Test {
 protected:
  OutboxWorkerTest()
      : store_(std::make_shared<OutboxDatabase>(openOutboxConnection(dir_.filePath("outbox.sqlite")),
                                                readyProtection())),
        repository_(std::make_shared<ScriptedRepository>()) {}
  // A send abandoned at its time limit runs on; its late answer must change nothing once the test is over.
  ~OutboxWorkerTest() override {
    repository_->hangs.open();
    repository_->uploads.open();
    quiesce();
  }

  std::shared_ptr<OutboxWorker> startWorker(const QString& owner = QStringLiteral("worker1"),
                                            int maxDeliveries = 4) {
    auto worker = std::make_shared<OutboxWorker>(OutboxWorker::Setup{.store = store_,
                                                                     .repository = repository_,
                                                                     .projectId = kProject,
                                                                     .uid = kUid,
                                                                     .owner = owner,
                                                                     .isCurrent = [this] { return current_; },
                                                                     .scheduler = &scheduler_,
                                                                     .maxDeliveries = maxDeliveries});
    worker->start();
    return worker;
  }
  // Stamped with the fake clock, the one the worker's leases and retries are measured by.
  void enqueue(const ChatOperation& op) { run(store_->enqueue(op, scheduler_.now())); }
  OutboxRows rows() { return run(store_->read(kProject, kUid)); }
  bool settle(const std::function<bool()>& done) {
    // Runs the scheduler's due work on each turn without waiting for later timers; a test moves
    // the clock itself with advance or runUntil.
    return pumpUntil(done, [this] { scheduler_.runUntilIdle(); });
  }
  // Fake time passing in steps of 10 s; after each, a read through the database's one worker lets the
  // answers of the statements before it (a lease renewal's) arrive first.
  void passSeconds(int seconds) {
    // Steps of 10 seconds stay well below the 45-second lease, so a renewal is written before the
    // lease could lapse. The time is rounded up to whole steps: 25 would pass 30.
    for (int passed = 0; passed < seconds; passed += 10) {
      scheduler_.advance(10s);
      rows();
      quiesce();
    }
  }
  // Lets in-flight work finish: waits until the rows stop changing for a few turns.
  void quiesce() {
    // A fixed number of turns, for places where nothing more should happen and there is no
    // condition to wait for.
    for (int i = 0; i < 40; ++i) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
      scheduler_.runUntilIdle();
    }
  }

  // Declared before store_, which opens its file in here. Members are destroyed in reverse order,
  // so the store goes before the folder is removed.
  QTemporaryDir dir_;
  base::FakeScheduler scheduler_;
  std::shared_ptr<OutboxDatabase> store_;
  std::shared_ptr<ScriptedRepository> repository_;
  bool current_ = true;
};

// A video of 500 MB picked from a file in `circle`; its operation id is id(tag).
ChatOperation videoUpload(const QString& circle, const QString& tag) {
  ChatOperation op;
  op.projectId = kProject;
  op.uid = kUid;
  op.circleId = circle;
  // A message id of its own, unlike textMessage. videoUpload("c1", "u") belongs to message
  // id("mu"), and a text behind it in the circle waits because of its place there.
  op.messageId = id("m" + tag);
  op.operationId = id(tag);
  op.kind = ChatOperationKind::upload;
  op.item = PendingMedia{.mediaId = id(tag),
                         .kind = MediaKind::video,
                         .extension = "mp4",
                         .contentType = "video/mp4",
                         .bytes = 500LL * 1000 * 1000,
                         .source = MediaSourceKind::file,
                         .path = "/home/member/clip.mp4"};
  return op;
}

TEST(OutboxPolicy, RetryDelayDoublesUpToSixtyFourSeconds) {
  // The delay is 2 to the power of the attempts, in seconds: 5 gives 32 and 6 gives 64, where it
  // stops. A negative count is treated as 0, and 40 shows that the cap holds where the plain power
  // would no longer fit in an int.
  const std::pair<int, int> cases[] = {{-1, 1}, {0, 1}, {1, 2}, {2, 4}, {5, 32}, {6, 64}, {7, 64}, {40, 64}};
  for (auto [attempts, seconds] : cases)
    EXPECT_EQ(OutboxPolicy::retryDelay(attempts).count(), seconds) << attempts;
}

TEST_F(OutboxWorkerTest, OfflineTextIsRetriedWithGrowingWaitsAndDeliveredOnce) {
  using O = ScriptedRepository::Outcome;
  repository_->script = {O::network, O::network, O::network, O::network, O::network, O::network, O::network};
  enqueue(textMessage("c1", "a", "written offline"));
  auto worker = startWorker();
  std::vector<qint64> waits;
  for (int i = 0; i < 7; ++i) {
    // Waits for the timer as well as the row. The row can already be queued again before the
    // worker has set its timer, and runUntil would then have nothing to run to.
    ASSERT_TRUE(settle([&] {
      const OutboxRows r = rows();
      return r.size() == 1 && r[0].retryAt && r[0].attempts == i + 1 && r[0].status == OutboxStatus::queued &&
             scheduler_.has(QStringLiteral("outbox.retry"));
    }));
    const OutboxRows r = rows();
    EXPECT_EQ(r[0].failureCode, QStringLiteral("network"));
    waits.push_back(scheduler_.now().secsTo(*r[0].retryAt));
    ASSERT_TRUE(scheduler_.runUntil(QStringLiteral("outbox.retry")));
  }
  // The claim counts the attempt before the failure is handled, so the first wait is for 1
  // attempt, 2 seconds, and not for 0. The seventh would be 128 and is capped at 64. Seven network
  // failures do not end in failed.
  EXPECT_EQ(waits, (std::vector<qint64>{2, 4, 8, 16, 32, 64, 64}));
  ASSERT_TRUE(settle([&] { return rows().isEmpty(); }));
  EXPECT_EQ(repository_->applied, QStringList{id("a")});
  run(worker->close());
}

TEST_F(OutboxWorkerTest, UnknownFailsFiveTimesAndConflictAtOnceWhileOtherCirclesGoOn) {
  using O = ScriptedRepository::Outcome;
  repository_->script = {O::unknown, O::unknown, O::unknown, O::unknown, O::unknown};
  enqueue(textMessage("c1", "a", "one"));
  auto worker = startWorker();
  ASSERT_TRUE(settle([&] {
    // Moves the clock to the next retry on each turn, so the waits between the five tries pass
    // without a loop of their own.
    scheduler_.runUntil(QStringLiteral("outbox.retry"));
    const OutboxRows r = rows();
    return r.size() == 1 && r[0].status == OutboxStatus::failed;
  }));
  EXPECT_EQ(rows()[0].attempts, 5);
  EXPECT_EQ(rows()[0].failureCode, QStringLiteral("unknown"));

  // The single conflict goes to whichever apply comes first, so b has to be claimed first. It is,
  // being the oldest row once a is discarded. The script is then empty and d succeeds.
  repository_->script = {O::conflict};
  run(store_->discardMessage(kProject, kUid, "c1", id("a")));
  enqueue(textMessage("c2", "b", "conflicts"));
  enqueue(textMessage("c2", "c", "waits behind it"));
  enqueue(textMessage("c3", "d", "goes on"));
  worker->wake();
  ASSERT_TRUE(settle([&] { return repository_->applied.contains(id("d")); }));
  quiesce();
  const OutboxRows r = rows();
  ASSERT_EQ(r.size(), 2);
  EXPECT_EQ(r[0].status, OutboxStatus::failed);
  EXPECT_EQ(r[0].attempts, 1);
  EXPECT_EQ(r[0].failureCode, QStringLiteral("conflict"));
  EXPECT_EQ(r[1].status, OutboxStatus::queued);
  // Zero attempts shows that c was never claimed behind the failed b, not that it was tried and
  // put back.
  EXPECT_EQ(r[1].attempts, 0);
  EXPECT_FALSE(repository_->applied.contains(id("c")));
  run(worker->close());
}

TEST_F(OutboxWorkerTest, ApplyThatHangsForTwentySecondsIsANetworkFailure) {
  using O = ScriptedRepository::Outcome;
  repository_->script = {O::hang};
  enqueue(textMessage("c1", "a", "slow"));
  auto worker = startWorker();
  // The call must have reached the backend before the clock moves, or the 19 seconds would pass
  // before its time limit had started.
  ASSERT_TRUE(settle([&] { return repository_->calls == 1; }));
  quiesce();
  EXPECT_EQ(rows()[0].status, OutboxStatus::sending);
  scheduler_.advance(19s);
  quiesce();
  EXPECT_EQ(rows()[0].status, OutboxStatus::sending);
  // The 20th second ends the wait. The row goes back to queued with the network code and the
  // 2-second wait of a first attempt.
  scheduler_.advance(1s);
  ASSERT_TRUE(settle([&] {
    return rows()[0].status == OutboxStatus::queued && scheduler_.has(QStringLiteral("outbox.retry"));
  }));
  EXPECT_EQ(rows()[0].failureCode, QStringLiteral("network"));
  EXPECT_EQ(scheduler_.now().secsTo(*rows()[0].retryAt), 2);
  ASSERT_TRUE(scheduler_.runUntil(QStringLiteral("outbox.retry")));
  ASSERT_TRUE(settle([&] { return rows().isEmpty(); }));
  // The first call is still hanging here, so this single entry comes from the second try, which
  // met an empty script.
  EXPECT_EQ(repository_->applied, QStringList{id("a")});
  run(worker->close());
}

TEST_F(OutboxWorkerTest, PerCircleOrderAndEnqueueDuringADrain) {
  for (const char* tag : {"a", "b", "c"})
    enqueue(textMessage("c1", tag, tag));
  enqueue(textMessage("c2", "x", "x"));
  auto worker = startWorker();
  ASSERT_TRUE(settle([&] { return !repository_->applied.isEmpty(); }));
  // Added once the worker has begun to deliver, so it has to be picked up without overtaking b or
  // c.
  enqueue(textMessage("c1", "d", "late"));
  worker->wake();
  ASSERT_TRUE(settle([&] { return rows().isEmpty() && repository_->applied.size() == 5; }));
  QStringList circle1;
  // x is left out because its place among the messages of c1 is not fixed; order holds within a
  // circle.
  for (const QString& op : repository_->applied)
    if (op != id("x"))
      circle1 << op;
  EXPECT_EQ(circle1, (QStringList{id("a"), id("b"), id("c"), id("d")}));
  run(worker->close());
}

TEST_F(OutboxWorkerTest, ClosingReleasesTheLeaseAndALateEndChangesNothing) {
  using O = ScriptedRepository::Outcome;
  repository_->script = {O::hang};
  enqueue(textMessage("c1", "a", "in flight"));
  auto worker = startWorker();
  ASSERT_TRUE(settle([&] { return repository_->calls == 1; }));
  current_ = false;  // signed out
  // Once close has finished, the lease is given back even though the send has not ended, so the
  // row is free at once instead of after 45 seconds.
  run(worker->close());
  EXPECT_EQ(rows()[0].status, OutboxStatus::queued);
  EXPECT_EQ(rows()[0].leaseOwner, std::nullopt);
  // 30 seconds is past the 20-second limit of a send. On an open worker this would have recorded a
  // network failure.
  scheduler_.advance(30s);  // the abandoned send's time limit passes on a closed worker
  quiesce();
  EXPECT_EQ(rows()[0].status, OutboxStatus::queued);
  EXPECT_EQ(rows()[0].failureCode, std::nullopt);

  current_ = true;  // the same member again: a new worker with a new owner delivers it
  auto next = startWorker(QStringLiteral("worker2"));
  ASSERT_TRUE(settle([&] { return rows().isEmpty(); }));
  EXPECT_EQ(repository_->applied, QStringList{id("a")});
  run(next->close());
}

TEST_F(OutboxWorkerTest, SleepsUntilTheEarliestLeaseOrRetryEnds) {
  enqueue(textMessage("c1", "a", "leased elsewhere"));
  // Leases the row to an owner that is not running here, so the worker finds nothing to claim and
  // can only wait.
  run(store_->claim(kProject, kUid, "another-run", scheduler_.now()));
  auto worker = startWorker();
  ASSERT_TRUE(settle([&] { return scheduler_.has(QStringLiteral("outbox.retry")); }));
  const auto pending = scheduler_.pending(QStringLiteral("outbox.retry"));
  ASSERT_EQ(pending.size(), 1u);
  // The time counts from the scheduler's start. The clock has not moved since the claim, so the
  // timer stands at the end of that lease, 45 seconds.
  EXPECT_EQ(pending[0].at, std::chrono::milliseconds(45s));
  EXPECT_TRUE(repository_->applied.isEmpty());
  ASSERT_TRUE(scheduler_.runUntil(QStringLiteral("outbox.retry")));
  ASSERT_TRUE(settle([&] { return rows().isEmpty(); }));
  EXPECT_EQ(repository_->applied, QStringList{id("a")});
  run(worker->close());
}

TEST_F(OutboxWorkerTest, ALongUploadHoldsNoTextOfAnotherCircleAndKeepsItsLease) {
  repository_->uploads.hold();
  enqueue(videoUpload("c1", "u"));
  enqueue(textMessage("c1", "a", "the video's message waits for it"));
  enqueue(textMessage("c2", "b", "sent meanwhile"));
  enqueue(textMessage("c2", "c", "and after it"));
  auto worker = startWorker();
  // c1 is held by the running upload, so a waits, while c2 sends b and c in their order.
  ASSERT_TRUE(settle([&] { return repository_->applied == QStringList({id("b"), id("c")}); }));

  // Two minutes into the upload: its lease was renewed, so no claim takes the row meanwhile.
  passSeconds(120);
  OutboxRows r = rows();
  ASSERT_EQ(r.size(), 2);
  EXPECT_EQ(r[0].status, OutboxStatus::sending);
  // 120 seconds is more than two leases long. A single attempt under the same owner means the row
  // was kept by renewals and not claimed anew.
  EXPECT_EQ(r[0].attempts, 1);
  EXPECT_EQ(r[0].leaseOwner, QStringLiteral("worker1"));
  EXPECT_GT(*r[0].leaseUntil, scheduler_.now());
  EXPECT_EQ(r[1].status, OutboxStatus::queued);
  // Nothing at all can be claimed: u is leased and a stands behind it.
  EXPECT_FALSE(run(store_->claim(kProject, kUid, "another-run", scheduler_.now())));
  EXPECT_EQ(repository_->uploadsStarted, QStringList{id("u")});

  repository_->uploads.open();
  ASSERT_TRUE(settle([&] { return rows().isEmpty(); }));
  EXPECT_EQ(repository_->applied, QStringList({id("b"), id("c"), id("u"), id("a")}));
  // With no delivery left, the renewal timer must be gone too, or it would go on firing for rows
  // that no longer exist.
  EXPECT_FALSE(scheduler_.has(QStringLiteral("outbox.lease-renewal")));
  run(worker->close());
}

TEST_F(OutboxWorkerTest, AtMostTheLimitOfCirclesAreDeliveredSideBySide) {
  repository_->uploads.hold();
  enqueue(videoUpload("c1", "u"));
  enqueue(videoUpload("c2", "v"));
  enqueue(videoUpload("c3", "w"));
  enqueue(textMessage("c4", "a", "waits for a free slot"));
  auto worker = startWorker(QStringLiteral("worker1"), 2);
  // Both slots are taken by uploads that cannot end yet. w and the text a stay queued although
  // their own circles are free, which shows that the limit and not the circle order holds them.
  ASSERT_TRUE(settle([&] { return repository_->uploadsStarted.size() == 2; }));
  quiesce();
  EXPECT_EQ(repository_->uploadsStarted, QStringList({id("u"), id("v")}));
  EXPECT_TRUE(repository_->applied.isEmpty());
  EXPECT_EQ(rows()[2].status, OutboxStatus::queued);

  repository_->uploads.open();
  ASSERT_TRUE(settle([&] { return rows().isEmpty(); }));
  EXPECT_EQ(repository_->uploadsStarted, QStringList({id("u"), id("v"), id("w")}));
  // Only the number is compared, as deliveries side by side may end in a different order than they
  // began.
  EXPECT_EQ(repository_->applied.size(), 4);
  run(worker->close());
}

// Signing out and in again during a long upload: the closing worker stops renewing and returns the row, its
// successor leases it and keeps it, and the first upload's late end changes nothing.
TEST_F(OutboxWorkerTest, ClosingDuringALongUploadHandsTheRowToTheNextWorker) {
  repository_->uploads.hold();
  enqueue(videoUpload("c1", "u"));
  auto worker = startWorker();
  ASSERT_TRUE(settle([&] { return repository_->uploadsStarted.size() == 1; }));
  // Less than one lease and the row is still held, so its return to queued below comes from the
  // close.
  passSeconds(40);
  current_ = false;
  run(worker->close());
  EXPECT_FALSE(scheduler_.has(QStringLiteral("outbox.lease-renewal")));
  EXPECT_EQ(rows()[0].status, OutboxStatus::queued);
  EXPECT_EQ(rows()[0].leaseOwner, std::nullopt);

  current_ = true;
  auto next = startWorker(QStringLiteral("worker2"));
  // The second start comes from the new worker. The first upload is still waiting in the backend,
  // so two are now open for one row.
  ASSERT_TRUE(settle([&] { return repository_->uploadsStarted.size() == 2; }));
  // Longer than a lease, so worker2 still owning the row depends on its own renewals. The attempts
  // are 2: one claim by each worker.
  passSeconds(60);
  EXPECT_EQ(rows()[0].leaseOwner, QStringLiteral("worker2"));
  EXPECT_EQ(rows()[0].attempts, 2);

  repository_->uploads.open();  // both uploads end, the closed worker's first
  ASSERT_TRUE(settle([&] { return rows().isEmpty(); }));
  // The backend notes both ends, so u stands there twice. What matters is that the outbox is empty
  // and the closed worker's late end did not disturb the row.
  EXPECT_EQ(repository_->applied, QStringList({id("u"), id("u")}));
  run(next->close());
}

}  // namespace
}  // namespace larkspan
