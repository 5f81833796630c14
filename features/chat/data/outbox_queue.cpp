/*
 * Provides an outbox count fixed at zero, with nothing to purge.
 */
#include "features/chat/data/outbox_queue.h"

namespace larkspan {

QCoro::Task<void> OutboxQueue::purge(QString) {
  co_return;
}

const state::NotifierProvider<OutboxQueue> outboxQueueProvider{"outboxQueueProvider"};

}  // namespace larkspan
