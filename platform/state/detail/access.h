/*
 * Finds the element behind a provider and attaches typed listeners to it. Both listenTo()
 * overloads go through elementOf(), bring the callback to the two-argument form with
 * adaptListener(), and move a listener object into the element; the caller gets the subscription.
 */
#pragma once

#include "platform/state/detail/graph.h"
#include "platform/state/detail/value_element.h"
#include "platform/state/provider_handle.h"
#include "platform/state/provider_options.h"
#include "platform/state/provider_subscription.h"

#include <type_traits>
#include <utility>

namespace state::detail {

// Reading and listening, shared by Ref, ProviderContainer and the consumer widget.

template <class P>
ValueElement<typename P::Value>& elementOf(Graph& graph, const P& provider) {
  // The cast is unchecked, so the definition behind P must create an element whose value type is
  // exactly P::Value.
  return static_cast<ValueElement<typename P::Value>&>(graph.obtain(provider.def(), provider.key()));
}

// Listeners may take (const V* previous, const V& next) or just (const V& next).
template <class V, class F>
auto adaptListener(F&& f) {
  using Fn = std::decay_t<F>;
  // Tested first, so a callable that accepts both forms gets the previous value too.
  if constexpr (std::is_invocable_v<Fn&, const V*, const V&>) {
    return Fn(std::forward<F>(f));
  } else {
    static_assert(std::is_invocable_v<Fn&, const V&>,
                  "a listener takes (const V* previous, const V& next) or (const V&)");
    return [f = Fn(std::forward<F>(f))](const V*, const V& next) mutable { f(next); };
  }
}

template <class P, class F>
ProviderSubscription listenTo(Graph& graph, const P& provider, F&& onChange, ListenOptions options) {
  using V = typename P::Value;
  auto& element = elementOf(graph, provider);
  auto callback = adaptListener<V>(std::forward<F>(onChange));
  return element.listen(std::make_unique<CallbackListener<V, decltype(callback)>>(std::move(callback)),
                        options.fireImmediately);
}

template <class P, class Select, class F>
ProviderSubscription listenTo(Graph& graph, const Selection<P, Select>& selection, F&& onChange,
                              ListenOptions options) {
  using V = typename P::Value;
  using S = typename Selection<P, Select>::Value;
  auto& element = elementOf(graph, selection.provider());
  // peek() supplies the value the selector starts from, so a stale element is rebuilt first; an
  // old baseline could report a change made before this call. With fireImmediately the start is
  // null instead.
  element.ensureFresh();
  auto callback = adaptListener<S>(std::forward<F>(onChange));
  auto listener = std::make_unique<SelectListener<V, S, Select, decltype(callback)>>(
      selection.selector(), std::move(callback), options.fireImmediately ? nullptr : element.peek());
  return element.listen(std::move(listener), options.fireImmediately);
}

}  // namespace state::detail
