#pragma once

// Awaiting a task from a test body. QCoro::waitFor of QCoro 0.8 never returns from a task that throws, so
// tests drive their tasks with these instead.

#include <qcoro/qcorotask.h>

#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace larkspan::testing {

// A task started without waiting for it, so the test can act while it is suspended.
template <typename T>
struct Pending {
  bool done = false;
  std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
  std::exception_ptr error;
  std::function<void()> onDone;
};

namespace detail {

template <typename T>
QCoro::Task<void> drive(QCoro::Task<T> task, std::shared_ptr<Pending<T>> pending) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
      pending->value = true;
    } else {
      pending->value = co_await std::move(task);
    }
  } catch (...) {
    pending->error = std::current_exception();
  }
  pending->done = true;
  if (pending->onDone)
    pending->onDone();
}

// Runs the loop until quit() or `limit`; whether it was quit.
inline bool execFor(QEventLoop& loop, std::chrono::milliseconds limit) {
  bool timedOut = false;
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
    timedOut = true;
    loop.quit();
  });
  timer.start(limit);
  loop.exec();
  return !timedOut;
}

template <typename T>
T outcome(Pending<T>& pending) {
  if (pending.error)
    std::rethrow_exception(pending.error);
  if constexpr (!std::is_void_v<T>)
    return std::move(*pending.value);
}

}  // namespace detail

template <typename T>
std::shared_ptr<Pending<T>> start(QCoro::Task<T>&& task) {
  auto pending = std::make_shared<Pending<T>>();
  detail::drive(std::move(task), pending);
  return pending;
}

// Runs the task to its end on a nested event loop and returns its result or rethrows its failure; a task
// that has not finished within `limit` throws std::runtime_error.
template <typename T>
T run(QCoro::Task<T>&& task, std::chrono::milliseconds limit = std::chrono::minutes(1)) {
  auto pending = std::make_shared<Pending<T>>();
  QEventLoop loop;
  pending->onDone = [&loop] { loop.quit(); };
  detail::drive(std::move(task), pending);
  if (!pending->done && !detail::execFor(loop, limit)) {
    pending->onDone = nullptr;
    throw std::runtime_error("the task did not finish in time");
  }
  if (!pending->done) {
    pending->onDone = nullptr;
    throw std::runtime_error("the event loop ended before the task did");
  }
  return detail::outcome(*pending);
}

// The outcome of a task that has already finished (doubles that answer at once), without running the event
// loop; std::logic_error when it has not finished.
template <typename T>
T finished(QCoro::Task<T> task) {
  auto pending = start(std::move(task));
  if (!pending->done)
    throw std::logic_error("the task has not finished");
  return detail::outcome(*pending);
}

// The failure of a task run to its end, as the exception type asked for; nullopt when it succeeded.
template <typename E, typename T>
std::optional<E> failureOf(QCoro::Task<T>&& task) {
  try {
    run(std::move(task));
  } catch (const E& error) {
    return error;
  }
  return std::nullopt;
}

}  // namespace larkspan::testing
