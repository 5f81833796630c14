#pragma once

#include "platform/state/detail/async_element.h"
#include "platform/state/detail/made_provider.h"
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

namespace detail {

// The provider of a notifier class N whose element is E: the notifier is made by a factory (N's default
// constructor unless given), or for a family member from its key.
template <class Derived, class N, class E>
class NotifierProviderOf : public MadeProvider<Derived, typename E::Def> {
  using Base = MadeProvider<Derived, typename E::Def>;

 public:
  using Notifier = N;
  using Value = typename N::State;
  using Element = E;
  using Def = typename E::Def;
  using Factory = std::function<std::shared_ptr<N>()>;
  using Base::Base;

  explicit NotifierProviderOf(QString name,
                              ProviderOptions options = {}) requires std::default_initializable<N>
      : NotifierProviderOf(
            std::move(name), [] { return std::make_shared<N>(); }, std::move(options)) {}
  NotifierProviderOf(QString name, Factory factory, ProviderOptions options = {})
      : Base(std::move(name), buildOf(std::move(factory)), std::move(options)) {}

  // A factory of a replacement notifier (a subclass of N).
  Override overrideWith(Factory factory) const { return Base::overrideWith(buildOf(std::move(factory))); }

  // Families whose notifier is made from its key alone.
  template <class K>
  static typename Base::template FamilyBuild<K> defaultFamilyBuild() requires std::constructible_from<N, K> {
    return [](Ref, K key) { return std::make_shared<N>(std::move(key)); };
  }

 private:
  static typename Base::Build buildOf(Factory factory) {
    return [factory = std::move(factory)](Ref) { return factory(); };
  }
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
class NotifierProvider
    : public detail::NotifierProviderOf<NotifierProvider<N>, N, detail::NotifierElement<N>> {
 public:
  using detail::NotifierProviderOf<NotifierProvider<N>, N, detail::NotifierElement<N>>::NotifierProviderOf;
};

// The provider of an AsyncNotifier<T> subclass N: its value is AsyncValue<T>.
template <class N>
class AsyncNotifierProvider
    : public detail::NotifierProviderOf<AsyncNotifierProvider<N>, N, detail::AsyncNotifierElement<N>> {
 public:
  using detail::NotifierProviderOf<AsyncNotifierProvider<N>, N,
                                   detail::AsyncNotifierElement<N>>::NotifierProviderOf;
};

}  // namespace state
