#pragma once

#include "platform/base/fake_scheduler.h"
#include "platform/state/provider_container.h"

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace state::testing {

// A container on a fake clock.
struct ContainerFixture {
  explicit ContainerFixture(std::vector<Override> overrides = {})
      : scheduler(std::make_shared<base::FakeScheduler>()), container(scheduler, std::move(overrides)) {}

  std::shared_ptr<base::FakeScheduler> scheduler;
  ProviderContainer container;
};

// A call that the test completes by hand: what a fake repository hands out, so a test decides when (and how)
// an awaited backend call ends.
template <class T>
class Deferred {
 public:
  // The coroutine owns a share of the state: the Deferred itself may move or go while it waits.
  QCoro::Task<T> wait() const { return waitOn(state_); }

  void complete(T value) {
    state_->value = std::move(value);
    resume();
  }
  void fail(std::exception_ptr error) {
    state_->error = std::move(error);
    resume();
  }
  bool isWaiting() const { return static_cast<bool>(state_->waiter); }

 private:
  struct State {
    std::optional<T> value;
    std::exception_ptr error;
    std::coroutine_handle<> waiter;
  };
  // Not an aggregate: g++ 12 destroys an aggregate temporary in a co_await expression twice.
  class Awaiter {
   public:
    explicit Awaiter(State* state) : state_(state) {}
    bool await_ready() const noexcept { return state_->value || state_->error; }
    void await_suspend(std::coroutine_handle<> handle) const { state_->waiter = handle; }
    void await_resume() const noexcept {}

   private:
    State* state_;
  };

  static QCoro::Task<T> waitOn(std::shared_ptr<State> state) {
    co_await Awaiter(state.get());
    if (state->error)
      std::rethrow_exception(state->error);
    co_return *state->value;
  }

  void resume() {
    if (auto waiter = std::exchange(state_->waiter, nullptr))
      waiter.resume();
  }

  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// An ordinary (retryable) failure.
struct NetworkDown : std::runtime_error {
  NetworkDown() : std::runtime_error("network down") {}
};

inline std::exception_ptr networkDown() {
  return std::make_exception_ptr(NetworkDown());
}

}  // namespace state::testing
