#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace state::detail {

// A list with O(1) removal that stays valid while it is walked: removal leaves a hole, and holes are squeezed
// out only when no walk is running. T has a `std::size_t slot` member that the list keeps. Holder is how the
// list keeps an item: T* (it does not own them) or std::unique_ptr<T> (it owns them, and remove() hands the
// item back).
template <class T, class Holder = T*>
class SlotList {
 public:
  void add(Holder item) {
    item->slot = items_.size();
    items_.push_back(std::move(item));
    ++live_;
  }

  // The item's holder, out of the list.
  Holder remove(T* item) {
    Holder out = std::move(items_[item->slot]);
    items_[item->slot] = nullptr;
    --live_;
    compactIfIdle();
    return out;
  }

  std::size_t live() const { return live_; }
  bool walking() const { return walks_ > 0; }

  // Calls f for every item present when the walk starts and not removed before its turn.
  template <class F>
  void forEach(F&& f) {
    struct Walk {
      SlotList& list;
      ~Walk() {
        --list.walks_;
        list.compactIfIdle();
      }
    } walk{*this};
    ++walks_;
    const std::size_t end = items_.size();
    for (std::size_t i = 0; i < end; ++i) {
      if (T* item = raw(items_[i]))
        f(item);
    }
  }

 private:
  static T* raw(const Holder& item) {
    if constexpr (std::is_pointer_v<Holder>)
      return item;
    else
      return item.get();
  }

  void compactIfIdle() {
    if (walks_ > 0 || items_.size() < 8 || live_ * 2 > items_.size())
      return;
    std::size_t next = 0;
    for (Holder& item : items_) {
      if (!item)
        continue;
      item->slot = next;
      items_[next++] = std::move(item);
    }
    items_.resize(next);
  }

  std::vector<Holder> items_;
  std::size_t live_ = 0;
  int walks_ = 0;
};

}  // namespace state::detail
