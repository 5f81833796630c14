#pragma once

#include <QTimer>

#include <coroutine>
#include <functional>
#include <optional>

namespace fb::firestore {

// Awaits a callback-style operation: start(resume) begins it and resume(value) continues the coroutine on a
// later turn of the event loop (so an operation may also answer inside start). Keep it in a named local, not
// a temporary of the co_await expression: g++ 12 destroys such temporaries twice.
template <typename T>
class CallbackAwaitable {
 public:
  using Resume = std::function<void(T)>;
  explicit CallbackAwaitable(std::function<void(Resume)> start) : start_(std::move(start)) {}

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) {
    start_([this, handle](T value) {
      result_.emplace(std::move(value));
      QTimer::singleShot(0, [handle] { handle.resume(); });
    });
  }
  T await_resume() { return std::move(*result_); }

 private:
  std::function<void(Resume)> start_;
  std::optional<T> result_;
};

}  // namespace fb::firestore
