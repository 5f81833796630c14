#pragma once

#include "platform/state/detail/maker_def.h"
#include "platform/state/override.h"
#include "platform/state/provider_handle.h"

#include <functional>
#include <memory>

namespace state::detail {

// What the provider kinds share: a handle over a MakerDef whose make function is the provider's build (given
// a Ref, or a Ref and the key for a family member), and overrides that replace that build. Derived is the
// provider class, Def its element's definition.
template <class Derived, class Def>
class MadeProvider : public ProviderHandle, public Selectable<Derived> {
 public:
  using Build = std::function<typename Def::Product(Ref)>;
  template <class K>
  using FamilyBuild = std::function<typename Def::Product(Ref, K)>;

  MadeProvider(QString name, Build build, ProviderOptions options = {})
      : ProviderHandle(makeDef(std::move(name), std::move(options), std::move(build)), nullptr) {}

  // For families.
  MadeProvider(std::shared_ptr<const DefBase> def, std::shared_ptr<const KeyBase> key)
      : ProviderHandle(std::move(def), std::move(key)) {}

  Override overrideWith(Build build) const {
    return Override(def(), key(), makeDef(def()->name(), def()->options(), std::move(build)));
  }

 private:
  static std::shared_ptr<const Def> makeDef(QString name, ProviderOptions options, Build build) {
    return std::make_shared<const Def>(
        std::move(name), std::move(options),
        [build = std::move(build)](Ref ref, const KeyBase*) { return build(std::move(ref)); });
  }
};

}  // namespace state::detail
