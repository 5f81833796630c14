#pragma once

#include "platform/state/async_value.h"
#include "platform/state/detail/async_element.h"
#include "platform/state/detail/made_provider.h"
#include "platform/state/detail/maker_def.h"
#include "platform/state/override.h"
#include "platform/state/provider_handle.h"

#include <qcoro/qcorotask.h>

#include <functional>

namespace state {

namespace detail {

template <class T>
class FutureElement final : public AsyncElement<T> {
 public:
  using Def = MakerDef<QCoro::Task<T>, FutureElement>;
  using AsyncElement<T>::AsyncElement;

 protected:
  void runBuild(LoadingReason reason) override {
    this->enterLoading(reason);
    this->startTask(makerOf<Def>(this->maker()).make(Ref(this->life(), this->generation()), this->key()));
  }
};

}  // namespace detail

// One asynchronous value per build: the task's result, as AsyncValue<T>. A rebuild starts a new task; a
// result that arrives after its build was superseded or the provider disposed is dropped.
//
//   const state::FutureProvider<Allowance> allowance{"allowance", [](state::Ref ref) ->
//   QCoro::Task<Allowance> {
//     auto repository = ref.watch(inviteRepository);
//     co_return co_await repository->allowance();
//   }, {.autoDispose = true}};
template <class T>
class FutureProvider
    : public detail::MadeProvider<FutureProvider<T>, typename detail::FutureElement<T>::Def> {
  using Base = detail::MadeProvider<FutureProvider<T>, typename detail::FutureElement<T>::Def>;

 public:
  using Value = AsyncValue<T>;
  using Element = detail::ValueElement<Value>;
  using Def = typename detail::FutureElement<T>::Def;
  using Base::Base;

  Override overrideWithValue(T value) const {
    return this->overrideWith([value = std::move(value)](Ref) -> QCoro::Task<T> { co_return value; });
  }
};

}  // namespace state
