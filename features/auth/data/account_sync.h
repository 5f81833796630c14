#pragma once

#include "platform/state/provider.h"

#include <qcoro/qcorotask.h>

#include <memory>

namespace larkspan {

// The sync of a verified account's records with the backend. Until account records are synced this keeps
// nothing to wait for: the latest sync is always complete.
class AccountSync {
 public:
  virtual ~AccountSync() = default;
  // Completes when the most recent sync has finished.
  virtual QCoro::Task<void> latestSync();
};

// Keep-alive; the router keeps it alive for as long as it lives.
extern const state::Provider<std::shared_ptr<AccountSync>> accountSyncProvider;

}  // namespace larkspan
