#pragma once

#include "platform/state/detail/made_provider.h"
#include "platform/state/detail/maker_def.h"
#include "platform/state/detail/value_element.h"
#include "platform/state/override.h"
#include "platform/state/provider_handle.h"

#include <functional>

namespace state {

template <class T>
class Provider;

namespace detail {

template <class T>
class PlainElement final : public ValueElement<T> {
 public:
  using Def = MakerDef<T, PlainElement>;
  using ValueElement<T>::ValueElement;

 protected:
  void runBuild(LoadingReason) override {
    this->assign(makerOf<Def>(this->maker()).make(Ref(this->life(), this->generation()), this->key()));
    this->succeeded();
  }
};

}  // namespace detail

// A value computed from other providers (or a fixed object: a repository, a service). Rebuilt when a watched
// provider changes; watchers hear of it only when the new value differs (==). A build that throws leaves the
// provider failed: reading it rethrows, and it is retried by its policy.
//
//   const state::Provider<int> doubled{"doubled", [](state::Ref ref) { return 2 * ref.watch(counter); }};
template <class T>
class Provider : public detail::MadeProvider<Provider<T>, typename detail::PlainElement<T>::Def> {
  using Base = detail::MadeProvider<Provider<T>, typename detail::PlainElement<T>::Def>;

 public:
  using Value = T;
  using Element = detail::ValueElement<T>;
  using Def = typename detail::PlainElement<T>::Def;
  using Base::Base;

  Override overrideWithValue(T value) const {
    return this->overrideWith([value = std::move(value)](Ref) { return value; });
  }
};

}  // namespace state
