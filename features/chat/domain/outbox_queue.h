#pragma once

#include "platform/state/notifier_provider.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace larkspan {

class OutboxWorker;

// The owner of the one outbox delivery worker, bound to the member gate: a new worker for each signed-in
// member, none while nobody is. Writers wake it after each enqueue, retry and discard. It keeps no state of
// its own (the state is always 0); the router keeps it alive for the application's whole life.
class OutboxQueue final : public state::Notifier<int> {
 public:
  ~OutboxQueue() override;

  // Wakes the current worker, if any.
  void wake();
  // Stops the worker when it serves uid, then removes every row and kept byte of uid in the current project.
  // The uid stays recorded, so the member gate's next value for it starts a new worker.
  QCoro::Task<void> purge(QString uid);

 protected:
  int build() override;

 private:
  void use(const std::optional<QString>& uid);
  void stop();

  std::shared_ptr<OutboxWorker> worker_;
  std::optional<QString> uid_;
};

extern const state::NotifierProvider<OutboxQueue> outboxQueueProvider;

}  // namespace larkspan
