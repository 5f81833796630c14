#pragma once

#include "platform/state/detail/element.h"
#include "platform/state/ref.h"

#include <functional>
#include <memory>

namespace state::detail {

// A definition whose elements are of type E and whose make function gives what E builds from: the value of a
// plain provider, the task of a future provider, the stream of a stream provider, the notifier of a notifier
// provider. A family member's key comes as the second argument (null for a plain provider).
template <class Made, class E>
class MakerDef final : public DefBase {
 public:
  using Product = Made;
  using Make = std::function<Made(Ref, const KeyBase*)>;

  MakerDef(QString name, ProviderOptions options, Make make)
      : DefBase(std::move(name), std::move(options)), make_(std::move(make)) {}

  Made make(Ref ref, const KeyBase* key) const { return make_(std::move(ref), key); }

  std::unique_ptr<ElementBase> createElement(ElementSetup setup) const override {
    return std::make_unique<E>(std::move(setup));
  }

 private:
  Make make_;
};

// An element's maker, typed.
template <class Def>
const Def& makerOf(const DefBase& maker) {
  return static_cast<const Def&>(maker);
}

}  // namespace state::detail
