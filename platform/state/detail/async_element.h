#pragma once

#include "platform/state/async_value.h"
#include "platform/state/detail/value_element.h"

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <memory>
#include <optional>

namespace state::detail {

// The value of future, stream and async notifier providers: AsyncValue<T>, with loading kept across builds
// and failures stored in the value.
template <class T>
class AsyncElement : public ValueElement<AsyncValue<T>> {
 public:
  using ValueElement<AsyncValue<T>>::ValueElement;

  // Data or a failure from the running build (or stream).
  void receiveData(T data) {
    this->succeeded();
    settle(AsyncValue<T>::data(std::move(data)));
  }
  void receiveFailure(const std::exception_ptr& error) { this->fail(error); }

  // A state written by the notifier itself.
  void receiveState(AsyncValue<T> next) {
    if (next.hasData() && !next.isLoading())
      this->succeeded();
    const bool settled = !next.isLoading();
    this->assign(std::move(next));
    if (settled)
      this->resumeSettleWaiters();
  }

  std::exception_ptr currentError() const override {
    const AsyncError* error = this->value_ ? this->value_->error() : nullptr;
    return error ? error->exception() : nullptr;
  }
  QString currentErrorOrigin() const override {
    const AsyncError* error = this->value_ ? this->value_->error() : nullptr;
    return error ? error->origin() : QString();
  }

 protected:
  // The build starts: loading, keeping what the reason keeps.
  void enterLoading(LoadingReason reason) {
    if (!this->value_) {
      this->assign(AsyncValue<T>::loading());
    } else if (reason != LoadingReason::Retry) {
      // A retry is already loading with its failure since it was scheduled.
      this->assign(this->value_->reloading(reason));
    }
  }

  void applyFailure(const AsyncError& error, bool retrying) override {
    const T* kept = this->value_ ? this->value_->value() : nullptr;
    auto failed = AsyncValue<T>::failure(error, kept ? std::optional<T>(*kept) : std::nullopt);
    if (retrying) {
      this->assign(failed.reloading(LoadingReason::Retry));
    } else {
      settle(std::move(failed));
    }
  }

  void startTask(QCoro::Task<T> task) {
    awaitBuild(std::move(task), this->life(), this->generation(), nullptr);
  }
  // As startTask, keeping `owner` (the notifier whose coroutine it is) alive until the task ends.
  void startTask(QCoro::Task<T> task, std::shared_ptr<void> owner) {
    awaitBuild(std::move(task), this->life(), this->generation(), std::move(owner));
  }

 private:
  void settle(AsyncValue<T> value) {
    this->assign(std::move(value));
    this->resumeSettleWaiters();
  }

  // The result lands only while its build is still the current one.
  static QCoro::Task<> awaitBuild(QCoro::Task<T> task, std::shared_ptr<ElementLife> life,
                                  std::uint64_t generation, std::shared_ptr<void> owner) {
    std::optional<T> data;
    std::exception_ptr error;
    try {
      data.emplace(co_await std::move(task));
    } catch (...) {
      error = std::current_exception();
    }
    if (!life->element || life->generation != generation)
      co_return;
    auto* element = static_cast<AsyncElement*>(life->element);
    if (error) {
      element->receiveFailure(error);
    } else {
      element->receiveData(std::move(*data));
    }
  }
};

// Suspends until an element's async value settles (or the element goes). It has a constructor on purpose: g++
// 12 destroys an aggregate-initialised temporary in a co_await expression twice.
class SettleAwaiter {
 public:
  explicit SettleAwaiter(ElementLife* life) : life_(life) {}
  bool await_ready() const noexcept { return life_->element == nullptr; }
  void await_suspend(std::coroutine_handle<> waiter) const { life_->element->addSettleWaiter(waiter); }
  void await_resume() const noexcept {}

 private:
  ElementLife* life_;  // kept alive by the awaiting coroutine
};

// The settled value of an async element: its data, or its failure rethrown. Waits through loading and
// pending retries. `reader`, when given, is told of a failure it passes on.
template <class T>
QCoro::Task<T> settledValue(std::shared_ptr<ElementLife> life, std::shared_ptr<ElementLife> reader,
                            KeepAliveLink hold) {
  for (;;) {
    auto* base = life->element;
    if (!base)
      throw DisposedError(life->name);
    auto& element = static_cast<ValueElement<AsyncValue<T>>&>(*base);
    const AsyncValue<T>& value = element.current();
    if (!value.isLoading()) {
      if (const AsyncError* error = value.error()) {
        if (reader && reader->element)
          reader->element->notePassedOn(error->exception(), error->origin());
        error->rethrow();
      }
      co_return *value.value();
    }
    co_await SettleAwaiter(life.get());
  }
}

// A watch through a future: the watcher rebuilds when a new load starts or a settled value is replaced, not
// when the load it is awaiting completes.
template <class T>
class FutureFilter final : public EdgeFilter {
 public:
  bool passes(const void* previous, const void* next) override {
    const auto* before = static_cast<const AsyncValue<T>*>(previous);
    const auto& after = *static_cast<const AsyncValue<T>*>(next);
    const bool wasLoading = before && before->isLoading();
    if (after.isLoading())
      return !wasLoading;
    return before && !wasLoading;
  }
};

}  // namespace state::detail
