#pragma once

#include "platform/base/liveness.h"
#include "platform/state/async_value.h"
#include "platform/state/detail/async_element.h"
#include "platform/state/detail/value_element.h"
#include "platform/state/errors.h"
#include "platform/state/keep_alive_link.h"
#include "platform/state/ref.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace state {

namespace detail {
struct NotifierAccess;
}

// What sync and async notifiers share: their tie to the provider that made them. A notifier is made when its
// provider is first built and lives until the provider is disposed; a rebuild (a watched input changed, an
// invalidation) runs build() again on the same notifier, so its private fields survive rebuilds.
//
// After disposal the notifier may still be held (by a coroutine, a screen): it then writes no state, and
// liveness() tells it so. Async actions take a token before their first co_await and check it after each:
//
//   QCoro::Task<> Controller::send(QString text) {
//     auto live = liveness();
//     auto result = co_await ref().read(repositoryProvider)->send(text);
//     if (!live) co_return;
//     setState(...);
//   }
class NotifierBase {
 public:
  virtual ~NotifierBase();
  NotifierBase(const NotifierBase&) = delete;
  NotifierBase& operator=(const NotifierBase&) = delete;

  // Live until the provider is disposed.
  base::Liveness liveness() const;
  // Live until the provider is rebuilt or disposed.
  base::Liveness buildLiveness() const;
  bool isLive() const { return liveness().isLive(); }

 protected:
  NotifierBase() = default;

  // The current build's Ref. Throws DisposedError after disposal. An async build() that watches after a
  // co_await takes a copy first (Ref r = ref();), so that a superseded build cannot watch for its successor.
  Ref& ref();
  // Keeps the provider alive while held, for an action that must finish after its screen went.
  KeepAliveLink keepAlive();
  detail::ElementBase* element() const;
  [[noreturn]] void throwDisposed() const;

 private:
  friend struct detail::NotifierAccess;
  std::shared_ptr<detail::ElementLife> life_;
  std::optional<Ref> ref_;
};

// A notifier whose state is a plain value T, made by build() and replaced by the notifier's actions.
template <class T>
class Notifier : public NotifierBase {
 public:
  using State = T;

  // The current state; after disposal, the last one. The reference holds until the next write. Throws
  // ProgrammingError inside the first build (there is no state yet).
  const T& state() const {
    if (auto* e = element()) {
      if (const T* value = static_cast<detail::ValueElement<T>*>(e)->peek())
        return *value;
      throw ProgrammingError(QStringLiteral("state: state() read before the first build returned"));
    }
    if (last_)
      return *last_;
    throwDisposed();
  }

 protected:
  virtual T build() = 0;

  // Replaces the state; watchers hear of it when it differs (==). Writes nothing once disposed.
  void setState(T next) {
    if (auto* e = element()) {
      e->graph().checkThread();
      static_cast<detail::ValueElement<T>*>(e)->assign(std::move(next));
    }
  }

  template <class F>
  void update(F&& change) {
    if (element())
      setState(change(state()));
  }

 private:
  friend struct detail::NotifierAccess;
  std::optional<T> last_;
};

// A notifier whose state is AsyncValue<T>: build() is a coroutine giving the first data; actions may write
// any AsyncValue (loading, data, failure) later.
template <class T>
class AsyncNotifier : public NotifierBase {
 public:
  using State = AsyncValue<T>;
  using DataType = T;

  // The current state (loading inside the first build); after disposal, the last one. The reference holds
  // until the next write.
  const AsyncValue<T>& state() const {
    if (auto* e = element()) {
      if (const auto* value = static_cast<detail::ValueElement<State>*>(e)->peek())
        return *value;
      return firstLoad_;
    }
    if (last_)
      return *last_;
    throwDisposed();
  }

 protected:
  virtual QCoro::Task<T> build() = 0;

  // Replaces the state. Writes nothing once disposed.
  void setState(AsyncValue<T> next) {
    if (auto* e = element()) {
      e->graph().checkThread();
      static_cast<detail::AsyncElement<T>*>(e)->receiveState(std::move(next));
    }
  }
  void setData(T data) { setState(AsyncValue<T>::data(std::move(data))); }

 private:
  friend struct detail::NotifierAccess;
  std::optional<State> last_;
  const State firstLoad_ = State::loading();
};

namespace detail {

// The container's side of a notifier.
struct NotifierAccess {
  static void attach(NotifierBase& notifier, const std::shared_ptr<ElementLife>& life, Ref ref) {
    notifier.life_ = life;
    notifier.ref_.emplace(std::move(ref));
  }
  template <class T>
  static T build(Notifier<T>& notifier) {
    return notifier.build();
  }
  template <class T>
  static QCoro::Task<T> build(AsyncNotifier<T>& notifier) {
    return notifier.build();
  }
  template <class N, class S>
  static void detach(N& notifier, std::optional<S>& value) {
    notifier.last_ = std::move(value);
  }
};

}  // namespace detail

}  // namespace state
