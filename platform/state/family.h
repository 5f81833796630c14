#pragma once

#include "platform/state/future_provider.h"
#include "platform/state/notifier_provider.h"
#include "platform/state/override.h"
#include "platform/state/provider.h"
#include "platform/state/provider_handle.h"
#include "platform/state/stream_provider.h"

#include <memory>

namespace state {

// Providers of one kind P made per key: family(key) is the member for that key. Members with equal keys (==)
// are the same provider; each member lives on its own (an auto-dispose member goes with its last watcher).
// Debug names read "name(key)".
//
//   const state::ProviderFamily<QString, bool> circleAccess{"circleAccessProvider",
//       [](state::Ref ref, QString circleId) { ... }, {.autoDispose = true}};
//   bool allowed = ref.watch(circleAccess(circleId));
template <class Key, class P>
class Family {
 public:
  using Build = typename P::template FamilyBuild<Key>;

  Family(QString name, Build build, ProviderOptions options = {})
      : def_(detail::familyDef<typename P::Def, Key>(std::move(name), std::move(options), std::move(build))) {
  }

  // Notifier families whose notifier is constructed from the key.
  explicit Family(QString name, ProviderOptions options = {}) requires requires {
    P::template defaultFamilyBuild<Key>();
  } : Family(std::move(name), P::template defaultFamilyBuild<Key>(), std::move(options)) {
  }

  P operator()(Key key) const {
    return P(def_, std::make_shared<const detail::KeyHolder<Key>>(std::move(key)));
  }

  // Replaces the build of every member. One member alone: family(key).overrideWith(...).
  Override overrideWith(Build build) const {
    return Override(def_, nullptr,
                    detail::familyDef<typename P::Def, Key>(def_->name(), def_->options(), std::move(build)));
  }

  const QString& name() const { return def_->name(); }
  std::shared_ptr<const detail::DefBase> def() const { return def_; }

 private:
  std::shared_ptr<const typename P::Def> def_;
};

template <class Key, class T>
using ProviderFamily = Family<Key, Provider<T>>;
template <class Key, class T>
using FutureProviderFamily = Family<Key, FutureProvider<T>>;
template <class Key, class T>
using StreamProviderFamily = Family<Key, StreamProvider<T>>;
template <class Key, class N>
using NotifierProviderFamily = Family<Key, NotifierProvider<N>>;
template <class Key, class N>
using AsyncNotifierProviderFamily = Family<Key, AsyncNotifierProvider<N>>;

}  // namespace state
