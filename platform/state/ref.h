#pragma once

#include "platform/base/scheduler.h"
#include "platform/state/async_value.h"
#include "platform/state/detail/access.h"
#include "platform/state/detail/async_element.h"
#include "platform/state/errors.h"
#include "platform/state/keep_alive_link.h"

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace state {

// A build's view of the container. Every build gets one, by value: a coroutine build keeps its own copy
// across co_await. watch, listen and onDispose belong to the build that got the Ref; once the provider has
// been rebuilt or disposed they throw (the superseded build's result is dropped anyway), while read still
// works until disposal. UI thread only.
class Ref {
 public:
  Ref(std::shared_ptr<detail::ElementLife> life, std::uint64_t generation)
      : life_(std::move(life)), generation_(generation) {}

  // The provider's value; this provider is rebuilt when it changes. A failed synchronous provider rethrows
  // its failure (which then counts as passed on, and is not retried here).
  template <class P>
  typename P::Value watch(const P& provider) {
    detail::ElementBase& self = build();
    auto& target = detail::elementOf(self.graph(), provider);
    self.graph().checkNoCycle(self, target);
    self.watch(target, nullptr);
    return readFrom(self, target);
  }

  // The selected part of the provider's value; rebuilt only when that part changes.
  template <class P, class F>
  typename Selection<P, F>::Value watch(const Selection<P, F>& selection) {
    using V = typename P::Value;
    using S = typename Selection<P, F>::Value;
    detail::ElementBase& self = build();
    auto& target = detail::elementOf(self.graph(), selection.provider());
    self.graph().checkNoCycle(self, target);
    S selected = selection.selector()(readFrom(self, target));
    self.watch(target, std::make_unique<detail::SelectFilter<V, S, F>>(selection.selector(), selected));
    return selected;
  }

  // The value now, without watching it.
  template <class P>
  typename P::Value read(const P& provider) {
    detail::ElementBase& self = alive();
    auto& target = detail::elementOf(self.graph(), provider);
    if (target.isBuilding())
      self.graph().throwCycle(target);
    return readFrom(self, target);
  }

  // The notifier of a notifier provider, without watching it.
  template <class P>
  std::shared_ptr<typename P::Notifier> notifier(const P& provider) {
    detail::ElementBase& self = alive();
    auto& target = static_cast<typename P::Element&>(self.graph().obtain(provider.def(), provider.key()));
    if (target.isBuilding())
      self.graph().throwCycle(target);
    return target.notifier();
  }

  // The data of an async provider once it settles, or its failure rethrown (then passed on, not retried
  // here). This provider is rebuilt when that provider starts a new load, not when the awaited load ends.
  template <class P>
  QCoro::Task<typename P::Value::ValueType> watchFuture(const P& provider) {
    using T = typename P::Value::ValueType;
    detail::ElementBase& self = build();
    auto& target = detail::elementOf(self.graph(), provider);
    self.graph().checkNoCycle(self, target);
    self.watch(target, std::make_unique<detail::FutureFilter<T>>());
    return detail::settledValue<T>(target.life(), self.life(), KeepAliveLink());
  }

  // Listens for this build's lifetime (closed on rebuild and disposal); keeps the provider alive meanwhile.
  template <class P, class F>
  void listen(const P& provider, F&& onChange, ListenOptions options = {}) {
    detail::ElementBase& self = build();
    self.addBuildSubscription(detail::listenTo(self.graph(), provider, std::forward<F>(onChange), options));
  }

  // Runs before the next build and when the provider is disposed (timers, subscriptions of this build).
  void onDispose(std::function<void()> callback) { build().onDispose(std::move(callback)); }

  // Rebuilds this provider in a coming turn, as a refresh: its data stays in place while it loads.
  void invalidateSelf() { alive().markDirty(LoadingReason::Refresh); }

  template <class P>
  void invalidate(const P& provider) {
    detail::ElementBase& self = alive();
    if (auto* element = self.graph().find(provider.def().get(), provider.key().get())) {
      element->markDirty(LoadingReason::Refresh);
    }
  }

  // Keeps this provider alive while held, even with nothing watching it.
  KeepAliveLink keepAlive() { return KeepAliveLink(alive().life()); }

  // Live while this build is the provider's current one.
  base::Liveness liveness() const { return detail::livenessOf(life_, generation_); }

  base::Scheduler& scheduler() { return alive().graph().scheduler(); }
  // The container the provider lives in, for values that hand it on (views made by a provider, such as a
  // router's screens). Not for reading providers: use watch and read.
  ProviderContainer& container() { return alive().graph().container(); }
  const QString& name() const { return life_->name; }

 private:
  detail::ElementBase& alive() {
    detail::ElementBase* element = life_->element;
    if (!element)
      throw DisposedError(life_->name);
    element->graph().checkThread();
    return *element;
  }

  detail::ElementBase& build() {
    detail::ElementBase& element = alive();
    if (life_->generation != generation_) {
      throw ProgrammingError(life_->name + QStringLiteral(": a superseded build tried to watch or listen"));
    }
    return element;
  }

  template <class V>
  static V readFrom(detail::ElementBase& self, detail::ValueElement<V>& target) {
    try {
      return target.current();
    } catch (...) {
      const auto error = std::current_exception();
      if (error == target.currentError())
        self.notePassedOn(error, target.currentErrorOrigin());
      throw;
    }
  }

  std::shared_ptr<detail::ElementLife> life_;
  std::uint64_t generation_;
};

}  // namespace state
