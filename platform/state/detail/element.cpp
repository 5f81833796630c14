/*
 * Runs the build cycle of a provider's element and keeps the graph edges between elements. A
 * change reaches dependents through notifyWatchers() and markDirty(), which only flag and queue;
 * the build itself happens in rebuild(), reached from ensureFresh(), mount() or a retry timer.
 * Each build raises the generation in the shared ElementLife, and edges, pending coroutines and
 * liveness tokens compare against it to tell whether they belong to the current build. Failures go
 * through fail(), which decides between a retry and a settled error, and dispose() unhooks the
 * element before the graph destroys it.
 */
#include "platform/state/detail/element.h"

#include "platform/state/detail/graph.h"
#include "platform/state/errors.h"
#include "platform/state/timers.h"

#include <algorithm>

namespace state::detail {

namespace {

// A dependency change outranks a refresh (the data kept would be stale), which outranks a retry.
int rank(LoadingReason reason) {
  switch (reason) {
    case LoadingReason::DependencyChanged:
      return 3;
    case LoadingReason::Refresh:
      return 2;
    case LoadingReason::Retry:
      return 1;
    case LoadingReason::FirstLoad:
      return 0;
  }
  return 0;
}

}  // namespace

DefBase::DefBase(QString name, ProviderOptions options)
    : name_(std::move(name)), options_(std::move(options)) {}

DefBase::~DefBase() = default;

// A member named "user" whose key text is "7" becomes "user(7)"; without a key the plain name is
// used.
QString DefBase::memberName(const KeyBase* key) const {
  return key ? name_ + QLatin1Char('(') + key->text() + QLatin1Char(')') : name_;
}

bool Edge::passes(const void* previous, const void* next) {
  bool any = unfiltered;
  // Every filter sees every value, so each keeps its last selection current.
  for (auto& filter : filters)
    any = filter->passes(previous, next) || any;
  return any;
}

ElementBase::ElementBase(ElementSetup setup)
    : graph_(setup.graph),
      def_(std::move(setup.def)),
      key_(std::move(setup.key)),
      maker_(setup.maker.get()),
      life_(std::make_shared<ElementLife>()) {
  life_->element = this;
  life_->name = def_->memberName(key_.get());
}

base::Liveness livenessOf(const std::shared_ptr<ElementLife>& life, std::uint64_t generation) {
  if (!life)
    return {};
  base::Liveness live = life->lifetime.liveness();
  if (generation == 0)
    return live;
  return live.andWhile([life, generation] { return life->generation == generation; });
}

// Repeats part of dispose() for an element destroyed without it, so handles that still hold life_
// find null and not a dangling pointer.
ElementBase::~ElementBase() {
  life_->element = nullptr;
  life_->lifetime.end();
}

void ElementBase::mount() {
  dirty_ = true;
  pendingReason_ = LoadingReason::FirstLoad;
  rebuild();
}

// Say C watches B and B watches A. When A changes, B is dirty but C only maybe stale: reading C
// first refreshes B, and C rebuilds only if B's new value gets through the edge and marks it
// dirty. Otherwise C keeps its value.
void ElementBase::ensureFresh() {
  if (maybeStale_ && !dirty_) {
    maybeStale_ = false;
    // A dependency that turns out to have changed marks this element dirty.
    for (std::size_t i = 0; i < dependencies_.size() && !dirty_; ++i)
      dependencies_[i]->dependency->ensureFresh();
  }
  maybeStale_ = false;
  if (dirty_)
    rebuild();
}

void ElementBase::markDirty(LoadingReason reason) {
  if (disposed_)
    return;
  // The strongest reason is kept even when the element is already dirty: Refresh (2) followed by
  // DependencyChanged (3) builds as DependencyChanged, and a later Retry (1) changes nothing.
  if (!pendingReason_ || rank(reason) > rank(*pendingReason_))
    pendingReason_ = reason;
  if (dirty_)
    return;
  dirty_ = true;
  graph_->queueRebuild(*this);
  markWatchersMaybeStale();
}

void ElementBase::markWatchersMaybeStale() {
  dependents_.forEach([](Edge* edge) {
    ElementBase* watcher = edge->dependent;
    // A watcher already flagged has passed the mark on, so elements reachable by several paths are
    // walked once.
    if (watcher->dirty_ || watcher->maybeStale_)
      return;
    watcher->maybeStale_ = true;
    watcher->graph_->queueRebuild(*watcher);
    watcher->markWatchersMaybeStale();
  });
}

void ElementBase::retryNow() {
  if (disposed_)
    return;
  // A stronger reason that is already pending stays, and rebuild() then restarts the retry count.
  if (!pendingReason_)
    pendingReason_ = LoadingReason::Retry;
  dirty_ = true;
  rebuild();
}

void ElementBase::rebuild() {
  // building_ is still set when a build reads its own element, directly or through other
  // providers; going on would recurse without end.
  if (building_)
    graph_->throwCycle(*this);
  const LoadingReason reason = pendingReason_.value_or(LoadingReason::Refresh);
  // The flags and the reason are cleared before the build, so a markDirty() that arrives during it
  // is kept for the next one.
  dirty_ = false;
  maybeStale_ = false;
  pendingReason_.reset();
  if (reason != LoadingReason::Retry)
    retries_ = 0;
  retryTimer_.cancel();
  // Dispose callbacks run before the generation moves on, while the old build's liveness tokens
  // still hold. Raising it afterwards makes a late result of the old build be dropped.
  endBuildScope();
  ++life_->generation;
  if (extras_)
    extras_->passedOn.clear();

  building_ = true;
  graph_->pushBuild(this);
  try {
    runBuild(reason);
  } catch (...) {
    fail(std::current_exception());
  }
  graph_->popBuild();
  building_ = false;

  // Edges the build did not renew go only now, so a dependency watched again never loses its
  // watcher in between. After a failed build, those watched before the throw remain and can
  // trigger a new one.
  dropStaleEdges();
  finishBuild();
}

void ElementBase::endBuildScope() {
  if (!extras_)
    return;
  // Moved out first, so a callback that registers another one does not change the list being
  // walked.
  auto callbacks = std::exchange(extras_->disposeCallbacks, {});
  for (auto& callback : callbacks)
    callback();
  auto subscriptions = std::exchange(extras_->buildSubscriptions, {});
  subscriptions.clear();
}

void ElementBase::dropStaleEdges() {
  const std::uint64_t current = life_->generation;
  auto stale = std::partition(dependencies_.begin(), dependencies_.end(),
                              [current](const auto& edge) { return edge->generation == current; });
  for (auto it = stale; it != dependencies_.end(); ++it) {
    ElementBase* dependency = (*it)->dependency;
    dependency->dependents_.remove(it->get());
    graph_->queueDisposeCheck(*dependency);
  }
  dependencies_.erase(stale, dependencies_.end());
}

// There is one edge per dependency, however often a build watches it. Filters from the same build
// add up, and one plain watch makes the whole edge unfiltered.
void ElementBase::watch(ElementBase& dependency, std::unique_ptr<EdgeFilter> filter) {
  const std::uint64_t current = life_->generation;
  Edge* edge = nullptr;
  for (auto& existing : dependencies_) {
    if (existing->dependency == &dependency) {
      edge = existing.get();
      break;
    }
  }
  if (!edge) {
    auto made = std::make_unique<Edge>();
    made->dependency = &dependency;
    made->dependent = this;
    edge = made.get();
    dependencies_.push_back(std::move(made));
    dependency.dependents_.add(edge);
    edge->generation = current;
  } else if (edge->generation != current) {
    // Watched again by a new build: start from this build's filters.
    edge->generation = current;
    edge->unfiltered = false;
    edge->filters.clear();
  }
  if (filter) {
    edge->filters.push_back(std::move(filter));
  } else {
    edge->unfiltered = true;
  }
}

// Searches depth first through all dependencies; the recursion ends only because the edges form no
// cycle.
bool ElementBase::dependsOn(const ElementBase& other) const {
  for (const auto& edge : dependencies_) {
    if (edge->dependency == &other || edge->dependency->dependsOn(other))
      return true;
  }
  return false;
}

ListenerBase* ElementBase::addListener(std::unique_ptr<ListenerBase> listener) {
  ListenerBase* raw = listener.get();
  listeners_.add(std::move(listener));
  return raw;
}

void ElementBase::removeListener(ListenerBase* listener) {
  std::unique_ptr<ListenerBase> removed = listeners_.remove(listener);
  // A listener may close its own subscription while it is being called: free it after the walk.
  if (listeners_.walking())
    extras().graveyard.push_back(std::move(removed));
  graph_->queueDisposeCheck(*this);
}

void ElementBase::addKeepAliveLink() {
  ++keepAliveLinks_;
}

void ElementBase::releaseKeepAliveLink() {
  --keepAliveLinks_;
  graph_->queueDisposeCheck(*this);
}

bool ElementBase::canBeDisposed() const {
  // A building element must stay, since rebuild() still uses its members after runBuild() returns.
  return def_->options().autoDispose && !disposed_ && !building_ && listeners_.live() == 0 &&
         dependents_.live() == 0 && keepAliveLinks_ == 0;
}

void ElementBase::dispose() {
  if (disposed_)
    return;
  // Set first, so that markDirty() or retryNow() called from the callbacks below returns at once.
  disposed_ = true;
  retryTimer_.cancel();
  endBuildScope();
  releaseValue();
  life_->element = nullptr;
  life_->lifetime.end();
  // The waiters wake in a later turn and find no element, which settledValue() turns into a
  // DisposedError.
  resumeSettleWaiters();
  // Dependencies hold raw pointers to these edges, so each is unhooked before the edges are freed.
  for (auto& edge : dependencies_) {
    edge->dependency->dependents_.remove(edge.get());
    graph_->queueDisposeCheck(*edge->dependency);
  }
  dependencies_.clear();
  graph_->erase(*this);  // destroys this element: nothing may follow
}

ElementBase::Extras& ElementBase::extras() {
  if (!extras_)
    extras_ = std::make_unique<Extras>();
  return *extras_;
}

void ElementBase::onDispose(std::function<void()> callback) {
  extras().disposeCallbacks.push_back(std::move(callback));
}

void ElementBase::addBuildSubscription(ProviderSubscription subscription) {
  extras().buildSubscriptions.push_back(std::move(subscription));
}

void ElementBase::notePassedOn(const std::exception_ptr& error, const QString& origin) {
  extras().passedOn.emplace_back(error, origin);
}

void ElementBase::addSettleWaiter(std::coroutine_handle<> waiter) {
  extras().settleWaiters.push_back(waiter);
}

void ElementBase::resumeSettleWaiters() {
  // Resumed in a turn of their own, never inside a build or a notification.
  if (!extras_)
    return;
  for (auto waiter : std::exchange(extras_->settleWaiters, {})) {
    graph_->scheduler().post(QString::fromLatin1(timers::kResume), [waiter] { waiter.resume(); });
  }
}

// An error counts as passed on when it is the same exception object that a read noted or a
// dependency holds now. It then keeps the origin of its source and is not retried here, as a
// rebuild follows when the dependency changes.
void ElementBase::fail(const std::exception_ptr& error) {
  QString origin = life_->name;
  bool passedOn = false;
  if (extras_) {
    for (const auto& [passed, from] : extras_->passedOn) {
      if (passed == error) {
        origin = from;
        passedOn = true;
        break;
      }
    }
  }
  for (std::size_t i = 0; !passedOn && i < dependencies_.size(); ++i) {
    ElementBase* dependency = dependencies_[i]->dependency;
    if (dependency->currentError() == error) {
      origin = dependency->currentErrorOrigin();
      passedOn = true;
    }
  }
  std::optional<base::Duration> delay;
  // delayFor() receives the retries already scheduled in this run of failures: 0 at the first
  // failure, 1 at the second.
  if (!passedOn && !isProgrammingError(error))
    delay = def_->options().retry.delayFor(retries_, error);
  if (delay) {
    ++retries_;
    // The task captures the life and not this, so one that fires after disposal finds null and
    // does nothing.
    retryTimer_ = graph_->scheduler().schedule(QString::fromLatin1(timers::kRetry), *delay, [life = life_] {
      if (ElementBase* element = life->element)
        element->retryNow();
    });
  }
  applyFailure(AsyncError(error, origin), delay.has_value());
}

void ElementBase::succeeded() {
  retries_ = 0;
  retryTimer_.cancel();
}

void ElementBase::notifyWatchers(const void* previous, const void* next, bool unfiltered) {
  dependents_.forEach([&](Edge* edge) {
    // Without a next value there is nothing to filter, so every dependent is marked.
    if (unfiltered || !next || edge->passes(previous, next))
      edge->dependent->markDirty(LoadingReason::DependencyChanged);
  });
}

}  // namespace state::detail
