#pragma once

// Small helpers for the backend client's tests: a clock the test moves, awaiting a task from a test body, and
// an app whose endpoints point where the test says.

#include "platform/firebase/app/app.h"
#include "platform/state/clock.h"

#include "platform/firebase/app/exception.h"

#include <qcoro/qcorotask.h>
#include <QDateTime>
#include <QEventLoop>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace larkspan::testing {

class ManualClock final : public state::Clock {
 public:
  ManualClock() : now_(QDateTime::fromSecsSinceEpoch(1'750'000'000, Qt::UTC)) {}
  QDateTime now() const override { return now_; }
  void advance(qint64 seconds) { now_ = now_.addSecs(seconds); }

 private:
  QDateTime now_;
};

// Lets queued events run (signal resumptions of coroutines are queued).
void spinEventLoop(int rounds = 5);
// Runs the event loop until the condition holds, at most `limit`; whether it holds.
bool spinUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = std::chrono::seconds(5));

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
bool execFor(QEventLoop& loop, std::chrono::milliseconds limit);
}  // namespace detail

template <typename T>
std::shared_ptr<Pending<T>> start(QCoro::Task<T>&& task) {
  auto pending = std::make_shared<Pending<T>>();
  detail::drive(std::move(task), pending);
  return pending;
}

// Runs the task to its end on a nested event loop and rethrows its failure. (QCoro::waitFor of QCoro 0.8
// never returns from a task that throws.) A task that has not finished within a minute fails the test run.
template <typename T>
T run(QCoro::Task<T>&& task) {
  auto pending = std::make_shared<Pending<T>>();
  QEventLoop loop;
  pending->onDone = [&loop] { loop.quit(); };
  detail::drive(std::move(task), pending);
  if (!pending->done && !detail::execFor(loop, std::chrono::minutes(1))) {
    pending->onDone = nullptr;
    throw std::runtime_error("the task did not finish within a minute");
  }
  if (pending->error)
    std::rethrow_exception(pending->error);
  if constexpr (!std::is_void_v<T>)
    return std::move(*pending->value);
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

// The error code of a pending task's fb::Exception, or nullopt when it succeeded or failed otherwise.
template <typename T>
std::optional<QString> errorCode(const Pending<T>& pending) {
  if (!pending.error)
    return std::nullopt;
  try {
    std::rethrow_exception(pending.error);
  } catch (const fb::Exception& error) {
    return error.code();
  } catch (...) {
    return std::nullopt;
  }
}

fb::AppOptions testOptions();
std::shared_ptr<fb::App> testApp(fb::ServiceEndpoints endpoints = {}, fb::AppOptions options = testOptions());

}  // namespace larkspan::testing
