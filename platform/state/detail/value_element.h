#pragma once

#include "platform/state/detail/element.h"
#include "platform/state/errors.h"

#include <concepts>
#include <optional>
#include <type_traits>
#include <utility>

namespace state::detail {

// Values are compared with == where they have it; a type without == counts as changed on every write.
template <class V>
bool sameValue(const V& a, const V& b) {
  if constexpr (std::equality_comparable<V>) {
    return a == b;
  } else {
    return false;
  }
}

template <class V>
class Listener : public ListenerBase {
 public:
  virtual void changed(const V* previous, const V& next) = 0;
};

template <class V, class F>
class CallbackListener final : public Listener<V> {
 public:
  explicit CallbackListener(F f) : f_(std::move(f)) {}
  void changed(const V* previous, const V& next) override { f_(previous, next); }

 private:
  F f_;
};

// Calls f(previousSelection, nextSelection) only when the selected part changes.
template <class V, class S, class Select, class F>
class SelectListener final : public Listener<V> {
 public:
  SelectListener(Select select, F f, const V* current) : select_(std::move(select)), f_(std::move(f)) {
    if (current)
      last_.emplace(select_(*current));
  }

  void changed(const V*, const V& next) override {
    S selected = select_(next);
    if (last_ && sameValue(*last_, selected))
      return;
    std::optional<S> previous = std::exchange(last_, std::move(selected));
    f_(previous ? &*previous : nullptr, *last_);
  }

 private:
  Select select_;
  F f_;
  std::optional<S> last_;
};

// A watch of a selection: the watcher rebuilds only when the selected part changes.
template <class V, class S, class Select>
class SelectFilter final : public EdgeFilter {
 public:
  SelectFilter(Select select, S current) : select_(std::move(select)), last_(std::move(current)) {}

  bool passes(const void*, const void* next) override {
    S selected = select_(*static_cast<const V*>(next));
    if (sameValue(last_, selected))
      return false;
    last_ = std::move(selected);
    return true;
  }

 private:
  Select select_;
  S last_;
};

// A provider's value in a container, with its listeners. Sync kinds keep a failed build's error beside the
// value; reading then rethrows it.
template <class V>
class ValueElement : public ElementBase {
 public:
  using ElementBase::ElementBase;

  // The up-to-date value. Rethrows the failure of a failed synchronous build.
  const V& current() {
    ensureFresh();
    if (error_)
      error_->rethrow();
    if (!value_)
      throw ProgrammingError(name() + QStringLiteral(" has no value yet"));
    return *value_;
  }

  const V* peek() const { return value_ ? &*value_ : nullptr; }

  // Replaces the value; watchers and listeners hear of it when it differs (at the end of a running build).
  void assign(V next) {
    if (error_) {
      error_.reset();
      errorChanged_ = true;
    }
    if (isBuilding()) {
      if (!stash_)
        stash_.emplace(std::move(value_));
      value_ = std::move(next);
      return;
    }
    if (value_ && sameValue(*value_, next)) {
      notifyErrorChange();
      return;
    }
    std::optional<V> previous = std::exchange(value_, std::move(next));
    notifyChange(previous ? &*previous : nullptr);
  }

  ProviderSubscription listen(std::unique_ptr<Listener<V>> listener, bool fireImmediately) {
    ensureFresh();
    Listener<V>* raw = listener.get();
    addListener(std::move(listener));
    ProviderSubscription subscription(life(), raw);
    if (fireImmediately && value_ && !error_)
      raw->changed(nullptr, *value_);
    return subscription;
  }

  std::exception_ptr currentError() const override { return error_ ? error_->exception() : nullptr; }
  QString currentErrorOrigin() const override { return error_ ? error_->origin() : QString(); }

 protected:
  void finishBuild() override {
    if (!stash_) {
      notifyErrorChange();
      return;
    }
    std::optional<V> previous = std::move(*stash_);
    stash_.reset();
    if (!value_ || (previous && sameValue(*previous, *value_))) {
      notifyErrorChange();
      return;
    }
    notifyChange(previous ? &*previous : nullptr);
  }

  void applyFailure(const AsyncError& error, bool) override {
    error_ = error;
    errorChanged_ = true;
    if (!isBuilding())
      notifyErrorChange();
  }

  void notifyChange(const V* previous) {
    const bool errorChanged = std::exchange(errorChanged_, false);
    notifyWatchers(previous, &*value_, errorChanged);
    forEachListener([&](ListenerBase* listener) {
      if (value_)
        static_cast<Listener<V>*>(listener)->changed(previous, *value_);
    });
  }

  // A failure came or went with no new value: watchers must read again (and fail or recover with it).
  void notifyErrorChange() {
    if (std::exchange(errorChanged_, false))
      notifyWatchers(nullptr, nullptr, true);
  }

  std::optional<V> value_;

 private:
  std::optional<AsyncError> error_;
  std::optional<std::optional<V>> stash_;  // the value before the running build, once the build wrote
  bool errorChanged_ = false;
};

}  // namespace state::detail
