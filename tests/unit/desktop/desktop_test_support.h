#pragma once

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <type_traits>

namespace larkspan::testing {

namespace detail {
template <class T>
QCoro::Task<> capture(QCoro::Task<T> task,
                      std::optional<std::conditional_t<std::is_void_v<T>, bool, T>>& value,
                      std::exception_ptr& failure) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await task;
      value = true;
    } else {
      value = co_await task;
    }
  } catch (...) {
    failure = std::current_exception();
  }
}
}  // namespace detail

// The outcome of a task that has already finished (the doubles answer at once): its value, or its failure
// rethrown. QCoro::waitFor would spin an event loop, and never ends for a task that failed before it started.
template <class T>
T finished(QCoro::Task<T> task) {
  std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
  std::exception_ptr failure;
  auto run = detail::capture(std::move(task), value, failure);
  if (failure)
    std::rethrow_exception(failure);
  if (!value)
    throw std::logic_error("the task has not finished");
  if constexpr (!std::is_void_v<T>)
    return *value;
}

}  // namespace larkspan::testing
