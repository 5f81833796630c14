#pragma once

#include "platform/state/async_value.h"
#include "platform/state/detail/async_element.h"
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
class FutureProvider : public detail::ProviderHandle, public detail::Selectable<FutureProvider<T>> {
 public:
  using Value = AsyncValue<T>;
  using Element = detail::ValueElement<Value>;
  using Def = typename detail::FutureElement<T>::Def;
  using Build = std::function<QCoro::Task<T>(Ref)>;
  template <class K>
  using FamilyBuild = std::function<QCoro::Task<T>(Ref, K)>;

  FutureProvider(QString name, Build build, ProviderOptions options = {})
      : ProviderHandle(makeDef(std::move(name), std::move(options), std::move(build)), nullptr) {}

  Override overrideWith(Build build) const {
    return Override(def(), key(), makeDef(def()->name(), def()->options(), std::move(build)));
  }
  Override overrideWithValue(T value) const {
    return overrideWith([value = std::move(value)](Ref) -> QCoro::Task<T> { co_return value; });
  }

  FutureProvider(std::shared_ptr<const detail::DefBase> def, std::shared_ptr<const detail::KeyBase> key)
      : ProviderHandle(std::move(def), std::move(key)) {}

 private:
  static std::shared_ptr<const Def> makeDef(QString name, ProviderOptions options, Build build) {
    return std::make_shared<const Def>(
        std::move(name), std::move(options),
        [build = std::move(build)](Ref ref, const detail::KeyBase*) { return build(std::move(ref)); });
  }
};

}  // namespace state
