#pragma once

#include "platform/state/detail/element.h"
#include "platform/state/family_key.h"

#include <memory>
#include <type_traits>
#include <utility>

namespace state {

template <class P, class F>
class Selection;

namespace detail {

template <class K>
class KeyHolder final : public KeyBase {
 public:
  explicit KeyHolder(K key) : value(std::move(key)), hash_(keyHash(value)) {}
  std::size_t hash() const override { return hash_; }
  bool equals(const KeyBase& other) const override {
    return static_cast<const KeyHolder&>(other).value == value;
  }
  QString text() const override { return keyText(value); }

  const K value;

 private:
  std::size_t hash_;
};

// What every provider handle is: a definition and, for a family member, a key. Handles are cheap immutable
// values; the state they name lives in a container. Two handles name the same provider when their definitions
// are the same object and their keys are equal.
class ProviderHandle {
 public:
  const std::shared_ptr<const DefBase>& def() const { return def_; }
  const std::shared_ptr<const KeyBase>& key() const { return key_; }
  QString name() const { return def_->memberName(key_.get()); }
  bool sameAs(const ProviderHandle& other) const {
    return def_ == other.def_ && (key_ == other.key_ || (key_ && other.key_ && key_->equals(*other.key_)));
  }

 protected:
  ProviderHandle(std::shared_ptr<const DefBase> def, std::shared_ptr<const KeyBase> key)
      : def_(std::move(def)), key_(std::move(key)) {}

 private:
  std::shared_ptr<const DefBase> def_;
  std::shared_ptr<const KeyBase> key_;
};

// Gives a handle type `select`.
template <class Derived>
class Selectable {
 public:
  // The part of the value that `selector` picks: watchers and listeners hear only of changes of that part
  // (by ==). `selector` takes the provider's value (const&) and must not depend on anything else that
  // changes.
  template <class F>
  Selection<Derived, F> select(F selector) const {
    return Selection<Derived, F>(static_cast<const Derived&>(*this), std::move(selector));
  }
};

// Builds a definition whose make function takes the key as K.
template <class Def, class K, class Build>
std::shared_ptr<const Def> familyDef(QString name, ProviderOptions options, Build build) {
  return std::make_shared<const Def>(
      std::move(name), std::move(options), [build = std::move(build)](auto ref, const KeyBase* key) {
        return build(std::move(ref), static_cast<const KeyHolder<K>*>(key)->value);
      });
}

}  // namespace detail

template <class P, class F>
class Selection {
 public:
  using Source = typename P::Value;
  using Value = std::decay_t<std::invoke_result_t<const F&, const Source&>>;

  Selection(P provider, F selector) : provider_(std::move(provider)), selector_(std::move(selector)) {}

  const P& provider() const { return provider_; }
  const F& selector() const { return selector_; }

 private:
  P provider_;
  F selector_;
};

}  // namespace state
