#pragma once

#include "platform/state/stream.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace state {

// A broadcast source: every listener of stream() gets what is added from then on. For tests, and for layers
// that feed a stream from callbacks (a live query's snapshots). The hooks start and stop the work behind it:
// onFirst when the first listener comes, onLastGone when the last one cancels. UI thread only.
template <class T>
class StreamController {
 public:
  explicit StreamController(std::function<void()> onFirst = {}, std::function<void()> onLastGone = {})
      : shared_(std::make_shared<Shared>()) {
    shared_->onFirst = std::move(onFirst);
    shared_->onLastGone = std::move(onLastGone);
  }

  // Later listeners of a closed controller get onDone at once.
  Stream<T> stream() const {
    return Stream<T>([weak = std::weak_ptr<Shared>(shared_)](StreamObserver<T> observer) {
      auto shared = weak.lock();
      if (!shared || shared->closed) {
        if (observer.onDone)
          observer.onDone();
        return StreamSubscription();
      }
      auto slot = std::make_shared<Slot>(Slot{std::move(observer), true});
      shared->observers.push_back(slot);
      if (shared->observers.size() == 1 && shared->onFirst)
        shared->onFirst();
      return StreamSubscription([weak, slot] {
        slot->active = false;
        auto shared = weak.lock();
        if (!shared)
          return;
        std::erase(shared->observers, slot);
        if (shared->observers.empty() && shared->onLastGone)
          shared->onLastGone();
      });
    });
  }

  void add(const T& value) {
    for (const auto& slot : snapshot()) {
      if (slot->active && slot->observer.onData)
        slot->observer.onData(value);
    }
  }

  void addError(std::exception_ptr error) {
    for (const auto& slot : snapshot()) {
      if (slot->active && slot->observer.onError)
        slot->observer.onError(error);
    }
  }

  void close() {
    if (shared_->closed)
      return;
    shared_->closed = true;
    for (const auto& slot : snapshot()) {
      if (slot->active && slot->observer.onDone)
        slot->observer.onDone();
    }
  }

  int listenerCount() const { return static_cast<int>(shared_->observers.size()); }
  bool isClosed() const { return shared_->closed; }

 private:
  struct Slot {
    StreamObserver<T> observer;
    bool active;
  };
  struct Shared {
    std::vector<std::shared_ptr<Slot>> observers;
    std::function<void()> onFirst;
    std::function<void()> onLastGone;
    bool closed = false;
  };

  // Listeners may cancel, or new ones come, while a value is being delivered.
  std::vector<std::shared_ptr<Slot>> snapshot() const { return shared_->observers; }

  std::shared_ptr<Shared> shared_;
};

}  // namespace state
