#pragma once

#include "platform/state/detail/async_element.h"
#include "platform/state/detail/maker_def.h"
#include "platform/state/detail/value_element.h"
#include "platform/state/errors.h"
#include "platform/state/notifier.h"
#include "platform/state/override.h"
#include "platform/state/provider_handle.h"

#include <concepts>
#include <functional>
#include <memory>

namespace state {

namespace detail {

template <class N, class Make>
std::shared_ptr<N> requireNotifier(const Make& make, const Ref& ref, const KeyBase* key) {
  auto notifier = make.make(ref, key);
  if (!notifier)
    throw ProgrammingError(ref.name() + QStringLiteral(": the notifier factory gave none"));
  return notifier;
}

template <class N>
class NotifierElement final : public ValueElement<typename N::State> {
 public:
  using Def = MakerDef<std::shared_ptr<N>, NotifierElement>;
  using ValueElement<typename N::State>::ValueElement;

  const std::shared_ptr<N>& notifier() const { return notifier_; }

 protected:
  void runBuild(LoadingReason) override {
    Ref ref(this->life(), this->generation());
    if (!notifier_)
      notifier_ = requireNotifier<N>(makerOf<Def>(this->maker()), ref, this->key());
    NotifierAccess::attach(*notifier_, this->life(), ref);
    this->assign(NotifierAccess::build<typename N::State>(*notifier_));
    this->succeeded();
  }

  void releaseValue() override {
    if (notifier_)
      NotifierAccess::detach(static_cast<Notifier<typename N::State>&>(*notifier_), this->value_);
    notifier_.reset();
  }

 private:
  std::shared_ptr<N> notifier_;
};

template <class N>
class AsyncNotifierElement final : public AsyncElement<typename N::DataType> {
 public:
  using Def = MakerDef<std::shared_ptr<N>, AsyncNotifierElement>;
  using AsyncElement<typename N::DataType>::AsyncElement;

  const std::shared_ptr<N>& notifier() const { return notifier_; }

 protected:
  void runBuild(LoadingReason reason) override {
    Ref ref(this->life(), this->generation());
    if (!notifier_)
      notifier_ = requireNotifier<N>(makerOf<Def>(this->maker()), ref, this->key());
    NotifierAccess::attach(*notifier_, this->life(), ref);
    this->enterLoading(reason);
    // The build coroutine may touch the notifier after its provider is gone: keep it until the task ends.
    this->startTask(NotifierAccess::build<typename N::DataType>(*notifier_), notifier_);
  }

  void releaseValue() override {
    if (notifier_) {
      NotifierAccess::detach(static_cast<AsyncNotifier<typename N::DataType>&>(*notifier_), this->value_);
    }
    notifier_.reset();
  }

 private:
  std::shared_ptr<N> notifier_;
};

}  // namespace detail

// The provider of a Notifier<T> subclass N: its value is N's state; container.notifier(p) (or
// ref.notifier(p)) gives N for its actions.
//
//   class Counter : public state::Notifier<int> {
//    public:
//     void increment() { setState(state() + 1); }
//    protected:
//     int build() override { return 0; }
//   };
//   const state::NotifierProvider<Counter> counterProvider{"counterProvider"};
template <class N>
class NotifierProvider : public detail::ProviderHandle, public detail::Selectable<NotifierProvider<N>> {
 public:
  using Notifier = N;
  using Value = typename N::State;
  using Element = detail::NotifierElement<N>;
  using Def = typename Element::Def;
  using Factory = std::function<std::shared_ptr<N>()>;
  template <class K>
  using FamilyBuild = std::function<std::shared_ptr<N>(Ref, K)>;

  explicit NotifierProvider(QString name, ProviderOptions options = {}) requires std::default_initializable<N>
      : NotifierProvider(
            std::move(name), [] { return std::make_shared<N>(); }, std::move(options)) {}
  NotifierProvider(QString name, Factory factory, ProviderOptions options = {})
      : ProviderHandle(makeDef(std::move(name), std::move(options), std::move(factory)), nullptr) {}

  // A factory of a replacement notifier (a subclass of N).
  Override overrideWith(Factory factory) const {
    return Override(def(), key(), makeDef(def()->name(), def()->options(), std::move(factory)));
  }

  // Families whose notifier is made from its key alone.
  template <class K>
  static FamilyBuild<K> defaultFamilyBuild() requires std::constructible_from<N, K> {
    return [](Ref, K key) { return std::make_shared<N>(std::move(key)); };
  }

  NotifierProvider(std::shared_ptr<const detail::DefBase> def, std::shared_ptr<const detail::KeyBase> key)
      : ProviderHandle(std::move(def), std::move(key)) {}

 private:
  static std::shared_ptr<const Def> makeDef(QString name, ProviderOptions options, Factory factory) {
    return std::make_shared<const Def>(
        std::move(name), std::move(options),
        [factory = std::move(factory)](Ref, const detail::KeyBase*) { return factory(); });
  }
};

// The provider of an AsyncNotifier<T> subclass N: its value is AsyncValue<T>.
template <class N>
class AsyncNotifierProvider : public detail::ProviderHandle,
                              public detail::Selectable<AsyncNotifierProvider<N>> {
 public:
  using Notifier = N;
  using Value = typename N::State;
  using Element = detail::AsyncNotifierElement<N>;
  using Def = typename Element::Def;
  using Factory = std::function<std::shared_ptr<N>()>;
  template <class K>
  using FamilyBuild = std::function<std::shared_ptr<N>(Ref, K)>;

  explicit AsyncNotifierProvider(QString name,
                                 ProviderOptions options = {}) requires std::default_initializable<N>
      : AsyncNotifierProvider(
            std::move(name), [] { return std::make_shared<N>(); }, std::move(options)) {}
  AsyncNotifierProvider(QString name, Factory factory, ProviderOptions options = {})
      : ProviderHandle(makeDef(std::move(name), std::move(options), std::move(factory)), nullptr) {}

  Override overrideWith(Factory factory) const {
    return Override(def(), key(), makeDef(def()->name(), def()->options(), std::move(factory)));
  }

  template <class K>
  static FamilyBuild<K> defaultFamilyBuild() requires std::constructible_from<N, K> {
    return [](Ref, K key) { return std::make_shared<N>(std::move(key)); };
  }

  AsyncNotifierProvider(std::shared_ptr<const detail::DefBase> def,
                        std::shared_ptr<const detail::KeyBase> key)
      : ProviderHandle(std::move(def), std::move(key)) {}

 private:
  static std::shared_ptr<const Def> makeDef(QString name, ProviderOptions options, Factory factory) {
    return std::make_shared<const Def>(
        std::move(name), std::move(options),
        [factory = std::move(factory)](Ref, const detail::KeyBase*) { return factory(); });
  }
};

}  // namespace state
