#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace larkspan {

// The uids of deleted accounts whose outbox purge on this device failed, kept across restarts so that the
// deleted account's queued writes do not stay on disk: the next start purges them again. UI thread.
class DeferredOutboxPurges {
 public:
  virtual ~DeferredOutboxPurges() = default;

  virtual QStringList pending() const = 0;
  // A uid is kept once. Fails with std::runtime_error when the record cannot be written.
  virtual void add(const QString& uid) = 0;
  virtual void remove(const QString& uid) = 0;
};

// Runs `purge` for every pending uid, in order, and forgets each one that succeeded; a uid whose purge fails
// again stays for the next start. Never fails.
QCoro::Task<void> retryDeferredOutboxPurges(std::shared_ptr<DeferredOutboxPurges> purges,
                                            std::function<QCoro::Task<void>(QString uid)> purge);

}  // namespace larkspan
