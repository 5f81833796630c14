#pragma once

#include <memory>

namespace state {

namespace detail {
struct ElementLife;
class ListenerBase;
}  // namespace detail

// A listener's registration with a provider. Destroying it (or close()) removes the listener; an auto-dispose
// provider whose last listener goes is disposed at the end of the turn. Harmless after the provider or its
// container is gone. Move-only.
class [[nodiscard]] ProviderSubscription {
 public:
  ProviderSubscription() = default;
  ProviderSubscription(std::shared_ptr<detail::ElementLife> life, detail::ListenerBase* listener);
  ProviderSubscription(ProviderSubscription&& other) noexcept;
  ProviderSubscription& operator=(ProviderSubscription&& other) noexcept;
  ~ProviderSubscription();

  bool isActive() const;
  void close();

 private:
  std::shared_ptr<detail::ElementLife> life_;
  detail::ListenerBase* listener_ = nullptr;
};

}  // namespace state
