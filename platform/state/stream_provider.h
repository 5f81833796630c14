#pragma once

#include "platform/state/async_value.h"
#include "platform/state/detail/async_element.h"
#include "platform/state/detail/made_provider.h"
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
class StreamProvider
    : public detail::MadeProvider<StreamProvider<T>, typename detail::StreamElement<T>::Def> {
  using Base = detail::MadeProvider<StreamProvider<T>, typename detail::StreamElement<T>::Def>;

 public:
  using Value = AsyncValue<T>;
  using Element = detail::ValueElement<Value>;
  using Def = typename detail::StreamElement<T>::Def;
  using Base::Base;

  Override overrideWithValue(T value) const {
    return this->overrideWith([value = std::move(value)](Ref) { return Stream<T>::just(value); });
  }
};

}  // namespace state
