#pragma once

#include "platform/base/scheduler.h"
#include "platform/base/thread_affinity.h"
#include "platform/state/detail/element.h"
#include "platform/state/override.h"

#include <memory>
#include <unordered_map>
#include <vector>

namespace state {
class ProviderContainer;
}

namespace state::detail {

// The elements of one container and the work of a turn: pending rebuilds, disposals, the build stack for
// cycle detection. Everything here runs on the container's thread.
class Graph {
 public:
  Graph(std::shared_ptr<base::Scheduler> scheduler, std::vector<Override> overrides);
  ~Graph();  // disposes every element, watchers before what they watch
  Graph(const Graph&) = delete;
  Graph& operator=(const Graph&) = delete;

  base::Scheduler& scheduler() const { return *scheduler_; }
  // The container that owns this graph.
  ProviderContainer& container() const { return *container_; }
  void setContainer(ProviderContainer* container) { container_ = container; }
  void checkThread() const { thread_.check("a provider container"); }

  // The element of a provider, created and built on first use.
  ElementBase& obtain(const std::shared_ptr<const DefBase>& def, const std::shared_ptr<const KeyBase>& key);
  ElementBase* find(const DefBase* def, const KeyBase* key) const;
  std::vector<ElementBase*> members(const DefBase* def) const;
  std::size_t size() const { return elements_.size(); }

  // `reader` is about to read `target`: a CycleError when that closes a loop.
  void checkNoCycle(const ElementBase& reader, const ElementBase& target) const;
  [[noreturn]] void throwCycle(const ElementBase& target) const;
  void pushBuild(ElementBase* element) { buildStack_.push_back(element); }
  void popBuild() { buildStack_.pop_back(); }

  void queueRebuild(ElementBase& element);
  void queueDisposeCheck(ElementBase& element);
  // Runs pending rebuilds (of observed elements) and disposals now.
  void flush();

  // Called by ElementBase::dispose() as its last step; destroys the element.
  void erase(ElementBase& element);

 private:
  struct Key {
    const DefBase* def;
    const KeyBase* key;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const;
  };
  struct KeyEqual {
    bool operator()(const Key& a, const Key& b) const;
  };

  void requestFlush();

  ProviderContainer* container_ = nullptr;
  std::shared_ptr<const DefBase> makerFor(const DefBase* def, const KeyBase* key) const;

  base::ThreadAffinity thread_;
  std::shared_ptr<base::Scheduler> scheduler_;
  std::vector<Override> overrides_;
  std::unordered_map<Key, const Override*, KeyHash, KeyEqual> overrideIndex_;
  std::unordered_map<Key, std::unique_ptr<ElementBase>, KeyHash, KeyEqual> elements_;
  std::vector<ElementBase*> buildStack_;
  std::vector<std::shared_ptr<ElementLife>> rebuildQueue_;
  std::vector<std::shared_ptr<ElementLife>> disposeQueue_;
  base::ScheduledTask flushTask_;
  bool shuttingDown_ = false;
};

}  // namespace state::detail
