/*
 * Runs delayed callbacks on Qt single-shot timers and gives timer ids printable names. Cancelling
 * does not stop the timer: the handle and the timer's lambda share a flag, and clearing it turns
 * the later timeout into a no-op.
 */
#include "platform/firebase/firestore/util/scheduler.h"

#include <QTimer>

namespace fb::firestore {

const char* timerName(TimerId id) {
  switch (id) {
    case TimerId::ListenBackoff:
      return "listen-backoff";
    case TimerId::WriteBackoff:
      return "write-backoff";
    case TimerId::OnlineStateTimeout:
      return "online-state-timeout";
    case TimerId::TransactionRetry:
      return "transaction-retry";
      return "listen-idle";
  }
  return "?";
}

namespace {

class QtDelayedOperation final : public DelayedOperation {
 public:
  QtDelayedOperation(std::chrono::milliseconds delay, std::function<void()> callback) {
    // The lambda holds its own reference to the flag instead of this, so it may outlive the
    // handle.
    QTimer::singleShot(delay, [alive = alive_, cb = std::move(callback)] {
      if (*alive) {
        *alive = false;
        // Nothing is touched after this call, so the callback may destroy its own handle.
        cb();
      }
    });
  }
  ~QtDelayedOperation() override { *alive_ = false; }
  void cancel() override { *alive_ = false; }

 private:
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

// The id is ignored here; the caller must keep the handle, since destroying it drops the callback.
std::unique_ptr<DelayedOperation> QtScheduler::schedule(TimerId, std::chrono::milliseconds delay,
                                                        std::function<void()> callback) {
  return std::make_unique<QtDelayedOperation>(delay, std::move(callback));
}

}  // namespace fb::firestore
