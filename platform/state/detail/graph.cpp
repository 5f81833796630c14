/*
 * Keeps one container's elements, found by definition and family key, builds them on first request
 * and gathers follow-up work into a single scheduled flush. Rebuild and disposal requests raise a
 * flag on the element and queue its shared life record, whose element pointer is tested again
 * before use. The flush refreshes elements that have listeners first, then disposes of those that
 * may go.
 */
#include "platform/state/detail/graph.h"

#include "platform/base/qt_scheduler.h"
#include "platform/state/errors.h"
#include "platform/state/timers.h"

#include <QStringList>

#include <algorithm>
#include <functional>

namespace state::detail {

std::size_t Graph::KeyHash::operator()(const Key& k) const {
  const std::size_t base = std::hash<const void*>{}(k.def);
  // Equal keys may sit in different objects, so the key adds its content hash, not its address.
  return k.key ? base ^ (k.key->hash() * 0x9e3779b97f4a7c15ULL) : base;
}

bool Graph::KeyEqual::operator()(const Key& a, const Key& b) const {
  if (a.def != b.def)
    return false;
  if (a.key == b.key)
    return true;
  return a.key && b.key && a.key->equals(*b.key);
}

Graph::Graph(std::shared_ptr<base::Scheduler> scheduler, std::vector<Override> overrides)
    : scheduler_(scheduler ? std::move(scheduler) : std::make_shared<base::QtScheduler>()),
      overrides_(std::move(overrides)) {
  for (const Override& entry : overrides_) {
    // The index points into overrides_, so that vector must not change afterwards. Of two
    // overrides with equal target and key, the later wins.
    overrideIndex_[Key{entry.target().get(), entry.key().get()}] = &entry;
  }
}

Graph::~Graph() {
  // Set first, so that teardown can neither create elements nor queue more work.
  shuttingDown_ = true;
  flushTask_.cancel();
  // Watchers first, so every element is disposed while what it watches still exists.
  while (!elements_.empty()) {
    // Disposal erases from elements_, so the candidates are collected before any of them is
    // touched.
    std::vector<std::shared_ptr<ElementLife>> leaves;
    for (const auto& [key, element] : elements_) {
      if (!element->hasWatchers())
        leaves.push_back(element->life());
    }
    // If everything left has watchers, one element is taken anyway so that the loop advances.
    if (leaves.empty())
      leaves.push_back(elements_.begin()->second->life());
    for (const auto& life : leaves) {
      if (life->element)
        life->element->dispose();
    }
  }
}

std::shared_ptr<const DefBase> Graph::makerFor(const DefBase* def, const KeyBase* key) const {
  if (overrideIndex_.empty())
    return nullptr;
  // An override of one member beats that of its whole family, which is stored under a null key.
  if (key) {
    if (auto it = overrideIndex_.find(Key{def, key}); it != overrideIndex_.end())
      return it->second->maker();
  }
  if (auto it = overrideIndex_.find(Key{def, nullptr}); it != overrideIndex_.end())
    return it->second->maker();
  return nullptr;
}

ElementBase& Graph::obtain(const std::shared_ptr<const DefBase>& def,
                           const std::shared_ptr<const KeyBase>& key) {
  if (auto it = elements_.find(Key{def.get(), key.get()}); it != elements_.end())
    return *it->second;
  if (shuttingDown_)
    throw DisposedError(def->memberName(key.get()));
  auto maker = makerFor(def.get(), key.get());
  if (!maker)
    maker = def;
  auto element = maker->createElement(ElementSetup{this, def, key, maker});
  ElementBase& created = *element;
  // Entered before mounting, so that a read of the same provider during its build finds this
  // element instead of creating a second.
  elements_.emplace(Key{created.def(), created.key()}, std::move(element));
  created.mount();
  // A read that leaves no watcher behind would otherwise keep an auto-dispose element around.
  queueDisposeCheck(created);
  return created;
}

ElementBase* Graph::find(const DefBase* def, const KeyBase* key) const {
  auto it = elements_.find(Key{def, key});
  return it == elements_.end() ? nullptr : it->second.get();
}

std::vector<ElementBase*> Graph::members(const DefBase* def) const {
  std::vector<ElementBase*> out;
  for (const auto& [key, element] : elements_) {
    if (key.def == def)
      out.push_back(element.get());
  }
  return out;
}

void Graph::checkNoCycle(const ElementBase& reader, const ElementBase& target) const {
  if (target.isBuilding())
    throwCycle(target);
  // Outside the synchronous part of a build (after a co_await) the stack says nothing; ask the graph.
  if (!reader.isBuilding() && (&target == &reader || target.dependsOn(reader))) {
    throw CycleError(reader.name() + QStringLiteral(" -> ") + target.name() + QStringLiteral(" -> ... -> ") +
                     reader.name());
  }
}

void Graph::throwCycle(const ElementBase& target) const {
  // The chain starts where the target entered: with a, b, c on the stack and b read again, it
  // reads "b -> c -> b".
  auto first = std::find(buildStack_.begin(), buildStack_.end(), &target);
  if (first == buildStack_.end())
    first = buildStack_.begin();
  QStringList chain;
  for (auto it = first; it != buildStack_.end(); ++it)
    chain.append((*it)->name());
  chain.append(target.name());
  throw CycleError(chain.join(QStringLiteral(" -> ")));
}

void Graph::queueRebuild(ElementBase& element) {
  if (shuttingDown_ || element.queuedForFlush_)
    return;
  // Until a flush clears the flag, further requests add no second entry.
  element.queuedForFlush_ = true;
  rebuildQueue_.push_back(element.life());
  requestFlush();
}

void Graph::queueDisposeCheck(ElementBase& element) {
  if (shuttingDown_ || element.queuedForDispose_ || !element.def()->options().autoDispose)
    return;
  element.queuedForDispose_ = true;
  disposeQueue_.push_back(element.life());
  requestFlush();
}

void Graph::requestFlush() {
  if (flushTask_.isActive())
    return;
  flushTask_ =
      scheduler_->schedule(QString::fromLatin1(timers::kFlush), base::Duration::zero(), [this] { flush(); });
}

void Graph::flush() {
  checkThread();
  flushTask_.cancel();
  // Only what was pending when the flush began: a provider that invalidates itself on every build goes round
  // once per turn instead of spinning here.
  auto rebuilds = std::exchange(rebuildQueue_, {});
  for (const auto& life : rebuilds) {
    ElementBase* element = life->element;
    if (!element)
      continue;
    // Cleared before refreshing, so that an invalidation during the build can queue the element
    // again.
    element->queuedForFlush_ = false;
    if (element->hasListeners())
      element->ensureFresh();
  }
  // A disposal may queue more checks, so rounds repeat until one adds nothing.
  while (!disposeQueue_.empty()) {
    auto candidates = std::exchange(disposeQueue_, {});
    for (const auto& life : candidates) {
      ElementBase* element = life->element;
      if (!element)
        continue;
      element->queuedForDispose_ = false;
      // Asked now, not when queued, since a watcher may have arrived in between.
      if (element->canBeDisposed())
        element->dispose();
    }
  }
  // Rebuilds requested during this flush get a task of their own.
  if (!rebuildQueue_.empty())
    requestFlush();
}

void Graph::erase(ElementBase& element) {
  auto it = elements_.find(Key{element.def(), element.key()});
  if (it != elements_.end() && it->second.get() == &element)
    elements_.erase(it);
}

}  // namespace state::detail
