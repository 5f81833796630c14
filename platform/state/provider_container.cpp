/*
 * Forwards the container's calls to the graph it owns, where the elements are looked up.
 * Invalidating and exists() use find and create nothing, while keepAlive() uses obtain, which
 * creates the provider when needed. Invalidation only marks elements dirty; the rebuild comes with
 * a flush or the next read.
 */
#include "platform/state/provider_container.h"

namespace state {

ProviderContainer::ProviderContainer(std::shared_ptr<base::Scheduler> scheduler,
                                     std::vector<Override> overrides)
    : graph_(std::make_unique<detail::Graph>(std::move(scheduler), std::move(overrides))) {
  // Ref::container() hands out this object through the graph, so its address must not change; the
  // class can be neither copied nor moved.
  graph_->setContainer(this);
}

ProviderContainer::~ProviderContainer() {
  // Runs before graph_ is destroyed, since members go after the destructor body.
  graph_->checkThread();
}

void ProviderContainer::invalidate(const detail::ProviderHandle& provider) {
  graph_->checkThread();
  if (auto* element = graph_->find(provider.def().get(), provider.key().get())) {
    element->markDirty(LoadingReason::Refresh);
  }
}

void ProviderContainer::invalidateAll(const detail::DefBase* family) {
  graph_->checkThread();
  for (auto* element : graph_->members(family))
    element->markDirty(LoadingReason::Refresh);
}

KeepAliveLink ProviderContainer::keepAlive(const detail::ProviderHandle& provider) {
  graph_->checkThread();
  return KeepAliveLink(graph_->obtain(provider.def(), provider.key()).life());
}

bool ProviderContainer::exists(const detail::ProviderHandle& provider) const {
  graph_->checkThread();
  return graph_->find(provider.def().get(), provider.key().get()) != nullptr;
}

std::size_t ProviderContainer::size() const {
  return graph_->size();
}

void ProviderContainer::flush() {
  graph_->flush();
}

base::Scheduler& ProviderContainer::scheduler() const {
  return graph_->scheduler();
}

}  // namespace state
