#pragma once

#include "platform/base/scheduler.h"
#include "platform/state/async_value.h"
#include "platform/state/detail/access.h"
#include "platform/state/detail/async_element.h"
#include "platform/state/detail/graph.h"
#include "platform/state/family.h"
#include "platform/state/keep_alive_link.h"
#include "platform/state/override.h"
#include "platform/state/provider_options.h"
#include "platform/state/provider_subscription.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <vector>

namespace state {

// The container of all provider state: one per application module (and one per test). Providers are created
// on first use, keep-alive ones live until the container is destroyed, auto-dispose ones until nothing holds
// them. Rebuilds of providers that something listens to, and disposals, run once per event-loop turn (a
// "flush", timer "state.flush"); a read always sees the up-to-date value.
//
// Thread: the thread that creates it. Every call from another thread is a fatal error, in every build.
class ProviderContainer {
 public:
  // A null scheduler means a base::QtScheduler. Overrides replace providers' builds (start-up services, test
  // fakes).
  explicit ProviderContainer(std::shared_ptr<base::Scheduler> scheduler = nullptr,
                             std::vector<Override> overrides = {});
  ~ProviderContainer();  // disposes every provider
  ProviderContainer(const ProviderContainer&) = delete;
  ProviderContainer& operator=(const ProviderContainer&) = delete;

  // The value now. Creates the provider when needed; an auto-dispose provider read this way with nothing
  // holding it is disposed at the end of the turn. A failed synchronous provider rethrows its failure.
  template <class P>
  typename P::Value read(const P& provider) {
    graph_->checkThread();
    return detail::elementOf(*graph_, provider).current();
  }

  template <class P, class F>
  typename Selection<P, F>::Value read(const Selection<P, F>& selection) {
    return selection.selector()(read(selection.provider()));
  }

  // Calls onChange(previous, next) (or onChange(next)) on every change of the value, synchronously, until the
  // subscription ends. With a selection, only when the selected part changes.
  template <class P, class F>
  ProviderSubscription listen(const P& provider, F&& onChange, ListenOptions options = {}) {
    graph_->checkThread();
    return detail::listenTo(*graph_, provider, std::forward<F>(onChange), options);
  }

  template <class P>
  std::shared_ptr<typename P::Notifier> notifier(const P& provider) {
    graph_->checkThread();
    auto& element = static_cast<typename P::Element&>(graph_->obtain(provider.def(), provider.key()));
    element.ensureFresh();
    return element.notifier();
  }

  // The data of an async provider once it settles (through loading and pending retries), or its failure
  // rethrown. Keeps the provider alive while waiting.
  template <class P>
  QCoro::Task<typename P::Value::ValueType> future(const P& provider) {
    using T = typename P::Value::ValueType;
    graph_->checkThread();
    auto& element = detail::elementOf(*graph_, provider);
    return detail::settledValue<T>(element.life(), nullptr, KeepAliveLink(element.life()));
  }

  // Rebuilds the provider as a refresh (its data stays in place while it loads), in the coming flush or at
  // the next read. Nothing happens for a provider not created.
  void invalidate(const detail::ProviderHandle& provider);
  template <class Key, class P>
  void invalidate(const Family<Key, P>& family) {
    invalidateAll(family.def().get());
  }

  // invalidate, then read at once.
  template <class P>
  typename P::Value refresh(const P& provider) {
    invalidate(provider);
    return read(provider);
  }

  // Holds the provider alive (creating it) until the link is released.
  KeepAliveLink keepAlive(const detail::ProviderHandle& provider);

  // Whether the provider is created and not disposed, for tests and diagnostics.
  bool exists(const detail::ProviderHandle& provider) const;
  std::size_t size() const;

  // Runs the pending rebuilds and disposals now instead of in the coming turn.
  void flush();

  base::Scheduler& scheduler() const;

 private:
  void invalidateAll(const detail::DefBase* family);

  std::unique_ptr<detail::Graph> graph_;
};

}  // namespace state
