/*
 * Lets a coroutine co_await the first answer of a callback stream. The awaiter lives in the
 * coroutine frame of firstValue, while the answer, subscription and waiting handle sit in a block
 * shared with the stream's callbacks. Listening starts in await_ready, so a stream that answers
 * during listen does not suspend the coroutine at all.
 */
#pragma once

#include "platform/base/failure.h"
#include "platform/state/stream.h"

#include <qcoro/qcorotask.h>
#include <QCoreApplication>
#include <QPointer>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>

namespace larkspan {

// The first value a stream delivers (or its first failure); the subscription ends as soon as it has
// answered. The waiting coroutine resumes in a later event-loop turn, never inside the source's callback.
template <class T>
class FirstValue {
 public:
  explicit FirstValue(state::Stream<T> stream)
      : stream_(std::move(stream)), shared_(std::make_shared<Shared>()) {}

  bool await_ready() {
    auto shared = shared_;
    shared->subscription = stream_.listen(state::StreamObserver<T>{
        .onData = [shared](T value) { shared->settle(std::move(value), nullptr); },
        .onError = [shared](std::exception_ptr error) { shared->settle(std::nullopt, std::move(error)); },
        .onDone =
            [shared] {
              shared->settle(std::nullopt, std::make_exception_ptr(base::Failure(
                                               QStringLiteral("The stream ended without a value."))));
            },
    });
    return shared->settled;
  }

  void await_suspend(std::coroutine_handle<> waiter) { shared_->waiter = waiter; }

  T await_resume() {
    // Cancelled before the rethrow, so a failure ends the subscription too. The value is moved
    // out, so an instance can be awaited only once.
    shared_->subscription.cancel();
    if (shared_->error)
      std::rethrow_exception(shared_->error);
    return std::move(*shared_->value);
  }

 private:
  struct Shared {
    state::StreamSubscription subscription;
    std::optional<T> value;
    std::exception_ptr error;
    bool settled = false;
    std::coroutine_handle<> waiter;

    // The first outcome wins; later values, or the end after a value, are dropped, so the waiter
    // is never resumed twice. Without a waiter the answer is only stored.
    void settle(std::optional<T> v, std::exception_ptr e) {
      if (settled)
        return;
      settled = true;
      value = std::move(v);
      error = std::move(e);
      if (waiter) {
        const auto resume = waiter;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [resume] { resume.resume(); }, Qt::QueuedConnection);
      }
    }
  };

  state::Stream<T> stream_;
  std::shared_ptr<Shared> shared_;
};

template <class T>
QCoro::Task<T> firstValue(state::Stream<T> stream) {
  FirstValue<T> first(std::move(stream));
  co_return co_await first;
}

}  // namespace larkspan
