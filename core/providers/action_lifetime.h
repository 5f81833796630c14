#pragma once

#include "platform/state/keep_alive_link.h"
#include "platform/state/provider_container.h"
#include "platform/state/ref.h"

#include <qcoro/qcorotask.h>

#include <type_traits>
#include <utility>

namespace larkspan {

namespace detail {

template <class Action>
auto runWhileActing(state::KeepAliveLink hold, Action action) -> std::invoke_result_t<Action> {
  using Result = typename std::invoke_result_t<Action>::value_type;
  state::KeepAliveLink link = std::move(hold);
  try {
    if constexpr (std::is_void_v<Result>) {
      co_await action();
      link.release();
    } else {
      Result result = co_await action();
      link.release();
      co_return result;
    }
  } catch (...) {
    link.release();
    throw;
  }
}

}  // namespace detail

// Runs an action of an auto-dispose provider while holding that provider alive, so that it may still write
// its result when its screen is closed mid-way. The hold is released when the action ends, before its result
// or its failure (rethrown as it was) reaches the caller; the provider is disposed afterwards once nothing
// else keeps it.
//
//   QCoro::Task<> OpenAtStartup::setEnabled(bool on) {
//     co_await whileActing(ref(), [&]() -> QCoro::Task<> { ... });
//   }
//
// action: a callable giving QCoro::Task<T>; it is invoked once, at once. g++ 12 destroys an aggregate
// temporary of a co_await expression twice, and a lambda written in the call is one: such a lambda may
// capture only what needs no destruction (`this`, references, numbers). One that holds more (a shared_ptr, a
// QString) is kept in a named local and passed as such; the build refuses it otherwise.
template <class Action>
auto whileActing(state::KeepAliveLink hold, Action&& action) -> std::invoke_result_t<std::decay_t<Action>> {
  static_assert(std::is_lvalue_reference_v<Action> || std::is_trivially_destructible_v<std::decay_t<Action>>,
                "whileActing: capture by reference, or pass the action as a named local");
  return detail::runWhileActing(std::move(hold), std::decay_t<Action>(std::forward<Action>(action)));
}

// The same for the provider that the Ref builds (a notifier's ref()).
template <class Action>
auto whileActing(state::Ref& ref, Action&& action) -> std::invoke_result_t<std::decay_t<Action>> {
  return whileActing(ref.keepAlive(), std::forward<Action>(action));
}

// The same for any provider of a container.
template <class Action>
auto whileActing(state::ProviderContainer& container, const state::detail::ProviderHandle& provider,
                 Action&& action) -> std::invoke_result_t<std::decay_t<Action>> {
  return whileActing(container.keepAlive(provider), std::forward<Action>(action));
}

}  // namespace larkspan
