#pragma once

#include "platform/state/async_value.h"
#include "platform/state/detail/async_element.h"
#include "platform/state/detail/maker_def.h"
#include "platform/state/override.h"
#include "platform/state/provider_handle.h"
#include "platform/state/stream.h"

#include <functional>

namespace state {

namespace detail {

template <class T>
class StreamElement final : public AsyncElement<T> {
 public:
  using Def = MakerDef<Stream<T>, StreamElement>;
  using AsyncElement<T>::AsyncElement;

 protected:
  void runBuild(LoadingReason reason) override {
    subscription_.cancel();
    this->enterLoading(reason);
    Stream<T> stream = makerOf<Def>(this->maker()).make(Ref(this->life(), this->generation()), this->key());
    auto current = [life = this->life(), generation = this->generation()]() -> StreamElement* {
      return life->element && life->generation == generation ? static_cast<StreamElement*>(life->element)
                                                             : nullptr;
    };
    subscription_ = stream.listen(StreamObserver<T>{[current](T value) {
                                                      if (auto* element = current())
                                                        element->receiveData(std::move(value));
                                                    },
                                                    [current](std::exception_ptr error) {
                                                      if (auto* element = current())
                                                        element->receiveFailure(error);
                                                    },
                                                    nullptr});
  }

  void releaseValue() override { subscription_.cancel(); }

 private:
  StreamSubscription subscription_;
};

}  // namespace detail

// The latest value of a stream, as AsyncValue<T>: loading until the first value, then each value as it comes;
// an error of the stream becomes the failure (keeping the last value) until the next value. A rebuild cancels
// the subscription and listens to the new stream; disposal cancels it.
template <class T>
class StreamProvider : public detail::ProviderHandle, public detail::Selectable<StreamProvider<T>> {
 public:
  using Value = AsyncValue<T>;
  using Element = detail::ValueElement<Value>;
  using Def = typename detail::StreamElement<T>::Def;
  using Build = std::function<Stream<T>(Ref)>;
  template <class K>
  using FamilyBuild = std::function<Stream<T>(Ref, K)>;

  StreamProvider(QString name, Build build, ProviderOptions options = {})
      : ProviderHandle(makeDef(std::move(name), std::move(options), std::move(build)), nullptr) {}

  Override overrideWith(Build build) const {
    return Override(def(), key(), makeDef(def()->name(), def()->options(), std::move(build)));
  }
  Override overrideWithValue(T value) const {
    return overrideWith([value = std::move(value)](Ref) { return Stream<T>::just(value); });
  }

  StreamProvider(std::shared_ptr<const detail::DefBase> def, std::shared_ptr<const detail::KeyBase> key)
      : ProviderHandle(std::move(def), std::move(key)) {}

 private:
  static std::shared_ptr<const Def> makeDef(QString name, ProviderOptions options, Build build) {
    return std::make_shared<const Def>(
        std::move(name), std::move(options),
        [build = std::move(build)](Ref ref, const detail::KeyBase*) { return build(std::move(ref)); });
  }
};

}  // namespace state
