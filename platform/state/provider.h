#pragma once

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
class Provider : public detail::ProviderHandle, public detail::Selectable<Provider<T>> {
 public:
  using Value = T;
  using Element = detail::ValueElement<T>;
  using Def = typename detail::PlainElement<T>::Def;
  using Build = std::function<T(Ref)>;
  template <class K>
  using FamilyBuild = std::function<T(Ref, K)>;

  Provider(QString name, Build build, ProviderOptions options = {})
      : ProviderHandle(makeDef(std::move(name), std::move(options), std::move(build)), nullptr) {}

  Override overrideWith(Build build) const {
    return Override(def(), key(), makeDef(def()->name(), def()->options(), std::move(build)));
  }
  Override overrideWithValue(T value) const {
    return overrideWith([value = std::move(value)](Ref) { return value; });
  }

  // For families.
  Provider(std::shared_ptr<const detail::DefBase> def, std::shared_ptr<const detail::KeyBase> key)
      : ProviderHandle(std::move(def), std::move(key)) {}

 private:
  static std::shared_ptr<const Def> makeDef(QString name, ProviderOptions options, Build build) {
    return std::make_shared<const Def>(
        std::move(name), std::move(options),
        [build = std::move(build)](Ref ref, const detail::KeyBase*) { return build(std::move(ref)); });
  }
};

}  // namespace state
