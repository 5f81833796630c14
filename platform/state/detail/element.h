#pragma once

#include "platform/base/liveness.h"
#include "platform/base/scheduler.h"
#include "platform/state/async_error.h"
#include "platform/state/async_value.h"
#include "platform/state/detail/slot_list.h"
#include "platform/state/keep_alive_link.h"
#include "platform/state/provider_options.h"
#include "platform/state/provider_subscription.h"

#include <QString>

#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace state::detail {

class ElementBase;
class Graph;

// The part of an element that handles (subscriptions, links, refs, liveness tokens) may outlive. `element` is
// cleared when the element is disposed; `generation` counts its builds (the first build is 1).
struct ElementLife {
  ElementBase* element = nullptr;
  std::uint64_t generation = 0;
  QString name;
  base::Lifetime lifetime;  // ends with `element`
};

// A token live until the element is disposed; with a `generation` other than 0, only while that build is
// current.
base::Liveness livenessOf(const std::shared_ptr<ElementLife>& life, std::uint64_t generation);

// A family key, type-erased. Compared only with keys of the same family, so equals() may cast.
class KeyBase {
 public:
  virtual ~KeyBase() = default;
  virtual std::size_t hash() const = 0;
  virtual bool equals(const KeyBase& other) const = 0;
  virtual QString text() const = 0;
};

struct ElementSetup;

// An immutable provider definition: name, options and how to make its element. A family has one definition
// for all members; members differ by key.
class DefBase {
 public:
  DefBase(QString name, ProviderOptions options);
  virtual ~DefBase();
  DefBase(const DefBase&) = delete;
  DefBase& operator=(const DefBase&) = delete;

  const QString& name() const { return name_; }
  const ProviderOptions& options() const { return options_; }
  QString memberName(const KeyBase* key) const;

  virtual std::unique_ptr<ElementBase> createElement(ElementSetup setup) const = 0;

 private:
  QString name_;
  ProviderOptions options_;
};

// What an element is made from. `def` and `key` say which provider it is (and give name and options); `maker`
// builds it: the definition itself, or an override's replacement.
struct ElementSetup {
  Graph* graph;
  std::shared_ptr<const DefBase> def;
  std::shared_ptr<const KeyBase> key;
  std::shared_ptr<const DefBase> maker;
};

// Decides whether a change of a watched value reaches the watcher (a selection, a future watch).
class EdgeFilter {
 public:
  virtual ~EdgeFilter() = default;
  // `previous` may be null; `next` is not. Both point to the dependency's value type.
  virtual bool passes(const void* previous, const void* next) = 0;
};

// "dependent watches dependency", owned by the dependent.
struct Edge {
  ElementBase* dependency = nullptr;
  ElementBase* dependent = nullptr;
  std::size_t slot = 0;          // in dependency->dependents_
  std::uint64_t generation = 0;  // the dependent's build that watched it last
  bool unfiltered = false;
  std::vector<std::unique_ptr<EdgeFilter>> filters;

  bool passes(const void* previous, const void* next);
};

class ListenerBase {
 public:
  virtual ~ListenerBase() = default;
  std::size_t slot = 0;
};

// One provider's live state in one container: its dependencies and dependents, listeners, build cycle,
// failures and retries, disposal. Typed subclasses hold the value (ValueElement) and run the kind's build.
//
// Rebuilds are pulled: a change marks dependents dirty (and theirs maybe-stale); a dirty element rebuilds
// when read, or at the container's next flush when something listens to it.
class ElementBase {
 public:
  explicit ElementBase(ElementSetup setup);
  virtual ~ElementBase();
  ElementBase(const ElementBase&) = delete;
  ElementBase& operator=(const ElementBase&) = delete;

  Graph& graph() const { return *graph_; }
  const QString& name() const { return life_->name; }
  const std::shared_ptr<ElementLife>& life() const { return life_; }
  const DefBase* def() const { return def_.get(); }
  const KeyBase* key() const { return key_.get(); }
  bool isBuilding() const { return building_; }
  bool isDisposed() const { return disposed_; }
  bool hasListeners() const { return listeners_.live() > 0; }
  bool hasWatchers() const { return dependents_.live() > 0; }

  // First build, right after creation.
  void mount();
  // Brings the value up to date: rebuilds when dirty or when a dependency turns out to have changed.
  void ensureFresh();
  void markDirty(LoadingReason reason);
  void retryNow();

  // Graph edges, listeners and holds.
  void watch(ElementBase& dependency, std::unique_ptr<EdgeFilter> filter);
  bool dependsOn(const ElementBase& other) const;
  ListenerBase* addListener(std::unique_ptr<ListenerBase> listener);
  void removeListener(ListenerBase* listener);
  void addKeepAliveLink();
  void releaseKeepAliveLink();
  bool canBeDisposed() const;
  void dispose();

  // The current build's scope.
  void onDispose(std::function<void()> callback);
  void addBuildSubscription(ProviderSubscription subscription);
  void notePassedOn(const std::exception_ptr& error, const QString& origin);

  // Coroutines waiting for an async value to settle; resumed in a coming turn.
  void addSettleWaiter(std::coroutine_handle<> waiter);

  // The failure this element holds now, if any.
  virtual std::exception_ptr currentError() const = 0;
  virtual QString currentErrorOrigin() const = 0;

 protected:
  std::uint64_t generation() const { return life_->generation; }
  const DefBase& maker() const { return *maker_; }
  const std::shared_ptr<const KeyBase>& keyHandle() const { return key_; }

  // The kind's build for `reason`. Runs with building_ set; may throw (the failure is handled by fail()).
  virtual void runBuild(LoadingReason reason) = 0;
  // After the synchronous part of a build: tell dependents and listeners what changed.
  virtual void finishBuild() = 0;
  // Store `error` as the value's failure; `retrying` when a retry is pending.
  virtual void applyFailure(const AsyncError& error, bool retrying) = 0;
  // Release what the value holds (subscriptions, the notifier) at disposal.
  virtual void releaseValue() {}

  // A build or stream failed: works out origin and retry, then applyFailure().
  void fail(const std::exception_ptr& error);
  // A value arrived: the run of failures is over.
  void succeeded();
  void notifyWatchers(const void* previous, const void* next, bool unfiltered);
  template <class F>
  void forEachListener(F&& f) {
    listeners_.forEach(std::forward<F>(f));
    if (!listeners_.walking() && extras_)
      extras_->graveyard.clear();
  }
  void resumeSettleWaiters();

 private:
  void rebuild();
  void markWatchersMaybeStale();
  void endBuildScope();
  void dropStaleEdges();

  Graph* graph_;
  std::shared_ptr<const DefBase> def_;
  std::shared_ptr<const KeyBase> key_;
  const DefBase* maker_;  // the definition itself, or an override's kept by the graph
  std::shared_ptr<ElementLife> life_;

  std::vector<std::unique_ptr<Edge>> dependencies_;
  SlotList<Edge> dependents_;
  SlotList<ListenerBase, std::unique_ptr<ListenerBase>> listeners_;
  int keepAliveLinks_ = 0;

  // What most elements never need, allocated on first use to keep the common element small.
  struct Extras {
    std::vector<std::unique_ptr<ListenerBase>> graveyard;  // removed while listeners were being called
    std::vector<std::function<void()>> disposeCallbacks;
    std::vector<ProviderSubscription> buildSubscriptions;
    std::vector<std::pair<std::exception_ptr, QString>> passedOn;
    std::vector<std::coroutine_handle<>> settleWaiters;
  };
  Extras& extras();
  std::unique_ptr<Extras> extras_;

  std::optional<LoadingReason> pendingReason_;
  int retries_ = 0;
  base::ScheduledTask retryTimer_;

  bool building_ = false;
  bool dirty_ = false;
  bool maybeStale_ = false;
  bool disposed_ = false;
  bool queuedForFlush_ = false;
  bool queuedForDispose_ = false;
  friend class Graph;
};

}  // namespace state::detail
