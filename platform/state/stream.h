#pragma once

#include <exception>
#include <functional>
#include <utility>

namespace state {

// The end of a stream listener's interest. Destroying it cancels; after cancel() the source calls the
// observer no more. Move-only.
class StreamSubscription {
 public:
  StreamSubscription() = default;
  explicit StreamSubscription(std::function<void()> cancel);
  StreamSubscription(StreamSubscription&& other) noexcept;
  StreamSubscription& operator=(StreamSubscription&& other) noexcept;
  ~StreamSubscription();

  bool isActive() const { return static_cast<bool>(cancel_); }
  void cancel();

 private:
  std::function<void()> cancel_;
};

// What a stream tells its listener. Any member may be empty.
template <class T>
struct StreamObserver {
  std::function<void(T)> onData;
  std::function<void(std::exception_ptr)> onError;
  std::function<void()> onDone;
};

// A source of values over time that stream providers (and through them screens) listen to: live queries, auth
// changes, a controller in a test. A stream is a recipe: each listen() starts its own subscription.
//
// Contract for sources: callbacks come on the UI thread, possibly already inside listen(); an error does not
// end the stream (values may follow); onDone ends it; nothing is called after the subscription is cancelled.
template <class T>
class Stream {
 public:
  using Subscribe = std::function<StreamSubscription(StreamObserver<T>)>;

  explicit Stream(Subscribe subscribe) : subscribe_(std::move(subscribe)) {}

  [[nodiscard]] StreamSubscription listen(StreamObserver<T> observer) const {
    return subscribe_(std::move(observer));
  }

  // One value, delivered inside listen(), then done.
  static Stream just(T value) {
    return Stream([value = std::move(value)](StreamObserver<T> observer) {
      if (observer.onData)
        observer.onData(value);
      if (observer.onDone)
        observer.onDone();
      return StreamSubscription();
    });
  }

  // Never emits: a provider over it stays loading.
  static Stream never() {
    return Stream([](StreamObserver<T>) { return StreamSubscription(); });
  }

  // Fails inside listen() with `error`, then done.
  static Stream failing(std::exception_ptr error) {
    return Stream([error = std::move(error)](StreamObserver<T> observer) {
      if (observer.onError)
        observer.onError(error);
      if (observer.onDone)
        observer.onDone();
      return StreamSubscription();
    });
  }

 private:
  Subscribe subscribe_;
};

}  // namespace state
