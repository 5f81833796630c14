#pragma once

#include "platform/state/notifier_provider.h"

#include <QString>

#include <qcoro/qcorotask.h>

namespace larkspan {

// The outbox's queue of sends made while offline, and the owner of its delivery worker. Its state is the
// number of queued operations. Until the outbox database exists nothing is ever queued.
class OutboxQueue final : public state::Notifier<int> {
 public:
  // Drops every queued operation and stored media of the uid in the current project.
  QCoro::Task<void> purge(QString uid);

 protected:
  int build() override { return 0; }
};

// Keep-alive; the router keeps it alive for the application's whole life.
extern const state::NotifierProvider<OutboxQueue> outboxQueueProvider;

}  // namespace larkspan
