#pragma once

#include "features/chat/domain/chat_repository.h"
#include "features/chat/domain/outbox_store.h"
#include "platform/base/scheduler.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <set>

namespace larkspan {

// Delivers the queued operations of one account (project id and uid): lease a circle head, hand it to the
// repository, acknowledge or record the failure. Per circle the order of enqueueing holds (the store leases
// only a circle's first row, and the next only after it was acknowledged); a failed row stops its circle.
// Circles are independent: up to maxDeliveries heads of different circles are delivered side by side, so a
// text in one circle does not wait behind a long upload in another.
//
//   idle --wake/watch/timer--> draining --claims up to the limit, each a delivery of its own-->
//     ^        |  nothing to lease: schedule timer             a delivery ends: wake (its slot and
//     |        |  store error: 5 s storage retry               its circle's next row)
//     +--------+
//   close: stops, releases this owner's rows; a delivery under way finishes but changes no row.
//
// Leases: while any delivery runs, the leases of this owner's rows are renewed every 15 s, so an upload that
// outlasts its 45 s lease is not leased again meanwhile; renewal stops with the last delivery or at close.
//
// Retries: network always (2, 4 ... 64 s), unknown until the 5th lease, every other kind marks the row
// failed. A create, edit or delete is abandoned after 20 s as a network failure (a later attempt finds its
// operation record); uploads bound their own requests. UI thread only.
class OutboxWorker : public std::enable_shared_from_this<OutboxWorker> {
 public:
  struct Setup {
    std::shared_ptr<OutboxStore> store;
    std::shared_ptr<ChatRepository> repository;
    QString projectId;
    QString uid;
    QString owner;                    // the lease owner id, fresh per worker
    std::function<bool()> isCurrent;  // true while the queue still serves this uid
    base::Scheduler* scheduler = nullptr;
    base::Duration sendTimeout = std::chrono::seconds(20);
    int maxDeliveries = 4;  // circles delivered side by side, at least 1
  };

  explicit OutboxWorker(Setup setup);

  const QString& owner() const { return setup_.owner; }
  bool active() const;

  // Subscribes to the store's rows and wakes.
  void start();
  // Starts a drain, or asks the running one for another pass.
  void wake();
  // Stops for good and returns this owner's leased rows.
  QCoro::Task<void> close();

 private:
  QCoro::Task<void> drain();
  bool hasRoom() const;
  // Runs one leased row's delivery beside the others; its end wakes the worker.
  QCoro::Task<void> launch(PendingChatOperation row);
  QCoro::Task<void> deliver(PendingChatOperation row);
  QCoro::Task<void> send(ChatOperation operation);
  QCoro::Task<void> schedule();
  void renewLater();
  QCoro::Task<void> renew();
  void storageRetry();
  void wakeAfter(base::Duration delay, const QString& name);

  Setup setup_;
  state::StreamSubscription subscription_;
  base::ScheduledTask timer_;
  base::ScheduledTask renewal_;
  std::set<qint64> delivering_;  // sequences of the rows being delivered
  bool subscribed_ = false;
  bool closed_ = false;
  bool draining_ = false;
  bool again_ = false;
};

}  // namespace larkspan
