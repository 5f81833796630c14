/*
 * Keeps one outbox worker running for the signed-in account. build() listens to the connection
 * uid, and use() swaps the worker whenever that uid changes. The state is a constant 0, so callers
 * work through the notifier's wake() and purge() instead of watching a value.
 */
#include "features/chat/domain/outbox_queue.h"

#include "core/firebase/firebase_providers.h"
#include "core/ids/client_id.h"
#include "features/chat/data/outbox_worker.h"
#include "features/chat/domain/chat_providers.h"
#include "features/invites/domain/membership_providers.h"

namespace larkspan {

OutboxQueue::~OutboxQueue() {
  stop();
}

int OutboxQueue::build() {
  ref().onDispose([this] { stop(); });
  ref().listen(connectionUidProvider,
               [this](const std::optional<QString>*, const std::optional<QString>& next) { use(next); },
               {.fireImmediately = true});
  return 0;
}

// The same uid with a running worker changes nothing, but after purge() has stopped the worker the
// same uid starts a new one.
void OutboxQueue::use(const std::optional<QString>& uid) {
  if (uid == uid_ && worker_)
    return;
  stop();
  uid_ = uid;
  if (!uid)
    return;
  auto repository = ref().read(chatRepositoryProvider);
  if (!repository)
    return;  // no backend to deliver to
  auto store = ref().read(outboxStoreProvider);
  const QString served = *uid;
  auto live = liveness();
  // isCurrent turns false when the notifier is disposed or another uid takes over, which tells a
  // worker still draining that its account is no longer served. Each worker gets its own owner id.
  worker_ = std::make_shared<OutboxWorker>(OutboxWorker::Setup{
      .store = std::move(store),
      .repository = std::move(repository),
      .projectId = ref().read(firebaseProjectIdProvider),
      .uid = served,
      .owner = newClientId(),
      .isCurrent = [this, live, served] { return live && uid_ == served; },
      .scheduler = &ref().scheduler(),
  });
  worker_->start();
}

void OutboxQueue::stop() {
  if (auto worker = std::exchange(worker_, nullptr))
    worker->close();  // not awaited; a drain under way keeps the worker alive
}

void OutboxQueue::wake() {
  if (worker_)
    worker_->wake();
}

// The worker is told to close before the account's rows are removed; a worker that serves another
// uid keeps running.
QCoro::Task<void> OutboxQueue::purge(QString uid) {
  if (uid_ == uid)
    stop();
  auto store = ref().read(outboxStoreProvider);
  const QString projectId = ref().read(firebaseProjectIdProvider);
  co_await store->purgeAccount(projectId, uid);
}

const state::NotifierProvider<OutboxQueue> outboxQueueProvider{"outboxQueueProvider"};

}  // namespace larkspan
