#pragma once

#include "platform/state/keep_alive_link.h"
#include "platform/state/provider_container.h"
#include "platform/state/ref.h"

#include <qcoro/qcorotask.h>

#include <type_traits>
#include <utility>

namespace larkspan {

// Runs an action of an auto-dispose provider while holding that provider alive, so that it may still write
// its result when its screen is closed mid-way. The hold is released when the action ends, before its result
// or its failure (rethrown as it was) reaches the caller; the provider is disposed afterwards once nothing
// else keeps it.
//
//   QCoro::Task<> OpenAtStartup::setEnabled(bool on) {
//     co_await whileActing(ref(), [&]() -> QCoro::Task<> { ... });
//   }
//
// action: a callable giving QCoro::Task<T>; it is invoked once, at once.
template <class Action>
auto whileActing(state::KeepAliveLink hold, Action action) -> std::invoke_result_t<Action> {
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

// The same for the provider that the Ref builds (a notifier's ref()).
template <class Action>
auto whileActing(state::Ref& ref, Action action) -> std::invoke_result_t<Action> {
  return whileActing(ref.keepAlive(), std::move(action));
}

// The same for any provider of a container.
template <class Action>
auto whileActing(state::ProviderContainer& container, const state::detail::ProviderHandle& provider,
                 Action action) -> std::invoke_result_t<Action> {
  return whileActing(container.keepAlive(provider), std::move(action));
}

}  // namespace larkspan
