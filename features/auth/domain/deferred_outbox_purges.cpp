#include "features/auth/domain/deferred_outbox_purges.h"

#include <exception>

namespace larkspan {

QCoro::Task<void> retryDeferredOutboxPurges(std::shared_ptr<DeferredOutboxPurges> purges,
                                            std::function<QCoro::Task<void>(QString uid)> purge) {
  const QStringList uids = purges->pending();
  for (const QString& uid : uids) {
    bool purged = false;
    try {
      co_await purge(uid);
      purged = true;
    } catch (...) {
      // Kept for the next start.
    }
    if (!purged)
      continue;
    try {
      purges->remove(uid);
    } catch (...) {
      // A purge that runs once more finds nothing to remove.
    }
  }
}

}  // namespace larkspan
