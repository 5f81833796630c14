#pragma once

#include "platform/state/async_error.h"
#include "platform/state/errors.h"

#include <concepts>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace state {

// Why a value is loading.
enum class LoadingReason {
  FirstLoad,          // nothing was there before
  DependencyChanged,  // a watched input changed: the value carried is only the previous one
  Refresh,  // invalidated or refreshed on request (or by the provider's own timer): data stays in place
  Retry,    // an automatic retry after a failure is pending or running: the failure is carried
};

// The value of a future, stream or async notifier provider: loading, data or a failure. While it loads again
// it carries the value it had, and a failure carries the last value too.
//
//   state                     isLoading  data()     value()    error()
//   first load                yes        -          -          -
//   reloading (input changed) yes        -          previous   -
//   refreshing (on request)   yes        previous*  previous   -
//   retry pending or running  yes        -          previous   the failure
//   data                      no         the data   the data   -
//   failed                    no         -          previous   the failure
//   (* only when it was data: a refresh after a failure keeps the older value as previous only)
template <class T>
class AsyncValue {
 public:
  using ValueType = T;

  static AsyncValue loading() {
    return AsyncValue(std::nullopt, std::nullopt, true, LoadingReason::FirstLoad);
  }
  static AsyncValue data(T value) {
    return AsyncValue(std::move(value), std::nullopt, false, LoadingReason::FirstLoad);
  }
  static AsyncValue failure(AsyncError error, std::optional<T> previous = std::nullopt) {
    return AsyncValue(std::move(previous), std::move(error), false, LoadingReason::FirstLoad);
  }

  // This value loading again for `reason`: keeps the value it carries; keeps its failure only for a retry. A
  // refresh keeps data in place only if it was data: a value kept from before a failure stays previous.
  AsyncValue reloading(LoadingReason reason) const {
    if (!value_ && !error_)
      return loading();
    AsyncValue next(value_, reason == LoadingReason::Retry ? error_ : std::nullopt, true, reason);
    next.dataKept_ = reason == LoadingReason::Refresh && data() != nullptr;
    return next;
  }

  bool isLoading() const { return loading_; }
  bool hasValue() const { return value_.has_value(); }
  bool hasError() const { return error_.has_value(); }
  bool hasData() const { return data() != nullptr; }

  // Meaningful only while loading.
  LoadingReason loadingReason() const { return reason_; }
  bool isFirstLoad() const { return loading_ && !value_; }
  bool isReloading() const { return loading_ && reason_ == LoadingReason::DependencyChanged; }
  bool isRefreshing() const { return loading_ && reason_ == LoadingReason::Refresh; }
  bool isRetrying() const { return loading_ && error_.has_value(); }

  // The current data, as readers that "take the data" see it: present when loaded, and while refreshing on
  // request; absent while loading first, reloading after an input changed, retrying, and when failed.
  const T* data() const {
    if (error_ || !value_)
      return nullptr;
    if (loading_ && !dataKept_)
      return nullptr;
    return &*value_;
  }

  // Any value carried: the data, or the value kept from before a reload or a failure.
  const T* value() const { return value_ ? &*value_ : nullptr; }

  const AsyncError* error() const { return error_ ? &*error_ : nullptr; }

  // The current data; rethrows the failure; a ProgrammingError when there is neither (the caller should have
  // waited). A provider that fails this way while its input has failed passes the input's failure on.
  const T& requireData() const {
    if (error_)
      error_->rethrow();
    if (const T* d = data())
      return *d;
    throw ProgrammingError(QStringLiteral("state: requireData() on a value that is still loading"));
  }

  // Calls onError (const AsyncError&) for a failure with no retry pending, onData (const T&) when data() is
  // present, and onLoading () otherwise.
  template <class OnData, class OnError, class OnLoading>
  decltype(auto) when(OnData&& onData, OnError&& onError, OnLoading&& onLoading) const {
    if (error_ && !loading_)
      return onError(*error_);
    if (const T* d = data())
      return onData(*d);
    return onLoading();
  }

  // The same state with the value mapped by f: loading, failure and reason stay. As a selector it tells
  // watchers of a change of that part of the value or of the state, nothing else:
  //   ref.watch(authState.select([](const AsyncValue<AuthUser>& v) { return v.map(&AuthUser::uid); }))
  template <class F>
  auto map(F&& f) const -> AsyncValue<std::decay_t<std::invoke_result_t<F&, const T&>>> {
    using U = std::decay_t<std::invoke_result_t<F&, const T&>>;
    AsyncValue<U> out(value_ ? std::optional<U>(std::invoke(f, *value_)) : std::nullopt, error_, loading_,
                      reason_);
    out.dataKept_ = dataKept_;
    return out;
  }

  friend bool operator==(const AsyncValue& a, const AsyncValue& b) requires std::equality_comparable<T> {
    return a.loading_ == b.loading_ &&
           (!a.loading_ || (a.reason_ == b.reason_ && a.dataKept_ == b.dataKept_)) && a.value_ == b.value_ &&
           a.error_ == b.error_;
  }

 private:
  template <class>
  friend class AsyncValue;

  AsyncValue(std::optional<T> value, std::optional<AsyncError> error, bool loading, LoadingReason reason)
      : value_(std::move(value)), error_(std::move(error)), loading_(loading), reason_(reason) {}

  std::optional<T> value_;
  std::optional<AsyncError> error_;
  bool loading_ = true;
  LoadingReason reason_ = LoadingReason::FirstLoad;
  bool dataKept_ = false;  // refreshing with data in place
};

}  // namespace state
