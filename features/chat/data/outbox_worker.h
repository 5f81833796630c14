#pragma once

#include "features/chat/domain/chat_repository.h"
#include "features/chat/domain/outbox_store.h"
#include "platform/base/scheduler.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace larkspan {

// Delivers the queued operations of one account (project id and uid), one at a time: lease a circle head,
// hand it to the repository, acknowledge or record the failure. Per circle the order of enqueueing holds; a
// failed row stops its circle, other circles go on.
//
//   idle --wake/watch/timer--> draining --nothing to lease--> schedule timer --> idle
//     ^                           |  store error
//     +------ 5 s storage retry --+
//   close: stops, releases this owner's rows; a delivery under way finishes but changes no row.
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
  QCoro::Task<void> deliver(PendingChatOperation row);
  QCoro::Task<void> send(ChatOperation operation);
  QCoro::Task<void> schedule();
  void storageRetry();
  void wakeAfter(base::Duration delay, const QString& name);

  Setup setup_;
  state::StreamSubscription subscription_;
  base::ScheduledTask timer_;
  bool subscribed_ = false;
  bool closed_ = false;
  bool draining_ = false;
  bool again_ = false;
};

}  // namespace larkspan
