#pragma once

#include <functional>
#include <utility>
#include <vector>

namespace router {

// Something that says "I changed" to its listeners: the router's refresh source. UI thread only.
class Listenable {
 public:
  using Listener = std::function<void()>;
  using ListenerId = unsigned long long;

  virtual ~Listenable() = default;
  virtual ListenerId addListener(Listener listener) = 0;
  // Removing an unknown id does nothing. A listener removed while listeners are being called is not called
  // after its removal.
  virtual void removeListener(ListenerId id) = 0;
};

// A Listenable that calls its listeners, in the order they were added, when told to.
class ChangeNotifier : public Listenable {
 public:
  ListenerId addListener(Listener listener) override;
  void removeListener(ListenerId id) override;
  void notifyListeners();
  bool hasListeners() const { return !entries_.empty(); }

 private:
  struct Entry {
    ListenerId id;
    Listener listener;
  };
  std::vector<Entry> entries_;
  ListenerId nextId_ = 1;
};

// A ChangeNotifier holding one value, which notifies only when a different value is set.
template <typename T>
class ValueNotifier : public ChangeNotifier {
 public:
  explicit ValueNotifier(T value) : value_(std::move(value)) {}

  const T& value() const { return value_; }
  void setValue(T value) {
    if (value == value_)
      return;
    value_ = std::move(value);
    notifyListeners();
  }

 private:
  T value_;
};

}  // namespace router
