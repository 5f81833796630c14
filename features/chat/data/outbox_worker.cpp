/*
 * Runs an account's outbox as a cycle of wakes: a wake drains the store by claiming rows and
 * launching a detached delivery for each, and a delivery's end wakes the worker again. When a
 * drain leaves slots free, it reads the rows and arms one timer for the earliest lease end or
 * retry time. The coroutines share plain flags and the set of running sequences without locks, so
 * state may change at a co_await, and active() is asked again afterwards because close() may have
 * run meanwhile.
 */
#include "features/chat/data/outbox_worker.h"

#include "features/chat/data/outbox_policy.h"
#include "features/chat/domain/chat_failure.h"

#include <coroutine>
#include <exception>
#include <set>

namespace larkspan {

namespace {

const QString kRetryTimer = QStringLiteral("outbox.retry");
const QString kStorageRetryTimer = QStringLiteral("outbox.storage-retry");
const QString kSendTimeoutTimer = QStringLiteral("outbox.send-timeout");
const QString kLeaseRenewalTimer = QStringLiteral("outbox.lease-renewal");
constexpr base::Duration kStorageRetryDelay = std::chrono::seconds(5);
// A third of the 45 s lease: one failed renewal still leaves time for the next.
constexpr base::Duration kLeaseRenewalInterval = std::chrono::seconds(15);

// Carries the end of the limit through the race as an exception, so failureOf can tell it from
// other errors.
struct SendTimedOut {};

// The first of a task's end and a time limit. The task is not cancelled by the limit: it runs on, and its
// end is ignored.
struct Race {
  bool settled = false;
  std::exception_ptr error;
  std::coroutine_handle<> waiter;
  base::ScheduledTask timer;

  void settle(std::exception_ptr outcome) {
    if (settled)
      return;
    settled = true;
    error = std::move(outcome);
    timer.cancel();
    // The handle is taken out before it is resumed, and settled is already set, so the loser of
    // the race returns above and resumes nothing.
    if (auto next = std::exchange(waiter, {}))
      next.resume();
  }
};

// Turns the task's end, good or bad, into a settle of the race. It shares ownership of the race,
// so a task that outlives the limit still has somewhere to report.
QCoro::Task<void> runInto(QCoro::Task<void> task, std::shared_ptr<Race> race) {
  std::exception_ptr error;
  try {
    co_await std::move(task);
  } catch (...) {
    error = std::current_exception();
  }
  race->settle(error);
}

struct RaceAwaiter {
  std::shared_ptr<Race> race;
  // A task that ended without suspending has settled the race already; suspending then would wait
  // for a resume that has passed.
  bool await_ready() const noexcept { return race->settled; }
  void await_suspend(std::coroutine_handle<> handle) { race->waiter = handle; }
  void await_resume() const {
    if (race->error)
      std::rethrow_exception(race->error);
  }
};

QCoro::Task<void> withTimeout(base::Scheduler& scheduler, base::Duration limit, QCoro::Task<void> task) {
  auto race = std::make_shared<Race>();
  // Armed before the task is watched, so that a task ending at once finds the timer to cancel.
  race->timer = scheduler.schedule(kSendTimeoutTimer, limit,
                                   [race] { race->settle(std::make_exception_ptr(SendTimedOut{})); });
  runInto(std::move(task), race);
  RaceAwaiter awaiter{race};
  co_await awaiter;
}

ChatFailure failureOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const ChatFailure& failure) {
    return failure;
  } catch (const SendTimedOut&) {
    return ChatFailure::sendTimedOut();
  } catch (...) {
    return ChatFailure::sendFailed();
  }
}

}  // namespace

OutboxWorker::OutboxWorker(Setup setup) : setup_(std::move(setup)) {}

bool OutboxWorker::active() const {
  return !closed_ && setup_.isCurrent();
}

void OutboxWorker::start() {
  if (closed_ || subscribed_)
    return;
  subscribed_ = true;
  // Weak, so the subscription the worker holds does not in turn keep the worker alive.
  std::weak_ptr<OutboxWorker> weak = weak_from_this();
  subscription_ = setup_.store->watch(setup_.projectId, setup_.uid)
                      .listen({.onData =
                                   [weak](const OutboxRows&) {
                                     if (auto self = weak.lock())
                                       self->wake();
                                   },
                               .onError =
                                   [weak](std::exception_ptr) {
                                     if (auto self = weak.lock())
                                       self->storageRetry();
                                   },
                               .onDone = {}});
  wake();
}

void OutboxWorker::wake() {
  if (!active())
    return;
  timer_.cancel();
  if (draining_) {
    // Two drains side by side could claim past the limit. The flag sends the running one round
    // again, so a wake during its co_await is not lost.
    again_ = true;
    return;
  }
  draining_ = true;
  drain();
}

QCoro::Task<void> OutboxWorker::drain() {
  auto self = shared_from_this();  // a drain keeps its worker
  bool storageFailed = false;
  try {
    do {
      again_ = false;
      while (active() && hasRoom()) {
        const QDateTime now = setup_.scheduler->now();
        std::optional<PendingChatOperation> row =
            co_await setup_.store->claim(setup_.projectId, setup_.uid, setup_.owner, now);
        if (!row)
          break;
        // If close() ran during the claim, its release may have come before this lease was taken,
        // so the row is handed back here.
        if (!active()) {
          co_await setup_.store->release(setup_.owner);
          draining_ = false;
          co_return;
        }
        // A head whose lease ran out under its own running delivery (renewals failed): that delivery
        // still settles it, and the claim has just renewed its lease.
        if (delivering_.contains(row->sequence))
          continue;
        // Not awaited: launch() enters the sequence in delivering_ before it first suspends, so
        // hasRoom() counts it on the next turn. With a limit of 4, the fourth launch ends the
        // loop.
        launch(std::move(*row));
      }
    } while (again_ && active() && hasRoom());
    // With every slot taken no timer is needed, since the end of a delivery wakes the worker.
    if (active() && hasRoom())
      co_await schedule();
  } catch (...) {
    storageFailed = true;
  }
  if (storageFailed)
    storageRetry();
  draining_ = false;
  // Catches a wake that came during schedule(), or a head it found deliverable. draining_ has to
  // be cleared first, or wake() would only set the flag again.
  if (again_ && active() && hasRoom())
    wake();
}

bool OutboxWorker::hasRoom() const {
  // A limit of 0 or less counts as 1; otherwise nothing could be delivered.
  return std::ssize(delivering_) < std::max(1, setup_.maxDeliveries);
}

QCoro::Task<void> OutboxWorker::launch(PendingChatOperation row) {
  auto self = shared_from_this();  // a delivery keeps its worker
  const qint64 sequence = row.sequence;
  delivering_.insert(sequence);
  if (!renewal_.isActive())
    renewLater();
  bool storageFailed = false;
  try {
    co_await deliver(std::move(row));
  } catch (...) {
    storageFailed = true;
  }
  // Freed before wake(), whose drain counts the running deliveries.
  delivering_.erase(sequence);
  if (delivering_.empty())
    renewal_.cancel();
  if (storageFailed)
    storageRetry();
  else
    wake();  // the freed slot, and the next row of this circle
}

QCoro::Task<void> OutboxWorker::deliver(PendingChatOperation row) {
  std::exception_ptr error;
  try {
    co_await send(row.operation);
    // After close() the lease has been given back and the row may belong to another owner, so a
    // late success is not recorded.
    if (active())
      co_await setup_.store->acknowledge(row.sequence, setup_.owner);
  } catch (...) {
    error = std::current_exception();
  }
  if (!error || !active())
    co_return;  // inactive: the row stays leased until released or its lease ends
  const ChatFailure failure = failureOf(error);
  std::optional<QDateTime> retryAt;
  // An unknown failure with attempts at 4 is retried after 16 s; at 5 retryAt stays empty, which
  // marks the row failed.
  if (failure.kind() == ChatFailureKind::network ||
      (failure.kind() == ChatFailureKind::unknown && row.attempts < OutboxPolicy::kUnknownAttempts))
    retryAt = setup_.scheduler->now().addSecs(OutboxPolicy::retryDelay(row.attempts).count());
  co_await setup_.store->fail(row.sequence, setup_.owner, chatFailureKindName(failure.kind()), retryAt);
}

QCoro::Task<void> OutboxWorker::send(ChatOperation operation) {
  if (operation.kind == ChatOperationKind::upload) {
    std::optional<QByteArray> bytes;
    // Bytes are read only for an item whose source is bytes; in other cases the repository gets an
    // empty optional.
    if (operation.item && operation.item->source == MediaSourceKind::bytes)
      bytes = co_await setup_.store->readBytes(setup_.projectId, setup_.uid, operation.item->mediaId);
    co_await setup_.repository->upload(operation, bytes);
    co_return;
  }
  QCoro::Task<void> apply = setup_.repository->apply(operation);
  co_await withTimeout(*setup_.scheduler, setup_.sendTimeout, std::move(apply));
}

QCoro::Task<void> OutboxWorker::schedule() {
  const OutboxRows rows = co_await setup_.store->read(setup_.projectId, setup_.uid);
  if (!active())
    co_return;
  std::set<QString> circles;
  std::optional<QDateTime> earliest;
  for (const PendingChatOperation& row : rows) {
    // Only the first row of a circle counts. A failed head still enters the set, so the rows
    // behind it arm no timer.
    if (!circles.insert(row.operation.circleId).second || row.status == OutboxStatus::failed ||
        delivering_.contains(row.sequence))
      continue;  // a head being delivered here wakes the worker when it ends
    // A leased head is due when its lease ends, even if it also has a retry time.
    const std::optional<QDateTime> due = row.leaseUntil ? row.leaseUntil : row.retryAt;
    if (!due) {
      again_ = true;  // deliverable now: the end of the drain wakes the worker
      co_return;
    }
    if (!earliest || *due < *earliest)
      earliest = due;
  }
  // A time already past gives a delay of 0. With no due head, no timer is armed.
  if (earliest)
    wakeAfter(base::Duration(std::max<qint64>(0, setup_.scheduler->now().msecsTo(*earliest))), kRetryTimer);
}

void OutboxWorker::renewLater() {
  std::weak_ptr<OutboxWorker> weak = weak_from_this();
  renewal_ = setup_.scheduler->schedule(kLeaseRenewalTimer, kLeaseRenewalInterval, [weak] {
    if (auto self = weak.lock())
      self->renew();
  });
}

QCoro::Task<void> OutboxWorker::renew() {
  auto self = shared_from_this();
  if (!active() || delivering_.empty())
    co_return;
  try {
    co_await setup_.store->renew(setup_.owner, setup_.scheduler->now());
  } catch (...) {
    // The next renewal tries again; a lease that still runs out is guarded in the drain.
  }
  // A launch during the await may have armed the timer already; a second one would overwrite its
  // handle.
  if (active() && !delivering_.empty() && !renewal_.isActive())
    renewLater();
}

void OutboxWorker::storageRetry() {
  if (active())
    wakeAfter(kStorageRetryDelay, kStorageRetryTimer);
}

void OutboxWorker::wakeAfter(base::Duration delay, const QString& name) {
  // Due rows and storage retries share this one timer, so the latest call replaces the earlier
  // wake.
  timer_.cancel();
  std::weak_ptr<OutboxWorker> weak = weak_from_this();
  timer_ = setup_.scheduler->schedule(name, delay, [weak] {
    if (auto self = weak.lock())
      self->wake();
  });
}

QCoro::Task<void> OutboxWorker::close() {
  // Set before the release is awaited, so a delivery or drain that resumes meanwhile sees active()
  // as false.
  closed_ = true;
  timer_.cancel();
  renewal_.cancel();
  subscription_.cancel();
  co_await setup_.store->release(setup_.owner);
}

}  // namespace larkspan
