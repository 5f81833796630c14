#pragma once

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

namespace fb::firestore {

// Every delayed operation of the client has a name, so a test can run its manual scheduler "until the listen
// backoff" without sleeping.
enum class TimerId {
  ListenBackoff,       // reconnecting the Listen stream after a failure
  WriteBackoff,        // resending the head of the write queue after a transient failure
  OnlineStateTimeout,  // giving up on "unknown" and reporting offline while a first connection hangs
  TransactionRetry,    // the next attempt of a contended transaction
};

const char* timerName(TimerId id);

// A scheduled operation; destroying or cancelling it before it ran drops it.
class DelayedOperation {
 public:
  virtual ~DelayedOperation() = default;
  virtual void cancel() = 0;
};

// Runs delayed work on the thread that owns the client. Implementations: QtScheduler (real time) and the
// manual scheduler of the test library. Callbacks never run after the returned handle was cancelled or
// destroyed.
class Scheduler {
 public:
  virtual ~Scheduler() = default;
  virtual std::unique_ptr<DelayedOperation> schedule(TimerId id, std::chrono::milliseconds delay,
                                                     std::function<void()> callback) = 0;
};

class QtScheduler final : public Scheduler {
 public:
  std::unique_ptr<DelayedOperation> schedule(TimerId id, std::chrono::milliseconds delay,
                                             std::function<void()> callback) override;
};

}  // namespace fb::firestore
