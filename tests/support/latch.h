#pragma once

#include <coroutine>
#include <vector>

namespace larkspan::testing {

// A point where a double's call waits until the test opens it.
class Latch {
 public:
  void hold() { open_ = false; }
  void open() {
    open_ = true;
    auto waiters = std::move(waiters_);
    for (auto handle : waiters)
      handle.resume();
  }
  bool holding() const { return !waiters_.empty(); }
  auto wait() {
    struct Awaiter {
      Latch* latch;
      bool await_ready() const { return latch->open_; }
      void await_suspend(std::coroutine_handle<> handle) { latch->waiters_.push_back(handle); }
      void await_resume() const {}
    };
    return Awaiter{this};
  }

 private:
  bool open_ = true;
  std::vector<std::coroutine_handle<>> waiters_;
};

}  // namespace larkspan::testing
